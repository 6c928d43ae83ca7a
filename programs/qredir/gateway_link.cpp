// The gateway link: the request in one frame over the serial line to queldra-gateway, which asks the time
// server, and its reply frame back. The wait is counted in BIOS ticks, so it ends with nothing connected.
#include "dos16/bios_ticks.h"
#include "dos16/uart.h"
#include "protocol/errors.h"
#include "protocol/serial_frame.h"
#include "resident.h"

namespace qredir {
namespace {

namespace link = protocol::serial_link;
using dos16::Uart;

// Stale bytes read away before a request; an absent UART reads FFh with data ready for ever.
constexpr int kDrainLimit = 64;
// The gateway's wait for the server's next whole second, after its budget.
constexpr uint32_t kAlignmentMs = 1000;
// What the hosts on the way add: the emulator's null-modem gathers bytes for up to 12 ms, the gateway's
// process is scheduled, the tick already begun.
constexpr uint32_t kSlackMs = 250;

uint8_t sequence;
// Static: the resident stack is small.
uint8_t request[link::kMaxFrame];
link::FrameReader reader;
link::Frame frame;

uint16_t TickWord() {
  return dos16::BiosTickWord();
}

// Counts each change of the tick word rather than subtracting, so midnight, when the BIOS starts the
// count again, cannot end the wait early.
class TickWait {
 public:
  explicit TickWait(uint32_t limit) : limit_(limit), last_(TickWord()) {}
  bool Over() {
    const uint16_t now = TickWord();
    if (now != last_) {
      last_ = now;
      ++elapsed_;
    }
    return elapsed_ >= limit_;
  }

 private:
  uint32_t limit_;
  uint32_t elapsed_ = 0;
  uint16_t last_;
};

}  // namespace

uint32_t GatewayWaitTicks(uint32_t timeout_ms, uint16_t divisor, size_t name_length) {
  const uint32_t line_bytes =
      link::kHeaderSize + link::kRequestNameOffset + name_length + link::kTrailerSize + link::kReplyTimeFrame;
  // Bytes of ten bits at kUartClock / divisor bits per second, in 32 bits: ms = bits * divisor * 10 / 1152.
  static_assert(link::kUartClock == 1152 * 100);
  const uint32_t line_ms = (line_bytes * link::kBitsPerByte * divisor * 10 + 1151) / 1152;
  const uint32_t ms = timeout_ms + kAlignmentMs + line_ms + kSlackMs;
  // 1193182 / 65536 ticks a second: ms * 1193 / 65536 falls a hair short, and one more covers that and the
  // tick already begun.
  return ((ms * 1193) >> 16) + 2;
}

uint16_t GatewayLink(const char* name, size_t length, TimeOfDayInfo* reply) {
  const uint16_t uart = settings.uart;
  Uart::Configure(uart, settings.divisor);
  // What arrived since the last request is a late answer to it.
  for (int i = 0; i < kDrainLimit && Uart::DataReady(uart); ++i) Uart::Read(uart);

  TickWait wait(GatewayWaitTicks(settings.timeout_ms, settings.divisor, length));
  ++sequence;
  const size_t size = link::EncodeRequest(sequence, settings.divisor, name, length, request);
  for (size_t i = 0; i < size; ++i) {
    while (!Uart::TransmitEmpty(uart))
      if (wait.Over()) return protocol::kTransportNoAnswer;
    Uart::Write(uart, request[i]);
  }

  // Anything but a good reply to this request, damaged or not, is passed over.
  reader = link::FrameReader{};
  while (!wait.Over()) {
    if (!Uart::DataReady(uart)) continue;
    reader.Push(Uart::Read(uart));
    for (link::FrameReader::Event e; (e = reader.Poll(&frame)) != link::FrameReader::Event::kNone;) {
      if (e != link::FrameReader::Event::kFrame) continue;
      const int32_t answer = link::ReadReply(frame, sequence, reply);
      if (answer != link::kNotAnAnswer) return static_cast<uint16_t>(answer);
    }
  }
  return protocol::kTransportNoAnswer;
}

}  // namespace qredir
