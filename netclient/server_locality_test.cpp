/*
 * Checks ServerLocality and LocalWkstaInfo against a scripted redirector, counting requests as
 * well as comparing results. A table runs names through ServerLocality; single tests then cover
 * the request's registers, a name stored outside the reply and the lack of caching. The
 * LocalWkstaInfo tests use a fixture with marked memory, because that function must leave the
 * caller's block and DX word alone when it refuses a server and must store DX even when the
 * service fails.
 */
#include "netclient/server_locality.h"

#include <gtest/gtest.h>
#include <string.h>

#include <optional>
#include <string>

#include "standin/address_space.h"
#include "testing/int21_double.h"

namespace {

using int21_double::Answer;
using int21_double::Fail;
using int21_double::ScriptedInt21;
using int21_double::WorkstationName;
using int21_double::WorkstationNamePointer;

constexpr uint16_t kWorkstationInfo = 0x5F44;

struct LocalityCase {
  const char* label;
  std::optional<std::string> name;  // nullopt: a null pointer
  Answer answer;                    // of the workstation-information service
  uint16_t result;
  int requests;  // workstation-information requests
};

void PrintTo(const LocalityCase& c, std::ostream* os) {
  *os << c.label;
}

class ServerLocalityTable : public ::testing::TestWithParam<LocalityCase> {
 protected:
  // Each mapping made during a case must be gone by now, on the early returns too.
  void TearDown() override { EXPECT_EQ(standin::MappedBlockCount(), 0); }
};

TEST_P(ServerLocalityTable, ResultAndRequests) {
  const LocalityCase& c = GetParam();
  ScriptedInt21 dos;
  dos.On(kWorkstationInfo, {c.answer});
  uint16_t result;
  if (c.name) {
    // Mapped read-only: the name is never written.
    machine::Mapping name(c.name->c_str(), static_cast<uint16_t>(c.name->size() + 1));
    result = ServerLocality(name.At());
  } else {
    result = ServerLocality(machine::FarPtr{});
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(dos.Count(kWorkstationInfo), c.requests);
  EXPECT_EQ(dos.requests().size(), static_cast<size_t>(c.requests)) << "no other service is asked for";
}

const Answer kOwn = WorkstationName("WKSTA");

// Rows with 0 requests are settled before the redirector is asked. WKST and the own name with a
// share agree with WKSTA up to where one string ends, so they show that the whole string is
// compared. Bare separators leave an empty name, which matches only a workstation whose own name
// is empty. 234 is used like success, 59 is returned as it is, and 1 becomes 2138. A null name
// pointer gives another computer even for the workstation's own name, since there is nothing to
// compare with.
INSTANTIATE_TEST_SUITE_P(
    Names, ServerLocalityTable,
    ::testing::Values(
        LocalityCase{"Null", std::nullopt, kOwn, 0, 0}, LocalityCase{"Empty", "", kOwn, 0, 0},
        LocalityCase{"OwnName", "\\\\WKSTA", kOwn, 0, 1},
        LocalityCase{"OwnNameMixedCase", "\\\\wKsTa", kOwn, 0, 1},
        LocalityCase{"OwnNameTwoSlashes", "//wksta", kOwn, 0, 1},
        LocalityCase{"OwnNameSlashBackslash", "/\\Wksta", kOwn, 0, 1},
        LocalityCase{"OwnNameBackslashSlash", "\\/WKSTA", kOwn, 0, 1},
        LocalityCase{"OtherComputer", "\\\\TIMESRV", kOwn, 0xFFFF, 1},
        LocalityCase{"OwnNameAsPrefix", "\\\\WKST", kOwn, 0xFFFF, 1},
        LocalityCase{"OwnNameWithShare", "\\\\WKSTA\\SHARE", kOwn, 0xFFFF, 1},
        LocalityCase{"SingleBackslashAndLetter", "\\W", kOwn, 2351, 0},
        LocalityCase{"SingleBackslash", "\\", kOwn, 2351, 0},
        LocalityCase{"NoSeparator", "WKSTA", kOwn, 2351, 0},
        LocalityCase{"SeparatorsOnly", "\\\\", kOwn, 0xFFFF, 1},
        LocalityCase{"SeparatorsOnlyEmptyWorkstationName", "//", WorkstationName(""), 0, 1},
        LocalityCase{"NoRedirector", "\\\\TIMESRV", Fail(1), 2138, 1},
        LocalityCase{"MoreDataStillUsedSame", "\\\\wksta", WorkstationName("WKSTA", 234), 0, 1},
        LocalityCase{"MoreDataStillUsedOther", "\\\\TIMESRV", WorkstationName("WKSTA", 234), 0xFFFF, 1},
        LocalityCase{"ServiceNumberPassesThrough", "\\\\WKSTA", Fail(59), 59, 1},
        // Bytes from 80h up compare exactly: 81h and 9Ah are a small and a capital letter of code page 437.
        LocalityCase{"HighBytesExact", "\\\\\x81X", WorkstationName("\x81x"), 0, 1},
        LocalityCase{"HighBytesDoNotFold", "\\\\\x9AX", WorkstationName("\x81X"), 0xFFFF, 1},
        LocalityCase{"NullNamePointerIsAnotherComputer", "\\\\WKSTA", WorkstationNamePointer({}), 0xFFFF,
                     1}));

TEST(ServerLocalityTest, AsksForLevelZeroInto364Bytes) {
  ScriptedInt21 dos;
  dos.On(kWorkstationInfo, {WorkstationName("WKSTA")});
  const char name[] = "\\\\TIMESRV";
  machine::Mapping name_map(name, sizeof name);
  EXPECT_EQ(ServerLocality(name_map.At()), 0xFFFF);
  // ServerLocality passes a null server to LocalWkstaInfo, whose own locality check then returns
  // without asking, so one request is made and not a chain of them.
  ASSERT_EQ(dos.requests().size(), 1u);
  const int21_double::Request& r = dos.requests()[0];
  EXPECT_EQ(r.in.ax, 0x5F44);
  EXPECT_EQ(r.in.bx, 0);
  EXPECT_EQ(r.in.cx, 364);
  EXPECT_TRUE(r.buffer_writable) << "ES:DI is a writable block of CX bytes";
}

TEST(ServerLocalityTest, NameOutsideTheReplyBlockIsFollowed) {
  const char own[] = "Wksta";
  machine::Mapping own_map(own, sizeof own);
  ScriptedInt21 dos;
  // The reply holds only a far pointer here; the string lies in a block of its own, so the pointer
  // must be followed and not assumed to lead into the reply.
  dos.On(kWorkstationInfo, {WorkstationNamePointer(own_map.At())});
  const char name[] = "\\\\WKSTA";
  machine::Mapping name_map(name, sizeof name);
  EXPECT_EQ(ServerLocality(name_map.At()), 0);
}

TEST(ServerLocalityTest, AsksAfreshOnEveryCall) {
  ScriptedInt21 dos;
  // Were the first name kept, the second call would also answer FFFFh; with a fresh request SECOND
  // matches the name and gives 0.
  dos.On(kWorkstationInfo, {WorkstationName("FIRST"), WorkstationName("SECOND")});
  const char name[] = "\\\\second";
  machine::Mapping name_map(name, sizeof name);
  EXPECT_EQ(ServerLocality(name_map.At()), 0xFFFF);
  EXPECT_EQ(ServerLocality(name_map.At()), 0);
  EXPECT_EQ(dos.Count(kWorkstationInfo), 2);
}

// The caller's reply block and DX word, filled with marks so that any write shows.
class LocalWkstaInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(buffer_, 0xAA, sizeof buffer_);
    dx_ = 0xBEEF;
  }
  uint16_t Call(machine::FarPtr server, uint16_t level = 0, uint16_t length = sizeof(buffer_)) {
    machine::Mapping buffer(buffer_, sizeof buffer_), dx(&dx_, sizeof dx_);
    return LocalWkstaInfo(server, level, buffer.At(), length, dx.At());
  }
  uint16_t Call(const char* server) {
    machine::Mapping name(server, static_cast<uint16_t>(strlen(server) + 1));
    return Call(name.At());
  }
  bool BufferUntouched() const {
    for (uint8_t b : buffer_)
      if (b != 0xAA) return false;
    return true;
  }

