// Error numbers of the DOS network client. Any other nonzero number comes from the redirector or the
// server and is passed on unchanged.
#pragma once

#include <stdint.h>

inline constexpr uint16_t NETERR_NOT_SUPPORTED = 50;   // the request is not supported for that server
inline constexpr uint16_t NETERR_MORE_DATA = 234;      // workstation information: counts as success
inline constexpr uint16_t NETERR_LOCAL_SERVER = 2106;  // no server named, or the server is this workstation
inline constexpr uint16_t NETERR_NO_NETWORK = 2138;    // no redirector provides the service
inline constexpr uint16_t NETERR_BAD_COMPUTER_NAME = 2351;  // not two separators and a bare computer name

// DOS's invalid-function answer: no redirector took the service.
inline constexpr uint16_t DOSERR_INVALID_FUNCTION = 1;
