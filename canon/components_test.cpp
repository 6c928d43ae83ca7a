#include "canon/components.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "machine/machine.h"
#include "standin/address_space.h"
#include "standin/case_map.h"
#include "standin/dos_standin.h"
#include "standin/far_routines.h"
#include "standin/int21.h"
#include "standin/workstation_clock.h"

namespace {

constexpr char kSentinel = '~';
constexpr uint16_t kFar = 0xFFFF;  // limit "far away": the end of the test buffer

struct Case {
  std::string source;
  std::string leading;  // text before the write position; the floor is the write position
  uint16_t flags;
  uint16_t limit_after;  // limit = write position + this; kFar for the end of the buffer
  uint16_t result;
  std::string text;  // whole buffer text on success (and on a result 2 that only reports wildcards)
};

struct Outcome {
  uint16_t result;
  std::string text;
  std::vector<char> buffer;
};

constexpr uint16_t kBufferSize = 64;

Outcome Walk(const std::string& source, const std::string& leading, uint16_t flags, uint16_t limit_after,
             uint16_t floor_offset = 0) {
  Outcome o;
  o.buffer.assign(kBufferSize, kSentinel);
  memcpy(o.buffer.data(), leading.data(), leading.size());
  const uint16_t w = static_cast<uint16_t>(leading.size());
  const uint16_t limit = limit_after == kFar ? kBufferSize - 1 : static_cast<uint16_t>(w + limit_after);
  const std::string before = source;
  o.result = CanonicalizeComponents(source.c_str(), o.buffer.data(), w,
                                    static_cast<uint16_t>(w - floor_offset), limit, flags);
  EXPECT_EQ(source, before) << "source changed";
  // Below the floor nothing is written; with the floor at the write position the leading part stays.
  if (floor_offset == 0) {
    EXPECT_EQ(std::string(o.buffer.data(), leading.size()), leading) << "leading part changed";
  }
  for (uint16_t i = limit + 1; i < kBufferSize; ++i)
    EXPECT_EQ(o.buffer[i], kSentinel) << "write past limit at " << i;
  const char* nul = static_cast<const char*>(memchr(o.buffer.data(), 0, limit + 1));
  if (nul != nullptr) o.text.assign(o.buffer.data(), static_cast<size_t>(nul - o.buffer.data()));
  return o;
}

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCaseMapCacheForTest(); }
  void TearDown() override { ResetCaseMapCacheForTest(); }
};

