// What a name or path denotes: the path type code and the classifier that produces it.
//
// The classifier is pure: it reads the name up to its terminator and never past it, keeps no state, and
// writes nothing but the caller's type word, and that only when it accepts the name.
#pragma once

#include <stdint.h>

#include "machine/error_numbers.h"

// Single bits and the two 4-bit fields of a path type code.
inline constexpr uint16_t PATHTYPE_WILDCARD = 0x0001;
inline constexpr uint16_t PATHTYPE_ROOTED = 0x0002;
inline constexpr uint16_t PATHTYPE_DRIVE = 0x0004;
inline constexpr uint16_t PATHTYPE_KIND_MASK = 0x00F0;
inline constexpr uint16_t PATHTYPE_NAMESPACE = 0x0800;
inline constexpr uint16_t PATHTYPE_NAMESPACE_MASK = 0x0F00;
inline constexpr uint16_t PATHTYPE_UNC = 0x1000;
inline constexpr uint16_t PATHTYPE_PATH = 0x2000;
inline constexpr uint16_t PATHTYPE_DEVICE = 0x4000;
inline constexpr uint16_t PATHTYPE_NAMESPACE_ONLY = 0x8000;

// Complete codes with names of their own.
inline constexpr uint16_t PATHTYPE_PRINTER_DEVICE = 0x4010;
inline constexpr uint16_t PATHTYPE_COMM_DEVICE = 0x4020;
inline constexpr uint16_t PATHTYPE_CONSOLE_DEVICE = 0x4040;
inline constexpr uint16_t PATHTYPE_NULL_DEVICE = 0x4050;
inline constexpr uint16_t PATHTYPE_UNC_COMPUTER = 0x1030;

// Namespace values; each has PATHTYPE_NAMESPACE set.
inline constexpr uint16_t PATHTYPE_NS_MAILSLOT = 0x0800;
inline constexpr uint16_t PATHTYPE_NS_SEM = 0x0900;
inline constexpr uint16_t PATHTYPE_NS_SHAREMEM = 0x0A00;
inline constexpr uint16_t PATHTYPE_NS_PIPE = 0x0B00;
inline constexpr uint16_t PATHTYPE_NS_COMM = 0x0C00;
inline constexpr uint16_t PATHTYPE_NS_PRINT = 0x0D00;

// Longest name accepted, terminator not counted.
inline constexpr uint16_t kMaxPathNameLength = 127;

struct NamespaceEntry {
  const char* name;  // lower case; matched without regard to ASCII case
  uint16_t length;
  uint16_t value;
};

// Searched in this order; "pipe" stands before "sharemem" although its value is higher. No name is a
// prefix of another, so at most one entry matches.
inline constexpr NamespaceEntry NamespaceTable[] = {
    {"mailslot", 8, PATHTYPE_NS_MAILSLOT}, {"sem", 3, PATHTYPE_NS_SEM},   {"pipe", 4, PATHTYPE_NS_PIPE},
    {"sharemem", 8, PATHTYPE_NS_SHAREMEM}, {"comm", 4, PATHTYPE_NS_COMM}, {"print", 5, PATHTYPE_NS_PRINT},
};
inline constexpr uint16_t kNamespaceCount = sizeof(NamespaceTable) / sizeof(NamespaceTable[0]);
static_assert(kNamespaceCount == 6);

// Classifies the NUL-terminated name. Returns 0 and stores the code in *type, or returns
// kErrorInvalidName and leaves *type alone. A nonzero check_chars also refuses the bytes 0x01 to 0x1F
// and the characters []|<>+=;, and the double quote.
uint16_t ClassifyPath(const char* name, uint16_t* type, uint16_t check_chars);

// The rules ClassifyPath is built from. Each reads from text up to its terminator; HasWildcard reads
// [start, end) only.

// 0, or PATHTYPE_PATH plus PATHTYPE_WILDCARD when a component holds a wildcard. An empty text gives 0.
uint16_t CheckComponents(const char* text);
// 0, or a namespace value, plus PATHTYPE_NAMESPACE_ONLY when nothing stands under the namespace.
uint16_t MatchNamespace(const char* text);
// 0 or a device code; one trailing colon is ignored.
uint16_t MatchDeviceName(const char* text);
// A letter, then ":".
bool HasDrivePrefix(const char* text);
bool HasWildcard(const char* start, const char* end);
// 0, or the code of a local path or local namespace name.
uint16_t ClassifyLocalPath(const char* text);
// 0, or the code of the path after a drive letter and ":", without PATHTYPE_DRIVE.
uint16_t ClassifyDrivePath(const char* text);
