// QREDIR.COM's loader: reads the command line (and the hosts file), finds a loaded copy on the multiplex
// interrupt, unloads it, or hooks INT 21h and INT 2Fh and keeps the resident part. None of this stays
// resident.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dos16/command_tail.h"
#include "dos16/pit_clock.h"
#include "dos16/print_address.h"
#include "dos16/standard_output.h"
#include "dos16/start.h"
#include "dos16/uart.h"
#include "machine/dos_functions.h"
#include "machine/far_compare.h"
#include "machine/machine.h"
#include "options.h"
#include "own_segment.h"
#include "packet_setup.h"
#include "protocol/zone.h"
#include "protocol/zone_text.h"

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

// The /@: file's text and the words of the options, then the /F: file's text: the second is read once
// nothing points into the first (see KeepFileWords), so they take the memory of one, and QREDIR loads in a
// smaller block.
union FileMemory {
  char hosts[kMaxHostsFile];
  struct {
    char text[qredir::kMaxConfigFile + 1];
    qredir::OptionWords words;
  } options;
};
FileMemory files;
// The zone's text, from /Z: or TZ, for the load message.
char zone_text[protocol::kMaxZoneText + 1];
char hosts_path[qredir::kMaxHostsPath + 1];

enum Exit : int {
  kExitLoaded = 0,
  kExitUsage = 1,
  kExitAlready = 2,
  kExitNotLoaded = 3,
  kExitHooked = 4,
  kExitHostsFile = 6,
  kExitNoMultiplex = 7,
  kExitNoUart = 11,
};

// The PSP's command tail, at offset 80h of the tiny model's one segment.
constexpr uintptr_t kTailArea = 0x80;

uint16_t Call(uint8_t function, uint8_t al = 0) {
  return static_cast<uint16_t>(function << 8 | al);
}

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
  const Int21Frame f = Dos(Call(kDosGetVector, n));
  return FarPtr{f.bx, f.es};
}

void SetVector(uint8_t n, FarPtr to) {
  Int21Frame f;
  f.ax = Call(kDosSetVector, n);
  f.dx = to.offset;
  f.ds = to.segment;
  f.es = OwnSegment();
  machine::Int21(f);
}

