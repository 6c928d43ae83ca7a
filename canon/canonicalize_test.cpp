#include "canon/canonicalize.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "canon/components.h"
#include "machine/machine.h"
#include "standin/dos_standin.h"
#include "standin/int21.h"
#include "standin/workstation_clock.h"

namespace {

// No expected text holds this character, so a byte that still has it was not written.
constexpr char kSentinel = '~';
constexpr uint16_t kTail = 32;  // sentinel bytes past the output length, to catch overruns

// An error does not settle the state by itself. The classifier and the length tests of the join
// refuse before anything is written (kUntouched); the component step and the final length test
// empty the output (kEmpty); kErrorCanonicalRefused comes after delivery, so its rows expect
// kText.
enum class Output { kUntouched, kEmpty, kText };

// The type member goes in with the caller's entry value and comes back with whatever the call left
// there.
struct Outcome {
  uint16_t result;
  uint16_t type;
  std::vector<char> arena;  // the output buffer followed by kTail sentinel bytes
};

// The tail keeps the arena non-empty even for an output length of 0, so the call still gets a
// valid pointer and a stray write lands where the loop below sees it.
Outcome Canonicalize(const std::string& path, const char* prefix, uint16_t output_length, uint16_t type_in) {
  Outcome o;
  o.arena.assign(output_length + kTail, kSentinel);
  o.type = type_in;
  const std::string path_before = path;
  // A std::string must not be built from a null pointer, so a null prefix gets an empty copy here
  // and its comparison is skipped.
  const std::string prefix_before = prefix != nullptr ? prefix : "";
  o.result = CanonicalizePath(path.c_str(), o.arena.data(), output_length, prefix, &o.type);
  EXPECT_EQ(path, path_before) << "path changed";
  if (prefix != nullptr) {
    EXPECT_EQ(std::string(prefix), prefix_before) << "prefix changed";
  }
  for (uint16_t i = 0; i < kTail; ++i) {
    EXPECT_EQ(o.arena[output_length + i], kSentinel) << "write past the output length at +" << i;
  }
  return o;
}

// The function returns void because ASSERT_LT leaves by a plain return; a failed assertion ends
// the check of this row and the table goes on.
void ExpectOutput(const Outcome& o, uint16_t output_length, Output state, const std::string& text) {
  switch (state) {
    case Output::kUntouched:
      for (uint16_t i = 0; i < output_length; ++i)
        EXPECT_EQ(o.arena[i], kSentinel) << "output touched at " << i;
      break;
    case Output::kEmpty:
      // Just the first byte is compared: a relative path is joined to its prefix inside the output
      // buffer, so pieces of the joined text may still stand behind the terminator.
      if (output_length > 0) {
        EXPECT_EQ(o.arena[0], '\0') << "output is not the empty text";
      } else {
        EXPECT_EQ(o.arena[0], kSentinel) << "wrote into an output of length 0";
      }
      break;
    case Output::kText:
      ASSERT_LT(text.size(), output_length);
      // One character more than the text is compared, so that a missing terminator fails too.
      EXPECT_EQ(std::string(o.arena.data(), text.size() + 1), text + '\0');
      break;
  }
}

// The text counts just for rows that expect kText, and the type just for rows with result 0.
struct Case {
  std::string path;
  const char* prefix;
  uint16_t output_length;
  uint16_t result;
  Output output;
  std::string text;
  uint16_t type;  // on success; on failure the type word must keep its entry value
};

// A type_in of 0 has the path classified; another value is taken as the path's type. It is also
// what the type word must still hold after a failure, because the type is stored as the last act
// of a successful delivery.
void RunCases(const std::vector<Case>& cases, uint16_t type_in = 0) {
  for (const Case& c : cases) {
    SCOPED_TRACE("path «" + c.path + "» prefix «" + (c.prefix ? c.prefix : "(null)") + "» length " +
                 std::to_string(c.output_length));
    const Outcome o = Canonicalize(c.path, c.prefix, c.output_length, type_in);
    EXPECT_EQ(o.result, c.result);
    ExpectOutput(o, c.output_length, c.output, c.text);
    if (c.result == 0) {
      EXPECT_EQ(o.type, c.type) << std::hex << o.type;
    } else {
      EXPECT_EQ(o.type, type_in) << "type word changed on failure";
    }
  }
}

constexpr auto T = Output::kText;
constexpr auto E = Output::kEmpty;
constexpr auto U = Output::kUntouched;

// Counts INT 21h requests: the leading part must never reach DOS's case map.
class CountingDos : public standin::Int21Handler {
 public:
  void Service(machine::Int21Frame& f) override {
    ++requests;
    standin::AnswerInvalidFunction(f);
  }
  // GoogleTest builds a new fixture object for each test, so the count starts from 0 each time.
  int requests = 0;
};

// The case map cache is reset on both sides of a test so that a map obtained from one handler does
// not serve a test that runs under another.
class CanonicalizePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCaseMapCacheForTest();
    old_ = standin::InstallInt21(&dos_);
  }
  void TearDown() override {
    // The handler must be taken out here, before dos_ is destroyed with the fixture, or the
    // installed pointer would dangle.
    standin::InstallInt21(old_);
    ResetCaseMapCacheForTest();
  }
  CountingDos dos_;

 private:
  standin::Int21Handler* old_ = nullptr;
};

