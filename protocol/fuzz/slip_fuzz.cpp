// Any line bytes, into a buffer of any capacity up to 255: the decoder stays inside its buffer (the
// sanitizers watch a block of exactly that size), every frame it reports fits and stands in the line as
// encoded, and the whole input encoded as one frame comes back as it was.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "protocol/slip.h"

using namespace protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t capacity = data[0];
  ++data;
  --size;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity == 0 ? 1 : capacity]);
  SlipDecoder decoder(buffer.get(), capacity);
  std::unique_ptr<uint8_t[]> encoded(new uint8_t[2 * 256 + 2]);
  for (size_t i = 0; i < size; ++i) {
    if (decoder.Push(data[i]) != SlipDecoder::Event::kFrame) continue;
    if (decoder.size() == 0 || decoder.size() > capacity || decoder.data() != buffer.get()) abort();
    // Encoded again, without the END in front (the line may begin with the frame), it ends at this byte.
    const size_t n = SlipEncode(decoder.data(), decoder.size(), encoded.get(), 2 * 256 + 2);
    if (n == 0 || n - 1 > i + 1 || memcmp(encoded.get() + 1, data + i + 1 - (n - 1), n - 1) != 0) abort();
  }

  // The input as one frame.
  const size_t room = 2 * size + 2;
  std::unique_ptr<uint8_t[]> line(new uint8_t[room]);
  const size_t n = SlipEncode(data, size, line.get(), room);
  if (n < size + 2 || SlipEncode(data, size, line.get(), n - 1) != 0) abort();
  std::unique_ptr<uint8_t[]> whole(new uint8_t[size == 0 ? 1 : size]);
  SlipDecoder again(whole.get(), size);
  int frames = 0;
  for (size_t i = 0; i < n; ++i) {
    const SlipDecoder::Event e = again.Push(line[i]);
    if (e == SlipDecoder::Event::kDropped) abort();
    if (e == SlipDecoder::Event::kFrame) {
      ++frames;
      if (again.size() != size || memcmp(again.data(), data, size) != 0) abort();
    }
  }
  if (frames != (size > 0 ? 1 : 0)) abort();
  return 0;
}
