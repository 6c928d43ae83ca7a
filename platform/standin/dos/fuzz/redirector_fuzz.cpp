// Drives both services of the stand-in redirector with arbitrary registers and blocks, mapped through the
// address space, and checks that the redirector touches nothing it was not given: the guard bytes around
// every block stay as they were, a read-only block is never changed, and a writable one changes only in the
// span the service may write (364 bytes at ES:DI for the workstation information, the 21-byte buffer the
// parameter block names for the time of day), and not at all when the answer has carry set.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/bytes.h"
#include "machine/machine.h"
#include "machine/records.h"
#include "machine/redirector.h"
#include "standin/address_space.h"
#include "standin/redirector.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  uint16_t Word() {
    const uint8_t low = Byte();
    return WordOf(Byte(), low);
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kMaxBlocks = 4;
constexpr uint16_t kMaxBlockSize = 1024;

// A block of the caller's memory with guard bytes on both sides, mapped for the object's lifetime.
struct GuardedBlock {
  GuardedBlock(uint16_t size, bool writable) : size(size), writable(writable), memory(kGuard * 2 + size) {
    memset(memory.data(), kGuardByte, memory.size());
  }
  uint8_t* body() { return memory.data() + kGuard; }
  uint16_t size;
  bool writable;
  std::vector<uint8_t> memory;
  std::vector<uint8_t> before;
  std::optional<machine::Mapping> mapping;
};

class FuzzTransport : public standin::TimeTransport {
 public:
  uint16_t RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply) override {
    ++asked;
    // The redirector hands over a computer name alone.
    if (computer.empty() || computer.find_first_of("\\/") != std::string_view::npos) abort();
    if (result == 0) *reply = answer;
    return result;
  }
  uint16_t result = 0;
  TimeOfDayInfo answer{};
  int asked = 0;
};

struct Span {
  const GuardedBlock* block = nullptr;
  uint16_t offset = 0;
  uint16_t length = 0;
};

using Blocks = std::vector<std::unique_ptr<GuardedBlock>>;

GuardedBlock* BlockOf(Blocks& blocks, uint16_t segment) {
  for (auto& b : blocks)
    if (b->mapping->At().segment == segment) return b.get();
  return nullptr;
}

// The span [p, p + length) if it lies inside a writable block.
Span WritableSpan(Blocks& blocks, machine::FarPtr p, uint16_t length) {
  GuardedBlock* b = BlockOf(blocks, p.segment);
  if (b == nullptr || !b->writable || uint32_t{p.offset} + length > b->size) return {};
  return {b, p.offset, length};
}

// One to four blocks of the caller's memory, read-only or writable, filled from the input and mapped.
Blocks MapBlocks(Input& in) {
  const size_t count = 1 + in.Byte() % kMaxBlocks;
  Blocks blocks;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t block_size = in.Word() % (kMaxBlockSize + 1);
    blocks.push_back(std::make_unique<GuardedBlock>(block_size, (in.Byte() & 1) != 0));
  }
  for (auto& b : blocks) {
    for (uint16_t i = 0; i < b->size; ++i) b->body()[i] = in.Byte();
    if (b->writable)
      b->mapping.emplace(static_cast<void*>(b->body()), b->size);
    else
      b->mapping.emplace(static_cast<const void*>(b->body()), b->size);
  }
  return blocks;
}

// Far pointers into the blocks, written into the blocks: the segments are known only once mapped.
void PatchPointers(Input& in, Blocks& blocks) {
  for (int patches = in.Byte() % 5; patches > 0; --patches) {
    GuardedBlock& at = *blocks[in.Byte() % blocks.size()];
    const uint16_t position = in.Word();
    const GuardedBlock& to = *blocks[in.Byte() % blocks.size()];
    const uint16_t offset = in.Word();
    if (uint32_t{position} + 4 > at.size) continue;
    PutLe16(at.body() + position, offset);
    PutLe16(at.body() + position + 2, to.mapping->At().segment);
  }
}

// Mostly one of the two services, sometimes another AL; registers from the input, segments mostly those
// of the blocks.
machine::Int21Frame ReadFrame(Input& in, Blocks& blocks) {
  machine::Int21Frame f;
  const uint8_t service = in.Byte();
  f.ax = service < 0x60   ? kRedirectorWorkstationInfo
         : service < 0xC0 ? kRedirectorRemoteApi
                          : WordOf(0x5F, in.Byte());
  f.bx = in.Word();
  f.cx = in.Word();
  f.dx = in.Word();
  f.si = in.Word();
  f.di = in.Word();
  auto segment = [&](uint8_t selector) {
    return selector < 0xF0 ? blocks[selector % blocks.size()]->mapping->At().segment : in.Word();
  };
  f.es = segment(in.Byte());
  f.ds = segment(in.Byte());
  f.carry = (in.Byte() & 1) != 0;  // whatever came in, the answer says
  return f;
}