// Length 18 is exactly enough for the longest computer name: two separators, 15 characters and the
// terminator. One character more is refused by the classifier. Each ".." takes one component off,
// so the first leads from the share back to the computer and a second would cut into the leading
// part, which is refused.
TEST_F(CanonicalizePathTest, ComputerNamesAndPathsOnComputers) {
  RunCases({
      {"\\\\timesrv", nullptr, 18, 0, T, "\\\\TIMESRV", PATHTYPE_UNC_COMPUTER},
      {"//timesrv", nullptr, 18, 0, T, "\\\\TIMESRV", PATHTYPE_UNC_COMPUTER},
      {"\\/timesrv", nullptr, 18, 0, T, "\\\\TIMESRV", PATHTYPE_UNC_COMPUTER},
      {"\\\\abcdefghijklmno", nullptr, 18, 0, T, "\\\\ABCDEFGHIJKLMNO", PATHTYPE_UNC_COMPUTER},
      {"\\\\abcdefghijklmnop", nullptr, 18, kErrorInvalidName, U, "", 0},
      {"\\\\t\x81m\xE5srv.x", nullptr, 18, 0, T, "\\\\T\x81M\xE5SRV.X", PATHTYPE_UNC_COMPUTER},
      {"\\\\*", nullptr, 18, 0, T, "\\\\*", 0x1031},
      {"\\\\?", nullptr, 18, 0, T, "\\\\?", 0x1031},
      {"\\\\srv\\share", nullptr, 18, 0, T, "\\\\SRV\\SHARE", 0x1000},
      {"\\\\srv/share", nullptr, 18, 0, T, "\\\\SRV\\SHARE", 0x1000},
      {"\\\\srv\\", nullptr, 18, 0, T, "\\\\SRV\\", 0x1000},
      {"\\\\srv\\share\\..", nullptr, 18, 0, T, "\\\\SRV", PATHTYPE_UNC_COMPUTER},
      {"\\\\srv\\share\\..\\..", nullptr, 18, kErrorInvalidName, E, "", 0},
      {"\\\\srv\\*", nullptr, 18, 0, T, "\\\\SRV\\????????", 0x1001},
      {"\\\\srv\\a*\\b", nullptr, 18, kErrorInvalidName, E, "", 0},
      {"\\\\srv\\pipe", nullptr, 18, 0, T, "\\\\SRV\\PIPE", 0x9B00},
      {"\\\\srv\\longfilename.txt", nullptr, 18, kErrorInvalidName, U, "",
       0},  // refused before canonicalizing
  });
  // The row with 0x81 and 0xE5 in the computer name gives this its force: those bytes come out
  // unchanged and without a request, while the same kind of byte in a component is mapped through
  // DOS.
  EXPECT_EQ(dos_.requests, 0) << "the leading part went through DOS's case map";
}

