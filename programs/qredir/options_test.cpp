#include "options.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace qredir {
namespace {

// Splits `line` at blanks, as the DOS start-up does for these options, and parses it.
bool Parse(const std::string& line, Options* options) {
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
  Refusal refusal;
  return ParseOptions(static_cast<int>(kept.size()), argv.data(), options, &refusal);
}

TEST(QredirOptionsTest, GatewayLinkKeepsItsOptions) {
  Options o;
  ASSERT_TRUE(Parse("/n:DosPC /C:2 /B:115200 /T:600000", &o));
  EXPECT_FALSE(o.ip);
  EXPECT_STREQ(o.settings.computer_name, "DosPC");
  EXPECT_EQ(o.settings.uart, 0x2F8);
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

TEST(QredirOptionsTest, Refused) {
  for (const char* line :
       {"/N:ABCDEFGHIJKLMNOP", "/N:A\\B", "/N:A/B", "/N:", "/C:3", "/C:0", "/B:7", "/B:1", "/B:0",
        "/B:1234567890", "/T:0", "/T:600001", "/X", "/X:1", "NAME", "/", "/U:1", "/T", "/I:10.0.2.15",
        "/H:A=1.2.3.4", "/A:ON", "/S:1", "/S:3 /I:10.0.2.15", "/S:1 /I:10.0.2",
        "/S:1 /I:10.0.2.15 /H:=1.2.3.4", "/S:1 /I:10.0.2.15 /H:NAME", "/S:1 /I:10.0.2.15 /H:NAME=1.2.3",
        "/S:1 /I:10.0.2.15 /H:NAME=1.2.3.4:0", "/S:1 /I:10.0.2.15 /H:NAME=1.2.3.4:65536",
        "/S:1 /I:10.0.2.15 /H:NAME=1.2.3.4:", "/S:1 /I:10.0.2.15 /H:A\\B=1.2.3.4",
        "/S:1 /I:10.0.2.15 /H:ABCDEFGHIJKLMNOP=1.2.3.4", "/S:1 /I:10.0.2.15 /A:maybe",
        "/S:1 /I:10.0.2.15 /Z:X", "/S:1 /I:10.0.2.15 /Q:", "/S:1 /I:10.0.2.15 /D:name",
        "/S:1 /I:10.0.2.15 /F:",
        // The packet driver's link.
        "/P:5F", "/P:81", "/P:6", "/P:060", "/P:G0", "/P /S:1", "/S:1 /I:DHCP",
        "/S:1 /I:10.0.2.15 /M:255.255.255.0", "/M:255.255.255.0", "/G:10.0.2.2", "/P /M:255.255.255.0",
        "/P /I:DHCP /G:10.0.2.2", "/P /I:10.0.2.15 /M:255.0.255.0", "/P /I:10.0.2.15 /M:0.0.0.0",
        "/P /I:127.0.0.1", "/P /I:224.0.0.1"}) {
    Options o;
    EXPECT_FALSE(Parse(line, &o)) << line;
  }
}

TEST(QredirOptionsTest, TableFull) {
  IpSettings ip;
  for (size_t i = 0; i < kMaxHosts; ++i) ASSERT_TRUE(AddHost("N=1.2.3.4", 9, '=', &ip));
  EXPECT_FALSE(AddHost("N=1.2.3.4", 9, '=', &ip));
  EXPECT_EQ(ip.host_count, kMaxHosts);
}

TEST(QredirOptionsTest, HostsFile) {
  IpSettings ip;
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

}  // namespace
}  // namespace qredir
