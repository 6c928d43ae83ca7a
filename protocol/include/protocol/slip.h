// SLIP (RFC 1055): IP packets on a serial line, each between END bytes, END and ESC in the data escaped.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace protocol {

inline constexpr uint8_t kSlipEnd = 0xC0;
inline constexpr uint8_t kSlipEsc = 0xDB;
inline constexpr uint8_t kSlipEscEnd = 0xDC;
inline constexpr uint8_t kSlipEscEsc = 0xDD;
// The packet size RFC 1055 suggests a SLIP receiver take (slirp sends up to 1500).
inline constexpr size_t kSlipMtu = 1006;

// END, the `size` bytes escaped, END, a byte at a time to `put` (a callable taking the byte, false when it
// takes no more: a full buffer, a line past its deadline). True when every byte went.
template <typename Put>
bool SlipEncodeTo(const uint8_t* data, size_t size, Put put) {
  // The leading END ends whatever line noise came before, so the peer drops it as a frame of its own.
  if (!put(kSlipEnd)) return false;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == kSlipEnd || b == kSlipEsc) {
      if (!put(kSlipEsc) || !put(b == kSlipEnd ? kSlipEscEnd : kSlipEscEsc)) return false;
    } else if (!put(b)) {
      return false;
    }
  }
  return put(kSlipEnd);
}

// The same into `out`. Returns the encoded size, or 0 when it would not fit
// `capacity` (at most 2 * size + 2 bytes are needed).
size_t SlipEncode(const uint8_t* data, size_t size, uint8_t* out, size_t capacity);

// Takes a line's bytes one at a time into a buffer of the caller's. A frame longer than the buffer is
// dropped whole, up to the next END; so is one with an ESC followed by anything but ESC_END or ESC_ESC.
// Empty frames (END END, the line noise SLIP's leading END flushes) are not reported.
class SlipDecoder {
 public:
  enum class Event : uint8_t {
    kNone,     // nothing complete yet
    kFrame,    // data() and size() hold a frame, until the next Push
    kDropped,  // a frame was given up (too long, bad escape)
  };

  SlipDecoder(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  Event Push(uint8_t byte);
  const uint8_t* data() const { return buffer_; }
  size_t size() const { return frame_size_; }
  // Forgets a frame begun: the bytes up to the next END are then a frame of their own, as after END.
  void Reset();

 private:
  enum class State : uint8_t { kData, kEscape, kDiscard };
  uint8_t* buffer_;
  size_t capacity_;
  size_t fill_ = 0;
  size_t frame_size_ = 0;
  State state_ = State::kData;
};

}  // namespace protocol
