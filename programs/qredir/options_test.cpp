#include "options.h"

#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace qredir {
namespace {

// Splits `line` at blanks, as the DOS start-up does for these options, and parses it.
bool Parse(const std::string& line, Options* options, Refusal* refusal) {
  std::vector<std::string> words{"QREDIR"};
  for (size_t at = 0; at < line.size();) {
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  static std::vector<std::string> kept;
  kept = words;
  std::vector<char*> argv;
  for (auto& w : kept) argv.push_back(w.data());
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(kept.size()), argv.data(), options, refusal);
}

bool Parse(const std::string& line, Options* options) {
  Refusal refusal;
  const bool parsed = Parse(line, options, &refusal);
  EXPECT_TRUE(parsed) << line << ": " << (refusal.argument ? refusal.argument : "") << " "
                      << (refusal.reason ? refusal.reason : "");
  return parsed;
}

TEST(QredirOptionsTest, GatewayLinkKeepsItsOptions) {
  Options o;
  ASSERT_TRUE(Parse("/n:DosPC /C:2 /B:115200 /T:600000", &o));
  EXPECT_FALSE(o.ip);
  EXPECT_STREQ(o.settings.computer_name, "DosPC");
  EXPECT_EQ(o.settings.uart, 0x2F8);
  // 115200 / 115200; the default checked below is 115200 / 9600 = 12.
  EXPECT_EQ(o.settings.divisor, 1);
  EXPECT_EQ(o.settings.timeout_ms, 600000u);
  Options d;
  ASSERT_TRUE(Parse("", &d));
  EXPECT_STREQ(d.settings.computer_name, "WKSTA");
  EXPECT_EQ(d.settings.divisor, 12);
  EXPECT_EQ(d.settings.timeout_ms, 3000u);
}

TEST(QredirOptionsTest, IpLink) {
  Options o;
  ASSERT_TRUE(
      Parse("/S:1 /I:10.0.2.15 /H:timesrv=10.0.2.2 /h:Other=192.0.2.1:1123 /D:10.0.2.3 /Q:example.org "
            "/A:off /Z:CET-1CEST,M3.5.0,M10.5.0/3",
            &o));
  EXPECT_TRUE(o.ip);
  EXPECT_EQ(o.settings.uart, 0x3F8);
  EXPECT_EQ(o.ip_settings.own, protocol::MakeIpv4(10, 0, 2, 15));
  EXPECT_EQ(o.ip_settings.dns, protocol::MakeIpv4(10, 0, 2, 3));
  ASSERT_EQ(o.ip_settings.host_count, 2);
  EXPECT_STREQ(o.ip_settings.hosts[0].name, "TIMESRV");
  EXPECT_EQ(o.ip_settings.hosts[0].server.address, protocol::MakeIpv4(10, 0, 2, 2));
  EXPECT_EQ(o.ip_settings.hosts[0].server.port, 123);
  EXPECT_STREQ(o.ip_settings.hosts[1].name, "OTHER");
  EXPECT_EQ(o.ip_settings.hosts[1].server.port, 1123);
  EXPECT_STREQ(o.ip_settings.suffix, "example.org");
  EXPECT_EQ(o.ip_settings.suffix_length, 11);
  EXPECT_FALSE(o.ip_settings.align);
  // POSIX counts the offset westward, so CET-1 is one hour east of UTC: +3600 s.
  EXPECT_EQ(o.ip_settings.zone.standard_offset, 3600);
  EXPECT_TRUE(o.ip_settings.zone.has_daylight);
}

TEST(QredirOptionsTest, PacketDriverLink) {
  struct Case {
    const char* line;
    uint8_t vector;
    bool dhcp;
    protocol::Ipv4Address own, mask, router;
  };
  using protocol::MakeIpv4;
  for (const Case& c : {
           // A bare /P: vector 0 leaves the search to the loader, and the addresses stay 0 until
           // DHCP gives them.
           Case{"/P", 0, true, 0, 0, 0},
           Case{"/p:7f /I:dhcp /D:10.0.2.3", 0x7F, true, 0, 0, 0},
           Case{"/P:60 /I:10.0.2.15 /M:255.255.255.0 /G:10.0.2.2", 0x60, false, MakeIpv4(10, 0, 2, 15),
                MakeIpv4(255, 255, 255, 0), MakeIpv4(10, 0, 2, 2)},
           // Without /M: the address's class mask.
           Case{"/P /I:10.1.2.3", 0, false, MakeIpv4(10, 1, 2, 3), MakeIpv4(255, 0, 0, 0), 0},
           Case{"/P /I:172.16.5.4", 0, false, MakeIpv4(172, 16, 5, 4), MakeIpv4(255, 255, 0, 0), 0},
           Case{"/P:80 /I:192.168.1.9", 0x80, false, MakeIpv4(192, 168, 1, 9), MakeIpv4(255, 255, 255, 0), 0},
       }) {
    Options o;
    ASSERT_TRUE(Parse(c.line, &o)) << c.line;
    EXPECT_TRUE(o.ip && o.packet) << c.line;
    EXPECT_EQ(o.packet_vector, c.vector) << c.line;
    EXPECT_EQ(o.dhcp, c.dhcp) << c.line;
    EXPECT_EQ(o.ip_settings.own, c.own) << c.line;
    EXPECT_EQ(o.mask, c.mask) << c.line;
    EXPECT_EQ(o.router, c.router) << c.line;
  }
}

// Each refusal names the argument at fault and says why, in words a test can hold it to.
TEST(QredirOptionsTest, RefusedWithTheArgumentAndTheReason) {
  struct Case {
    const char* line;
    const char* argument;
    const char* reason;  // a part of it
  };
  constexpr const char* kIpOnly = "is an option of the IP link: give /S:n or /P too";
  const std::string long_path = "/F:C:\\" + std::string(77, 'A');  // 80 characters after the colon
  const std::string long_line = "/S:1 /I:10.0.2.15 " + long_path;
  for (const Case& c : {
           Case{"/N:ABCDEFGHIJKLMNOP", "/N:ABCDEFGHIJKLMNOP", "is not a computer name: 1 to 15"},
           Case{"/N:A\\B", "/N:A\\B", "it has a \\ or /"},
           Case{"/N:A/B", "/N:A/B", "it has a \\ or /"},
           Case{"/N:", "/N:", "1 to 15 characters"},
           Case{"/C:3", "/C:3", "is not a serial port"},
           Case{"/C:0", "/C:0", "is not a serial port"},
           Case{"/B:1234", "/B:1234", "is not a line speed: 2 to 115200, one 115200 divides"},
           Case{"/B:1", "/B:1", "is not a line speed"},
           Case{"/B:0", "/B:0", "is not a line speed"},
           Case{"/B:1234567890", "/B:1234567890", "is not a line speed"},
           Case{"/T:0", "/T:0", "is not a time budget: 1 to 600000 ms"},
           Case{"/T:600001", "/T:600001", "is not a time budget"},
           Case{"/X", "/X", "is not an option of QREDIR"},
           Case{"/X:1", "/X:1", "is not an option of QREDIR"},
           Case{"NAME", "NAME", "is not an option: /letter or /letter:value"},
           Case{"/", "/", "is not an option"},
           Case{"/U:1", "/U:1", "takes no value"},
           Case{"/T", "/T", "needs a value after a colon"},
           Case{"/T=5", "/T=5", "needs a colon before its value"},
           Case{"/P:", "/P:", "needs a value after its colon"},
           Case{"/I:10.0.2.15", "/I:10.0.2.15", kIpOnly},
           Case{"/N:PC /H:A=1.2.3.4", "/H:A=1.2.3.4", kIpOnly},
           Case{"/A:ON", "/A:ON", kIpOnly},
           Case{"/Z:UTC", "/Z:UTC", kIpOnly},
           Case{"/M:255.255.255.0", "/M:255.255.255.0", kIpOnly},
           Case{"/G:10.0.2.2", "/G:10.0.2.2", kIpOnly},
           Case{"/S:1", "/S:1", "needs this PC's address: /I:a.b.c.d"},
           Case{"/S:3 /I:10.0.2.15", "/S:3", "is not a serial port"},
           Case{"/S:1 /I:10.0.2", "/I:10.0.2", "is not this PC's address"},
           Case{"/S:1 /I:10.0.2.15 /H:=1.2.3.4", "/H:=1.2.3.4", "names no server"},
           Case{"/S:1 /I:10.0.2.15 /H:NAME", "/H:NAME", "is not NAME=a.b.c.d[:port]"},
           Case{"/S:1 /I:10.0.2.15 /H:NAME=1.2.3", "/H:NAME=1.2.3", "port 1 to 65535"},
           Case{"/S:1 /I:10.0.2.15 /H:NAME=1.2.3.4:0", "/H:NAME=1.2.3.4:0", "port 1 to 65535"},
           Case{"/S:1 /I:10.0.2.15 /H:NAME=1.2.3.4:65536", "/H:NAME=1.2.3.4:65536", "port 1 to 65535"},
           Case{"/S:1 /I:10.0.2.15 /H:NAME=1.2.3.4:", "/H:NAME=1.2.3.4:", "port 1 to 65535"},
           Case{"/S:1 /I:10.0.2.15 /H:A\\B=1.2.3.4", "/H:A\\B=1.2.3.4", "has a \\, / or blank in its name"},
           Case{"/S:1 /I:10.0.2.15 /H:ABCDEFGHIJKLMNOP=1.2.3.4", "/H:ABCDEFGHIJKLMNOP=1.2.3.4",
                "has a server name over 15 characters"},
           Case{"/S:1 /I:10.0.2.15 /A:maybe", "/A:maybe", "is neither ON nor OFF"},
           Case{"/S:1 /I:10.0.2.15 /Z:X", "/Z:X", "is not a time zone: as CET-1CEST,M3.5.0,M10.5.0/3"},
           Case{"/S:1 /I:10.0.2.15 /Z:<+0545>-5:45x", "/Z:<+0545>-5:45x", "is not a time zone"},
           Case{"/S:1 /I:10.0.2.15 /Z:CET-1CEST", "/Z:CET-1CEST", "has no summer time dates: add them"},
           Case{"/S:1 /I:10.0.2.15 /Q:", "/Q:", "is not a name suffix: 1 to 63"},
           Case{"/S:1 /I:10.0.2.15 /D:name", "/D:name", "is not an IPv4 address"},
           Case{"/S:1 /I:10.0.2.15 /F:", "/F:", "names no file"},
           Case{long_line.c_str(), long_path.c_str(), "is not a DOS path: at most 79"},
           Case{"/S:1 /I:10.0.2.15 /@:X", "/@:X", "which cannot name another"},
           // The packet driver's link.
           Case{"/P:5F", "/P:5F", "is not a packet driver's interrupt: hex 60 to 80"},
           Case{"/P:81", "/P:81", "hex 60 to 80"},
           Case{"/P:6", "/P:6", "hex 60 to 80"},
           Case{"/P:060", "/P:060", "hex 60 to 80"},
           Case{"/P:G0", "/P:G0", "hex 60 to 80"},
           Case{"/P /S:1", "/S:1", "and /P are two links"},
           Case{"/S:1 /I:DHCP", "/I:DHCP", "needs /P: DHCP runs on a network card"},
           Case{"/S:1 /I:10.0.2.15 /M:255.255.255.0", "/M:255.255.255.0", "needs /P"},
           Case{"/S:1 /I:10.0.2.15 /G:10.0.2.2", "/G:10.0.2.2", "needs /P"},
           Case{"/P /M:255.255.255.0", "/M:255.255.255.0", "is for a static address: DHCP gives the mask"},
           Case{"/P /I:DHCP /G:10.0.2.2", "/G:10.0.2.2", "DHCP gives the router"},
           Case{"/P /I:10.0.2.15 /M:255.0.255.0", "/M:255.0.255.0", "is not a subnet mask: ones, then zeros"},
           Case{"/P /I:10.0.2.15 /M:0.0.0.0", "/M:0.0.0.0", "is not a subnet mask"},
           Case{"/P /I:127.0.0.1", "/I:127.0.0.1", "is not an address a PC may have"},
           Case{"/P /I:224.0.0.1", "/I:224.0.0.1", "is not an address a PC may have"},
       }) {
    Options o;
    Refusal refusal;
    ASSERT_FALSE(Parse(c.line, &o, &refusal)) << c.line;
    ASSERT_NE(refusal.argument, nullptr) << c.line;
    ASSERT_NE(refusal.reason, nullptr) << c.line;
    EXPECT_STREQ(refusal.argument, c.argument) << c.line;
    EXPECT_NE(std::string(refusal.reason).find(c.reason), std::string::npos)
        << c.line << ": " << refusal.reason;
  }
}

TEST(QredirOptionsTest, HelpWinsOverEverythingElse) {
  for (const char* line : {"/?", "/X /?", "/S:1 /?"}) {
    Options o;
    Refusal refusal;
    EXPECT_TRUE(Parse(line, &o, &refusal)) << line;
    EXPECT_TRUE(o.help) << line;
  }
  Options o;
  Refusal refusal;
  EXPECT_FALSE(Parse("/?:1", &o, &refusal));
  EXPECT_STREQ(refusal.reason, "takes no value");
}

TEST(QredirOptionsTest, UsageFitsOneScreenAndNamesEveryOption) {
  std::string usage;
  for (int i = 0; i < kUsageLines; ++i) {
    char line[kUsageWidth + 1];
    memset(line, 'x', sizeof line);
    UsageLine(i, line);
    ASSERT_NE(memchr(line, '\0', sizeof line), nullptr) << "line " << i;
    EXPECT_LT(strlen(line), 80u) << line;
    EXPECT_GT(strlen(line), 0u) << "line " << i;
    usage += std::string(line) + "\n";
  }
  EXPECT_LE(kUsageLines, 24);
  for (size_t i = 0; i < kOptionCount; ++i)
    EXPECT_NE(usage.find("  " + std::string(kOptionTable[i].form) + " "), std::string::npos)
        << kOptionTable[i].form << " is not in the usage:\n"
        << usage;
}

TEST(QredirOptionsTest, TableFull) {
  IpSettings ip;
  for (size_t i = 0; i < kMaxHosts; ++i) ASSERT_TRUE(AddHost("N=1.2.3.4", 9, '=', &ip));
  EXPECT_FALSE(AddHost("N=1.2.3.4", 9, '=', &ip));
  EXPECT_EQ(ip.host_count, kMaxHosts);
}

TEST(QredirOptionsTest, HostsFile) {
  IpSettings ip;
  // The comment line, the empty line, the leading blanks and the missing line end after the last
  // entry must all pass without being reported as bad.
  const char text[] =
      "; servers\r\ntimesrv 10.0.2.2\r\n\r\n  Other\t192.0.2.1:1123   ; the second\nlast 1.2.3.4";
  ASSERT_EQ(AddHostsText(text, strlen(text), &ip), 0);
  ASSERT_EQ(ip.host_count, 3);
  EXPECT_STREQ(ip.hosts[0].name, "TIMESRV");
  EXPECT_STREQ(ip.hosts[1].name, "OTHER");
  EXPECT_EQ(ip.hosts[1].server.address, protocol::MakeIpv4(192, 0, 2, 1));
  EXPECT_EQ(ip.hosts[1].server.port, 1123);
  EXPECT_STREQ(ip.hosts[2].name, "LAST");

  struct Bad {
    const char* text;
    int line;
  };
  for (const Bad& bad :
       {Bad{"a 1.2.3.4\nb\n", 2}, Bad{"a 1.2.3.4 junk", 1}, Bad{"\n\na=1.2.3.4", 3},
        Bad{"a 1.2.3.4:99999", 1}, Bad{"abcdefghijklmnop 1.2.3.4", 1}, Bad{"a 255.255.255.255:655350", 1}}) {
    IpSettings other;
    EXPECT_EQ(AddHostsText(bad.text, strlen(bad.text), &other), bad.line) << bad.text;
  }
}

std::map<std::string, std::string> files;

int ReadFake(const char* path, char* text, size_t size) {
  const auto found = files.find(path);
  if (found == files.end()) return -1;
  const size_t n = std::min(size, found->second.size());
  memcpy(text, found->second.data(), n);
  return static_cast<int>(n);
}

// Expands `line` with the fake files; the words after argv[0], or the refusal's argument and reason.
std::string Expand(const std::string& line, Expansion* result) {
  std::vector<std::string> words{"QREDIR"};
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  static char text[kMaxConfigFile + 1];
  OptionWords out;
  Refusal refusal;
  *result = ExpandConfigFile(static_cast<int>(argv.size()), argv.data(), ReadFake, text, &out, &refusal);
  if (*result == Expansion::kRefused) return std::string(refusal.argument) + " " + refusal.reason;
  if (*result != Expansion::kDone) return "";
  EXPECT_STREQ(out.words[0], "QREDIR");
  EXPECT_EQ(out.words[out.count], nullptr);
  std::string joined;
  for (int i = 1; i < out.count; ++i) joined += std::string(i > 1 ? " " : "") + out.words[i];
  return joined;
}

TEST(QredirOptionsTest, ConfigurationFile) {
  files = {
      {"QREDIR.CFG",
       "/S:1 /I:10.0.2.15\r\n; a comment /X\r\n\t/Z:CET-1CEST,M3.5.0,M10.5.0/3;zone\n/A:OFF\x1A"},
      {"EMPTY.CFG", ""},
      {"BIG.CFG", std::string(kMaxConfigFile + 1, ' ')},
      {"FULL.CFG", std::string(kMaxConfigFile, ' ')},
      {"MANY.CFG",
       [] {
         std::string t;
         for (int i = 0; i < kMaxOptionWords; ++i) t += "/U ";
         return t;
       }()},
      {"NESTED.CFG", "/@:QREDIR.CFG"},
      {"HIGH.CFG",
       "/N:P\xe9"
       "C\t/T:9"},  // a byte above 7Fh is part of a word
  };
  struct Case {
    const char* line;
    Expansion result;
    const char* words;  // or the refusal
  };
  for (const Case& c : {
           Case{"/N:A /@:QREDIR.CFG /T:5", Expansion::kDone,
                "/N:A /S:1 /I:10.0.2.15 /Z:CET-1CEST,M3.5.0,M10.5.0/3 /A:OFF /T:5"},
           Case{"/@:EMPTY.CFG /N:B", Expansion::kDone, "/N:B"},
           Case{"/@:FULL.CFG", Expansion::kDone, ""},
           Case{"/@:NESTED.CFG", Expansion::kDone, "/@:QREDIR.CFG"},  // refused by the parser
           Case{"/@:HIGH.CFG", Expansion::kDone,
                "/N:P\xe9"
                "C /T:9"},
           Case{"/@:BIG.CFG", Expansion::kRefused, "/@:BIG.CFG names a file longer than 1024 bytes"},
           Case{"/@:QREDIR.CFG /@:EMPTY.CFG", Expansion::kRefused,
                "/@:EMPTY.CFG is a second configuration file: give one"},
           Case{"/@:", Expansion::kRefused, "/@: names no file"},
           Case{"/@:MANY.CFG /U", Expansion::kRefused, "/U is one option too many: use a /@: file"},
           Case{"/N:A /@:MANY.CFG", Expansion::kRefused, "/@:MANY.CFG brings the options to more than 63"},
           Case{"/@:NONE.CFG", Expansion::kUnreadable, ""},
       }) {
    Expansion result;
    EXPECT_EQ(Expand(c.line, &result), c.words) << c.line;
    EXPECT_EQ(result, c.result) << c.line;
  }
  // The file's options parse as if typed.
  Expansion result;
  Options o;
  ASSERT_TRUE(Parse(Expand("/@:QREDIR.CFG", &result), &o));
  EXPECT_TRUE(o.slip);
  EXPECT_FALSE(o.ip_settings.align);
  EXPECT_STREQ(o.zone, "CET-1CEST,M3.5.0,M10.5.0/3");
}

std::string ReadSource(const std::string& name) {
  std::ifstream in(std::string(QREDIR_SOURCE_DIR) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The README's options table and the DOS guide's option list name the options of the table, no others,
// and the README puts each with its link.
TEST(QredirOptionsTest, TheGuidesListTheTablesOptions) {
  constexpr const char* kLinks[] = {"both", "gateway", "IP", "`/P`"};
  std::map<std::string, std::string> table;
  for (size_t i = 0; i < kOptionCount; ++i)
    table[kOptionTable[i].form] = kLinks[static_cast<int>(kOptionTable[i].link)];

  const std::string readme = ReadSource("README.md");
  const size_t section = readme.find("\n### Options\n\n`QREDIR");
  ASSERT_NE(section, std::string::npos);
  std::map<std::string, std::string> rows;
  const std::regex row(R"(\n\| `([^`]+)` \| ([^|]+) \|)");
  const size_t section_end = readme.find("\n### ", section + 1);
  const std::string options = readme.substr(section, section_end - section);
  for (auto m = std::sregex_iterator(options.begin(), options.end(), row); m != std::sregex_iterator(); ++m)
    rows[(*m)[1]] = (*m)[2];
  std::map<std::string, std::string> unescaped;  // a | inside a table cell is written \|
  for (auto& [form, link] : rows)
    unescaped[std::regex_replace(form, std::regex(R"(\\\|)"), "|")] =
        link.substr(0, link.find_last_not_of(' ') + 1);
  EXPECT_EQ(unescaped, table);

  // The guide: an option's line starts with two blanks and its form, in the QREDIR section.
  const std::string guide = ReadSource("dist/dos/README.TXT");
  const size_t from = guide.find("\nQREDIR\n------\n");
  const size_t to = guide.find("\nWhen it does not work\n");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string list = guide.substr(from, to - from);
  std::map<std::string, std::string> listed;
  const std::regex line(R"(\n  (/[^ \n]+))");
  for (auto m = std::sregex_iterator(list.begin(), list.end(), line); m != std::sregex_iterator(); ++m)
    listed[(*m)[1]] = table.count((*m)[1]) ? table[(*m)[1]] : "not in the table";
  EXPECT_EQ(listed, table);
}

}  // namespace
}  // namespace qredir
