#include "dos16/command_tail.h"

namespace dos16 {
namespace {

constexpr uint8_t kEndOfTail = '\r';

bool IsBlank(uint8_t c) {
  return c == ' ' || c == '\t';
}

// Appends to the text area. Its size leaves no tail that fills it, but it never writes past it: the last
// byte is kept for a terminator.
class TextWriter {
 public:
  explicit TextWriter(CommandLine* line) : line_(line) {}
  bool Full() const { return used_ == sizeof line_->text; }
  char* Here() { return line_->text + used_; }
  void Put(char c) {
    if (used_ < sizeof line_->text - 1) line_->text[used_++] = c;
  }
  void End() {
    line_->text[used_] = '\0';
    ++used_;
  }

 private:
  CommandLine* line_;
  unsigned used_ = 0;
};

}  // namespace

void SplitCommandTail(const uint8_t* tail_area, char* program, CommandLine* line) {
  const uint8_t* tail = tail_area + 1;
  uint16_t length = tail_area[0] > kMaxTailLength ? kMaxTailLength : tail_area[0];
  for (uint16_t i = 0; i < length; ++i)
    if (tail[i] == kEndOfTail) length = i;

  TextWriter text(line);
  line->argc = 0;
  line->argv[line->argc++] = program;
  uint16_t i = 0;
  for (;;) {
    while (i < length && IsBlank(tail[i])) ++i;
    // The program name holds argv[0], so argc may reach kMaxArguments + 1; further arguments are
    // dropped.
    if (i == length || line->argc > CommandLine::kMaxArguments || text.Full()) break;
    line->argv[line->argc++] = text.Here();
    bool quoted = false;
    while (i < length && (quoted || !IsBlank(tail[i]))) {
      if (tail[i] == '\\') {
        uint16_t n = 0;
        while (i < length && tail[i] == '\\') ++n, ++i;
        const bool before_quote = i < length && tail[i] == '"';
        // Before a quote, backslashes halve: three and a quote give one backslash and a literal
        // quote, while two and a quote give one backslash and a quote that opens or closes
        // quoting. Elsewhere they stay as they are.
        for (uint16_t k = 0; k < (before_quote ? n / 2 : n); ++k) text.Put('\\');
        if (before_quote && n % 2 == 1) {
          text.Put('"');
          ++i;
        }
      } else if (tail[i] == '"') {
        quoted = !quoted;
        ++i;
      } else {
        text.Put(static_cast<char>(tail[i++]));
      }
    }
    text.End();
  }
  // At the limit this is entry kMaxArguments + 1, which argv must have room for.
  line->argv[line->argc] = nullptr;
}

bool TailWasCut(const uint8_t* tail_area) {
  const uint16_t length = tail_area[0];
  return length >= kMaxTailLength - 1 || tail_area[1 + length] != kEndOfTail;
}

}  // namespace dos16
