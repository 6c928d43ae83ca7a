#include "protocol/serial_frame.h"

#include <string.h>

namespace protocol::serial_link {

// Works from the high bit down. crc is the running value, so data fed in pieces, each call given
// the last result, ends with the same CRC as one call.
uint16_t Crc16(const uint8_t* data, size_t size, uint16_t crc) {
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ kCrcPolynomial : crc << 1);
  }
  return crc;
}

size_t EncodeFrame(uint8_t kind, uint8_t sequence, const uint8_t* payload, size_t length, uint8_t* out) {
  if (length > kMaxPayload) return 0;
  out[0] = kFrameStart;
  out[1] = kind;
  out[2] = sequence;
  out[3] = static_cast<uint8_t>(length);
  if (length > 0) memcpy(out + kHeaderSize, payload, length);
  // The start byte is left out: with 4 payload bytes the CRC covers 7 bytes from out + 1.
  const uint16_t crc = Crc16(out + 1, kHeaderSize - 1 + length);
  out[kHeaderSize + length] = static_cast<uint8_t>(crc);
  out[kHeaderSize + length + 1] = static_cast<uint8_t>(crc >> 8);
  return kHeaderSize + length + kTrailerSize;
}

size_t EncodeRequest(uint8_t sequence, uint16_t divisor, const char* name, size_t length, uint8_t* out) {
  if (length > kMaxComputerName) return 0;
  uint8_t payload[kMaxPayload];
  payload[0] = static_cast<uint8_t>(divisor);
  payload[1] = static_cast<uint8_t>(divisor >> 8);
  if (length > 0) memcpy(payload + kRequestNameOffset, name, length);
  return EncodeFrame(kKindRequest, sequence, payload, kRequestNameOffset + length, out);
}

size_t EncodeReply(uint8_t sequence, uint16_t error, const TimeOfDayInfo* time, uint8_t* out) {
  uint8_t payload[kReplyTimeSize];
  payload[0] = static_cast<uint8_t>(error);
  payload[1] = static_cast<uint8_t>(error >> 8);
  size_t length = kReplyErrorSize;
  if (time != nullptr) {
    memcpy(payload + kReplyErrorSize, time->bytes, sizeof time->bytes);
    length = kReplyTimeSize;
  }
  return EncodeFrame(kKindReply, sequence, payload, length, out);
}

int32_t ReadReply(const Frame& frame, uint8_t sequence, TimeOfDayInfo* time) {
  if (frame.kind != kKindReply || frame.sequence != sequence) return kNotAnAnswer;
  const uint16_t number = static_cast<uint16_t>(frame.payload[0] | frame.payload[1] << 8);
  if (frame.length != (number != 0 ? kReplyErrorSize : kReplyTimeSize)) return kNotAnAnswer;
  if (number == 0) memcpy(time->bytes, frame.payload + kReplyErrorSize, sizeof time->bytes);
  return number;
}

void FrameReader::Push(uint8_t byte) {
  // Poll leaves at most a cut-off frame behind, which is shorter than kMaxFrame.
  if (size_ == kMaxFrame) {
    Drop(1);
    ++noise_;
  }
  buffer_[size_++] = byte;
}

FrameReader::Event FrameReader::Poll(Frame* frame) {
  SkipNoise();
  if (size_ < kHeaderSize) return Event::kNone;
  const size_t length = buffer_[3];
  const size_t total = kHeaderSize + length + kTrailerSize;
  if (size_ < total) return Event::kNone;

  // Filled in before the CRC check, so kBadChecksum also delivers kind, sequence and length,
  // unverified, while the payload is left untouched.
  frame->kind = buffer_[1];
  frame->sequence = buffer_[2];
  frame->length = static_cast<uint8_t>(length);
  const uint16_t crc = Crc16(buffer_ + 1, kHeaderSize - 1 + length);
  const uint16_t sent =
      static_cast<uint16_t>(buffer_[kHeaderSize + length] | buffer_[kHeaderSize + length + 1] << 8);
  if (crc != sent) {
    // The start byte was perhaps noise: look again from the byte after it.
    Drop(1);
    ++noise_;
    return Event::kBadChecksum;
  }
  memcpy(frame->payload, buffer_ + kHeaderSize, length);
  Drop(total);
  return Event::kFrame;
}

// Gives up one byte, not the whole buffer, since a good frame may be held behind it; Poll has to
// run again after each call.
bool FrameReader::Expire() {
  if (size_ == 0) return false;
  Drop(1);
  ++noise_;
  return true;
}

size_t FrameReader::TakeNoiseCount() {
  const size_t count = noise_;
  noise_ = 0;
  return count;
}

// count must not exceed size_, or the subtraction wraps. The ranges can overlap, hence memmove.
void FrameReader::Drop(size_t count) {
  memmove(buffer_, buffer_ + count, size_ - count);
  size_ -= count;
}

void FrameReader::SkipNoise() {
  size_t skip = 0;
  while (skip < size_ && buffer_[skip] != kFrameStart) ++skip;
  if (skip == 0) return;
  noise_ += skip;
  Drop(skip);
}

}  // namespace protocol::serial_link
