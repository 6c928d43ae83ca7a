// Error numbers of the DOS network client besides kErrorNoNetwork and kErrorInvalidComputerName. Any other
// nonzero number comes from the redirector or the server and is passed on unchanged.
#pragma once

#include <stdint.h>

#include "machine/error_numbers.h"

inline constexpr uint16_t kErrorNotSupported = 50;   // the request is not supported for that server
inline constexpr uint16_t kErrorMoreData = 234;      // workstation information: counts as success
inline constexpr uint16_t kErrorLocalServer = 2106;  // no server named, or the server is this workstation
