/*
 * Drives the redirector's AH = 5Fh services with register frames and mapped memory, a recording
 * transport taking the place of the network. The workstation tests map one block and call the
 * service directly; the remote ones describe a call in a RemoteRequest, which Send lays out in
 * memory, lets the spoil hook alter and then issues. Outcomes are read from carry and AX, from
 * buffers prefilled with AAh, so that a stray write shows, and from the list of computers the
 * transport was asked for.
 */
#include "standin/redirector.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/bytes.h"

namespace {

using machine::FarPtr;
using machine::Int21Frame;
using machine::Mapping;

// Notes the computer name before it looks at the preset error, so a request that fails still
// counts as asked. An empty list therefore proves that the redirector refused the call before it
// reached the transport.
class RecordingTransport : public standin::TimeTransport {
 public:
  uint16_t RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply) override {
    asked.emplace_back(computer);
    if (error != 0) return error;
    // The 21 bytes run from 60h to 74h: all different and none equal to the AAh fill, so a shifted
    // or uncopied byte is noticed.
    for (uint8_t i = 0; i < sizeof reply->bytes; ++i) reply->bytes[i] = static_cast<uint8_t>(0x60 + i);
    return 0;
  }
  std::vector<std::string> asked;
  uint16_t error = 0;
};

TEST(RedirectorWorkstationTest, Level0BlockHoldsAPointerToTheNameInsideIt) {
  RecordingTransport transport;
  standin::Redirector redirector("WKSTA1", transport);
  uint8_t block[364];
  memset(block, 0xAA, sizeof block);
  Mapping map(block, sizeof block);
  // BX is not set below: the test counts on a new frame holding 0 there, the level the service
  // accepts.
  Int21Frame f;
  f.ax = 0x5F44;
  f.cx = 364;
  f.es = map.At().segment;
  f.di = map.At().offset;
  redirector.Service(f);
  EXPECT_FALSE(f.carry);
  EXPECT_EQ(f.dx, 364);
  // Offset word at 10, segment word at 12. The service derives both from the caller's ES:DI, so
  // the segment must be the one the block was mapped at.
  const FarPtr name{GetLe16(block + 10), GetLe16(block + 12)};
  EXPECT_EQ(name.segment, map.At().segment);
  // Seven bytes are the six characters of WKSTA1 and the NUL at which the std::string below stops.
  const uint8_t* text = machine::ResolveRead(name, 7);
  ASSERT_NE(text, nullptr) << "the name lies inside the block";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text)), "WKSTA1");
  EXPECT_TRUE(transport.asked.empty());
}

TEST(RedirectorWorkstationTest, RefusalsWriteNothing) {
  RecordingTransport transport;
  standin::Redirector redirector("WKSTA", transport);
  // The service checks the level, then CX, then the block, and clears the block only after all
  // three. Each row breaks one of them and leaves the others good, so the error names the check
  // that failed.
  struct Case {
    const char* label;
    uint16_t level, length, block_size;
    bool writable;
    uint16_t error;
  } const cases[] = {
      {"level 1", 1, 364, 364, true, 124},
      {"CX below 364", 0, 363, 364, true, 2123},
      {"block shorter than CX", 0, 364, 363, true, 487},
      {"read-only block", 0, 364, 364, false, 487},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block(c.block_size, 0xAA);
    // The pointer's type decides the access: a mapping made from a const pointer can be read but
    // not resolved for writing, hence the cast.
    std::unique_ptr<Mapping> map =
        c.writable ? std::make_unique<Mapping>(block.data(), c.block_size)
                   : std::make_unique<Mapping>(static_cast<const void*>(block.data()), c.block_size);
    Int21Frame f;
    f.ax = 0x5F44;
    f.bx = c.level;
    f.cx = c.length;
    f.es = map->At().segment;
    redirector.Service(f);
    EXPECT_TRUE(f.carry) << c.label;
    EXPECT_EQ(f.ax, c.error) << c.label;
    EXPECT_EQ(block, std::vector<uint8_t>(c.block_size, 0xAA)) << c.label;
  }
}

TEST(RedirectorTest, OtherFunctionsAreInvalid) {
  RecordingTransport transport;
  standin::Redirector redirector("WKSTA", transport);
  // The switch compares the whole of AX, so 5F40h and 5F45h, one past the two services provided,
  // must fall to the default as well.
  for (uint16_t ax : {0x5F00, 0x5F02, 0x5F40, 0x5F45}) {
    Int21Frame f;
    f.ax = ax;
    redirector.Service(f);
    EXPECT_TRUE(f.carry);
    EXPECT_EQ(f.ax, 1) << std::hex << ax;
  }
}

