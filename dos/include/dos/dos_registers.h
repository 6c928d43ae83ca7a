// The register blocks with which the network client raises INT 21h services, and the call that raises
// them. Blocks are kept as their bytes, each word little-endian, so that they can be handed over by far
// pointer like any other record.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

// AX, BX, CX, DX, SI, DI, then the carry word (1: the service returned with carry set).
struct DosRegisters {
  uint8_t bytes[14];
};
static_assert(sizeof(DosRegisters) == 14);

// ES, then DS.
struct DosSegments {
  uint8_t bytes[4];
};
static_assert(sizeof(DosSegments) == 4);

// Byte offsets of the words in the two blocks, by the registers' names (CF: the carry word).
enum class DosRegisterWord : uint16_t { AX = 0, BX = 2, CX = 4, DX = 6, SI = 8, DI = 10, CF = 12 };
enum class DosSegmentWord : uint16_t { ES = 0, DS = 2 };

// The caller's own blocks, read and written in place.
uint16_t GetRegister(const DosRegisters& registers, DosRegisterWord word);
void SetRegister(DosRegisters& registers, DosRegisterWord word, uint16_t value);
uint16_t GetSegment(const DosSegments& segments, DosSegmentWord word);
void SetSegment(DosSegments& segments, DosSegmentWord word, uint16_t value);

// Loads AX to DI from `in` and ES, DS from `segments`, raises INT 21h, and writes the six registers and
// the carry word into `out` and ES, DS back into `segments`. `in` is read completely before `out` is
// written, so both may be the same block.
void DosRegisterCall(machine::FarPtr in, machine::FarPtr out, machine::FarPtr segments);
