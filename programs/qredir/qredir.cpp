// QREDIR.COM's loader: reads the command line (and the hosts file), finds a loaded copy on the multiplex
// interrupt, unloads it, or hooks INT 21h and INT 2Fh and keeps the resident part. None of this stays
// resident.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dos16/pit_clock.h"
#include "dos16/print_address.h"
#include "dos16/standard_output.h"
#include "dos16/start.h"
#include "machine/bytes.h"
#include "machine/dos_functions.h"
#include "machine/far_compare.h"
#include "machine/machine.h"
#include "options.h"
#include "own_segment.h"
#include "packet_setup.h"
#include "protocol/zone.h"

extern "C" {
// Where the resident part ends with each link (qredir.ld): both links are linked to run at __qr_links, where
// the IP link's image lies as loaded; the gateway link's lies at __load_start_gateway_link. The IP link
// over SLIP ends before the packet-driver path, at __qr_slip_end.
extern char __qr_links[];
extern char __qr_gateway_end[];
extern char __qr_ip_end[];
extern char __qr_slip_end[];
extern char __load_start_gateway_link[];
// The resident stack's size, an absolute symbol.
extern char __qr_resident_stack[];
// What the packet-driver link adds to it for the driver's calls.
extern char __qr_packet_stack[];
}

namespace {

using machine::FarPtr;
using machine::Int21Frame;
using qredir::Offset;
using qredir::OwnSegment;

constexpr uint16_t kFirstMultiplex = 0xC0;
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr size_t kMaxHostsFile = 2048;

enum Exit : int {
  kExitLoaded = 0,
  kExitUsage = 1,
  kExitAlready = 2,
  kExitNotLoaded = 3,
  kExitHooked = 4,
  kExitHostsFile = 6,
  kExitNoMultiplex = 7,
};

const char kUsage[] =
    "usage: QREDIR [/N:name] [/C:1|2] [/B:baud] [/T:ms]   gateway link\n"
    "       QREDIR /S:1|2 /I:addr [/H:NAME=addr[:port]]... [/F:file] [/D:addr] [/Q:suffix]\n"
    "              [/A:ON|OFF] [/Z:tz] [/N:name] [/B:baud] [/T:ms]   IP over SLIP\n"
    "       QREDIR /P[:vv] [/I:DHCP|/I:addr [/M:mask] [/G:router]] [/D:addr] ...   IP on a packet driver\n"
    "       QREDIR /U   unload\n"
    "  /N: the computer name, 1 to 15 characters without \\ or / (default WKSTA)\n"
    "  /C: the serial port of the gateway link, COM1 (default) or COM2\n"
    "  /S: IP over SLIP on COM1 or COM2; /I: this PC's IPv4 address\n"
    "  /P: IP on the packet driver at INT vv (hex; default the first of 60h to 80h), the address from\n"
    "      DHCP unless /I: gives it, with /M: the subnet mask and /G: the router\n"
    "  /H: a server name's address (repeatable); /F: a file of NAME address[:port] lines\n"
    "  /D: the DNS server; /Q: the suffix for names without a dot\n"
    "  /A: wait for the server's whole second (ON, default) or not; /Z: the time zone (TZ; default UTC)\n"
    "  /B: the line speed in bits per second (default 9600)\n"
    "  /T: the time budget of one request in ms, 1 to 600000 (default 3000)\n"
    "  /U: unload\n";

Int21Frame Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Int21Frame f;
  f.ax = ax;
  f.bx = bx;
  f.cx = cx;
  f.dx = dx;
  f.ds = f.es = OwnSegment();
  machine::Int21(f);
  return f;
}

FarPtr GetVector(uint8_t n) {
  const Int21Frame f = Dos(WordOf(kDosGetVector, n));
  return FarPtr{f.bx, f.es};
}

void SetVector(uint8_t n, FarPtr to) {
  Int21Frame f;
  f.ax = WordOf(kDosSetVector, n);
  f.dx = to.offset;
  f.ds = to.segment;
  f.es = OwnSegment();
  machine::Int21(f);
}

void FreeSegment(uint16_t segment) {
  Int21Frame f;
  f.ax = WordOf(kDosFreeMemory, 0);
  f.es = segment;
  f.ds = OwnSegment();
  machine::Int21(f);
}