// A remote time-of-day request laid out as the DOS client lays it out, each piece in a block of its own,
// with a hook to spoil one piece before it is sent.
struct RemoteRequest {
  std::string server = "\\\\TIMESRV";
  // The length the caller claims, kept apart from reply_size, the bytes really mapped. A claim of
  // 20 is refused as too small (2123), while a claim of 21 over 20 mapped bytes is a bad address
  // (487).
  uint16_t length = 21;
  uint16_t reply_size = 21;
  bool reply_writable = true;
  // The array is exactly full: rL and its NUL take 0 to 2, the twelve data characters 3 to 14, the
  // closing NUL 15. A zero at 14 thus shortens the data descriptor, and a letter at 15 leaves it
  // unterminated.
  char descriptors[16] = "rL\0DDBBBBWWBBWB";  // parameter descriptor at 0, data descriptor at 3
  // Called with the registers and parameter bytes already filled in, so it can overwrite any of
  // them; the default changes nothing.
  std::function<void(Int21Frame&, uint8_t* params)> spoil = [](Int21Frame&, uint8_t*) {};
};

struct RemoteResult {
  Int21Frame frame;
  std::vector<uint8_t> reply;
};

// The mappings are locals that must last until Service returns. The reply mapping covers
// result.reply itself, so what the service writes is in the returned vector.
RemoteResult Send(standin::Redirector& redirector, const RemoteRequest& request) {
  RemoteResult result;
  result.reply.assign(request.reply_size, 0xAA);
  Mapping server(request.server.c_str(), static_cast<uint16_t>(request.server.size() + 1));
  std::unique_ptr<Mapping> reply =
      request.reply_writable
          ? std::make_unique<Mapping>(result.reply.data(), request.reply_size)
          : std::make_unique<Mapping>(static_cast<const void*>(result.reply.data()), request.reply_size);
  Mapping descriptors(request.descriptors, sizeof request.descriptors);
  uint8_t params[10];
  // Parameter block of ten bytes: length at 0, far pointer to the buffer at 2, far pointer to the
  // server name at 6, each pointer with its offset first.
  PutLe16(params + 0, request.length);
  PutLe16(params + 2, reply->At().offset);
  PutLe16(params + 4, reply->At().segment);
  PutLe16(params + 6, server.At().offset);
  PutLe16(params + 8, server.At().segment);
  Int21Frame& f = result.frame;
  f.ax = 0x5F3F;
  f.cx = 91;
  // BX points at the server pointer, not at the start of the block; the service subtracts 6 to
  // find the start. With 4 that would go below zero, and with 8 the ten bytes would run two past
  // the end.
  f.bx = 6;
  f.si = 0;
  f.di = 3;
  f.dx = 0;
  f.ds = descriptors.At().segment;
  request.spoil(f, params);
  Mapping params_map(static_cast<const void*>(params), sizeof params);
  // ES is known only once the parameters are mapped, after the hook has run. A nonzero ES
  // therefore came from the hook and is kept.
  f.es = f.es == 0 ? params_map.At().segment : f.es;
  redirector.Service(f);
  return result;
}

TEST(RedirectorRemoteApiTest, TimeOfDayGoesThroughTheTransportIntoTheBuffer) {
  RecordingTransport transport;
  standin::Redirector redirector("WKSTA", transport);
  RemoteRequest request;
  request.length = 30;  // room for more: still only the 21 bytes of the record
  request.reply_size = 30;
  const RemoteResult result = Send(redirector, request);
  EXPECT_FALSE(result.frame.carry);
  ASSERT_EQ(transport.asked, std::vector<std::string>{"TIMESRV"});
  for (uint8_t i = 0; i < 21; ++i) EXPECT_EQ(result.reply[i], 0x60 + i);
  for (uint8_t i = 21; i < 30; ++i) EXPECT_EQ(result.reply[i], 0xAA);
}

TEST(RedirectorRemoteApiTest, ComputerNameIsTakenFromTheNameAsWritten) {
  // The expected name is the seven characters after the two separators, in the case they were
  // written; a share or trailing separator is dropped.
  for (const char* server : {"//timesrv", "\\/TIMESRV", "\\\\TIMESRV\\SHARE\\..", "\\\\TIMESRV\\"}) {
    RecordingTransport transport;
    standin::Redirector redirector("WKSTA", transport);
    RemoteRequest request;
    request.server = server;
    EXPECT_FALSE(Send(redirector, request).frame.carry) << server;
    EXPECT_EQ(transport.asked, std::vector<std::string>{std::string(server).substr(2, 7)}) << server;
  }
}

