// QREDIR's command line and hosts file, read by the loader before it goes resident. Plain C++: the rules
// are tested on Linux.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "resident.h"

namespace qredir {

struct Options {
  bool unload = false;
  bool ip = false;  // /S or /P: the IP link; otherwise the gateway link
  bool own_given = false;
  bool slip = false;                 // /S:
  bool packet = false;               // /P: through a packet driver
  uint8_t packet_vector = 0;         // /P:vv; 0: the first of 60h to 80h with a driver
  bool dhcp = false;                 // /I:DHCP, the default with /P
  protocol::Ipv4Address mask = 0;    // /M:, or the address's class mask
  protocol::Ipv4Address router = 0;  // /G:
  uint8_t port = 1;                  // COMn
  const char* hosts_file = nullptr;  // /F:
  const char* zone = nullptr;        // /Z:
  Settings settings;
  IpSettings ip_settings;
};

// False on an option it does not know, a value out of range, an option of the IP link without /S or /P,
// /S without /I or with /P, /I:DHCP, /M: or /G: without /P, or /M: or /G: with /I:DHCP. Options are a slash,
// a letter (either case), and for all but /U a colon and a value.
bool ParseOptions(int argc, char** argv, Options* options);

// One "NAME=a.b.c.d[:port]" (`separator` between name and address) into the table: the name 1 to 15
// characters without a blank, \ or /, kept upper-cased; the port 1 to 65535, 123 unless given. False when
// the entry is bad or the table full.
bool AddHost(const char* text, size_t length, char separator, IpSettings* ip);

// The lines of a hosts file: "NAME address[:port]", blanks or tabs between, ';' to the line's end a
// comment, CR LF or LF. 0, or the number of the first bad line (1 for the first).
int AddHostsText(const char* text, size_t size, IpSettings* ip);

}  // namespace qredir
