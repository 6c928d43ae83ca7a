// Text behind a far pointer, read by the stand-ins through the address space so that nothing outside the
// caller's block is touched.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "machine/machine.h"

namespace standin {

// The text at p up to `terminator` (not included), if the terminator lies inside p's block within the
// first `max_bytes` bytes; otherwise nothing.
std::optional<std::string> ReadFarString(machine::FarPtr p, uint16_t max_bytes, uint8_t terminator = 0);

}  // namespace standin
