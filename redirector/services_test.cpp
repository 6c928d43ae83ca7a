#include "redirector/services.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "machine/error_numbers.h"
#include "machine/redirector.h"
#include "testing/real_mode_machine.h"

namespace {

using machine::FarPtr;
using machine::Int21Frame;
using testing_real_mode::At;
using testing_real_mode::Linear;

constexpr uint8_t kUntouched = 0xAA;

struct Carried {
  std::vector<std::string> names;
  uint16_t error = 0;
};

// What the test being run has carried.
Carried* carried_now = nullptr;

uint16_t Carry(const char* name, size_t length, TimeOfDayInfo* reply) {
  Carried& carried = *carried_now;
  carried.names.emplace_back(name, length);
  EXPECT_EQ(name[length], '\0');
  for (uint8_t i = 0; i < sizeof reply->bytes; ++i) reply->bytes[i] = static_cast<uint8_t>(0x60 + i);
  return carried.error;
}

void Put(FarPtr p, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    At(Linear(p + static_cast<uint16_t>(i))) = static_cast<uint8_t>(bytes[i]);
}

void PutWord(FarPtr p, uint16_t v) {
  At(Linear(p)) = static_cast<uint8_t>(v);
  At(Linear(p + 1)) = static_cast<uint8_t>(v >> 8);
}

// How many bytes of memory differ from kUntouched.
size_t Written() {
  size_t n = 0;
  for (uint32_t i = 0; i < testing_real_mode::kMemorySize; ++i) n += At(i) != kUntouched;
  return n;
}

class RealModeRedirectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_real_mode::Fill(kUntouched);
    carried_now = &carried;
  }
  void TearDown() override { carried_now = nullptr; }

  Int21Frame Serve(Int21Frame f) {
    static const char kName[kWorkstationNameFieldSize] = "WKSTA7";
    redirector::Serve(f, kName, Carry);
    return f;
  }

  Carried carried;
};

Int21Frame WorkstationInfo(FarPtr block) {
  Int21Frame f;
  f.ax = kRedirectorWorkstationInfo;
  f.cx = kWorkstationInfoSize;
  f.di = block.offset;
  f.es = block.segment;
  return f;
}

TEST_F(RealModeRedirectorTest, WorkstationBlockAnywhereButSegmentZeroAndNotPastItsSegment) {
  struct Case {
    FarPtr block;
    uint16_t error;
  } const cases[] = {
      {{0x0400, 0x0000}, kRedirectorBadAddress},  // the same memory as 0040:0000 below, but in segment 0
      {{0x0000, 0x0040}, 0},
      {{0x10000 - kWorkstationInfoSize, 0x2000}, 0},  // ends at the segment's last byte
      {{0x10000 - kWorkstationInfoSize + 1, 0x2000}, kRedirectorBadAddress},
  };
  for (const Case& c : cases) {
    testing_real_mode::Fill(kUntouched);
    const Int21Frame f = Serve(WorkstationInfo(c.block));
    EXPECT_EQ(f.ax, c.error) << std::hex << c.block.segment << ":" << c.block.offset;
    EXPECT_EQ(f.carry, c.error != 0);
    EXPECT_EQ(f.dx, kWorkstationInfoSize) << "whatever the outcome";
    if (c.error != 0) {
      EXPECT_EQ(Written(), 0u);
      continue;
    }
    const FarPtr name{static_cast<uint16_t>(At(Linear(c.block + 10)) | At(Linear(c.block + 11)) << 8),
                      static_cast<uint16_t>(At(Linear(c.block + 12)) | At(Linear(c.block + 13)) << 8)};
    EXPECT_EQ(name, c.block + kWorkstationNameField);
    std::string text;
    for (uint16_t i = 0; At(Linear(name + i)) != 0; ++i) text += static_cast<char>(At(Linear(name + i)));
    EXPECT_EQ(text, "WKSTA7");
    EXPECT_LE(Written(), size_t{kWorkstationInfoSize});
    EXPECT_EQ(At(Linear(c.block) + kWorkstationInfoSize), kUntouched) << "nothing past the block";
  }
}

// A time-of-day request with each piece where the case puts it.
struct Layout {
  FarPtr descriptors{0x0000, 0x3000};  // "rL" at +0, "DDBBBBWWBBWB" at +3
  FarPtr params{0x0000, 0x3100};       // the 10-byte block; BX points 6 bytes in
  FarPtr server{0x0000, 0x3200};
  FarPtr reply{0x0000, 0x3300};
  std::string name = "\\\\TIMESRV";
};

