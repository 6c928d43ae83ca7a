// Any byte stream, with the line going quiet at any point: the reader stays inside its buffer (the
// sanitizers watch), and every frame it reports stands in the stream as sent, CRC and all.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "protocol/serial_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using serial_link::FrameReader;
  FrameReader reader;
  serial_link::Frame frame;
  for (size_t i = 0; i < size; ++i) {
    // The byte after a 0xFF 0x00 pair stands for the line going quiet.
    if (i >= 2 && data[i - 2] == 0xFF && data[i - 1] == 0x00) reader.Expire();
    reader.Push(data[i]);
    for (FrameReader::Event e; (e = reader.Poll(&frame)) != FrameReader::Event::kNone;) {
      if (e != FrameReader::Event::kFrame) continue;
      uint8_t wire[serial_link::kMaxFrame];
      const size_t n =
          serial_link::EncodeFrame(frame.kind, frame.sequence, frame.payload, frame.length, wire);
      if (n == 0 || memmem(data, i + 1, wire, n) == nullptr) __builtin_trap();
    }
  }
  return 0;
}
