/*
 * Checks a DOS-style path classifier in two ways: tables of names with their expected type codes,
 * and an enumeration of short names tested against general rules. A table row is respelled with
 * different separators by ExpectTable, judged by ExpectOutcome, and run through ClassifyPath by
 * Classify. A sentinel put in the type word before each of these calls reveals whether a refusal
 * wrote to it. A few tests also call the classifier's helpers and read its namespace table
 * directly, so a mistake in one piece shows up apart from the whole.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "canon/path_type.h"
#include "known_path_types.h"

namespace {

// Must stay different from every code the tables expect; otherwise an untouched type word could
// pass for a real answer.
constexpr uint16_t kSentinel = 0xBEEF;
// Negative, so it cannot equal a 16-bit type code; this is why expected codes are carried as int
// rather than uint16_t.
constexpr int kRefused = -1;

struct Case {
  const char* name;
  int code;  // kRefused, or the expected path type code
};

// On a refusal `type` should still hold kSentinel, since Classify stores that value before the
// call.
struct Outcome {
  uint16_t result;
  uint16_t type;
};

// Classifies a copy that ends exactly at its terminator, so a sanitizer build catches any read past it,
// and checks that the name was only read.
Outcome Classify(const std::string& name, uint16_t check_chars) {
  // A heap block of the exact size is needed because a std::string may own spare bytes after its
  // terminator, where a stray read would go unnoticed.
  auto copy = std::make_unique<char[]>(name.size() + 1);
  std::memcpy(copy.get(), name.c_str(), name.size() + 1);
  uint16_t type = kSentinel;
  const uint16_t result = ClassifyPath(copy.get(), &type, check_chars);
  EXPECT_EQ(0, std::memcmp(copy.get(), name.c_str(), name.size() + 1)) << "name was modified";
  return {result, type};
}

// Judges both outputs together: a refusal needs the error result and an untouched type word, an
// acceptance needs result 0 and the exact code.
void ExpectOutcome(const std::string& name, uint16_t check_chars, int expected) {
  const Outcome o = Classify(name, check_chars);
  if (expected == kRefused) {
    EXPECT_EQ(kErrorInvalidName, o.result);
    EXPECT_EQ(kSentinel, o.type) << "type word written on refusal";
  } else {
    EXPECT_EQ(0, o.result);
    EXPECT_EQ(expected, o.type) << std::hex << "got 0x" << o.type << ", want 0x" << expected;
  }
}

// Turns every second slash into a backslash, counting slashes only. "//S/X" becomes "\/S\X" when
// backslash_first is true and "/\S/X" when it is false, so the two calls together cover both
// orders of a mixed leading pair.
std::string WithSeparators(std::string name, bool backslash_first) {
  bool backslash = backslash_first;
  for (char& c : name) {
    if (c == '/') {
      if (backslash) c = '\\';
      backslash = !backslash;
    }
  }
  return name;
}

// Names written with slashes; the same must hold for backslashes and for mixes, with and without the
// invalid-character test (none of these names holds an invalid character).
void ExpectTable(const std::vector<Case>& cases) {
  // Each row is run eight times, four spellings by two flag values. For a name without slashes the
  // four spellings are identical.
  for (const Case& c : cases) {
    const std::string name = c.name;
    const std::string all_backslash = [&] {
      std::string s = name;
      for (char& ch : s)
        if (ch == '/') ch = '\\';
      return s;
    }();
    for (const std::string& variant :
         {name, all_backslash, WithSeparators(name, true), WithSeparators(name, false)}) {
      for (uint16_t check_chars : {0, 1}) {
        // The trace names the spelling and flag in a failure message, which the row alone would
        // not identify.
        SCOPED_TRACE("name \"" + variant + "\" check_chars " + std::to_string(check_chars));
        ExpectOutcome(variant, check_chars, c.code);
      }
    }
  }
}

// The codes are built from bits, which helps when adding a row: 0x0001 marks a wildcard, 0x0002 a
// rooted path and 0x0004 a drive, so "D:/A?" is 0x2000 + 4 + 2 + 1 = 0x2007. A bare namespace adds
// 0x8000 to the code of a name under it: "/pipe/X" is 0x2B02 and "/pipe" is 0xAB02.
TEST(ClassifyPathTest, EveryCodeOfTheTable) {
  ExpectTable({
      {"A/B.D", 0x2000},
      {"A?", 0x2001},
      {"/", 0x2002},
      {"/A/B?", 0x2003},
      {"D:A", 0x2004},
      {"D:A?", 0x2005},
      {"D:/", 0x2006},
      {"D:/A?", 0x2007},
      {"D:", 0x4000},
      {"PRN", 0x4010},
      {"LPT1:", 0x4010},
      {"AUX", 0x4020},
      {"COM2", 0x4020},
      {"CON", 0x4040},
      {"NUL", 0x4050},
      {"/mailslot/X", 0x2802},
      {"/sem/X", 0x2902},
      {"/sharemem/X", 0x2A02},
      {"/pipe/X", 0x2B02},
      {"/comm/X", 0x2C02},
      {"/print/X", 0x2D02},
      {"/mailslot", 0xA802},
      {"/sem", 0xA902},
      {"/sharemem", 0xAA02},
      {"/pipe", 0xAB02},
      {"/comm", 0xAC02},
      {"/print", 0xAD02},
      {"//S", 0x1030},
      {"//?", 0x1031},
      {"//S/SHARE/A", 0x1000},
      {"//S/SHARE/A?", 0x1001},
      {"//S/mailslot/X", 0x1800},
      {"//?/mailslot/X", 0x1801},
      {"//S/sem/X", 0x1900},
      {"//S/sharemem/X", 0x1A00},
      {"//S/pipe/X", 0x1B00},
      {"//S/comm/X", 0x1C00},
      {"//S/print/X", 0x1D00},
      {"//S/mailslot", 0x9800},
      {"//S/sem", 0x9900},
      {"//S/sharemem", 0x9A00},
      {"//S/pipe", 0x9B00},
      {"//S/comm", 0x9C00},
      {"//S/print", 0x9D00},
  });
}

TEST(ClassifyPathTest, UncNames) {
  ExpectTable({
      {"//", kRefused},
      {"///S", kRefused},
      {"////", kRefused},
      {"//ABCDEFGHIJKLMNO", 0x1030},  // 15 characters
      {"//ABCDEFGHIJKLMNOP", kRefused},
      {"//ABCDEFGHIJKLMNO/X", 0x1000},
      {"//ABCDEFGHIJKLMNOP/X", kRefused},
      {"//S:", kRefused},
      {"//S:/X", kRefused},
      {"//:", kRefused},
      {"//S/A:B", kRefused},
      {"//S/", 0x1000},
      {"//S//", kRefused},
      {"//S//X", kRefused},
      {"//S/X/", kRefused},
      {"//S/./..", 0x1000},
      {"//S/ABCDEFGHI", kRefused},
      {"//S/X?", 0x1001},
      {"//S/A?/B", 0x1001},
      {"//MY SERVER", 0x1030},
      {"//\x80\xFF", 0x1030},
      // A wildcard computer: alone, or with a mailslot name under it, and nowhere else.
      {"//*", 0x1031},
      {"//*/mailslot/X", 0x1801},
      {"//?/MailSlot/X/Y", 0x1801},
      {"//?/mailslot", kRefused},
      {"//?/mailslot/X?", kRefused},
      {"//?/mailslot/", kRefused},
      {"//?/pipe/X", kRefused},
      {"//?/pipe", kRefused},
      {"//?/A", kRefused},
      {"//?/", kRefused},
      {"//AB?", kRefused},
      {"//?A", kRefused},
      {"//**", kRefused},
  });
}

