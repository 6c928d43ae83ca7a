// The frames that QREDIR.COM and the gateway exchange over the serial line (the gateway link). The numbers
// here are the only declaration of the format: the resident program's assembler include is generated from
// this header.
//
//   start byte | kind | sequence | payload length | payload | CRC-16 of kind..payload, low byte first
//
// A request (kind 'T') carries the divisor word of the DOS side's UART, then the computer name. A reply
// (kind 'R') carries the request's sequence number and an error number word, followed after 0 by the
// 21-byte time-of-day reply. Words are little-endian.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "machine/records.h"

namespace protocol::serial_link {

inline constexpr uint8_t kFrameStart = 0xA5;
inline constexpr uint8_t kKindRequest = 'T';
inline constexpr uint8_t kKindReply = 'R';

inline constexpr size_t kHeaderSize = 4;   // start, kind, sequence, payload length
inline constexpr size_t kTrailerSize = 2;  // CRC
inline constexpr size_t kMaxPayload = 255;
inline constexpr size_t kMaxFrame = kHeaderSize + kMaxPayload + kTrailerSize;

// CRC-16 with polynomial 1021h, initial value FFFFh, no reflection, no final xor.
inline constexpr uint16_t kCrcInitial = 0xFFFF;
inline constexpr uint16_t kCrcPolynomial = 0x1021;

// Request payload: the divisor (line speed = kUartClock / divisor bits per second), then the name.
inline constexpr size_t kRequestNameOffset = 2;
inline constexpr size_t kMaxComputerName = kMaxPayload - kRequestNameOffset;
inline constexpr uint32_t kUartClock = 115200;
// Start bit, eight data bits, stop bit.
inline constexpr uint32_t kBitsPerByte = 10;

// Reply payload: the error number, then on success the time-of-day reply.
inline constexpr size_t kReplyErrorSize = 2;
inline constexpr size_t kReplyTimeSize = kReplyErrorSize + sizeof(TimeOfDayInfo);
inline constexpr size_t kReplyTimeFrame = kHeaderSize + kReplyTimeSize + kTrailerSize;
static_assert(kReplyTimeSize == 23);

uint16_t Crc16(const uint8_t* data, size_t size, uint16_t crc = kCrcInitial);

struct Frame {
  uint8_t kind = 0;
  uint8_t sequence = 0;
  uint8_t length = 0;
  uint8_t payload[kMaxPayload] = {};
};

// Writes the whole frame into `out`, which holds kMaxFrame bytes; returns its size, or 0 when the payload is
// longer than kMaxPayload.
size_t EncodeFrame(uint8_t kind, uint8_t sequence, const uint8_t* payload, size_t length, uint8_t* out);

// A request for the computer name `name` (`length` bytes) from a UART that runs at kUartClock / divisor, and
// a reply with `error` and, after 0, `time`; as EncodeFrame, 0 when the name does not fit.
size_t EncodeRequest(uint8_t sequence, uint16_t divisor, const char* name, size_t length, uint8_t* out);
size_t EncodeReply(uint8_t sequence, uint16_t error, const TimeOfDayInfo* time, uint8_t* out);

// What a good frame answers to the request `sequence`: a reply to it with an error number alone (not 0),
// or with 0 and the time of day, into *time. kNotAnAnswer for another kind, another request's, or a
// number and length that fit neither answer; then nothing is written.
inline constexpr int32_t kNotAnAnswer = -1;
int32_t ReadReply(const Frame& frame, uint8_t sequence, TimeOfDayInfo* time);

// Finds frames in a byte stream that may hold noise, cut-off frames and damaged ones. Bytes before a start
// byte are noise. A frame whose CRC does not match is reported, and the search goes on from the byte after
// its start byte, so that a good frame behind a false start byte is still found.
class FrameReader {
 public:
  enum class Event : uint8_t {
    kNone,         // nothing complete yet
    kFrame,        // *frame holds a good frame
    kBadChecksum,  // a frame with a wrong CRC: *frame holds its header as received, the payload unchecked
  };

  // Takes one byte. Call Poll until it answers kNone after each byte: then there is always room for the next.
  void Push(uint8_t byte);
  Event Poll(Frame* frame);
  // The line went quiet in the middle of a frame: what was held is given up as noise up to the next start
  // byte after the held one. Returns whether anything was held.
  bool Expire();
  bool Holding() const { return size_ > 0; }
  // Bytes dropped as noise since the last call.
  size_t TakeNoiseCount();

 private:
  void Drop(size_t count);
  void SkipNoise();

  uint8_t buffer_[kMaxFrame] = {};
  size_t size_ = 0;
  size_t noise_ = 0;
};

}  // namespace protocol::serial_link

// The name the frame's users have always written.
namespace serial_link = protocol::serial_link;