void FreeSegment(uint16_t segment) {
  Int21Frame f;
  f.ax = Call(kDosFreeMemory);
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

// The file `path` into `text`, at most `size` bytes: the bytes read, or -1 with the message printed.
int ReadFile(const char* path, char* text, size_t size) {
  Int21Frame f;
  f.ax = Call(kDosOpenHandle);  // for reading
  f.dx = Offset(path);
  f.ds = f.es = OwnSegment();
  machine::Int21(f);
  if (f.carry) {
    printf("QREDIR cannot read %s (DOS error %d)\n", path, f.ax);
    return -1;
  }
  const uint16_t handle = f.ax;
  const Int21Frame r = Dos(Call(kDosReadHandle), handle, static_cast<uint16_t>(size), Offset(text));
  Dos(Call(kDosCloseHandle), handle);
  if (r.carry) {
    printf("QREDIR cannot read %s (DOS error %d)\n", path, r.ax);
    return -1;
  }
  return r.ax;
}

// The hosts file into the table; 0, or the errorlevel with its message printed.
int ReadHostsFile(const char* path, qredir::IpSettings* ip) {
  char* text = files.hosts;
  const int size = ReadFile(path, text, sizeof files.hosts);
  if (size < 0) return kExitHostsFile;
  if (size == sizeof files.hosts) {
    printf("QREDIR: %s is longer than 2048 bytes\n", path);
    return kExitHostsFile;
  }
  const int bad = qredir::AddHostsText(text, static_cast<size_t>(size), ip);
  if (bad != 0) {
    printf("QREDIR: %s line %d is not NAME a.b.c.d[:port] (or the table of %d names is full)\n", path, bad,
           static_cast<int>(qredir::kMaxHosts));
    return kExitHostsFile;
  }
  return 0;
}

// Copies out of `files` what is read after the options are parsed, before the hosts file takes its place.
void KeepFileWords(qredir::Options* options) {
  auto keep = [](const char* word, char* to, size_t size) {
    size_t n = 0;
    while (word[n] != '\0' && n + 1 < size) to[n] = word[n], ++n;
    to[n] = '\0';
  };
  if (options->zone != nullptr) {
    keep(options->zone, zone_text, sizeof zone_text);
    options->zone = zone_text;
  }
  if (options->hosts_file != nullptr) {
    keep(options->hosts_file, hosts_path, sizeof hosts_path);
    options->hosts_file = hosts_path;
  }
}

int Refuse(const qredir::Refusal& refusal) {
  printf("QREDIR: %s %s\nQREDIR /? lists the options\n", refusal.argument, refusal.reason);
  return kExitUsage;
}

// The options of the command line and of the /@: file: 0, or the errorlevel with its message printed.
int ReadOptions(int argc, char** argv, qredir::Options* options) {
  // A line DOS cut would load with its last option cut short, and a cut name is a wrong one.
  if (dos16::TailWasCut(reinterpret_cast<const uint8_t*>(kTailArea))) {
    printf(
        "QREDIR: the command line fills DOS's 126 characters, so DOS may have cut it\n"
        "QREDIR: put the options in a file, then QREDIR /@:path (QREDIR /? lists them)\n");
    return kExitUsage;
  }
  qredir::OptionWords& words = files.options.words;
  qredir::Refusal refusal;
  switch (qredir::ExpandConfigFile(argc, argv, ReadFile, files.options.text, &words, &refusal)) {
    case qredir::Expansion::kRefused:
      return Refuse(refusal);
    case qredir::Expansion::kUnreadable:
      return kExitHostsFile;
    case qredir::Expansion::kDone:
      break;
  }
  if (!qredir::ParseOptions(words.count, words.words, options, &refusal)) return Refuse(refusal);
  KeepFileWords(options);
  return 0;
}

void PrintUsage() {
  for (int i = 0; i < qredir::kUsageLines; ++i) {
    char line[qredir::kUsageWidth + 1];
    qredir::UsageLine(i, line);
    printf("%s\n", line);
  }
}

// Where the zone came from, for the load message.
enum class ZoneSource : uint8_t { kNone, kOption, kEnvironment, kEnvironmentUsDates };

// The zone of /Z:, else of TZ, into options->ip_settings.zone.
ZoneSource TakeZone(qredir::Options* options) {
  if (options->zone != nullptr) return ZoneSource::kOption;
  if (!EnvironmentZone(zone_text)) return ZoneSource::kNone;
  options->zone = zone_text;
  bool us_dates = false;
  if (!protocol::ParseZone(zone_text, strlen(zone_text), &options->ip_settings.zone, &us_dates)) {
    printf("QREDIR: the TZ variable is not a POSIX time zone; the time is UTC\n");
    options->ip_settings.zone = protocol::UtcZone();
    return ZoneSource::kNone;
  }
  // TZ is every program's: one written for a C library that knows no dates is taken as that library
  // takes it, and the load message says so.
  return us_dates ? ZoneSource::kEnvironmentUsDates : ZoneSource::kEnvironment;
}

// The PC's clock as seconds since 1970, read as local time in `zone`, back to UTC.
int64_t PcClock(const protocol::ZoneRule& zone) {
  const Int21Frame date = Dos(Call(kDosGetDate)), time = Dos(Call(kDosGetTime));
  const int64_t local = static_cast<int64_t>(protocol::DaysFromCivil(
                            date.cx, static_cast<uint8_t>(date.dx >> 8), static_cast<uint8_t>(date.dx))) *
                            protocol::kSecondsPerDay +
                        (time.cx >> 8) * 3600 + (time.cx & 0xFF) * 60 + (time.dx >> 8);
  return local - protocol::ZoneOffsetAt(zone, local - zone.standard_offset);
}

// The load message's zone lines: a clock hours off is the worst this program can do, so never silent.
void PrintZone(ZoneSource source, const qredir::Options& options) {
  if (source == ZoneSource::kNone) {
    printf(
        "QREDIR keeps the PC on UTC: no /Z: or TZ gives a zone\n"
        "  for one: /Z:CET-1CEST,M3.5.0,M10.5.0/3 or /Z:EST5EDT,M3.2.0,M11.1.0 or TZ\n");
    return;
  }
  char text[protocol::kZoneTextSize];
  protocol::DescribeZone(options.ip_settings.zone, PcClock(options.ip_settings.zone), text);
  printf("QREDIR keeps the local time of %s%s%s\n  %s\n",
         source == ZoneSource::kOption ? "/Z:" : "TZ=", options.zone,
         source == ZoneSource::kEnvironmentUsDates ? " with the USA's dates M3.2.0,M11.1.0" : "", text);
}

// The link's part of the resident image made ready from `options`: 0 with *end where the image ends, or the
// errorlevel with its message printed and nothing changed.
int SetUpLink(qredir::Options& options, ZoneSource* zone, char** end) {
  if (!options.ip) {
    // From here on nothing of the IP link runs.
    memmove(__qr_links, __load_start_gateway_link, static_cast<size_t>(__qr_gateway_end - __qr_links));
    options.settings.link = qredir::GatewayLink;
    *end = __qr_gateway_end;
    return 0;
  }
  if (options.hosts_file != nullptr) {
    const int status = ReadHostsFile(options.hosts_file, &options.ip_settings);
    if (status != 0) return status;
  }
  *zone = TakeZone(&options);
  options.settings.link = qredir::IpLink;
  options.settings.path = options.packet ? &qredir::kPacketDriverPath : &qredir::kSlipPath;
  qredir::ip_settings = options.ip_settings;
  dos16::UseRateGenerator();
  qredir_pit_changed = 1;
  *end = __qr_slip_end;
  if (options.packet) {
    const int status = qredir::SetUpPacketLink(options);
    if (status != 0) {
      dos16::UseSquareWave();
      return status;
    }
    *end = __qr_ip_end;
  }
  return 0;
}

// Hooks INT 21h and INT 2Fh on multiplex number `multiplex` and gives the environment back; the paragraphs
// to keep, the image up to `end` and the resident stack.
uint16_t Install(const qredir::Options& options, uint8_t multiplex, const char* end) {
  const uint16_t stack = Offset(__qr_resident_stack) + (options.packet ? Offset(__qr_packet_stack) : 0);
  const uint16_t top = static_cast<uint16_t>(((Offset(end) + 1) & ~1u) + stack);
  qredir_stack_top = top;
  qredir_multiplex = multiplex;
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
  return static_cast<uint16_t>((top + 15u) / 16);
}

void PrintLoaded(const qredir::Options& options, ZoneSource zone, uint16_t paragraphs) {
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
  if (options.ip) PrintZone(zone, options);
}

}  // namespace