// INT 2Fh, AH = `number`, AL = 0: AL FFh for a number in use, with ES:DI the signature if it is QREDIR.
struct Presence {
  uint8_t al;
  FarPtr signature;
};
Presence AskMultiplex(uint8_t number) {
  uint16_t ax = static_cast<uint16_t>(number << 8), es, di = 0;
  asm volatile("pushw %%es\n\tint $0x2F\n\tmovw %%es, %1\n\tpopw %%es"
               : "+a"(ax), "=m"(es), "+D"(di)
               :
               : "ebx", "ecx", "edx", "esi", "memory", "cc");
  return Presence{static_cast<uint8_t>(ax), FarPtr{di, es}};
}

bool IsOurSignature(FarPtr p) {
  return machine::SameFarBytes(p, qredir_signature, static_cast<uint16_t>(strlen(qredir_signature) + 1));
}

// The segment of a loaded copy (0: none), and the first free multiplex number (0: none).
struct Search {
  uint16_t copy = 0;
  uint8_t free = 0;
};
Search FindCopy() {
  Search s;
  for (uint16_t n = kFirstMultiplex; n <= 0xFF; ++n) {
    const Presence p = AskMultiplex(static_cast<uint8_t>(n));
    if (p.al == 0xFF && IsOurSignature(p.signature)) {
      s.copy = p.signature.segment;
      return s;
    }
    if (p.al == 0 && s.free == 0) s.free = static_cast<uint8_t>(n);
  }
  return s;
}

int Finish(const char* message, int status) {
  printf("%s", message);
  return status;
}

uint16_t CopyWord(uint16_t segment, const void* at) {
  return machine::PeekWord(FarPtr{Offset(at), segment});
}

int Unload(uint16_t copy) {
  const FarPtr int21 = GetVector(0x21), int2f = GetVector(0x2F);
  if (int21 != FarPtr{Offset(qredir_int21), copy})
    return Finish("QREDIR cannot be unloaded: another program has hooked INT 21h after it\n", kExitHooked);
  if (int2f != FarPtr{Offset(qredir_int2f), copy})
    return Finish("QREDIR cannot be unloaded: another program has hooked INT 2Fh after it\n", kExitHooked);
  // The driver's handles first: it must not call a receiver in memory given back.
  const uint16_t path = CopyWord(copy, &qredir::settings.path);
  if (path == Offset(&qredir::kPacketDriverPath) && !qredir::ReleasePacketLink(copy)) return kExitHooked;
  SetVector(0x21, FarPtr{CopyWord(copy, &qredir_old_int21[0]), CopyWord(copy, &qredir_old_int21[1])});
  SetVector(0x2F, FarPtr{CopyWord(copy, &qredir_old_int2f[0]), CopyWord(copy, &qredir_old_int2f[1])});
  if (machine::PeekByte(FarPtr{Offset(&qredir_pit_changed), copy}) != 0) dos16::UseSquareWave();
  FreeSegment(copy);  // its environment went when it was loaded
  return Finish("QREDIR unloaded\n", kExitLoaded);
}

// The environment's TZ, copied into `out` (kMaxZoneText + 1 bytes); false when there is none.
bool EnvironmentZone(char* out) {
  const uint16_t segment = machine::PeekWord(FarPtr{kPspEnvironment, OwnSegment()});
  if (segment == 0) return false;
  FarPtr p{0, segment};
  while (machine::PeekByte(p) != 0 && p.offset < 0x8000) {
    const bool tz =
        machine::PeekByte(p) == 'T' && machine::PeekByte(p + 1) == 'Z' && machine::PeekByte(p + 2) == '=';
    uint16_t n = 0;
    if (tz) {
      for (FarPtr v = p + 3; machine::PeekByte(v) != 0 && n < protocol::kMaxZoneText; v = v + 1)
        out[n++] = static_cast<char>(machine::PeekByte(v));
      out[n] = '\0';
      return true;
    }
    while (machine::PeekByte(p) != 0) p = p + 1;
    p = p + 1;
  }
  return false;
}