// A namespace must match a whole component, in either case, directly after the root or the
// computer name. What follows it still obeys the component rules, so "/pipe/A.B.C" is refused
// rather than treated as an ordinary path.
TEST(ClassifyPathTest, Namespaces) {
  ExpectTable({
      {"//S/PIPE/X", 0x1B00},
      {"//S/Pipe", 0x9B00},
      {"//S/pipe/X?", 0x1001},  // a wildcard makes it an ordinary path
      {"//S/pipe/X/Y*", 0x1001},
      {"//S/pipes/X", 0x1000},
      {"//S/PIP", 0x1000},
      {"//S/pipe/X/..", 0x1B00},
      {"//S/mailslot/", kRefused},
      {"//S/pipe//X", kRefused},
      {"//S/pipe/ABCDEFGHI", kRefused},
      {"/PIPE/x", 0x2B02},
      {"/Pipe", 0xAB02},
      {"/pipe/X/Y.Z", 0x2B02},
      {"/pipe/X/..", 0x2B02},
      {"/pipe/X?", 0x2003},
      {"/mailslot/*", 0x2003},
      {"/pipes/X", 0x2002},
      {"/pip", 0x2002},
      {"/pipe/", kRefused},
      {"/pipe//X", kRefused},
      {"/pipe/A.B.C", kRefused},
      {"//pipe", 0x1030},  // a computer called pipe
      {"pipe/X", 0x2000},  // not rooted
      {"pipe", 0x2000},
      {"/PRINT/LPT1", 0x2D02},
      {"D:/pipe/X", 0x2006},  // no namespaces after a drive letter
      {"D:/pipe", 0x2006},
      {"D:/pipe/X?", 0x2007},
  });
}

