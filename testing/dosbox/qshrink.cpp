// QSHRINK.COM: runs a program with only a given amount of memory free, for the tests of the start-up's
// memory check. It keeps its own 64 KiB, takes all the rest of DOS's memory but the given paragraphs, which
// it leaves right below what it took, and runs the program: DOS loads it into those (after its copy of the
// environment). The 64 KiB above them are filled with a mark and looked at once the program has ended, so a
// program whose stack ran past the end of its block shows (beyond the one paragraph of DOS's start frame).
//
//   QSHRINK hhhh PROGRAM.COM [arguments]   hhhh: the paragraphs left free, in hex
//
// Errorlevel: the program's; 254 when it wrote past its block; 255 when the command line is wrong or DOS
// refuses a call (a line says which).
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "dos16/start.h"
#include "machine/dos_functions.h"
#include "machine/machine.h"

namespace {

constexpr uint16_t kOwnParagraphs = 0x1000;  // the whole segment: the stack is at its top
constexpr uint16_t kMcbParagraphs = 1;       // DOS's header before every block
constexpr uint16_t kFirstFcb = 0x5C, kSecondFcb = 0x6C;
constexpr int kRefused = 255;
constexpr int kWrotePast = 254;
constexpr uint8_t kMark = 0xA5;
// As far as a stack at FFFEh of the program's segment reaches; DOS's start frame at its top takes one.
constexpr uint16_t kWatchedParagraphs = 0x1000;
constexpr uint16_t kStartFrameParagraphs = 1;

// EXEC's parameter block (AX=4B00h): the environment to copy (0: ours), the command tail, the two FCBs.
struct ExecBlock {
  uint16_t environment;
  uint16_t tail_offset, tail_segment;
  uint16_t fcb1_offset, fcb1_segment;
  uint16_t fcb2_offset, fcb2_segment;
};
static_assert(sizeof(ExecBlock) == 14);

bool ParseHex(const char* text, uint16_t* value) {
  uint32_t v = 0;
  if (*text == 0) return false;
  for (; *text != 0; ++text) {
    const char c = *text;
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0 || (v = v * 16 + static_cast<uint32_t>(digit)) > 0xFFFF) return false;
  }
  *value = static_cast<uint16_t>(v);
  return true;
}

machine::Int21Frame Dos(int ax, uint16_t bx = 0, uint16_t es = 0) {
  machine::Int21Frame f;
  f.ax = static_cast<uint16_t>(ax);
  f.bx = bx;
  f.es = es;
  machine::Int21(f);
  return f;
}

int Refuse(const char* what, uint16_t error) {
  printf("QSHRINK: %s refused (DOS error %d)\n", what, error);
  return kRefused;
}

}  // namespace

int DosProgramMain(int argc, char** argv) {
  uint16_t left = 0;
  if (argc < 3 || !ParseHex(argv[1], &left)) {
    printf("usage: QSHRINK hhhh PROGRAM.COM [arguments]\n");
    return kRefused;
  }
  // The tail: the arguments after the program's name, one blank before each, then CR.
  static uint8_t tail[128];
  uint16_t length = 0;
  constexpr uint16_t kMaxTail = 126;
  for (int i = 3; i < argc && length < kMaxTail; ++i) {
    tail[1 + length++] = ' ';
    for (const char* c = argv[i]; *c != 0 && length < kMaxTail; ++c)
      tail[1 + length++] = static_cast<uint8_t>(*c);
  }
  tail[0] = static_cast<uint8_t>(length);
  tail[1 + length] = '\r';

  const machine::Mapping tail_map(tail, sizeof tail);
  const uint16_t own = tail_map.At().segment;  // a .COM program's one segment, its PSP's
  machine::Int21Frame f = Dos(kDosResizeBlock << 8, kOwnParagraphs, own);
  if (f.carry) return Refuse("shrinking its own block", f.ax);
  f = Dos(kDosAllocate << 8, 0xFFFF);  // refused: BX is then the largest block
  const uint16_t largest = f.bx;
  if (largest <= left + 2 * kMcbParagraphs + kWatchedParagraphs) {
    printf("QSHRINK: only %d paragraphs free\n", static_cast<int>(largest));
    return kRefused;
  }
  // The paragraphs to leave are taken first, so that what is taken next lies above them; then given back.
  f = Dos(kDosAllocate << 8, left);
  if (f.carry) return Refuse("taking memory", f.ax);
  const uint16_t hole = f.ax;
  f = Dos(kDosAllocate << 8, static_cast<uint16_t>(largest - left - 2 * kMcbParagraphs));
  if (f.carry) return Refuse("taking memory", f.ax);
  const uint16_t watched = f.ax;
  f = Dos(kDosFreeMemory << 8, 0, hole);
  if (f.carry) return Refuse("giving memory back", f.ax);
  for (uint16_t paragraph = 0; paragraph < kWatchedParagraphs; ++paragraph)
    for (uint16_t i = 0; i < 16; ++i)
      machine::PokeByte(machine::FarPtr{i, static_cast<uint16_t>(watched + paragraph)}, kMark);

  static ExecBlock block;
  block = ExecBlock{0, tail_map.At().offset, own, kFirstFcb, own, kSecondFcb, own};
  const machine::Mapping block_map(&block, sizeof block);
  const machine::Mapping name_map(argv[2], static_cast<uint16_t>(strlen(argv[2]) + 1));
  f = machine::Int21Frame{};
  f.ax = kDosExec << 8;
  f.dx = name_map.At().offset;
  f.ds = name_map.At().segment;
  f.bx = block_map.At().offset;
  f.es = block_map.At().segment;
  machine::Int21(f);
  if (f.carry) return Refuse("running the program", f.ax);
  f = Dos(kDosChildStatus << 8);
  // DOS's own start frame for a .COM program lies at FFFEh of its segment whatever the block's size (DOSBox
  // writes it there): one paragraph. The program's stack past its block would change more.
  uint16_t changed = 0;
  for (uint16_t paragraph = 0; paragraph < kWatchedParagraphs; ++paragraph)
    for (uint16_t i = 0; i < 16; ++i)
      if (machine::PeekByte(machine::FarPtr{i, static_cast<uint16_t>(watched + paragraph)}) != kMark) {
        ++changed;
        break;
      }
  if (changed > kStartFrameParagraphs) {
    printf("QSHRINK: the program wrote past the end of its block (%d paragraphs)\n",
           static_cast<int>(changed));
    return kWrotePast;
  }
  return f.ax & 0xFF;
}
