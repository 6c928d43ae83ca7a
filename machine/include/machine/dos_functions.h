// DOS's INT 21h functions that the programs ask for (the number in AH), and the country information block,
// the same for the system's DOS calls and the platforms that answer them.
#pragma once

#include <stdint.h>

inline constexpr uint8_t kDosPrintString = 0x09;
inline constexpr uint8_t kDosSetVector = 0x25;  // AL: the interrupt, DS:DX the handler
inline constexpr uint8_t kDosGetDate = 0x2A;
inline constexpr uint8_t kDosSetDate = 0x2B;
inline constexpr uint8_t kDosGetTime = 0x2C;
inline constexpr uint8_t kDosSetTime = 0x2D;
inline constexpr uint8_t kDosGetVersion = 0x30;
inline constexpr uint8_t kDosKeepResident = 0x31;  // AL: the errorlevel, DX: the paragraphs kept
inline constexpr uint8_t kDosGetVector = 0x35;     // AL: the interrupt; the handler in ES:BX
inline constexpr uint8_t kDosCountryInfo = 0x38;   // AL = 0: the current country
inline constexpr uint8_t kDosOpenHandle = 0x3D;    // AL = 0: for reading; DS:DX the path; the handle in AX
inline constexpr uint8_t kDosCloseHandle = 0x3E;   // BX: the handle
inline constexpr uint8_t kDosReadHandle = 0x3F;    // BX: the handle, CX bytes to DS:DX; AX bytes read
inline constexpr uint8_t kDosWriteHandle = 0x40;
inline constexpr uint8_t kDosIoctl = 0x44;       // AL = 0: the device information of handle BX, in DX
inline constexpr uint8_t kDosFreeMemory = 0x49;  // ES: the block's segment
inline constexpr uint8_t kDosTerminate = 0x4C;
inline constexpr uint8_t kDosRedirector = 0x5F;  // AL: the redirector's service (machine/redirector.h)

inline constexpr uint16_t kCountryInfoSize = 34;
inline constexpr uint16_t kCountryCaseMapOffset =
    0x12;  // far pointer to the case-map routine: offset, segment
