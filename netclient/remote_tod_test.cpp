/*
 * Runs NETREMOTETOD, EncodeTimeOfDayParams and RemoteApiCall, the calls going to a scripted INT
 * 21h that records requests and plays back set answers. The fixture maps a name and a marked reply
 * buffer and makes the call; the tests then compare the returned number, the requests and the
 * reply bytes. Much turns on the workstation being asked twice, once by NETREMOTETOD and once by
 * RemoteApiCall, with the second answer deciding the error number.
 */
#include "netclient/remote_tod.h"

#include <gtest/gtest.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "netclient/remote_api.h"
#include "standin/address_space.h"
#include "testing/int21_double.h"

namespace {

using int21_double::Answer;
using int21_double::Fail;
using int21_double::ScriptedInt21;
using int21_double::WorkstationName;

constexpr uint16_t kWorkstationInfo = 0x5F44;
constexpr uint16_t kRemoteApi = 0x5F3F;

// Bytes 40h to 54h, all different and none equal to the AAh fill, so a shifted, short or missing
// copy shows.
TimeOfDayInfo SampleReply() {
  TimeOfDayInfo reply;
  for (uint8_t i = 0; i < sizeof reply.bytes; ++i) reply.bytes[i] = static_cast<uint8_t>(0x40 + i);
  return reply;
}

// A caller of NETREMOTETOD as the driver is one: a name buffer and a 21-byte reply, each mapped, against
// the scripted redirector of workstation WKSTA.
class NetRemoteTodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(reply_.bytes, 0xAA, sizeof reply_.bytes);
    // A single scripted answer serves repeated requests, so both locality tests get WKSTA.
    dos_.On(kWorkstationInfo, {WorkstationName("WKSTA")});
  }
  void TearDown() override { EXPECT_EQ(standin::MappedBlockCount(), 0); }

  // Runs NETREMOTETOD; the name is mapped read-only, so any write to it faults.
  uint16_t Call(const std::optional<std::string>& name, uint16_t length = 21) {
    machine::Mapping reply(reply_.bytes, sizeof reply_.bytes);
    // Kept for comparison alone: the mappings end when Call returns, so neither address may be
    // read through afterwards.
    reply_at_ = reply.At();
    if (!name) return NETREMOTETOD(machine::FarPtr{}, reply.At(), length);
    machine::Mapping name_map(name->c_str(), static_cast<uint16_t>(name->size() + 1));
    name_at_ = name_map.At();
    return NETREMOTETOD(name_map.At(), reply.At(), length);
  }
  bool ReplyUntouched() const {
    for (uint8_t b : reply_.bytes)
      if (b != 0xAA) return false;
    return true;
  }
  // The first remote request dos_ recorded, or null if none was sent; a double declared inside a
  // test keeps its own record.
  const int21_double::Request* Remote() const {
    for (const int21_double::Request& r : dos_.requests())
      if (r.in.ax == kRemoteApi) return &r;
    return nullptr;
  }

  ScriptedInt21 dos_;
  TimeOfDayInfo reply_;
  machine::FarPtr name_at_, reply_at_;
};

TEST_F(NetRemoteTodTest, AnotherComputerGoesToTheRedirectorWithItsBlockAndDescriptors) {
  const TimeOfDayInfo sample = SampleReply();
  dos_.On(kRemoteApi, {int21_double::TimeOfDayReply(sample)});
  EXPECT_EQ(Call("\\\\TIMESRV"), 0);
  EXPECT_EQ(0, memcmp(reply_.bytes, sample.bytes, sizeof sample.bytes));

  // The first workstation request comes from NETREMOTETOD, the second from RemoteApiCall; the
  // remote call must follow both.
  EXPECT_EQ(dos_.Services(), (std::vector<uint16_t>{kWorkstationInfo, kWorkstationInfo, kRemoteApi}));
  const int21_double::Request& r = *Remote();
  EXPECT_EQ(r.in.cx, 91);
  ASSERT_TRUE(r.server_pointer.has_value());
  EXPECT_EQ(*r.server_pointer, name_at_) << "the caller's own string, not a copy";
  EXPECT_EQ(r.server, "\\\\TIMESRV");
  // Below the name pointer: the reply buffer (r), and below that its length (L).
  const std::vector<uint8_t> parameters = {21,
                                           0,
                                           static_cast<uint8_t>(reply_at_.offset),
                                           static_cast<uint8_t>(reply_at_.offset >> 8),
                                           static_cast<uint8_t>(reply_at_.segment),
                                           static_cast<uint8_t>(reply_at_.segment >> 8)};
  EXPECT_EQ(r.parameters, parameters);
  EXPECT_EQ(r.parameter_descriptor, "rL");
  EXPECT_EQ(r.data_descriptor, "DDBBBBWWBBWB");
  EXPECT_EQ(r.in.dx, 0) << "no auxiliary descriptor";
  EXPECT_FALSE(r.auxiliary_descriptor.has_value());
  EXPECT_NE(r.in.es, r.in.ds) << "the parameter block and the descriptors are blocks of their own";
}

