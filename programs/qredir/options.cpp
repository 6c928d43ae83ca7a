#include "options.h"

#include "dos16/uart.h"
#include "machine/bytes.h"
#include "protocol/route.h"
#include "protocol/serial_frame.h"

namespace qredir {
namespace {

constexpr uint32_t kMaxTimeoutMs = 600000;

bool SameNoCase(const char* a, const char* b) {
  for (; *a != '\0' || *b != '\0'; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  return true;
}

// Decimal, 1 to 9 digits and nothing else.
bool ParseNumber(const char* s, size_t length, uint32_t* value) {
  // Nine digits also keep v from overflowing: 999999999 fits in 32 bits.
  if (length == 0 || length > 9) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < length; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + static_cast<uint32_t>(s[i] - '0');
  }
  *value = v;
  return true;
}

// "a.b.c.d[:port]".
bool ParseEndpoint(const char* s, size_t length, protocol::UdpEndpoint* endpoint) {
  size_t colon = 0;
  while (colon < length && s[colon] != ':') ++colon;
  uint32_t port = kNtpPort;
  if (colon < length &&
      (!ParseNumber(s + colon + 1, length - colon - 1, &port) || port == 0 || port > 0xFFFF))
    return false;
  endpoint->port = static_cast<uint16_t>(port);
  return protocol::ParseIpv4Address(s, colon, &endpoint->address);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

constexpr const char kNotAddress[] = "is not an IPv4 address a.b.c.d";

// Why a "NAME=a.b.c.d[:port]" entry cannot go into the table; nullptr when it can.
const char* HostProblem(const char* text, size_t length, char separator, const IpSettings& ip) {
  size_t name_length = 0;
  while (name_length < length && text[name_length] != separator) ++name_length;
  if (name_length == length) return "is not NAME=a.b.c.d[:port]";
  if (name_length == 0) return "names no server: NAME=a.b.c.d[:port]";
  if (name_length > kMaxHostName) return "has a server name over 15 characters";
  for (size_t i = 0; i < name_length; ++i)
    if (text[i] == '\\' || text[i] == '/' || IsBlank(text[i])) return "has a \\, / or blank in its name";
  protocol::UdpEndpoint endpoint;
  if (!ParseEndpoint(text + name_length + 1, length - name_length - 1, &endpoint))
    return "is not NAME=a.b.c.d[:port], port 1 to 65535";
  if (ip.host_count == kMaxHosts) return "is a name too many: 12 in all with /F:";
  return nullptr;
}

// The options' values, each taken by its own routine: nullptr, or why it is refused.

const char* TakeName(const char* value, size_t length, Options* o) {
  if (length == 0 || length >= kWorkstationNameFieldSize) return "is not a computer name: 1 to 15 characters";
  for (size_t i = 0; i < length; ++i)
    if (value[i] == '\\' || value[i] == '/') return "is not a computer name: it has a \\ or /";
  for (size_t i = 0; i < kWorkstationNameFieldSize; ++i)
    o->settings.computer_name[i] = i < length ? value[i] : '\0';
  return nullptr;
}

bool TakePort(const char* value, size_t length, Options* o) {
  uint32_t n = 0;
  if (!ParseNumber(value, length, &n) || n < 1 || n > 2) return false;
  o->port = static_cast<uint8_t>(n);
  o->settings.uart = n == 1 ? dos16::kCom1 : dos16::kCom2;
  return true;
}

const char* TakeGatewayPort(const char* value, size_t length, Options* o) {
  return TakePort(value, length, o) ? nullptr : "is not a serial port: 1 for COM1, 2 for COM2";
}

const char* TakeSlipPort(const char* value, size_t length, Options* o) {
  if (!TakePort(value, length, o)) return "is not a serial port: 1 for COM1, 2 for COM2";
  o->ip = o->slip = true;
  return nullptr;
}

const char* TakeSpeed(const char* value, size_t length, Options* o) {
  using protocol::serial_link::kUartClock;
  uint32_t n = 0;
  // Only speeds the UART's clock divides exactly, into a divisor that fits its 16-bit latch.
  if (!ParseNumber(value, length, &n) || n == 0 || kUartClock % n != 0 || kUartClock / n > 0xFFFF)
    return "is not a line speed: 2 to 115200, one 115200 divides (9600, 19200...)";
  o->settings.divisor = static_cast<uint16_t>(kUartClock / n);
  return nullptr;
}

const char* TakeTimeout(const char* value, size_t length, Options* o) {
  uint32_t n = 0;
  if (!ParseNumber(value, length, &n) || n == 0 || n > kMaxTimeoutMs)
    return "is not a time budget: 1 to 600000 ms";
  o->settings.timeout_ms = n;
  return nullptr;
}

const char* TakeOwn(const char* value, size_t length, Options* o) {
  o->own_given = true;
  o->dhcp = SameNoCase(value, "dhcp");
  if (o->dhcp || protocol::ParseIpv4Address(value, length, &o->ip_settings.own)) return nullptr;
  return "is not this PC's address: a.b.c.d, or DHCP with /P";
}

const char* TakeMask(const char* value, size_t length, Options* o) {
  if (!protocol::ParseIpv4Address(value, length, &o->mask)) return kNotAddress;
  if (o->mask == 0 || !protocol::IsContiguousMask(o->mask)) return "is not a subnet mask: ones, then zeros";
  return nullptr;
}

const char* TakeRouter(const char* value, size_t length, Options* o) {
  return protocol::ParseIpv4Address(value, length, &o->router) ? nullptr : kNotAddress;
}

const char* TakeDns(const char* value, size_t length, Options* o) {
  return protocol::ParseIpv4Address(value, length, &o->ip_settings.dns) ? nullptr : kNotAddress;
}

const char* TakePacketVector(const char* value, size_t length, Options* o) {
  o->packet = o->ip = true;
  if (length == 0) return nullptr;  // "/P": the first driver found
  uint32_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = LowerAscii(value[i]);
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0 || length != 2) return "is not a packet driver's interrupt: hex 60 to 80";
    n = n * 16 + static_cast<uint32_t>(digit);
  }
  if (n < 0x60 || n > 0x80) return "is not a packet driver's interrupt: hex 60 to 80";
  o->packet_vector = static_cast<uint8_t>(n);
  return nullptr;
}

const char* TakeHost(const char* value, size_t length, Options* o) {
  const char* problem = HostProblem(value, length, '=', o->ip_settings);
  if (problem == nullptr) AddHost(value, length, '=', &o->ip_settings);
  return problem;
}

const char* TakeHostsFile(const char* value, size_t length, Options* o) {
  o->hosts_file = value;
  if (length == 0) return "names no file";
  return length > kMaxHostsPath ? "is not a DOS path: at most 79 characters" : nullptr;
}

const char* TakeSuffix(const char* value, size_t length, Options* o) {
  if (length == 0 || length > kMaxSuffix) return "is not a name suffix: 1 to 63 characters";
  for (size_t i = 0; i <= length; ++i) o->ip_settings.suffix[i] = value[i];
  o->ip_settings.suffix_length = static_cast<uint8_t>(length);
  return nullptr;
}

const char* TakeAlign(const char* value, size_t, Options* o) {
  if (!SameNoCase(value, "on") && !SameNoCase(value, "off")) return "is neither ON nor OFF";
  o->ip_settings.align = SameNoCase(value, "on");
  return nullptr;
}

const char* TakeZone(const char* value, size_t length, Options* o) {
  o->zone = value;
  bool dates_implied = false;
  if (!protocol::ParseZone(value, length, &o->ip_settings.zone, &dates_implied))
    return "is not a time zone: as CET-1CEST,M3.5.0,M10.5.0/3, [+0545]-5:45, UTC";
  // The dates a name without them takes are the USA's: elsewhere an hour off for weeks each year.
  if (dates_implied) return "has no summer time dates: add them, as ,M3.5.0,M10.5.0/3 (EU)";
  return nullptr;
}

const char* TakeUnload(const char*, size_t, Options* o) {
  o->unload = true;
  return nullptr;
}

const char* TakeHelp(const char*, size_t, Options* o) {
  o->help = true;
  return nullptr;
}

// The loader puts the file's options in /@:'s place before they are parsed, so one that reaches the
// parser came from the file.
const char* TakeConfigFile(const char*, size_t, Options*) {
  return "is in a /@: file, which cannot name another";
}

constexpr char kConfigLetter = '@';
// The refusals and the usage lines below write these figures out.
static_assert(kMaxConfigFile == 1024 && kMaxOptionWords == 63 && kMaxHostsPath == 79);
static_assert(kWorkstationNameFieldSize == 16 && kMaxHostName == 15 && kMaxHosts == 12 && kMaxSuffix == 63 &&
              kMaxTimeoutMs == 600000);

bool AddWord(char* word, OptionWords* out) {
  if (out->count > kMaxOptionWords) return false;
  out->words[out->count++] = word;
  return true;
}

// Blanks, tabs, line ends, and the end-of-file mark an editor may leave.
bool IsFileSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1A' || c == '\0';
}