  ScriptedInt21 dos_;
  uint8_t buffer_[364];
  uint16_t dx_;
};

TEST_F(LocalWkstaInfoTest, AnotherComputerIs50AndTouchesNothing) {
  // DX is scripted as 1111h, so a leak from the locality test's request into the caller's word
  // would replace BEEFh.
  dos_.On(kWorkstationInfo, {WorkstationName("WKSTA", 0, 0x1111)});
  EXPECT_EQ(Call("\\\\TIMESRV"), 50);
  EXPECT_TRUE(BufferUntouched());
  EXPECT_EQ(dx_, 0xBEEF);
  // The one request is the locality test's own, into a block of its own.
  EXPECT_EQ(dos_.Count(kWorkstationInfo), 1);
}

TEST_F(LocalWkstaInfoTest, MalformedNameIs50WithoutAnyRequest) {
  dos_.On(kWorkstationInfo, {WorkstationName("WKSTA", 0, 0x1111)});
  // A single separator fails before the redirector is asked; the 2351 from ServerLocality becomes
  // 50 here.
  EXPECT_EQ(Call("\\TIMESRV"), 50);
  EXPECT_TRUE(BufferUntouched());
  EXPECT_EQ(dx_, 0xBEEF);
  EXPECT_TRUE(dos_.requests().empty());
}