// The hosts file into the table; 0, or the errorlevel with its message printed.
int ReadHostsFile(const char* path, qredir::IpSettings* ip) {
  static char text[kMaxHostsFile];
  Int21Frame f;
  f.ax = WordOf(kDosOpen, 0);  // for reading
  f.dx = Offset(path);
  f.ds = f.es = OwnSegment();
  machine::Int21(f);
  if (f.carry) {
    printf("QREDIR cannot read %s (DOS error %d)\n", path, f.ax);
    return kExitHostsFile;
  }
  const uint16_t handle = f.ax;
  const Int21Frame r = Dos(WordOf(kDosRead, 0), handle, sizeof text, Offset(text));
  Dos(WordOf(kDosClose, 0), handle);
  if (r.carry || r.ax == sizeof text) {
    printf(r.carry ? "QREDIR cannot read %s\n" : "QREDIR: %s is longer than 2048 bytes\n", path);
    return kExitHostsFile;
  }
  const int bad = qredir::AddHostsText(text, r.ax, ip);
  if (bad != 0) {
    printf("QREDIR: %s line %d is not NAME a.b.c.d[:port] (or the table of %d names is full)\n", path, bad,
           static_cast<int>(qredir::kMaxHosts));
    return kExitHostsFile;
  }
  return 0;
}

}  // namespace

int DosProgramMain(int argc, char** argv) {
  static qredir::Options options;
  if (!qredir::ParseOptions(argc, argv, &options)) return Finish(kUsage, kExitUsage);
  const Search found = FindCopy();
  if (options.unload)
    return found.copy != 0 ? Unload(found.copy) : Finish("QREDIR is not loaded\n", kExitNotLoaded);
  if (found.copy != 0) return Finish("QREDIR is already loaded\n", kExitAlready);
  if (found.free == 0)
    return Finish("QREDIR finds no free multiplex number (C0h to FFh)\n", kExitNoMultiplex);

  char* end = __qr_gateway_end;
  if (options.ip) {
    if (options.hosts_file != nullptr) {
      const int status = ReadHostsFile(options.hosts_file, &options.ip_settings);
      if (status != 0) return status;
    }
    static char zone[protocol::kMaxZoneText + 1];
    if (options.zone == nullptr && EnvironmentZone(zone) &&
        !protocol::ParseZone(zone, strlen(zone), &options.ip_settings.zone)) {
      printf("QREDIR: the TZ variable is not a POSIX time zone; the time is UTC\n");
      options.ip_settings.zone = protocol::UtcZone();
    }
    options.settings.link = qredir::IpLink;
    options.settings.path = options.packet ? &qredir::kPacketDriverPath : &qredir::kSlipPath;
    qredir::ip_settings = options.ip_settings;
    dos16::UseRateGenerator();
    qredir_pit_changed = 1;
    end = __qr_slip_end;
    if (options.packet) {
      const int status = qredir::SetUpPacketLink(options);
      if (status != 0) {
        dos16::UseSquareWave();
        return status;
      }
      end = __qr_ip_end;
    }
  } else {
    // From here on nothing of the IP link runs.
    memmove(__qr_links, __load_start_gateway_link, static_cast<size_t>(__qr_gateway_end - __qr_links));
    options.settings.link = qredir::GatewayLink;
  }
  qredir::settings = options.settings;

  const uint16_t stack = Offset(__qr_resident_stack) + (options.packet ? Offset(__qr_packet_stack) : 0);
  const uint16_t top = static_cast<uint16_t>(((Offset(end) + 1) & ~1u) + stack);
  const uint16_t paragraphs = static_cast<uint16_t>((top + 15u) / 16);
  qredir_stack_top = top;
  qredir_multiplex = found.free;
  const FarPtr int21 = GetVector(0x21), int2f = GetVector(0x2F);
  qredir_old_int21[0] = int21.offset;
  qredir_old_int21[1] = int21.segment;
  qredir_old_int2f[0] = int2f.offset;
  qredir_old_int2f[1] = int2f.segment;
  SetVector(0x21, FarPtr{Offset(qredir_int21), OwnSegment()});
  SetVector(0x2F, FarPtr{Offset(qredir_int2f), OwnSegment()});
  const uint16_t environment = machine::PeekWord(FarPtr{kPspEnvironment, OwnSegment()});
  if (environment != 0) FreeSegment(environment);
  machine::PokeWord(FarPtr{kPspEnvironment, OwnSegment()}, 0);

  if (options.packet)
    qredir::PrintPacketLink();
  else
    printf("QREDIR loaded on COM%d, ", options.port);
  if (options.ip && !options.packet) {
    printf("IP ");
    dos16::PrintIpv4(options.ip_settings.own);
    printf(" over SLIP, ");
  }
  printf("computer name %s, %d bytes resident\n", options.settings.computer_name, paragraphs * 16);
  dos16::FlushStandardOutput();
  Dos(WordOf(kDosKeepProcess, 0), 0, 0, paragraphs);
  return kExitLoaded;  // not reached: DOS keeps the program
}