// The words of a configuration file's `size` bytes, each ended in place; ';' to the line's end a comment.
bool AddFileWords(char* text, size_t size, OptionWords* out) {
  text[size] = '\0';
  for (size_t at = 0; at < size;) {
    if (text[at] == ';') {
      while (at < size && text[at] != '\n') text[at++] = '\0';
    } else if (IsFileSeparator(text[at])) {
      text[at++] = '\0';
    } else {
      if (!AddWord(text + at, out)) return false;
      while (at < size && !IsFileSeparator(text[at]) && text[at] != ';') ++at;
    }
  }
  return true;
}

// The mask of an address's class (A, B, C), for a static address given without /M:.
protocol::Ipv4Address ClassMask(protocol::Ipv4Address address) {
  const uint32_t first = address >> 24;
  return first < 128 ? 0xFF000000 : first < 192 ? 0xFFFF0000 : 0xFFFFFF00;
}

// A static address on the packet driver's link, with its mask (given or the class's) and router: nullptr,
// or why they cannot be used. Every check of the three together belongs here.
const char* StaticProblem(const Options& o) {
  if (!protocol::IsUnicastAddress(o.ip_settings.own)) return "is not an address a PC may have";
  return nullptr;
}

const OptionRow* FindOption(char letter) {
  for (size_t i = 0; i < kOptionCount; ++i)
    if (LowerAscii(kOptionTable[i].letter) == LowerAscii(letter)) return &kOptionTable[i];
  return nullptr;
}