TEST_F(LocalWkstaInfoTest, ThisWorkstationFillsTheCallersBlockAndDxWord) {
  dos_.On(kWorkstationInfo, {WorkstationName("WKSTA", 0, 0x1234)});
  // A null server needs no locality request, so the one request seen is the caller's, with its
  // level 3 and length 200 in BX and CX.
  EXPECT_EQ(Call(machine::FarPtr{}, 3, 200), 0);
  ASSERT_EQ(dos_.requests().size(), 1u);
  EXPECT_EQ(dos_.requests()[0].in.bx, 3);
  EXPECT_EQ(dos_.requests()[0].in.cx, 200);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer_ + int21_double::kNameInBlock)), "WKSTA");
  EXPECT_EQ(dx_, 0x1234);
}

TEST_F(LocalWkstaInfoTest, OwnNameByNameIsAskedTwice) {
  dos_.On(kWorkstationInfo, {WorkstationName("WKSTA", 0, 0x0102)});
  EXPECT_EQ(Call("\\\\wksta"), 0);
  // The locality test asks once to compare the name, then the call asks again to fill the caller's
  // block.
  EXPECT_EQ(dos_.Count(kWorkstationInfo), 2);
  EXPECT_EQ(dx_, 0x0102);
}

TEST_F(LocalWkstaInfoTest, FailedServiceStillWritesItsDx) {
  struct {
    // 234 is returned as a number here, though ServerLocality goes on as if it were success; 1
    // becomes 2138. DX must arrive in each case.
    uint16_t service;
    uint16_t result;
  } const cases[] = {{1, 2138}, {59, 59}, {234, 234}};
  for (const auto& c : cases) {
    ScriptedInt21 dos;
    dos.On(kWorkstationInfo, {Fail(c.service, 0x4321)});
    dx_ = 0xBEEF;
    EXPECT_EQ(Call(machine::FarPtr{}), c.result) << c.service;
    EXPECT_EQ(dx_, 0x4321) << c.service;
  }
}

}  // namespace