TEST_F(ComponentsTest, EdgeCases) {
  const std::string two_blanks = "a  ";
  const std::vector<Case> cases = {
      // separators
      {"abc", "", 1, kFar, 0, "ABC"},
      {"a/b/c", "", 1, kFar, 0, "A\\B\\C"},
      {"a\\\\\\b", "", 1, kFar, 0, "A\\B"},
      {"\\\\\\a", "", 1, kFar, 0, "\\\\\\A"},
      {"a\\", "", 1, kFar, 0, "A\\"},
      {"a\\\\", "", 1, kFar, 0, "A\\"},
      {"\\", "", 1, kFar, 0, "\\"},
      {"//a", "", 1, kFar, 0, "\\\\A"},
      // 8.3 form
      {"longfilename.text", "", 1, kFar, 0, "LONGFILE.TEX"},
      {"abcdefghij.klmno", "", 1, kFar, 0, "ABCDEFGH.KLM"},
      {"a.", "", 1, kFar, 0, "A"},
      {"a.\\b", "", 1, kFar, 0, "A\\B"},
      {"a b", "", 1, kFar, 0, "A B"},
      {"a. b", "", 1, kFar, 0, "A. B"},
      {two_blanks, "", 1, kFar, 0, "A"},
      {" a", "", 1, kFar, 2, ""},
      {"a\\ b", "", 1, kFar, 2, ""},
      {" a\\b", "", 1, kFar, 3, ""},
      // wildcards
      {"*.*", "", 1, kFar, 0, "????????.???"},
      {"a*", "", 1, kFar, 0, "A???????"},
      {"a?b.c?d", "", 1, kFar, 0, "A?B.C?D"},
      {"a.*", "", 1, kFar, 0, "A.???"},
      {"abcdefgh?", "", 1, kFar, 0, "ABCDEFGH"},
      {"abcdefgh?\\b", "", 1, kFar, 0, "ABCDEFGH\\B"},  // a dropped "?" is no wildcard
      {"abc.def?\\b", "", 1, kFar, 0, "ABC.DEF\\B"},
      {"a*\\", "", 1, kFar, 0, "A???????\\"},
      {"a*\\b", "", 1, kFar, 3, ""},
      {"a*\\b*", "", 1, kFar, 2, ""},
      {"a*\\b*\\c", "", 1, kFar, 3, ""},
      {"a\\*\\..\\b", "", 1, kFar, 3, ""},
      {"a\\*\\..\\b*", "", 1, kFar, 2, ""},
      // flags 0: a completed walk reports the wildcard with its text written; walk failures keep theirs
      {"*", "", 0, kFar, 2, "????????"},
      {"a?b", "", 0, kFar, 2, "A?B"},
      {"abc", "", 0, kFar, 0, "ABC"},
      {"a\\b*", "", 0, kFar, 2, "A\\B???????"},
      {"a*\\b", "", 0, kFar, 3, ""},
      {"a*\\..\\b", "", 0, kFar, 3, ""},
      {"abcdefgh?", "", 0, kFar, 0, "ABCDEFGH"},
      // "." and ".."
      {"a\\.", "", 1, kFar, 0, "A"},
      {"a\\.\\b", "", 1, kFar, 0, "A\\B"},
      {"a\\b\\..", "", 1, kFar, 0, "A"},
      {"a\\b\\..\\", "", 1, kFar, 0, "A\\"},
      {"\\a\\..\\b", "", 1, kFar, 0, "\\B"},
      {"\\.", "", 1, kFar, 0, ""},
      {".", "", 1, kFar, 3, ""},
      {"..", "", 1, kFar, 3, ""},
      {"\\..", "", 1, kFar, 3, ""},
      {"a\\..", "", 1, kFar, 3, ""},
      {"a\\b\\..\\..", "", 1, kFar, 3, ""},
      {".x", "", 1, kFar, 2, ""},
      {"..a", "", 1, kFar, 2, ""},
      {"...", "", 1, kFar, 2, ""},
      {".x\\a", "", 1, kFar, 3, ""},
      {"..a\\b", "", 1, kFar, 3, ""},
      // a drive's ":" just before the write position
      {"", "X:", 1, kFar, 0, "X:\\"},
      {"\\.", "X:", 1, kFar, 0, "X:\\"},
      {"\\a\\..", "X:", 1, kFar, 0, "X:\\"},
      {"ab", "X:", 1, kFar, 0, "X:AB"},
      {"a\\..", "X:", 1, kFar, 3, ""},
      {"\\a\\..\\..", "X:", 1, kFar, 3, ""},
      // the cut never reaches into the leading part
      {"\\a\\..", "\\\\SRV", 1, kFar, 0, "\\\\SRV"},
      {"..", "\\\\SRV\\", 1, kFar, 3, ""},
      // characters that may not follow a component
      {"a:", "", 1, kFar, 2, ""},
      {"a;b", "", 1, kFar, 2, ""},
      {"a.b.c", "", 1, kFar, 2, ""},
      {"a:\\b", "", 1, kFar, 3, ""},
      {"a\tb", "", 1, kFar, 2, ""},
      {"a\"b\\c", "", 1, kFar, 3, ""},
      {":a", "", 1, kFar, 2, ""},
      {"a\\[b]", "", 1, kFar, 2, ""},
      {"a|b", "", 1, kFar, 2, ""},
      // the limit: a component must end below it; a separator is written only below it
      {"abcdefgh", "", 1, 9, 0, "ABCDEFGH"},
      {"abcdefgh", "", 1, 8, 2, ""},
      {"abcdefgh\\x", "", 1, 8, 3, ""},
      {"a\\b\\", "", 1, 4, 0, "A\\B\\"},
      {"\\\\\\\\", "", 1, 4, 0, "\\\\\\\\"},
      {"\\\\\\\\\\", "", 1, 4, 2, ""},
      {"\\\\\\\\\\a", "", 1, 4, 2, ""},  // the failing point is past the fifth separator
      {"\\\\\\\\\\a\\b", "", 1, 4, 3, ""},
      {"a\\b\\c", "", 1, 4, 2, ""},
      {"ab\\c", "", 1, 3, 2, ""},  // "C" would end on the limit
      {"ab\\c\\d", "", 1, 3, 3, ""},
      {"", "", 1, 0, 0, ""},
      {"a", "", 1, 0, 2, ""},
      {"\\", "", 1, 0, 2, ""},
      // ":" before a write position on the limit: no room for the root backslash and the terminator
      {"", "X:", 1, 0, 2, ""},
      {"", "X:", 1, 1, 0, "X:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("source «" + c.source + "» leading «" + c.leading + "» flags " + std::to_string(c.flags) +
                 " limit +" + std::to_string(c.limit_after));
    const Outcome o = Walk(c.source, c.leading, c.flags, c.limit_after);
    EXPECT_EQ(o.result, c.result);
    if (!c.text.empty() || c.result == 0) {
      EXPECT_EQ(o.text, c.text);
    }
  }
}

