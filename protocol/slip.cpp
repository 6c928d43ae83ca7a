#include "protocol/slip.h"

namespace protocol {

size_t SlipEncode(const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
  size_t n = 0;
  const bool whole = SlipEncodeTo(data, size, [&](uint8_t b) {
    if (n == capacity) return false;
    out[n++] = b;
    return true;
  });
  return whole ? n : 0;
}

SlipDecoder::Event SlipDecoder::Push(uint8_t byte) {
  if (byte == kSlipEnd) {
    const bool dropped = state_ != State::kData;  // too long, a bad escape, or ESC END
    const size_t size = fill_;
    Reset();
    if (dropped) return Event::kDropped;
    if (size == 0) return Event::kNone;
    frame_size_ = size;
    return Event::kFrame;
  }
  frame_size_ = 0;
  switch (state_) {
    case State::kDiscard:
      return Event::kNone;
    case State::kEscape:
      if (byte == kSlipEscEnd) {
        byte = kSlipEnd;
      } else if (byte == kSlipEscEsc) {
        byte = kSlipEsc;
      } else {
        state_ = State::kDiscard;
        return Event::kNone;
      }
      state_ = State::kData;
      break;
    case State::kData:
      if (byte == kSlipEsc) {
        state_ = State::kEscape;
        return Event::kNone;
      }
      break;
  }
  if (fill_ == capacity_) {
    state_ = State::kDiscard;
    return Event::kNone;
  }
  buffer_[fill_++] = byte;
  return Event::kNone;
}

void SlipDecoder::Reset() {
  fill_ = 0;
  frame_size_ = 0;
  state_ = State::kData;
}

}  // namespace protocol
