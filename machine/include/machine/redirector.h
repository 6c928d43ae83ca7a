// The DOS network redirector as INT 21h reaches it: its two services, their arguments, the level-0
// workstation information block and every error number a redirector answers with. The network client
// asks by it; the stand-in redirector, QREDIR.COM and the gateway answer by it.
#pragma once

#include <stdint.h>

#include "machine/error_numbers.h"

// AX = 5F44h, workstation information: BX the level (only 0), ES:DI the block of CX bytes. DX comes back
// as kWorkstationInfoSize whatever the outcome.
inline constexpr uint16_t kRedirectorWorkstationInfo = 0x5F44;
// AX = 5F3Fh, remote API call: CX the API number, ES:BX the server-name pointer with the API's parameters
// below it, DS:SI the parameter descriptor, DS:DI the data descriptor, DS:DX the auxiliary descriptor
// (DX = 0: none). The only API carried is kTimeOfDayApiNumber (machine/records.h).
inline constexpr uint16_t kRedirectorRemoteApi = 0x5F3F;

inline constexpr uint16_t kWorkstationInfoLevel = 0;
inline constexpr uint16_t kWorkstationInfoSize = 364;
inline constexpr uint16_t kWorkstationNamePointer = 10;  // far pointer to the computer name: offset, segment
// The redirectors of this system keep the name inside the block, NUL-terminated.
inline constexpr uint16_t kWorkstationNameField = 16;
inline constexpr uint16_t kWorkstationNameFieldSize = 16;

// The time-of-day call's parameter block, from the lowest address up: the reply length (L), the reply
// buffer (r: offset, then segment), the server-name pointer (offset, then segment). ES:BX points at the
// server-name pointer, so the parameters lie below it.
inline constexpr uint16_t kTimeOfDayParamLength = 0;
inline constexpr uint16_t kTimeOfDayParamBuffer = 2;
inline constexpr uint16_t kTimeOfDayParamServer = 6;
inline constexpr uint16_t kTimeOfDayParamsSize = 10;
// A descriptor or server name a redirector reads ends within this many characters, or it is refused.
inline constexpr uint16_t kRedirectorMaxString = 255;

// Error numbers a redirector answers with carry set. Besides these: kErrorInvalidFunction (a service it
// does not provide, or no network software), kErrorInvalidParameter (descriptors that do not fit the API
// number), kErrorBufferTooSmall (a buffer shorter than the answer) and kErrorInvalidComputerName (no
// computer name after two separators).
inline constexpr uint16_t kRedirectorBadLevel = 124;     // workstation information of a level but 0
inline constexpr uint16_t kRedirectorBadAddress = 487;   // a block or string not inside mapped memory
inline constexpr uint16_t kRedirectorUnknownApi = 2142;  // an API number the redirector does not carry

// Error numbers of the time transport behind a redirector, passed through it unchanged; besides these,
// kErrorAccessDenied (the host refused a socket). A socket the host would not make is named by its cause.
inline constexpr uint16_t kTransportOutOfDescriptors = 4;    // no socket: no file descriptor left
inline constexpr uint16_t kTransportOutOfMemory = 8;         // no socket or lookup: no memory for it
inline constexpr uint16_t kTransportFamilyUnavailable = 51;  // no socket for any of the server's families
inline constexpr uint16_t kTransportNameNotFound = 53;       // the computer name has no address
inline constexpr uint16_t kTransportRateLimited = 54;        // the kiss code RATE
inline constexpr uint16_t kTransportBadAnswer = 59;          // an answer failed the checks
inline constexpr uint16_t kTransportDenied = 65;             // the kiss code DENY or RSTR
// No acceptable answer within the time budget, from the server or from the resolver (which may also have
// answered with a failure it calls temporary): the name may well exist, and asking again later may succeed.
inline constexpr uint16_t kTransportNoAnswer = 121;