TEST(RedirectorRemoteApiTest, RefusalsAskNoServerAndWriteNothing) {
  struct Case {
    const char* label;
    std::function<void(RemoteRequest&)> change;
    uint16_t error;
  };
  // Rows follow the order of the service's checks: API number, descriptors, parameter block,
  // server name, length, buffer. The buffer is resolved before the transport is called, so even a
  // read-only one costs no request.
  const Case cases[] = {
      {"API 92", [](RemoteRequest& r) { r.spoil = [](Int21Frame& f, uint8_t*) { f.cx = 92; }; }, 2142},
      {"parameter descriptor rW", [](RemoteRequest& r) { r.descriptors[1] = 'W'; }, 87},
      {"data descriptor cut short", [](RemoteRequest& r) { r.descriptors[14] = 0; }, 87},
      {"auxiliary descriptor given",
       [](RemoteRequest& r) { r.spoil = [](Int21Frame& f, uint8_t*) { f.dx = 3; }; }, 87},
      {"data descriptor runs out of its block", [](RemoteRequest& r) { r.descriptors[15] = 'B'; }, 487},
      {"descriptors unmapped",
       [](RemoteRequest& r) { r.spoil = [](Int21Frame& f, uint8_t*) { f.ds = 0x0F00; }; }, 487},
      {"BX leaves no room for the parameters",
       [](RemoteRequest& r) { r.spoil = [](Int21Frame& f, uint8_t*) { f.bx = 4; }; }, 487},
      {"name pointer past the block",
       [](RemoteRequest& r) { r.spoil = [](Int21Frame& f, uint8_t*) { f.bx = 8; }; }, 487},
      {"parameter block unmapped",
       [](RemoteRequest& r) { r.spoil = [](Int21Frame& f, uint8_t*) { f.es = 0x0F00; }; }, 487},
      {"name pointer null",
       [](RemoteRequest& r) { r.spoil = [](Int21Frame&, uint8_t* p) { PutLe16(p + 8, 0); }; }, 487},
      {"separators only", [](RemoteRequest& r) { r.server = "\\\\"; }, 2351},
      {"one separator", [](RemoteRequest& r) { r.server = "\\TIMESRV"; }, 2351},
      {"no computer name before the share", [](RemoteRequest& r) { r.server = "\\\\\\SHARE"; }, 2351},
      {"L below 21", [](RemoteRequest& r) { r.length = 20; }, 2123},
      {"reply buffer shorter than 21", [](RemoteRequest& r) { r.reply_size = 20; }, 487},
      {"reply buffer read-only", [](RemoteRequest& r) { r.reply_writable = false; }, 487},
      {"reply pointer null",
       [](RemoteRequest& r) {
         // Both words of the buffer pointer are cleared, while the length stays 21, so the call
         // gets past the length check and fails on the address.
         r.spoil = [](Int21Frame&, uint8_t* p) {
           PutLe16(p + 2, 0);
           PutLe16(p + 4, 0);
         };
       },
       487},
  };
  for (const Case& c : cases) {
    RecordingTransport transport;
    standin::Redirector redirector("WKSTA", transport);
    RemoteRequest request;
    c.change(request);
    const RemoteResult result = Send(redirector, request);
    EXPECT_TRUE(result.frame.carry) << c.label;
    EXPECT_EQ(result.frame.ax, c.error) << c.label;
    EXPECT_TRUE(transport.asked.empty()) << c.label;
    // The expected size comes from the request because one row shortens the reply block to 20
    // bytes.
    EXPECT_EQ(result.reply, std::vector<uint8_t>(request.reply_size, 0xAA)) << c.label;
  }
}

TEST(RedirectorRemoteApiTest, TransportErrorPassesThroughAndLeavesTheBuffer) {
  RecordingTransport transport;
  transport.error = kTransportNoAnswer;
  standin::Redirector redirector("WKSTA", transport);
  const RemoteResult result = Send(redirector, RemoteRequest{});
  EXPECT_TRUE(result.frame.carry);
  EXPECT_EQ(result.frame.ax, kTransportNoAnswer);
  // One entry: the error is handed back after a single request, with no retry.
  EXPECT_EQ(transport.asked.size(), 1u);
  EXPECT_EQ(result.reply, std::vector<uint8_t>(21, 0xAA));
}

}  // namespace