// One argument: nullptr, or why it is refused.
const char* TakeArgument(const char* a, Options* o, const OptionRow** row) {
  if (a[0] != '/' || a[1] == '\0') return "is not an option: /letter or /letter:value";
  *row = FindOption(a[1]);
  if (*row == nullptr) return "is not an option of QREDIR";
  const OptionValue value = (*row)->value;
  if (a[2] == '\0') {
    if (value == OptionValue::kRequired) return "needs a value after a colon";
  } else if (a[2] != ':' || value == OptionValue::kNone) {
    return value == OptionValue::kNone ? "takes no value" : "needs a colon before its value";
  } else if (a[3] == '\0' && value == OptionValue::kOptional) {
    return "needs a value after its colon";
  }
  const char* v = a[2] == '\0' ? a + 2 : a + 3;
  size_t length = 0;
  while (v[length] != '\0') ++length;
  return (*row)->apply(v, length, o);
}

// The options that go together, once all are read; `given` holds each table entry's last argument.
bool CheckCombination(const char* const* given, Options* o, Refusal* r) {
  auto refuse = [r](const char* argument, const char* reason) {
    r->argument = argument;
    r->reason = reason;
    return false;
  };
  auto at = [given](char letter) { return given[FindOption(letter) - kOptionTable]; };
  if (!o->ip) {
    for (size_t i = 0; i < kOptionCount; ++i)
      if (given[i] != nullptr && kOptionTable[i].link >= OptionLink::kIp)
        return refuse(given[i], "is an option of the IP link: give /S:n or /P too");
    return true;
  }
  if (o->packet) {
    if (o->slip) return refuse(at('S'), "and /P are two links: give one of them");
    if (!o->own_given) o->dhcp = true;
    if (o->dhcp) {
      if (o->mask != 0) return refuse(at('M'), "is for a static address: DHCP gives the mask");
      if (o->router != 0) return refuse(at('G'), "is for a static address: DHCP gives the router");
      return true;
    }
    if (o->mask == 0) o->mask = ClassMask(o->ip_settings.own);
    const char* problem = StaticProblem(*o);
    return problem == nullptr || refuse(at('I'), problem);
  }
  if (o->dhcp) return refuse(at('I'), "needs /P: DHCP runs on a network card");
  if (o->mask != 0) return refuse(at('M'), "needs /P: over SLIP there is no subnet");
  if (o->router != 0) return refuse(at('G'), "needs /P: over SLIP the other end routes");
  if (!o->own_given && !o->unload) return refuse(at('S'), "needs this PC's address: /I:a.b.c.d");
  return true;
}

}  // namespace