int DosProgramMain(int argc, char** argv) {
  static qredir::Options options;
  const int refused = ReadOptions(argc, argv, &options);
  if (refused != 0) return refused;
  if (options.help) {
    PrintUsage();
    return kExitLoaded;
  }
  const Search found = FindCopy();
  if (options.unload)
    return found.copy != 0 ? Unload(found.copy) : Finish("QREDIR is not loaded\n", kExitNotLoaded);
  if (found.copy != 0) return Finish("QREDIR is already loaded\n", kExitAlready);
  if (found.free == 0)
    return Finish("QREDIR finds no free multiplex number (C0h to FFh)\n", kExitNoMultiplex);

  if (!options.packet && !dos16::Uart::Present(options.settings.uart)) {
    printf("QREDIR finds no UART at COM%d\n", options.port);
    return kExitNoUart;
  }
  ZoneSource zone = ZoneSource::kNone;
  char* end = nullptr;
  const int status = SetUpLink(options, &zone, &end);
  if (status != 0) return status;
  qredir::settings = options.settings;
  const uint16_t paragraphs = Install(options, found.free, end);
  PrintLoaded(options, zone, paragraphs);
  dos16::FlushStandardOutput();
  Dos(Call(kDosKeepResident), 0, 0, paragraphs);
  return kExitLoaded;  // not reached: DOS keeps the program
}