TEST_F(ComponentsTest, TerminatorPositionAtTheLimit) {
  // With the limit 9 after, the terminator lands one before it; «a\b\» puts it on the limit itself.
  Outcome o = Walk("abcdefgh", "", 1, 9);
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(o.buffer[8], '\0');
  EXPECT_EQ(o.buffer[9], kSentinel);
  o = Walk("a\\b\\", "PFX", 1, 4);
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(std::string(o.buffer.data()), "PFXA\\B\\");
  EXPECT_EQ(o.buffer[3 + 4], '\0');
  EXPECT_EQ(o.buffer[3 + 5], kSentinel);
}

TEST_F(ComponentsTest, FloorBelowWritePositionLetsCutsReachEarlierText) {
  // Leading "A\B" at positions 0..2; the walk starts at 3.
  struct FloorCase {
    std::string source;
    uint16_t floor_offset;  // how far below the write position the floor lies
    uint16_t result;
    std::string text;
  };
  const std::vector<FloorCase> cases = {
      {"..", 3, 0, "A"},    // the search starts at 1 and finds the "\" there
      {"..", 1, 3, ""},     // floor 2: the "\" at 1 is below it
      {".", 2, 0, "A"},     // "." starts its search at 2 and goes down to 1
      {".", 1, 3, ""},      // only position 2 ("B") is searched
      {"\\..", 3, 0, "A"},  // the "\" written at 3 is passed over, the one at 1 found
  };
  for (const FloorCase& c : cases) {
    SCOPED_TRACE("«" + c.source + "» floor " + std::to_string(3 - c.floor_offset));
    const Outcome o = Walk(c.source, "A\\B", 1, kFar, c.floor_offset);
    EXPECT_EQ(o.result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(o.text, c.text);
    }
  }
}

TEST_F(ComponentsTest, WritePositionBeyondLimitWritesNothing) {
  std::vector<char> buffer(16, kSentinel);
  EXPECT_EQ(CanonicalizeComponents("", buffer.data(), 5, 5, 4, 1), 2);
  EXPECT_EQ(CanonicalizeComponents("a\\b", buffer.data(), 5, 5, 4, 1), 3);
  for (char c : buffer) EXPECT_EQ(c, kSentinel);
}

TEST(UpcaseCharTest, PlainRuleBelow80h) {
  for (int c = 0; c < 0x80; ++c) {
    const uint8_t expected = (c >= 'a' && c <= 'z') ? c - 0x20 : c;
    EXPECT_EQ(UpcaseChar(static_cast<uint8_t>(c)), expected) << c;
  }
}

// A scripted INT 21h: answers 3800h with a block naming a recording case-map routine, or refuses.
std::vector<uint8_t> case_map_calls;

uint8_t RecordingCaseMap(uint8_t al) {
  case_map_calls.push_back(al);
  return standin::CaseMap437(al);
}

class CountryInfoScript : public standin::Int21Handler {
 public:
  enum class Answer { kCaseMap, kRefuse, kNullAddress };
  explicit CountryInfoScript(Answer answer) : answer_(answer) {}

  void Service(machine::Int21Frame& f) override {
    requests.push_back(f.ax);
    if (f.ax != 0x3800 || answer_ == Answer::kRefuse) return standin::AnswerInvalidFunction(f);
    uint8_t* block = machine::ResolveWrite(machine::FarPtr{f.dx, f.ds}, 34);
    ASSERT_NE(block, nullptr) << "country information buffer is not 34 writable bytes";
    memset(block, 0xCC, 34);
    machine::FarPtr routine{};
    if (answer_ == Answer::kCaseMap) routine = standin::RegisterFarRoutine(RecordingCaseMap);
    block[0x12] = static_cast<uint8_t>(routine.offset);
    block[0x13] = static_cast<uint8_t>(routine.offset >> 8);
    block[0x14] = static_cast<uint8_t>(routine.segment);
    block[0x15] = static_cast<uint8_t>(routine.segment >> 8);
    f.carry = false;
  }

