// The DOS network redirector as INT 21h reaches it: its two services and the level-0 workstation
// information block, laid out alike for the network client and the platforms that answer it.
#pragma once

#include <stdint.h>

inline constexpr uint16_t kRedirectorRemoteApi = 0x5F3F;        // AX: remote API call
inline constexpr uint16_t kRedirectorWorkstationInfo = 0x5F44;  // AX: workstation information

inline constexpr uint16_t kWorkstationInfoLevel = 0;
inline constexpr uint16_t kWorkstationInfoSize = 364;
inline constexpr uint16_t kWorkstationNamePointer = 10;  // far pointer to the computer name: offset, segment
