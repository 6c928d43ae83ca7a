#include "dos16/command_tail.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The tail area as DOS leaves it: length byte, text, CR.
std::vector<uint8_t> Area(const std::string& text) {
  std::vector<uint8_t> area(dos16::kTailAreaSize, 0);
  area[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), area.begin() + 1);
  if (text.size() < dos16::kMaxTailLength) area[1 + text.size()] = '\r';
  return area;
}

std::vector<std::string> Split(const std::vector<uint8_t>& area) {
  // On the heap at its exact size, so that a write past the text area is caught by AddressSanitizer.
  auto line = std::make_unique<dos16::CommandLine>();
  char program[] = "QUELDRA";
  dos16::SplitCommandTail(area.data(), program, line.get());
  EXPECT_GE(line->argc, 1);
  EXPECT_LE(line->argc, dos16::CommandLine::kMaxArguments + 1);
  EXPECT_EQ(line->argv[0], program);
  EXPECT_EQ(line->argv[line->argc], nullptr);
  std::vector<std::string> args;
  for (int i = 1; i < line->argc; ++i) {
    EXPECT_GE(line->argv[i], line->text);
    EXPECT_LT(line->argv[i], line->text + sizeof line->text);
    args.emplace_back(line->argv[i]);
  }
  return args;
}

TEST(CommandTailTest, Rules) {
  using Args = std::vector<std::string>;
  struct Case {
    std::string tail;
    Args args;
  } const cases[] = {
      {"", {}},
      {" \t  \t", {}},
      {" timesrv", {"timesrv"}},
      {"  one\ttwo  three ", {"one", "two", "three"}},
      {R"( "time srv" x)", {"time srv", "x"}},
      {R"( ti"me s"rv)", {"time srv"}},
      {R"( "")", {""}},
      {R"( "" "" a)", {"", "", "a"}},
      {R"( """")", {""}},
      {R"( "unbalanced quote)", {"unbalanced quote"}},
      {R"( \\srv\share)", {R"(\\srv\share)"}},
      {R"( \"srv)", {R"("srv)"}},       // 1 backslash: a literal quote
      {R"( \\"srv")", {R"(\srv)"}},     // 2: one backslash, the quote groups
      {R"( \\\"srv)", {R"(\"srv)"}},    // 3: one backslash and a literal quote
      {R"( \\\\"a b")", {R"(\\a b)"}},  // 4: two backslashes, grouping
      {R"( a\\ b\)", {R"(a\\)", R"(b\)"}},
      {" \x81\xe9\xff", {"\x81\xe9\xff"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(Area(c.tail)), c.args) << c.tail;
}

TEST(CommandTailTest, EndsAtItsLengthOrItsCr) {
  std::vector<uint8_t> area = Area(" one two");
  area[0] = 4;  // " one"
  EXPECT_EQ(Split(area), std::vector<std::string>{"one"});
  area = Area(" one two");
  area[5] = '\r';  // a CR before the length says
  EXPECT_EQ(Split(area), std::vector<std::string>{"one"});
  // A length byte beyond the area is held to the area: 127 bytes, no CR.
  area.assign(dos16::kTailAreaSize, 'x');
  area[0] = 0xFF;
  EXPECT_EQ(Split(area), std::vector<std::string>{std::string(dos16::kMaxTailLength, 'x')});
}

TEST(CommandTailTest, ACutTailIsSeen) {
  EXPECT_FALSE(dos16::TailWasCut(Area("").data()));
  EXPECT_FALSE(dos16::TailWasCut(Area(" /N:PC").data()));
  EXPECT_FALSE(dos16::TailWasCut(Area(std::string(125, 'x')).data()));
  EXPECT_TRUE(dos16::TailWasCut(Area(std::string(126, 'x')).data()));  // what DOSBox makes of a longer line
  EXPECT_TRUE(dos16::TailWasCut(Area(std::string(127, 'x')).data()));  // no room for the CR
  std::vector<uint8_t> area = Area(" one two");
  area[0] = 0xFF;
  EXPECT_TRUE(dos16::TailWasCut(area.data()));
  area = Area(" one two");
  area[1 + 8] = 'x';  // no CR after the text
  EXPECT_TRUE(dos16::TailWasCut(area.data()));
}

TEST(CommandTailTest, TheMostArgumentsAndTheLongestText) {
  std::string tail;
  while (tail.size() + 2 <= dos16::kMaxTailLength) tail += " a";
  tail += " ";
  EXPECT_EQ(Split(Area(tail)).size(), 63u);
  tail.assign(dos16::kMaxTailLength, 'a');
  for (size_t i = 1; i < tail.size(); i += 2) tail[i] = ' ';
  EXPECT_EQ(Split(Area(tail)).size(), static_cast<size_t>(dos16::CommandLine::kMaxArguments));
  EXPECT_EQ(Split(Area(std::string(dos16::kMaxTailLength, '"'))), std::vector<std::string>{""});
}

// Any 128 bytes at PSP:80h: the split stays inside its arrays (AddressSanitizer watches the text area).
TEST(CommandTailTest, AnyTailArea) {
  std::mt19937 random(20261222);
  const uint8_t alphabet[] = {' ', '\t', '"', '\\', 'a', '\r', 0x81, 0xFF, 0};
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> area(dos16::kTailAreaSize);
    for (uint8_t& b : area) b = alphabet[random() % sizeof alphabet];
    area[0] = static_cast<uint8_t>(random());
    Split(area);
  }
}

}  // namespace
