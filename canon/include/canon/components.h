// Canonical 8.3 form of the path part of a name, appended to a text the caller has begun.
//
// Separators become single backslashes, "." and ".." are resolved against the text already written, and
// every other component is upper-cased and cut to an 8-character name and a 3-character extension, with
// "*" spread into "?". Only the last component may hold wildcards.
//
// The routines keep static scratch (one padded component, the case-map address), so one call runs at a
// time.
#pragma once

#include <stdint.h>

// Flags of CanonicalizeComponents: wildcards are allowed in the last component. No other bit is read.
inline constexpr uint16_t kCanonAllowWildcards = 0x0001;

// Results of CanonicalizeComponents besides 0.
inline constexpr uint16_t kComponentsFailedLast = 2;  // the faulty component was the last one
inline constexpr uint16_t kComponentsFailedMore = 3;  // more path follows the faulty component

// Appends the canonical form of `source` (NUL-terminated) to `buffer`, starting at write_position.
//   floor: "." and ".." never cut the text back below it, and their search never looks below it.
//   limit: the last index that may receive the terminating NUL; nothing is written beyond it.
// Returns:
//   0: the buffer holds the leading part, the canonical text and a NUL.
//   kComponentsFailedMore: more path follows the faulty component; also for a cut below the floor and for
//     a plain component after a wildcard one.
//   kComponentsFailedLast: the faulty component was the last one; also, without kCanonAllowWildcards, for
//     a walk that completes with a wildcard component (its text then written in full).
// On failure the buffer from write_position on is undefined. The source is never changed.
uint16_t CanonicalizeComponents(const char* source, char* buffer, uint16_t write_position, uint16_t floor,
                                uint16_t limit, uint16_t flags);

// The upper-case form of c: 'a' to 'z' by the plain rule; bytes from 80h up through DOS's case-map
// routine, whose address is asked of DOS once per run, at the first such byte. If DOS refuses the
// country information or names no routine, those bytes are returned unchanged and DOS is not asked again.
uint8_t UpcaseChar(uint8_t c);

// For tests only: forgets the case-map address, so that the next byte from 80h up asks DOS again.
void ResetCaseMapCacheForTest();