// Wildcards show two separate refusals: "*\a" passes the classifier, which accepts a wildcard in
// any component, and fails in the component step, so its output is empty. "\abc\.." has no drive
// or computer to keep, so it shrinks to the empty text, is delivered as such and is then refused
// by the second classification.
TEST_F(CanonicalizePathTest, LocalPathsDrivesAndDevices) {
  RunCases({
      {"\\pipe", nullptr, 18, 0, T, "\\PIPE", 0xAB02},
      {"\\pipe\\abc", nullptr, 18, 0, T, "\\PIPE\\ABC", 0x2B02},
      {"aux", nullptr, 18, 0, T, "COM1", PATHTYPE_COMM_DEVICE},
      {"AUX:", nullptr, 18, 0, T, "COM1", PATHTYPE_COMM_DEVICE},
      {"prn", nullptr, 18, 0, T, "LPT1", PATHTYPE_PRINTER_DEVICE},
      {"Prn:", nullptr, 18, 0, T, "LPT1", PATHTYPE_PRINTER_DEVICE},
      {"lpt2:", nullptr, 18, 0, T, "LPT2", PATHTYPE_PRINTER_DEVICE},
      {"com3", nullptr, 18, 0, T, "COM3", PATHTYPE_COMM_DEVICE},
      {"Con", nullptr, 18, 0, T, "CON", PATHTYPE_CONSOLE_DEVICE},
      {"nul:", nullptr, 18, 0, T, "NUL", PATHTYPE_NULL_DEVICE},
      {"c:", nullptr, 18, 0, T, "C:", PATHTYPE_DEVICE},
      {"c:\\", nullptr, 18, 0, T, "C:\\", 0x2006},
      {"c:/", nullptr, 18, 0, T, "C:\\", 0x2006},
      {"c:\\dir\\..", nullptr, 18, 0, T, "C:\\", 0x2006},
      {"c:\\.", nullptr, 18, 0, T, "C:\\", 0x2006},
      {"c:\\dir\\..\\..", nullptr, 18, kErrorInvalidName, E, "", 0},
      {"c:abc", nullptr, 18, 0, T, "C:ABC", 0x2004},
      {"c:a*", nullptr, 18, 0, T, "C:A???????", 0x2005},
      {"c:abc\\..", nullptr, 18, kErrorInvalidName, E, "", 0},
      {"\\", nullptr, 18, 0, T, "\\", 0x2002},
      {"\\abc\\..", nullptr, 18, kErrorCanonicalRefused, T, "", 0},
      {"abc/def", nullptr, 18, 0, T, "ABC\\DEF", 0x2000},
      {"a\\.", nullptr, 18, 0, T, "A", 0x2000},
      {"a.", nullptr, 18, 0, T, "A", 0x2000},
      {"a b.c d", nullptr, 18, 0, T, "A B.C D", 0x2000},
      {"abc.defg", nullptr, 18, kErrorInvalidName, U, "", 0},
      {"*\\a", nullptr, 18, kErrorInvalidName, E, "", 0},
      {"a*.c", nullptr, 18, 0, T, "A???????.C", 0x2001},
      {"a,b", nullptr, 18, kErrorInvalidName, U, "", 0},
  });
}

// For "abc\..\def" the work text becomes "X:\DEF", and delivery drops the first three characters
// to leave "DEF". The root also sets the limit: "..\abc" would climb above it and fails. "." and
// ".\a" hold no "..", so they get no root and fail in the component step.
TEST_F(CanonicalizePathTest, DotDotWithoutPrefixUsesARootOfItsOwn) {
  RunCases({
      {"abc\\..\\def", nullptr, 18, 0, T, "DEF", 0x2000},
      {"abc\\def\\..\\ghi", nullptr, 18, 0, T, "ABC\\GHI", 0x2000},
      {"abc\\..", nullptr, 18, kErrorCanonicalRefused, T, "", 0},  // back to the root: nothing to deliver
      {"..\\abc", nullptr, 18, kErrorInvalidName, E, "", 0},
      {"a\\..\\..\\b", nullptr, 18, kErrorInvalidName, E, "", 0},
      {".\\a", nullptr, 18, kErrorInvalidName, E, "", 0},
      {".", nullptr, 18, kErrorInvalidName, E, "", 0},
      {"..", nullptr, 18, kErrorInvalidName, E, "", 0},
  });
}

