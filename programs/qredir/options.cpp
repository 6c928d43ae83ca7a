#include "options.h"

#include "dos16/uart.h"
#include "machine/bytes.h"
#include "protocol/route.h"
#include "protocol/serial_frame.h"

namespace qredir {
namespace {

constexpr uint32_t kMaxTimeoutMs = 600000;

size_t Length(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

bool SameNoCase(const char* a, const char* b) {
  for (; *a != '\0' || *b != '\0'; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  return true;
}

// Decimal, 1 to 9 digits and nothing else.
bool ParseNumber(const char* s, size_t length, uint32_t* value) {
  if (length == 0 || length > 9) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < length; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + static_cast<uint32_t>(s[i] - '0');
  }
  *value = v;
  return true;
}

bool ParseAddress(const char* s, protocol::Ipv4Address* address) {
  return protocol::ParseIpv4Address(s, Length(s), address);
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

bool Apply(char letter, const char* value, Options* o) {
  uint32_t n = 0;
  const size_t length = Length(value);
  switch (letter) {
    case 'n':
      if (length == 0 || length >= kWorkstationNameFieldSize) return false;
      for (size_t i = 0; i < length; ++i)
        if (value[i] == '\\' || value[i] == '/') return false;
      for (size_t i = 0; i < kWorkstationNameFieldSize; ++i)
        o->settings.computer_name[i] = i < length ? value[i] : '\0';
      return true;
    case 'c':
    case 's':
      if (!ParseNumber(value, length, &n) || n < 1 || n > 2) return false;
      o->port = static_cast<uint8_t>(n);
      o->settings.uart = n == 1 ? dos16::kCom1 : dos16::kCom2;
      if (letter == 's') o->ip = o->slip = true;
      return true;
    case 'b':
      // Only speeds the UART's clock divides exactly, into a divisor that fits its 16-bit latch.
      if (!ParseNumber(value, length, &n) || n == 0 || protocol::serial_link::kUartClock % n != 0 ||
          protocol::serial_link::kUartClock / n > 0xFFFF)
        return false;
      o->settings.divisor = static_cast<uint16_t>(protocol::serial_link::kUartClock / n);
      return true;
    case 't':
      if (!ParseNumber(value, length, &n) || n == 0 || n > kMaxTimeoutMs) return false;
      o->settings.timeout_ms = n;
      return true;
    case 'i':
      o->own_given = true;
      o->dhcp = SameNoCase(value, "dhcp");
      return o->dhcp || ParseAddress(value, &o->ip_settings.own);
    case 'm':
      return ParseAddress(value, &o->mask) && protocol::IsContiguousMask(o->mask) && o->mask != 0;
    case 'g':
      return ParseAddress(value, &o->router);
    case 'p':
      // Hex, 60 to 80.
      if (length != 2) return false;
      for (size_t i = 0; i < 2; ++i) {
        const char c = LowerAscii(value[i]);
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        n = n * 16 + static_cast<uint32_t>(digit);
      }
      if (n < 0x60 || n > 0x80) return false;
      o->packet_vector = static_cast<uint8_t>(n);
      o->packet = o->ip = true;
      return true;
    case 'd':
      return ParseAddress(value, &o->ip_settings.dns);
    case 'h':
      return AddHost(value, length, '=', &o->ip_settings);
    case 'f':
      o->hosts_file = value;
      return length > 0;
    case 'q':
      if (length == 0 || length > kMaxSuffix) return false;
      for (size_t i = 0; i <= length; ++i) o->ip_settings.suffix[i] = value[i];
      o->ip_settings.suffix_length = static_cast<uint8_t>(length);
      return true;
    case 'a':
      if (!SameNoCase(value, "on") && !SameNoCase(value, "off")) return false;
      o->ip_settings.align = SameNoCase(value, "on");
      return true;
    case 'z':
      o->zone = value;
      return protocol::ParseZone(value, length, &o->ip_settings.zone);
    default:
      return false;
  }
}

// The mask of an address's class (A, B, C), for a static address given without /M:.
protocol::Ipv4Address ClassMask(protocol::Ipv4Address address) {
  const uint32_t first = address >> 24;
  return first < 128 ? 0xFF000000 : first < 192 ? 0xFFFF0000 : 0xFFFFFF00;
}

bool IsIpOption(char letter) {
  for (const char* p = "idhfqazmg"; *p != '\0'; ++p)
    if (*p == letter) return true;
  return false;
}

}  // namespace

bool AddHost(const char* text, size_t length, char separator, IpSettings* ip) {
  size_t name_length = 0;
  while (name_length < length && text[name_length] != separator) ++name_length;
  if (name_length == 0 || name_length > kMaxHostName || name_length == length || ip->host_count == kMaxHosts)
    return false;
  Host host{};
  for (size_t i = 0; i < name_length; ++i) {
    const char c = text[i];
    if (c == '\\' || c == '/' || IsBlank(c)) return false;
    host.name[i] = UpperAscii(c);
  }
  if (!ParseEndpoint(text + name_length + 1, length - name_length - 1, &host.server)) return false;
  ip->hosts[ip->host_count++] = host;
  return true;
}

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
    at = end + 1;
  }
  return 0;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '/' || a[1] == '\0') return false;
    const char letter = LowerAscii(a[1]);
    if (letter == 'u' && a[2] == '\0') {
      o->unload = true;
      continue;
    }
    if (letter == 'p' && a[2] == '\0') {
      o->packet = o->ip = true;
      continue;
    }
    if (a[2] != ':' || !Apply(letter, a + 3, o)) return false;
  }
  if (!o->ip) {
    for (int i = 1; i < argc; ++i)
      if (IsIpOption(LowerAscii(argv[i][1]))) return false;
    return true;
  }
  if (o->packet) {
    if (o->slip) return false;
    if (!o->own_given) o->dhcp = true;
    if (o->dhcp) return o->mask == 0 && o->router == 0;
    if (o->mask == 0) o->mask = ClassMask(o->ip_settings.own);
    return protocol::IsUnicastAddress(o->ip_settings.own);
  }
  if (o->dhcp || o->mask != 0 || o->router != 0) return false;
  return o->own_given || o->unload;
}

}  // namespace qredir