// A device name counts only when it is the entire name, with at most one colon after it. COM and
// LPT take exactly one digit: "COM9:" is a device, "COM10" an ordinary path, and "COM:" is refused
// because its colon follows neither a drive letter nor a device.
TEST(ClassifyPathTest, DrivesAndDevices) {
  ExpectTable({
      {"d:", 0x4000},      {"z:", 0x4000},       {"A:B", 0x2004},
      {"D:A/", kRefused},  {"D://", kRefused},   {"D:X:", kRefused},
      {"D::", kRefused},   {"D:CON", 0x2004},    {"1:", kRefused},
      {"1:A", kRefused},   {"\x80:", kRefused},  {"\xC4:A", kRefused},
      {"CON", 0x4040},     {"con", 0x4040},      {"CON:", 0x4040},
      {"NUL", 0x4050},     {"AUX:", 0x4020},     {"aux", 0x4020},
      {"PrN:", 0x4010},    {"COM0", 0x4020},     {"COM9:", 0x4020},
      {"com1", 0x4020},    {"LPT1", 0x4010},     {"lpt0:", 0x4010},
      {"COMX", 0x2000},    {"COM1.TXT", 0x2000}, {"AUX.TXT", 0x2000},
      {"COM10", 0x2000},   {"CO", 0x2000},       {"CONX", 0x2000},
      {"COM\x80", 0x2000}, {"\xC3ON", 0x2000},  // no folding beyond ASCII
      {"PRN1", 0x2000},    {"LPT1::", kRefused}, {"AUX:X", kRefused},
      {"COM:", kRefused},  {"CON::", kRefused},  {":CON", kRefused},
      {"/CON", 0x2002},    {"A/CON", 0x2000},
  });
}

// Dot components are accepted without being resolved, so "../../A" passes although it climbs above
// its start. An extension may be empty ("A.") but a base name may not (".A").
TEST(ClassifyPathTest, Components) {
  ExpectTable({
      {".", 0x2000},
      {"..", 0x2000},
      {"/..", 0x2002},
      {"../../A", 0x2000},
      {"A/./B", 0x2000},
      {"A.", 0x2000},
      {"...", kRefused},
      {".A", kRefused},
      {"..A", kRefused},
      {".../A", kRefused},
      {"A.B.D", kRefused},
      {"A.B.", kRefused},
      {"ABCDEFGH", 0x2000},
      {"ABCDEFGH.IJK", 0x2000},
      {"ABCDEFGHI", kRefused},
      {"ABCDEFGHI.J", kRefused},
      {"ABCDEFGH.IJKL", kRefused},
      {"A/ABCDEFGHI/B", kRefused},
      {"?", 0x2001},
      {"A?/B", 0x2001},
      {"*.*", 0x2001},
      {"????????.???", 0x2001},
      {"?????????", kRefused},  // wildcards count toward the limits
      {"A.????", kRefused},
      {"A B", 0x2000},
      {"\x7F\x80\xFF", 0x2000},
      {"A/", kRefused},
      {"/A/", kRefused},
      {"A//B", kRefused},
  });
}