const OptionRow kOptionTable[] = {
    {'N', OptionValue::kRequired, OptionLink::kBoth, "/N:name",
     "this PC's computer name, 1 to 15 characters (WKSTA)", TakeName},
    {'B', OptionValue::kRequired, OptionLink::kBoth, "/B:baud", "the line speed, one 115200 divides (9600)",
     TakeSpeed},
    {'T', OptionValue::kRequired, OptionLink::kBoth, "/T:ms",
     "the time budget of one request, 1 to 600000 (3000)", TakeTimeout},
    {kConfigLetter, OptionValue::kRequired, OptionLink::kBoth, "/@:path",
     "a file of options, for more than DOS's 126 characters", TakeConfigFile},
    {'U', OptionValue::kNone, OptionLink::kBoth, "/U", "unload", TakeUnload},
    {'?', OptionValue::kNone, OptionLink::kBoth, "/?", "this text", TakeHelp},
    {'C', OptionValue::kRequired, OptionLink::kGateway, "/C:n", "the serial port: 1 (COM1, the default) or 2",
     TakeGatewayPort},
    {'S', OptionValue::kRequired, OptionLink::kIp, "/S:n",
     "IP over SLIP on COMn (1 or 2), with /I:", TakeSlipPort},
    {'I', OptionValue::kRequired, OptionLink::kIp, "/I:a.b.c.d",
     "this PC's address; with /P also DHCP (default)", TakeOwn},
    {'H', OptionValue::kRequired, OptionLink::kIp, "/H:NAME=a.b.c.d[:port]",
     "a server's address (repeatable)", TakeHost},
    {'F', OptionValue::kRequired, OptionLink::kIp, "/F:path", "a file of NAME address[:port] lines",
     TakeHostsFile},
    {'D', OptionValue::kRequired, OptionLink::kIp, "/D:a.b.c.d", "the DNS server", TakeDns},
    {'Q', OptionValue::kRequired, OptionLink::kIp, "/Q:suffix", "appended to a name without a dot, for DNS",
     TakeSuffix},
    {'A', OptionValue::kRequired, OptionLink::kIp, "/A:ON|OFF",
     "wait for the server's whole second (ON) or not", TakeAlign},
    {'Z', OptionValue::kRequired, OptionLink::kIp, "/Z:tz",
     "the zone: CET-1CEST,M3.5.0,M10.5.0/3 or UTC (TZ)", TakeZone},
    {'P', OptionValue::kOptional, OptionLink::kPacket, "/P[:vv]",
     "the packet driver at INT vv (hex 60 to 80)", TakePacketVector},
    {'M', OptionValue::kRequired, OptionLink::kPacket, "/M:a.b.c.d",
     "the subnet mask of a static /I: (its class's)", TakeMask},
    {'G', OptionValue::kRequired, OptionLink::kPacket, "/G:a.b.c.d",
     "the router of a static /I:", TakeRouter},
};
const size_t kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0];

bool ParseOptions(int argc, char** argv, Options* o, Refusal* refusal) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '/' && argv[i][1] == '?' && argv[i][2] == '\0') return o->help = true;
  const char* given[kOptionCount] = {};
  for (int i = 1; i < argc; ++i) {
    const OptionRow* row = nullptr;
    const char* reason = TakeArgument(argv[i], o, &row);
    if (reason != nullptr) {
      refusal->argument = argv[i];
      refusal->reason = reason;
      return false;
    }
    given[row - kOptionTable] = argv[i];
  }
  return CheckCombination(given, o, refusal);
}