struct NameCase {
  const char* label;
  std::optional<std::string> name;
  uint16_t result;
  // 0 when the name is settled before any comparison, 1 when the first test finds this
  // workstation, 2 when both tests find another computer.
  int workstation_requests;
  bool remote;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.label;
}

class NetRemoteTodNames : public NetRemoteTodTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NetRemoteTodNames, ResultAndRequests) {
  const NameCase& c = GetParam();
  // Scripted to succeed in each row, so a 2351 can only come from the checks made before the
  // redirector is called.
  dos_.On(kRemoteApi, {int21_double::TimeOfDayReply(SampleReply())});
  EXPECT_EQ(Call(c.name), c.result);
  EXPECT_EQ(dos_.Count(kWorkstationInfo), c.workstation_requests);
  const int21_double::Request* remote = Remote();
  ASSERT_EQ(remote != nullptr, c.remote);
  EXPECT_EQ(dos_.requests().size(), static_cast<size_t>(c.workstation_requests + (c.remote ? 1 : 0)));
  if (remote != nullptr) {
    EXPECT_EQ(remote->server, *c.name) << "the name as the caller wrote it";
    EXPECT_EQ(*remote->server_pointer, name_at_);
  } else {
    EXPECT_TRUE(ReplyUntouched());
  }
}

// Null and empty names count as local without a request. A single backslash and letter fails the
// separator check in both locality tests: NETREMOTETOD drops the first 2351 and RemoteApiCall
// returns the second. The other 2351 rows pass both tests as another computer and fail at
// IsBareComputerName, hence two requests. The name ending in SHARE and two dots is accepted
// because its canonical form is the bare computer name, yet the redirector gets the string as
// written. Fifteen characters are accepted, sixteen are not.
INSTANTIATE_TEST_SUITE_P(
    Names, NetRemoteTodNames,
    ::testing::Values(NameCase{"OwnName", "\\\\WKSTA", 2106, 1, false},
                      NameCase{"OwnNameOtherCase", "\\\\wkSTA", 2106, 1, false},
                      NameCase{"Null", std::nullopt, 2106, 0, false}, NameCase{"Empty", "", 2106, 0, false},
                      NameCase{"SingleBackslashAndLetter", "\\T", 2351, 0, false},
                      NameCase{"Share", "\\\\TIMESRV\\SHARE", 2351, 2, false},
                      NameCase{"ShareAndDotDot", "\\\\TIMESRV\\SHARE\\..", 0, 2, true},
                      NameCase{"FifteenCharacters", "\\\\ABCDEFGHIJKLMNO", 0, 2, true},
                      NameCase{"SixteenCharacters", "\\\\ABCDEFGHIJKLMNOP", 2351, 2, false},
                      NameCase{"ForbiddenCharacter", "\\\\TIME+SRV", 2351, 2, false},
                      NameCase{"Colon", "\\\\TIME:SRV", 2351, 2, false},
                      NameCase{"Wildcard", "\\\\?", 2351, 2, false},
                      NameCase{"WildcardInName", "\\\\TIME*", 2351, 2, false},
                      NameCase{"SeparatorsOnly", "\\\\", 2351, 2, false},
                      NameCase{"TwoSlashes", "//timesrv", 0, 2, true},
                      NameCase{"SlashBackslash", "/\\TIMESRV", 0, 2, true},
                      NameCase{"BackslashSlash", "\\/TIMESRV", 0, 2, true},
                      NameCase{"ThreeBackslashes", "\\\\\\TIMESRV", 2351, 2, false}));

TEST_F(NetRemoteTodTest, NoRedirectorIs2138AfterTwoWorkstationRequests) {
  ScriptedInt21 dos;  // answers everything with carry set, AX = 1
  // The first test's 2138 does not mean local, so the call goes on; RemoteApiCall's own test gives
  // the number returned here, and no remote request follows.
  EXPECT_EQ(Call("\\\\TIMESRV"), 2138);
  EXPECT_EQ(dos.Services(), (std::vector<uint16_t>{kWorkstationInfo, kWorkstationInfo}));
  EXPECT_TRUE(ReplyUntouched());
}

TEST_F(NetRemoteTodTest, WorkstationErrorIsTheSecondTestsNumber) {
  // The first test gets 59, which NETREMOTETOD drops because it looks only for the local result;
  // RemoteApiCall gets 64 and returns it.
  dos_.On(kWorkstationInfo, {Fail(59), Fail(64)});
  EXPECT_EQ(Call("\\\\TIMESRV"), 64);
  EXPECT_EQ(dos_.Count(kRemoteApi), 0);
  // Carry set with AX = 0 is a failure too, never a block to read a name from.
  dos_.On(kWorkstationInfo, {Fail(0)});
  EXPECT_EQ(Call("\\\\TIMESRV"), 31);
  EXPECT_EQ(dos_.Count(kRemoteApi), 0);
}