// What the service may write, worked out from the blocks before the call.
Span AllowedSpan(Blocks& blocks, const machine::Int21Frame& f) {
  if (f.ax == kRedirectorWorkstationInfo)
    return WritableSpan(blocks, machine::FarPtr{f.di, f.es}, kWorkstationInfoSize);
  // The reply buffer's far pointer lies this far below ES:BX.
  constexpr uint16_t kBelow = kTimeOfDayParamServer - kTimeOfDayParamBuffer;
  if (f.ax != kRedirectorRemoteApi || f.bx < kBelow) return {};
  const uint8_t* buffer =
      machine::ResolveRead(machine::FarPtr{static_cast<uint16_t>(f.bx - kBelow), f.es}, 4);
  if (buffer == nullptr) return {};
  return WritableSpan(blocks, machine::FarPtr{GetLe16(buffer), GetLe16(buffer + 2)}, sizeof(TimeOfDayInfo));
}

// Nothing changed outside the allowed span; nothing at all when the answer has carry set.
void CheckWrites(const Blocks& blocks, const Span& allowed, const machine::Int21Frame& out) {
  bool changed = false;
  for (auto& b : blocks) {
    for (size_t i = 0; i < b->memory.size(); ++i) {
      if (b->memory[i] == b->before[i]) continue;
      changed = true;
      const bool inside = b.get() == allowed.block && i >= kGuard + allowed.offset &&
                          i < kGuard + allowed.offset + allowed.length;
      if (!inside) abort();
    }
  }
  if (out.carry && changed) abort();
}

// A successful workstation information names the computer, with a pointer to the name inside itself.
void CheckWorkstationInfo(const machine::Int21Frame& in, const machine::Int21Frame& out, const Span& allowed,
                          const std::string& name) {
  if (out.dx != kWorkstationInfoSize) abort();
  if (out.carry) return;
  const uint8_t* p = allowed.block->memory.data() + kGuard + allowed.offset;
  if (GetLe16(p + kWorkstationNamePointer + 2) != in.es ||
      GetLe16(p + kWorkstationNamePointer) != static_cast<uint16_t>(in.di + kWorkstationNameField))
    abort();
  // The name as given, cut to what its field holds.
  const size_t kept = std::min<size_t>(name.size(), kWorkstationNameFieldSize - 1);
  if (memcmp(p + kWorkstationNameField, name.data(), kept) != 0 || p[kWorkstationNameField + kept] != 0)
    abort();
}

// A successful time of day is the transport's answer in the buffer; the transport's number passes through.
void CheckTimeOfDay(const machine::Int21Frame& out, const Span& allowed, const FuzzTransport& transport) {
  if (!out.carry) {
    if (transport.asked != 1 || allowed.block == nullptr) abort();
    if (memcmp(allowed.block->memory.data() + kGuard + allowed.offset, transport.answer.bytes,
               sizeof transport.answer.bytes) != 0)
      abort();
  } else if (transport.asked == 1 && out.ax != transport.result) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Blocks blocks = MapBlocks(in);
  PatchPointers(in, blocks);
  machine::Int21Frame f = ReadFrame(in, blocks);

  FuzzTransport transport;
  const uint8_t result = in.Byte();
  transport.result = result < 0x80 ? 0 : static_cast<uint16_t>(in.Word() | 1);
  for (uint8_t& b : transport.answer.bytes) b = in.Byte();
  std::string name;
  for (uint8_t n = in.Byte() % 24; n > 0; --n) name.push_back(static_cast<char>(in.Byte() | 1));
  if (name.empty()) name = "WKSTA";

  const Span allowed = AllowedSpan(blocks, f);
  for (auto& b : blocks) b->before = b->memory;
  standin::Redirector redirector(name, transport);
  const machine::Int21Frame in_frame = f;
  redirector.Service(f);

  CheckWrites(blocks, allowed, f);
  if (f.carry && f.ax == 0) abort();  // a failure always carries its number
  if (in_frame.ax != kRedirectorRemoteApi && transport.asked != 0) abort();
  if (transport.asked > 1) abort();
  if (in_frame.ax == kRedirectorWorkstationInfo)
    CheckWorkstationInfo(in_frame, f, allowed, name);
  else if (in_frame.ax == kRedirectorRemoteApi)
    CheckTimeOfDay(f, allowed, transport);
  else if (!f.carry || f.ax != kErrorInvalidFunction)
    abort();

  for (auto& b : blocks) b->mapping.reset();
  if (standin::MappedBlockCount() != 0) abort();
  return 0;
}