void UsageLine(int line, char (&out)[kUsageWidth + 1]) {
  static constexpr const char* kTitles[] = {
      "Both links (more in DOC\\QUELDRA\\README.TXT):",
      "The gateway link (the default), to queldra-gateway:",
      "The IP link, over SLIP (/S:) or a packet driver:",
      "The IP link on a network card only:",
  };
  size_t n = 0;
  auto put = [&](const char* s) {
    while (*s != '\0' && n < kUsageWidth) out[n++] = *s++;
  };
  if (line == 0) {
    put("usage: QREDIR [options]   options: /letter or /letter:value, in either case");
  } else {
    // The options grouped by link, each group after its title.
    int at = 1;
    for (size_t i = 0; i < kOptionCount && n == 0; ++i) {
      const OptionRow& row = kOptionTable[i];
      if (i == 0 || row.link != kOptionTable[i - 1].link) {
        if (at++ == line) put(kTitles[static_cast<int>(row.link)]);
      }
      if (n == 0 && at++ == line) {
        put("  ");
        put(row.form);
        do out[n++] = ' ';
        while (n < 19 && n < kUsageWidth);
        put(row.help);
      }
    }
  }
  out[n] = '\0';
}

Expansion ExpandConfigFile(int argc, char** argv, ReadConfigFile read, char* text, OptionWords* out,
                           Refusal* refusal) {
  out->count = 0;
  const char* file = nullptr;
  for (int i = 0; i < argc; ++i) {
    char* a = argv[i];
    const char* problem = nullptr;
    if (i == 0 || a[0] != '/' || a[1] != kConfigLetter || a[2] != ':') {
      if (!AddWord(a, out)) problem = "is one option too many: use a /@: file";
    } else if (file != nullptr) {
      problem = "is a second configuration file: give one";
    } else if (a[3] == '\0') {
      problem = "names no file";
    } else {
      file = a;
      const int size = read(a + 3, text, kMaxConfigFile + 1);
      if (size < 0) return Expansion::kUnreadable;
      if (static_cast<size_t>(size) > kMaxConfigFile)
        problem = "names a file longer than 1024 bytes";
      else if (!AddFileWords(text, static_cast<size_t>(size), out))
        problem = "brings the options to more than 63";
    }
    if (problem != nullptr) {
      *refusal = {a, problem};
      return Expansion::kRefused;
    }
  }
  out->words[out->count] = nullptr;
  return Expansion::kDone;
}

bool AddHost(const char* text, size_t length, char separator, IpSettings* ip) {
  if (HostProblem(text, length, separator, *ip) != nullptr) return false;
  size_t name_length = 0;
  while (text[name_length] != separator) ++name_length;
  Host host{};
  for (size_t i = 0; i < name_length; ++i) host.name[i] = UpperAscii(text[i]);
  ParseEndpoint(text + name_length + 1, length - name_length - 1, &host.server);
  ip->hosts[ip->host_count++] = host;
  return true;
}

// Returns 0, or the number, counted from 1, of the first bad line; entries from the lines before
// it stay in the table. Blank and comment-only lines are skipped but counted.
int AddHostsText(const char* text, size_t size, IpSettings* ip) {
  int line = 0;
  for (size_t at = 0; at < size;) {
    ++line;
    size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    size_t stop = at;
    while (stop < end && text[stop] != ';' && text[stop] != '\r') ++stop;
    // The name, blanks, the address; blanks around them.
    size_t b = at;
    while (b < stop && IsBlank(text[b])) ++b;
    size_t e = stop;
    while (e > b && IsBlank(text[e - 1])) --e;
    if (e > b) {
      char entry[kMaxHostName + 1 + 22];
      size_t n = 0;
      size_t i = b;
      while (i < e && !IsBlank(text[i]) && n < sizeof entry) entry[n++] = text[i++];
      if (n < sizeof entry) entry[n++] = ' ';
      while (i < e && IsBlank(text[i])) ++i;
      while (i < e && n < sizeof entry) entry[n++] = text[i++];
      if (i != e || n == sizeof entry || !AddHost(entry, n, ' ', ip)) return line;
    }
    // Steps over the newline; a last line without one puts at beyond size, which ends the loop.
    at = end + 1;
  }
  return 0;
}

}  // namespace qredir