TEST_F(NetRemoteTodTest, SecondTestFindingTheWorkstationIs50) {
  // The scripted name changes between the two requests: OTHER lets the call past the 2106 check,
  // then TIMESRV matches in RemoteApiCall, which has its own number for this workstation.
  dos_.On(kWorkstationInfo, {WorkstationName("OTHER"), WorkstationName("TIMESRV")});
  EXPECT_EQ(Call("\\\\TIMESRV"), 50);
  EXPECT_EQ(dos_.Count(kRemoteApi), 0);
}

TEST_F(NetRemoteTodTest, FailingRemoteRequestGivesItsNumber) {
  // Numbers pass through except 1, which becomes 2138, and 0, which becomes 31 and so cannot read
  // as success. 234 stays an error here; it counts as success only for workstation information.
  struct {
    uint16_t service;
    uint16_t result;
  } const cases[] = {{53, 53}, {121, 121}, {234, 234}, {2142, 2142}, {1, 2138}, {0, 31}};
  for (const auto& c : cases) {
    ScriptedInt21 dos;
    dos.On(kWorkstationInfo, {WorkstationName("WKSTA")});
    dos.On(kRemoteApi, {Fail(c.service)});
    EXPECT_EQ(Call("\\\\TIMESRV"), c.result) << c.service;
    EXPECT_EQ(dos.Count(kRemoteApi), 1);
    EXPECT_TRUE(ReplyUntouched()) << c.service;
  }
}

TEST_F(NetRemoteTodTest, BufferLengthReachesTheRedirectorUnchanged) {
  // Lengths below and above the 21-byte reply, up to one far past the mapped block, are passed on
  // without a check.
  for (uint16_t length : {0, 17, 20, 22, 0x1234}) {
    ScriptedInt21 dos;
    dos.On(kWorkstationInfo, {WorkstationName("WKSTA")});
    dos.On(kRemoteApi, {int21_double::Succeed()});
    EXPECT_EQ(Call("\\\\TIMESRV", length), 0);
    const std::vector<uint8_t>& p = dos.requests().back().parameters;
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0] | p[1] << 8, length);
  }
}

TEST(TimeOfDayParamsTest, LittleEndianWordsLengthBufferServer) {
  TimeOfDayParams params;
  EncodeTimeOfDayParams(machine::FarPtr{0x0304, 0x0506}, machine::FarPtr{0x0708, 0x090A}, 0x0B0C, &params);
  // Length 0B0Ch gives 0C 0B; each far pointer follows with its offset before its segment, so the
  // buffer 090A:0708 gives 08 07 0A 09.
  const uint8_t expected[10] = {0x0C, 0x0B, 0x08, 0x07, 0x0A, 0x09, 0x04, 0x03, 0x06, 0x05};
  EXPECT_EQ(0, memcmp(params.bytes, expected, sizeof expected));
}

// RemoteApiCall on its own: what it hands the redirector for another API and its own descriptors.
TEST(RemoteApiCallTest, RegistersCarryTheCallersAddresses) {
  ScriptedInt21 dos;
  dos.On(kWorkstationInfo, {WorkstationName("WKSTA")});
  dos.On(kRemoteApi, {int21_double::Succeed()});
  const char server[] = "//SRV";
  // Char arrays leave no padding, so the strings start at offsets 0, 3 and 8 of one segment, the
  // values expected in SI, DI and DX.
  struct {
    char parameter[3];
    char data[5];
    char auxiliary[4];
  } const descriptors = {"WL", "DWBB", "B21"};
  machine::Mapping server_map(server, sizeof server);
  machine::Mapping descriptors_map(&descriptors, sizeof descriptors);
  // A block with two words below the name pointer: W 2 bytes below, L 4 below.
  uint8_t block[8] = {0x22, 0x11, 0x44, 0x33};
  // The name pointer can be filled in only after the name is mapped; it takes bytes 4 to 7, offset
  // word first.
  block[4] = static_cast<uint8_t>(server_map.At().offset);
  block[5] = static_cast<uint8_t>(server_map.At().offset >> 8);
  block[6] = static_cast<uint8_t>(server_map.At().segment);
  block[7] = static_cast<uint8_t>(server_map.At().segment >> 8);
  machine::Mapping block_map(static_cast<const void*>(block), sizeof block);
  const machine::FarPtr d = descriptors_map.At();

  EXPECT_EQ(RemoteApiCall(0x1357, block_map.At(4), d, d + 3, d + 8), 0);
  const int21_double::Request& r = dos.requests().back();
  EXPECT_EQ(r.in.ax, kRemoteApi);
  EXPECT_EQ(r.in.cx, 0x1357);
  EXPECT_EQ(r.in.es, block_map.At().segment);
  EXPECT_EQ(r.in.bx, 4);
  EXPECT_EQ(r.in.ds, d.segment);
  EXPECT_EQ(r.in.si, 0);
  EXPECT_EQ(r.in.di, 3);
  EXPECT_EQ(r.in.dx, 8);
  EXPECT_EQ(r.auxiliary_descriptor, "B21");
  EXPECT_EQ(r.server, "//SRV");
  EXPECT_EQ(r.parameters, (std::vector<uint8_t>{0x22, 0x11, 0x44, 0x33}));
}

}  // namespace
