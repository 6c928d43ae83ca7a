// QREDIR's command line, its configuration file and its hosts file, read by the loader before it goes
// resident. One table of the options drives the parser, the usage text and the guides' option lists (a test
// holds them to it). Plain C++: the rules are tested on Linux.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "resident.h"

namespace qredir {

struct Options {
  bool help = false;  // /?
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

// Which link an option belongs to; the usage text and the guides group the options by it.
enum class OptionLink : uint8_t { kBoth, kGateway, kIp, kPacket };
enum class OptionValue : uint8_t { kNone, kRequired, kOptional };

struct OptionRow {
  char letter;        // as the guides write it; the parser takes either case
  OptionValue value;  // after a colon
  OptionLink link;
  const char* form;  // "/N:name", as the guides' option lists name it
  const char* help;  // the usage line's text after the form
  // Takes the value (`length` bytes, NUL-terminated): nullptr, or why it is refused ("is not a ...").
  const char* (*apply)(const char* value, size_t length, Options* options);
};

// Every option, in the order of the usage text.
extern const OptionRow kOptionTable[];
extern const size_t kOptionCount;

// What ParseOptions refused: the argument as given, and the rest of the message's sentence.
struct Refusal {
  const char* argument = nullptr;
  const char* reason = nullptr;
};

// False, with *refusal filled, on an argument that is not an option, an option it does not know, a value
// out of range, or options that do not go together (an option of the IP link without /S or /P, /S without
// /I or with /P, /I:DHCP, /M: or /G: without /P, or /M: or /G: with /I:DHCP). /? anywhere sets `help` and
// nothing else is checked.
bool ParseOptions(int argc, char** argv, Options* options, Refusal* refusal);

// The usage text's lines, for /?: `line` 0 up to kUsageLines - 1 into `out` (at most kUsageWidth
// characters and a NUL); kUsageLines fit one 25-line screen with the prompt after them.
inline constexpr int kUsageLines = 23;
inline constexpr size_t kUsageWidth = 79;
void UsageLine(int line, char (&out)[kUsageWidth + 1]);

// The configuration file, /@:path: its options take /@:'s place among the command line's. One file, and
// no /@: inside it. Blanks, tabs and line ends separate its options, ';' to the line's end is a comment.
inline constexpr size_t kMaxConfigFile = 1024;
// The longest /F: path: DOS's own limit is shorter.
inline constexpr size_t kMaxHostsPath = 79;
inline constexpr int kMaxOptionWords = 63;
struct OptionWords {  // filled by ExpandConfigFile, so that the loader may keep it in a union
  int count;
  char* words[kMaxOptionWords + 2];  // argv[0] first, a null pointer last
};
// The file `path` into `text` (`size` bytes at most): its length, or -1 when it cannot be read (with its
// message printed). The loader's DOS file calls; a fake in the tests.
using ReadConfigFile = int (*)(const char* path, char* text, size_t size);
enum class Expansion : uint8_t { kDone, kRefused, kUnreadable };
// The words of argv with the file's in /@:'s place, into `out`; `text` (kMaxConfigFile + 1 bytes) keeps the
// file's words.
Expansion ExpandConfigFile(int argc, char** argv, ReadConfigFile read, char* text, OptionWords* out,
                           Refusal* refusal);

// One "NAME=a.b.c.d[:port]" (`separator` between name and address) into the table: the name 1 to 15
// characters without a blank, \ or /, kept upper-cased; the port 1 to 65535, 123 unless given. False when
// the entry is bad or the table full.
bool AddHost(const char* text, size_t length, char separator, IpSettings* ip);

// The lines of a hosts file: "NAME address[:port]", blanks or tabs between, ';' to the line's end a
// comment, CR LF or LF. 0, or the number of the first bad line (1 for the first).
int AddHostsText(const char* text, size_t size, IpSettings* ip);

}  // namespace qredir
