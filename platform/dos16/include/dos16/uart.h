// An 8250-family UART (8250, 16450, 16550) driven by polling: interrupts are neither used nor changed.
#pragma once

#include <stdint.h>

namespace dos16 {

inline constexpr uint16_t kCom1 = 0x3F8;
inline constexpr uint16_t kCom2 = 0x2F8;

inline uint8_t InPort(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void OutPort(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

class Uart {
 public:
  // 8 data bits, no parity, one stop bit at 115200 / divisor bps; DTR and RTS raised for cables that
  // loop them back.
  static void Configure(uint16_t base, uint16_t divisor);
  // Whether a UART answers at `base`: its scratch register keeps what is written to it, or (an 8250 has
  // none) in loopback its modem status follows its modem control. Where none is, the bus reads FFh, and
  // "data ready" would be true for ever. Leaves the modem control as it found it. Inline, so that it lies
  // with the loader that calls it, not in QREDIR's resident part.
  static bool Present(uint16_t base) {
    constexpr uint8_t kPatterns[] = {0x55, 0xAA};
    for (uint8_t pattern : kPatterns) {
      OutPort(base + kScratch, pattern);
      if (InPort(base + kScratch) != pattern) return LoopsBack(base);
    }
    return true;
  }
  static bool DataReady(uint16_t base) { return (InPort(base + kLineStatus) & kStatusDataReady) != 0; }
  static bool TransmitEmpty(uint16_t base) {
    return (InPort(base + kLineStatus) & kStatusTransmitEmpty) != 0;
  }
  static uint8_t Read(uint16_t base) { return InPort(base); }
  static void Write(uint16_t base, uint8_t byte) { OutPort(base, byte); }

 private:
  static constexpr uint16_t kLineStatus = 5;
  static constexpr uint8_t kStatusDataReady = 0x01;
  static constexpr uint8_t kStatusTransmitEmpty = 0x20;
  static constexpr uint16_t kModemControl = 4;
  static constexpr uint16_t kModemStatus = 6;
  static constexpr uint16_t kScratch = 7;
  static constexpr uint8_t kModemLoop = 0x10;

  // In loopback the four modem outputs come back as the status's high nibble: RTS as CTS, DTR as DSR,
  // OUT1 as RI, OUT2 as DCD.
  static bool LoopsBack(uint16_t base) {
    struct Case {
      uint8_t control, status;
    };
    constexpr Case kCases[] = {{kModemLoop | 0x0A, 0x90}, {kModemLoop | 0x05, 0x60}};
    const uint8_t control = InPort(base + kModemControl);
    bool answers = true;
    for (const Case& c : kCases) {
      OutPort(base + kModemControl, c.control);
      answers = answers && (InPort(base + kModemStatus) & 0xF0) == c.status;
    }
    OutPort(base + kModemControl, control);
    return answers;
  }
};

}  // namespace dos16
