// The DOS network redirector as INT 21h reaches it: its two services and the level-0 workstation
// information block, laid out alike for the network client and the platforms that answer it.
#pragma once

#include <stdint.h>

inline constexpr uint16_t kRedirectorRemoteApi = 0x5F3F;        // AX: remote API call
inline constexpr uint16_t kRedirectorWorkstationInfo = 0x5F44;  // AX: workstation information

inline constexpr uint16_t kWorkstationInfoLevel = 0;
inline constexpr uint16_t kWorkstationInfoSize = 364;
inline constexpr uint16_t kWorkstationNamePointer = 10;  // far pointer to the computer name: offset, segment

// Where the level-0 workstation information keeps the name itself.
inline constexpr uint16_t kWorkstationNameField = 16;
inline constexpr uint16_t kWorkstationNameFieldSize = 16;

// Error numbers of a redirector, with carry set, besides kErrorInvalidParameter (descriptors that do not
// fit the API number), kErrorBufferTooSmall (a buffer shorter than the answer) and
// kErrorInvalidComputerName (no computer name after two separators). The transport's numbers pass through
// as they are.
inline constexpr uint16_t kRedirectorBadLevel = 124;     // workstation information of a level but 0
inline constexpr uint16_t kRedirectorBadAddress = 487;   // a block or string not inside mapped memory
inline constexpr uint16_t kRedirectorUnknownApi = 2142;  // an API number the redirector does not carry
