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
};

}  // namespace dos16