// The prefix is joined to relative paths alone, yet it is classified for every call, so "c:\dir\"
// fails even beside "\\srv", which would not use it. The prefix "c:" gives its drive to the
// leading part and leaves an empty rest, so a separator is added: "C:\ABC". "c:dir" is joined
// whole, and its colon then reaches the component step, which refuses it. A device name used as a
// prefix is not replaced by its alias, so "prn" stays "PRN".
TEST_F(CanonicalizePathTest, Prefixes) {
  RunCases({
      {"abc", "c:\\dir", 18, 0, T, "C:\\DIR\\ABC", 0x2006},
      {"..\\abc", "c:\\dir", 18, 0, T, "C:\\ABC", 0x2006},
      {"..\\..\\abc", "c:\\dir", 18, kErrorInvalidName, E, "", 0},
      {"abc", "c:", 18, 0, T, "C:\\ABC", 0x2006},
      {"abc", "c:\\", 18, 0, T, "C:\\ABC", 0x2006},  // a rest ending in a separator gets none added
      {"abc", "/", 18, 0, T, "\\ABC", 0x2002},
      {"abc", "\\\\srv", 18, 0, T, "\\\\SRV\\ABC", 0x1000},
      {"abc", "\\\\srv\\", 18, 0, T, "\\\\SRV\\ABC", 0x1000},
      {"abc", "\\\\srv\\share", 18, 0, T, "\\\\SRV\\SHARE\\ABC", 0x1000},
      {"..", "\\\\srv\\share", 18, 0, T, "\\\\SRV", PATHTYPE_UNC_COMPUTER},
      {"abc", "\\dir", 18, 0, T, "\\DIR\\ABC", 0x2002},
      {"abc", "\\pipe", 18, 0, T, "\\PIPE\\ABC", 0x2B02},
      {"abc", "dir", 18, 0, T, "DIR\\ABC", 0x2000},
      {"abc", "prn", 18, 0, T, "PRN\\ABC", 0x2000},
      {"abc", "c:dir", 18, kErrorInvalidName, E, "", 0},
      {"abc", "", 18, 0, T, "ABC", 0x2000},
      {"abc\\..\\d", "", 18, 0, T, "D", 0x2000},
      {"\\\\srv", "c:\\dir", 18, 0, T, "\\\\SRV", PATHTYPE_UNC_COMPUTER},
      {"\\abc", "c:\\dir", 18, 0, T, "\\ABC", 0x2002},
      {"d:abc", "c:\\dir", 18, 0, T, "D:ABC", 0x2004},
      {"aux", "c:\\dir", 18, 0, T, "COM1", PATHTYPE_COMM_DEVICE},
      {"\\\\srv", "c:\\dir\\", 18, kErrorInvalidName, U, "", 0},
      {"abc", "a,b", 18, kErrorInvalidName, U, "", 0},
      {"abc", "\\\\", 18, kErrorInvalidName, U, "", 0},
  });
}

// Three length tests apply in turn. Path plus prefix must not exceed the length, then the joined
// rest with its separator and terminator must fit, and both refuse before writing. The last test
// comes after the components are done and empties the output. With "abc" and "dir" the first test
// sees 6, but "dir\abc" needs 8 with its terminator, so length 7 fails and 8 succeeds.
TEST_F(CanonicalizePathTest, OutputLength) {
  RunCases({
      {"\\\\timesrv", nullptr, 10, 0, T, "\\\\TIMESRV", PATHTYPE_UNC_COMPUTER},
      {"\\\\timesrv", nullptr, 9, kErrorBufferTooSmall, E, "", 0},
      {"\\\\timesrv", nullptr, 0, kErrorBufferTooSmall, E, "", 0},
      {".", nullptr, 0, kErrorInvalidName, E, "", 0},
      // the join test counts the default root's three characters
      {"abc\\..\\def", nullptr, 13, 0, T, "DEF", 0x2000},
      {"abc\\..\\def", nullptr, 12, kErrorBufferTooSmall, U, "", 0},
      // the work text «X:\????????» is 11 long; the delivered one 3 shorter
      {"abc\\..\\*", nullptr, 11, 0, T, "????????", 0x2001},
      {"abc\\..\\*", nullptr, 10, kErrorBufferTooSmall, U, "", 0},
      // joined text fits, but the work text «X:\????????» exceeds the length though the delivered one would
      // not
      {"a\\..\\*", nullptr, 11, 0, T, "????????", 0x2001},
      {"a\\..\\*", nullptr, 10, kErrorBufferTooSmall, E, "", 0},
      {"a\\..\\*", nullptr, 9, kErrorBufferTooSmall, E, "", 0},
      // path and prefix within the length, but the separator added by the join is not
      {"abc", "dir", 6, kErrorBufferTooSmall, U, "", 0},
      {"abc", "dir", 8, 0, T, "DIR\\ABC", 0x2000},
      {"abc", "dir", 7, kErrorBufferTooSmall, U, "", 0},
      // joined text fits, the canonical one does not: «*» grows to 8 characters
      {"*", "\\d", 8, kErrorBufferTooSmall, E, "", 0},
      {"*", "\\d", 12, 0, T, "\\D\\????????", 0x2003},
      {"\\\\srv\\*", nullptr, 14, kErrorBufferTooSmall, E, "", 0},
      {"\\\\srv\\*", nullptr, 15, 0, T, "\\\\SRV\\????????", 0x1001},
  });
}

