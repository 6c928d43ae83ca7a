// Canonical form of a whole name or path, with its path type code.
//
// The leading part (computer name, drive or device) is upper-cased by the plain rule and kept whole; the
// rest goes through CanonicalizeComponents. A relative path is joined to the prefix, or, when it uses ".."
// and has no prefix, resolved against a root of its own and delivered relative again.
#pragma once

#include <stdint.h>

#include "canon/path_type.h"

// Results besides 0, kErrorInvalidName (123) and kErrorBufferTooSmall (2123, the result does not fit in
// the output).
inline constexpr uint16_t kErrorCanonicalRefused = 2140;  // the canonical text is no valid name
inline constexpr uint16_t kErrorPathTooLong = 2354;       // prefix and path are 256 characters or more

// Size of the work buffer the canonical text is built in, terminator included.
inline constexpr uint16_t kCanonicalWorkSize = 256;

// Writes the canonical text of `path` into output[0, output_length) and its type into *type.
//   prefix: null or empty for none; joined only to a relative path, only classified for any other.
//   type: 0 on entry asks for the path to be classified; any other value is taken as its type, and the
//         caller then vouches that it is ClassifyPath's and that prefix and path are under 256 together.
// Returns:
//   0: success.
//   kErrorInvalidName: the prefix or the path is refused, or its components are; output the empty text.
//   kErrorPathTooLong: prefix and path are too long together.
//   kErrorBufferTooSmall: the joined or the canonical text does not fit; output untouched, or the empty
//     text.
//   kErrorCanonicalRefused: the delivered text does not classify.
// On every failure *type is left alone. Where the output is to be the empty text and output_length is 0,
// nothing is written. The path and prefix are only read. The output holds the joined text meanwhile, so it
// must not overlap them.
uint16_t CanonicalizePath(const char* path, char* output, uint16_t output_length, const char* prefix,
                          uint16_t* type);

// Two separators, fifteen characters of computer name and the terminator: the longest canonical name of a
// server that a remote request may go to.
inline constexpr uint16_t kServerNameCanonicalSize = 18;

// Whether `name` names a server and nothing more: its canonical form is two separators and a computer name
// (PATHTYPE_UNC_COMPUTER) and fits kServerNameCanonicalSize. The one rule by which every program of the
// system refuses a server name, whichever platform carries the request.
bool IsServerName(const char* name);
