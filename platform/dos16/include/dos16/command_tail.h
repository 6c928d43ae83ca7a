// The command tail DOS leaves in the program segment prefix, split into C arguments.
//
// Blanks and tabs separate arguments; double quotes group characters, blanks included, and are removed; a
// backslash is an ordinary character except before a double quote, where 2n backslashes give n
// backslashes and a grouping quote, and 2n+1 give n backslashes and a literal quote. The tail ends at its
// length byte or at its CR, whichever comes first.
#pragma once

#include <stdint.h>

namespace dos16 {

// PSP:80h: the length byte, then at most 127 bytes of text.
inline constexpr uint16_t kTailAreaSize = 128;
inline constexpr uint16_t kMaxTailLength = kTailAreaSize - 1;

struct CommandLine {
  // Every argument takes at least one byte of the tail and all but the last a separator too.
  static constexpr int kMaxArguments = (kMaxTailLength + 1) / 2;
  int argc;
  char* argv[kMaxArguments + 2];  // the program's name first, a null pointer last
  // Each byte of the tail gives at most one character, and each argument one terminator.
  char text[kMaxTailLength + kMaxArguments];
};

// Fills `line` from the 128-byte tail area; `program` becomes argv[0].
void SplitCommandTail(const uint8_t* tail_area, char* program, CommandLine* line);

// True when DOS may have cut the command line to fit the area: the length byte says 126 or more, or no CR
// follows the text. DOSBox passes a longer line cut to 126 characters and a CR, which nothing tells from a
// line typed at that length, so 126 counts as cut. A program whose options must not be taken cut refuses
// such a tail.
bool TailWasCut(const uint8_t* tail_area);

}  // namespace dos16