// The longest accepted name is 127 characters. Fourteen groups of nine give 126, so "X" reaches
// the limit and "XY" exceeds it; every component stays within eight characters, leaving length as
// the only reason to refuse.
TEST(ClassifyPathTest, LengthLimit) {
  std::string name;
  for (int i = 0; i < 14; ++i) name += "ABCDEFGH/";
  ASSERT_EQ(126u, name.size());
  ExpectOutcome(name + "X", 0, 0x2000);
  ExpectOutcome(name + "?", 1, 0x2001);
  ExpectOutcome(name + "XY", 0, kRefused);
  // Dropping three characters and adding the three of "//S" keeps the total at 127. The computer
  // name becomes "SDEFGH", well inside its own limit.
  const std::string unc = "//S" + name.substr(3) + "X";
  ASSERT_EQ(127u, unc.size());
  ExpectOutcome(unc, 0, 0x1000);
  ExpectOutcome(unc + "Y", 0, kRefused);
  ExpectOutcome("", 0, kRefused);
  ExpectOutcome("", 1, kRefused);
  // A length kept in 16 bits must not wrap back into the accepted range.
  ExpectOutcome(std::string(65536 + 5, 'A'), 0, kRefused);
}

TEST(ClassifyPathTest, InvalidCharacters) {
  std::string invalid = "\"[]|<>+=;,";
  // Starts at 1 because a zero byte would end the name instead of being part of it.
  for (int c = 0x01; c <= 0x1F; ++c) invalid += static_cast<char>(c);
  for (char c : invalid) {
    // Printed as a number, since many of these bytes are control characters that would be
    // unreadable in a failure message.
    SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(c)));
    const std::string name = std::string("A") + c + "B";
    ExpectOutcome(name, 0, 0x2000);
    ExpectOutcome(name, 1, kRefused);
    ExpectOutcome(name, 0x0100, kRefused);  // any nonzero flag, not only its low byte
    ExpectOutcome("//S" + std::string(1, c), 0, 0x1030);
    ExpectOutcome("//S" + std::string(1, c), 1, kRefused);
  }
  // Bytes just outside the refused set: the blank follows 0x1F directly, and 0x7F and the high
  // bytes are accepted too.
  for (const char* accepted : {"A B", "A\x7F", "A\x80", "A\xFF"}) {
    ExpectOutcome(accepted, 1, 0x2000);
  }
  ExpectOutcome("//MY SERVER", 1, 0x1030);
  // Refused as a component breaking its rules either way: the test adds refusals, nothing else.
  ExpectOutcome("A,B.C.D", 0, kRefused);
}

// A 0 from MatchNamespace means only "no namespace here", not a refusal: "/pipe/" and "/pipe/X?"
// both give 0, yet ClassifyPath refuses the first and classifies the second as 0x2003.
TEST(ClassifyPathTest, Helpers) {
  EXPECT_EQ(0, CheckComponents(""));
  EXPECT_EQ(PATHTYPE_PATH, CheckComponents("/"));
  EXPECT_EQ(PATHTYPE_PATH | PATHTYPE_WILDCARD, CheckComponents("/A/B*"));

  EXPECT_EQ(PATHTYPE_NS_PIPE | PATHTYPE_NAMESPACE_ONLY, MatchNamespace("\\PIPE"));
  EXPECT_EQ(PATHTYPE_NS_SHAREMEM, MatchNamespace("/sharemem/X"));
  EXPECT_EQ(0, MatchNamespace("//pipe/X"));
  EXPECT_EQ(0, MatchNamespace("pipe"));
  EXPECT_EQ(0, MatchNamespace("/pipe/"));
  EXPECT_EQ(0, MatchNamespace("/pipe/X?"));

  EXPECT_EQ(PATHTYPE_CONSOLE_DEVICE, MatchDeviceName("con:"));
  EXPECT_EQ(0, MatchDeviceName("CO"));
  EXPECT_EQ(0, MatchDeviceName(""));

  EXPECT_TRUE(HasDrivePrefix("z:"));
  EXPECT_FALSE(HasDrivePrefix("\xE4:"));
  EXPECT_FALSE(HasDrivePrefix("D"));

  // HasWildcard takes a half-open span: with the "?" at index 2, [0, 2) misses it, [2, 3) finds
  // it, and an empty span finds nothing.
  const char text[] = "AB?C";
  EXPECT_FALSE(HasWildcard(text, text + 2));  // the span ends before the wildcard
  EXPECT_TRUE(HasWildcard(text + 2, text + 3));
  EXPECT_FALSE(HasWildcard(text, text));

  // The same text gives different answers because namespaces are recognised only without a drive
  // letter; ClassifyDrivePath receives what follows the drive prefix.
  EXPECT_EQ(PATHTYPE_PATH | PATHTYPE_ROOTED, ClassifyDrivePath("/pipe/X"));
  EXPECT_EQ(PATHTYPE_NS_PIPE | PATHTYPE_PATH | PATHTYPE_ROOTED, ClassifyLocalPath("/pipe/X"));
}