  std::vector<uint16_t> requests;

 private:
  Answer answer_;
};

class CaseMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCaseMapCacheForTest();
    case_map_calls.clear();
    mapped_before_ = standin::MappedBlockCount();
  }
  void TearDown() override {
    standin::InstallInt21(old_);
    ResetCaseMapCacheForTest();
    EXPECT_EQ(standin::MappedBlockCount(), mapped_before_) << "a mapping was not given back";
  }
  void Install(CountryInfoScript& script) {
    standin::Int21Handler* previous = standin::InstallInt21(&script);
    if (!installed_) old_ = previous;  // keep the handler from before the test, not a script of it
    installed_ = true;
  }

  static std::string Canon(const std::string& source) {
    char buffer[64];
    EXPECT_EQ(CanonicalizeComponents(source.c_str(), buffer, 0, 0, 63, 1), 0) << source;
    return buffer;
  }

 private:
  standin::Int21Handler* old_ = nullptr;
  bool installed_ = false;
  int mapped_before_ = 0;
};

TEST_F(CaseMapTest, CountryInformationIsAskedOnceAtTheFirstHighByte) {
  CountryInfoScript script(CountryInfoScript::Answer::kCaseMap);
  Install(script);

  EXPECT_EQ(Canon("abc\\def.txt"), "ABC\\DEF.TXT");
  EXPECT_EQ(Canon("z*"), "Z???????");
  EXPECT_TRUE(script.requests.empty()) << "asked DOS without any byte from 80h up";

  EXPECT_EQ(Canon("x\x81y"), "X\x9AY");
  ASSERT_EQ(script.requests.size(), 1u);
  EXPECT_EQ(script.requests[0], 0x3800);
  EXPECT_EQ(case_map_calls, std::vector<uint8_t>{0x81});

  EXPECT_EQ(Canon("\x84\x94.\xA4"), "\x8E\x99.\xA5");
  EXPECT_EQ(Canon("\xE9"), "\xE9");  // unchanged by the map, but still asked of it
  EXPECT_EQ(script.requests.size(), 1u) << "asked DOS again";
  EXPECT_EQ(case_map_calls, (std::vector<uint8_t>{0x81, 0x84, 0x94, 0xA4, 0xE9}));
}

TEST_F(CaseMapTest, E5BecomesO5AfterUpcasing) {
  CountryInfoScript script(CountryInfoScript::Answer::kCaseMap);
  Install(script);
  EXPECT_EQ(Canon("\xE5"
                  "abc"),
            "\x05"
            "ABC");
  EXPECT_EQ(Canon("a\xE5"), "A\xE5");  // only the first name byte
  EXPECT_EQ(Canon("a.\xE5"), "A.\xE5");
  EXPECT_EQ(case_map_calls, (std::vector<uint8_t>{0xE5, 0xE5, 0xE5}));
}

TEST_F(CaseMapTest, RefusedOrEmptyCountryInformationLeavesHighBytesAlone) {
  for (auto answer : {CountryInfoScript::Answer::kRefuse, CountryInfoScript::Answer::kNullAddress}) {
    SCOPED_TRACE(answer == CountryInfoScript::Answer::kRefuse ? "refused" : "null address");
    ResetCaseMapCacheForTest();
    CountryInfoScript script(answer);
    Install(script);
    EXPECT_EQ(UpcaseChar(0x81), 0x81);
    EXPECT_EQ(UpcaseChar(0xA4), 0xA4);
    EXPECT_EQ(Canon("a\x81"), "A\x81");
    EXPECT_EQ(script.requests.size(), 1u);
    EXPECT_TRUE(case_map_calls.empty());
  }
}

// A clock the stand-in DOS needs but these tests never read or set.
class UnusedClock : public standin::WorkstationClock {
 public:
  int64_t NowNs() override { return 0; }
  bool SetNs(int64_t) override { return false; }
};

TEST_F(CaseMapTest, StandInDosCaseMapIsReachedThroughItsPublishedAddress) {
  UnusedClock clock;
  standin::DosStandIn dos(6, 22, clock, nullptr);
  standin::Int21Handler* old = standin::InstallInt21(&dos);
  EXPECT_EQ(Canon("\x87\x82\x80\x81"), "\x80\x90\x80\x9A");
  standin::InstallInt21(old);
}

}  // namespace