Int21Frame Lay(const Layout& l) {
  Put(l.descriptors, std::string("rL\0DDBBBBWWBBWB", 16));
  PutWord(l.params, kTimeOfDayInfoSize);
  PutWord(l.params + 2, l.reply.offset);
  PutWord(l.params + 4, l.reply.segment);
  PutWord(l.params + 6, l.server.offset);
  PutWord(l.params + 8, l.server.segment);
  Put(l.server, l.name + '\0');
  Int21Frame f;
  f.ax = kRedirectorRemoteApi;
  f.cx = kTimeOfDayApiNumber;
  f.bx = static_cast<uint16_t>(l.params.offset + kTimeOfDayParamServer);
  f.es = l.params.segment;
  f.si = l.descriptors.offset;
  f.di = static_cast<uint16_t>(l.descriptors.offset + 3);
  f.ds = l.descriptors.segment;
  return f;
}

std::vector<uint8_t> ReplyAt(FarPtr p) {
  std::vector<uint8_t> bytes;
  for (uint16_t i = 0; i < kTimeOfDayInfoSize; ++i) bytes.push_back(At(Linear(p + i)));
  return bytes;
}

TEST_F(RealModeRedirectorTest, TimeOfDayCarriedAndWrittenUpToTheSegmentsEnd) {
  Layout l;
  l.name = "//timesrv\\share";
  l.reply = FarPtr{0x10000 - kTimeOfDayInfoSize, 0x3300};
  l.params = FarPtr{0x10000 - kTimeOfDayParamsSize, 0x3100};
  const Int21Frame f = Serve(Lay(l));
  EXPECT_FALSE(f.carry);
  EXPECT_EQ(f.ax, 0);
  EXPECT_EQ(carried.names, std::vector<std::string>{"timesrv"});
  std::vector<uint8_t> expected;
  for (uint8_t i = 0; i < kTimeOfDayInfoSize; ++i) expected.push_back(static_cast<uint8_t>(0x60 + i));
  EXPECT_EQ(ReplyAt(l.reply), expected);
}

TEST_F(RealModeRedirectorTest, CarriersErrorPassesThroughAndLeavesTheReply) {
  carried.error = kTransportNoAnswer;
  Layout l;
  const Int21Frame f = Serve(Lay(l));
  EXPECT_TRUE(f.carry);
  EXPECT_EQ(f.ax, kTransportNoAnswer);
  EXPECT_EQ(ReplyAt(l.reply), std::vector<uint8_t>(kTimeOfDayInfoSize, kUntouched));
}

TEST_F(RealModeRedirectorTest, PiecesInSegmentZeroOrPastTheirSegmentAreRefused) {
  struct Case {
    const char* label;
    void (*change)(Layout&);
  } const cases[] = {
      {"descriptors in segment 0",
       [](Layout& l) {
         l.descriptors = {0x0500, 0};
       }},
      {"data descriptor past its segment",
       [](Layout& l) {
         l.descriptors = {0x10000 - 14, 0x3000};
       }},
      {"parameter block in segment 0",
       [](Layout& l) {
         l.params = {0x0600, 0};
       }},
      {"parameter block past its segment",
       [](Layout& l) {
         l.params = {0x10000 - kTimeOfDayParamsSize + 1, 0x3100};
       }},
      {"server name in segment 0",
       [](Layout& l) {
         l.server = {0x0700, 0};
       }},
      {"server name past its segment",
       [](Layout& l) {
         l.server = {0xFFFC, 0x3200};
       }},
      {"reply in segment 0",
       [](Layout& l) {
         l.reply = {0x0800, 0};
       }},
      {"reply past its segment",
       [](Layout& l) {
         l.reply = {0x10000 - kTimeOfDayInfoSize + 1, 0x3300};
       }},
  };
  for (const Case& c : cases) {
    testing_real_mode::Fill(kUntouched);
    carried.names.clear();
    Layout l;
    c.change(l);
    const Int21Frame f = Serve(Lay(l));
    EXPECT_TRUE(f.carry) << c.label;
    EXPECT_EQ(f.ax, kRedirectorBadAddress) << c.label;
    EXPECT_TRUE(carried.names.empty()) << c.label;
    EXPECT_EQ(ReplyAt(l.reply), std::vector<uint8_t>(kTimeOfDayInfoSize, kUntouched)) << c.label;
  }
}

TEST_F(RealModeRedirectorTest, OtherFunctionsAreInvalid) {
  Int21Frame f;
  f.ax = 0x5F40;
  f = Serve(f);
  EXPECT_TRUE(f.carry);
  EXPECT_EQ(f.ax, kErrorInvalidFunction);
}

}  // namespace
