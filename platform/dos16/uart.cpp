#include "dos16/uart.h"

namespace dos16 {
namespace {

constexpr uint16_t kDivisorLow = 0;  // with DLAB set; the data register otherwise
constexpr uint16_t kDivisorHigh = 1;
constexpr uint16_t kLineControl = 3;
constexpr uint8_t kLineDlab = 0x80;
constexpr uint8_t kLine8N1 = 0x03;
constexpr uint8_t kModemDtrRts = 0x03;

}  // namespace

void Uart::Configure(uint16_t base, uint16_t divisor) {
  // While DLAB is set, offsets 0 and 1 take the divisor; writing 8N1 afterwards clears it, giving
  // the data register back.
  OutPort(base + kLineControl, kLineDlab);
  OutPort(base + kDivisorLow, static_cast<uint8_t>(divisor));
  OutPort(base + kDivisorHigh, static_cast<uint8_t>(divisor >> 8));
  OutPort(base + kLineControl, kLine8N1);
  OutPort(base + kModemControl, InPort(base + kModemControl) | kModemDtrRts);
}

}  // namespace dos16