// Each length is stored beside its name, so changing one without the other fails here. The mask is
// compared with itself to require all of its bits, not just one.
TEST(ClassifyPathTest, NamespaceTableLengthsMatchNames) {
  for (const NamespaceEntry& e : NamespaceTable) {
    EXPECT_EQ(std::strlen(e.name), e.length) << e.name;
    EXPECT_EQ(PATHTYPE_NAMESPACE, e.value & PATHTYPE_NAMESPACE) << e.name;
  }
}

// Every name of up to five characters over a small alphabet that exercises each rule: the result is
// 0 or 123, refusals leave the type word alone, every code is one of the table, the two separators are
// interchangeable, and the invalid-character test only ever adds refusals.
TEST(ClassifyPathTest, InvariantsOverEveryShortName) {
  // The comma is the only character here that the invalid-character test refuses. The check below
  // that both results agree when no comma is present depends on this, so adding another such
  // character means extending that check.
  const std::string alphabet = {'/', '\\', 'A', 'c', '.', ':', '?', '*', ',', '\x80'};
  std::string name;
  size_t accepted = 0;
  size_t total = 0;
  // An ASSERT inside this lambda leaves only the lambda, so the loop that calls it has to look for
  // a fatal failure itself.
  const auto visit = [&](const std::string& n) {
    ++total;
    const Outcome plain = Classify(n, 0);
    const Outcome checked = Classify(n, 1);
    ASSERT_TRUE(plain.result == 0 || plain.result == kErrorInvalidName) << n;
    ASSERT_TRUE(checked.result == 0 || checked.result == kErrorInvalidName) << n;
    if (plain.result != 0) {
      ASSERT_EQ(kSentinel, plain.type) << n;
      ASSERT_NE(0, checked.result) << n;
    } else {
      ++accepted;
      ASSERT_TRUE(IsKnownCode(plain.type)) << n << std::hex << " 0x" << plain.type;
    }
    if (checked.result == 0) {
      ASSERT_EQ(plain.type, checked.type) << n;
    } else {
      ASSERT_EQ(kSentinel, checked.type) << n;
    }
    if (n.find(',') == std::string::npos) {
      ASSERT_EQ(plain.result, checked.result) << n;
    }
    // Exchanges the two separators in both directions, since these names may already mix them. The
    // type words are compared on refusals as well, where both hold the sentinel.
    std::string swapped = n;
    for (char& c : swapped) {
      if (c == '/')
        c = '\\';
      else if (c == '\\')
        c = '/';
    }
    const Outcome other = Classify(swapped, 0);
    ASSERT_EQ(plain.result, other.result) << n;
    ASSERT_EQ(plain.type, other.type) << n;
  };
  // Indexes into the alphabet, counted like an odometer with the first position turning fastest.
  // Lengths 1 to 5 over ten characters give 10 + 100 + 1000 + 10000 + 100000 = 111110 names.
  std::vector<size_t> digits;
  for (size_t length = 1; length <= 5; ++length) {
    digits.assign(length, 0);
    for (;;) {
      name.clear();
      for (size_t d : digits) name += alphabet[d];
      visit(name);
      // Stops at the first broken rule; otherwise one fault could be reported for thousands of
      // names.
      if (HasFatalFailure()) return;
      // Advances to the next name: digits at their maximum return to 0 and carry onward, so {9, 3}
      // becomes {0, 4}. From {9, 9} the carry runs off the end, i equals length, and this length
      // is finished.
      size_t i = 0;
      while (i < length && ++digits[i] == alphabet.size()) digits[i++] = 0;
      if (i == length) break;
    }
  }
  // The alphabet reaches both outcomes in quantity; a classifier refusing (or accepting) everything fails.
  EXPECT_GT(accepted, total / 50);
  // With 111110 names, the accepted count must lie strictly between 2222 and 55555. Changing the
  // alphabet shifts that share and may require new bounds.
  EXPECT_LT(accepted, total / 2);
}

}  // namespace