// The limit is on prefix and path together: "c:\dir" has 6 characters, so a path of 250 makes 256
// and is too long, while 249 makes 255, passes this test and is refused by the classifier instead.
TEST_F(CanonicalizePathTest, LengthLimitIsTestedBeforeClassifying) {
  const std::string comma256(256, ',');  // refused by the classifier, were it asked
  const std::string name200(200, 'a');
  const std::string name255(255, 'a');
  RunCases({
      {comma256, nullptr, 18, kErrorPathTooLong, U, "", 0},
      {std::string(256, 'a'), nullptr, 18, kErrorPathTooLong, U, "", 0},
      {name255, nullptr, 18, kErrorInvalidName, U, "", 0},
      {name200, nullptr, 18, kErrorInvalidName, U, "", 0},
      {std::string(128, 'a'), nullptr, 18, kErrorInvalidName, U, "", 0},
      {std::string(250, 'a'), "c:\\dir", 18, kErrorPathTooLong, U, "", 0},
      {std::string(249, 'a'), "c:\\dir", 18, kErrorInvalidName, U, "", 0},
      {comma256, "a,b", 18, kErrorInvalidName, U, "", 0},  // the prefix is classified first
  });
}

TEST_F(CanonicalizePathTest, RefusedDeliveredTextStaysInTheOutput) {
  // Prefix and path are each valid, but their canonical join is longer than any name may be.
  std::string prefix = "c:";
  // The prefix comes to 2 + 13 * 9 = 119 characters and the path to 8 + 11 * 9 = 107. Joined with
  // a separator they make 227, which fits the work text and an output of 256, so no length test
  // stops the name before it is delivered and classified again.
  for (int i = 0; i < 13; ++i) prefix += "\\aaaaaaaa";
  std::string path = "bbbbbbbb";
  for (int i = 0; i < 11; ++i) path += "\\bbbbbbbb";
  ASSERT_LE(prefix.size(), kMaxPathNameLength);
  ASSERT_LE(path.size(), kMaxPathNameLength);
  std::string expected = prefix + "\\" + path;
  // The test text holds no letters but a, b and c, so this folding is complete without calling the
  // code under test.
  for (char& c : expected) c = c == 'a' ? 'A' : c == 'b' ? 'B' : c == 'c' ? 'C' : c;
  RunCases({{path, prefix.c_str(), 256, kErrorCanonicalRefused, T, expected, 0}});
}

// On success the type word is still set from the delivered text and not merely left at its entry
// value.
TEST_F(CanonicalizePathTest, TypeGivenOnEntryIsTakenAsThePathsType) {
  RunCases({{"\\\\srv", nullptr, 18, 0, T, "\\\\SRV", PATHTYPE_UNC_COMPUTER}}, PATHTYPE_UNC_COMPUTER);
  RunCases({{"\\\\srv\\share", nullptr, 18, 0, T, "\\\\SRV\\SHARE", 0x1000}}, 0x1000);
  // With the type given the path is not classified again: the invalid character is not looked for.
  RunCases({{"a,b", nullptr, 18, kErrorInvalidName, E, "", 0}}, PATHTYPE_PATH);
}

// In the first row 0x81 stands in both parts: it stays as it is in the computer name and becomes
// 0x9A in the component. A component that begins with 0xE5 gets 0x05 in its place, as in FAT
// directories, where 0xE5 marks a deleted entry. That control character survives the second
// classification because delivery asks for no character check.
TEST_F(CanonicalizePathTest, HighBytesInComponentsGoThroughDosCaseMap) {
  // The stand-in country information answers code page 437.
  class UnusedClock : public standin::WorkstationClock {
   public:
    int64_t NowNs() override { return 0; }
    bool SetNs(int64_t) override { return false; }
  } clock;
  standin::DosStandIn dos(6, 22, clock, nullptr);
  standin::Int21Handler* old = standin::InstallInt21(&dos);
  RunCases({
      {"\\\\s\x81rv\\\x81\x84", nullptr, 18, 0, T, "\\\\S\x81RV\\\x9A\x8E", 0x1000},
      {"\xE5x", nullptr, 18, 0, T, "\x05X", 0x2000},
  });
  standin::InstallInt21(old);
}

// The call is made directly because the Canonicalize helper passes the address of a type word
// every time. A null pointer counts as type 0 on entry.
TEST_F(CanonicalizePathTest, NullTypeWordIsClassifiedAndNotStored) {
  char output[18];
  EXPECT_EQ(CanonicalizePath("\\\\srv", output, sizeof output, nullptr, nullptr), 0);
  EXPECT_STREQ(output, "\\\\SRV");
}

}  // namespace
