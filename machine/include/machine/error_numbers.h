// Error numbers that the systems underneath fix, shared by DOS, the OS/2 kernel and the network software.
// Each is declared here once; the system's code and the platforms give them by name.
#pragma once

#include <stdint.h>

inline constexpr uint16_t kErrorInvalidFunction = 1;         // DOS: a service it does not provide
inline constexpr uint16_t kErrorAccessDenied = 5;            // the workstation clock refused to be set
inline constexpr uint16_t kErrorGeneralFailure = 31;         // DOS: failed, without a more precise number
inline constexpr uint16_t kErrorInvalidParameter = 87;       // a field out of range, a bad address
inline constexpr uint16_t kErrorInvalidName = 123;           // a name or path refused
inline constexpr uint16_t kErrorBufferTooSmall = 2123;       // the answer does not fit the buffer given
inline constexpr uint16_t kErrorNoNetwork = 2138;            // no network software: no redirector
inline constexpr uint16_t kErrorInvalidComputerName = 2351;  // not two separators and a computer name
