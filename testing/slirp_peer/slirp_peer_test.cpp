// The slirp peer tried as the test packet driver will use it, with no DOS: Ethernet frames built and
// checked by the protocol library go over a TCP connection to the peer, SLIP-framed, and libslirp answers
// them: DHCP, ARP, DNS forwarded to a server on loopback, UDP carried to a time server on loopback, on our
// subnet (10.0.2.2) or off it through the router; and a network whose DHCP server is silent.
// The whole test runs in a network namespace of its own with only loopback up (it needs root; without it,
// or where the kernel refuses the namespace, it reports itself skipped).
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/arp.h"
#include "protocol/big_endian.h"
#include "protocol/dhcp.h"
#include "protocol/dns.h"
#include "protocol/slip.h"
#include "protocol/sntp.h"
#include "standin/host_clock.h"
#include "testing/sntp_responder.h"

namespace {

using namespace protocol;
using Bytes = std::vector<uint8_t>;

constexpr int kSkipped = 77;
// A locally administered address (second bit of the first byte), so it is no card's.
constexpr MacAddress kOurMac = {{0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}};
constexpr Ipv4Address kSlirpHost = MakeIpv4(10, 0, 2, 2);
constexpr Ipv4Address kSlirpDns = MakeIpv4(10, 0, 2, 3);
constexpr int kWaitMs = 3000;
// A server off our subnet: an address of loopback's in the test's namespace (a documentation prefix, no
// one's on any network), which libslirp reaches when the guest sends to it through the router.
constexpr Ipv4Address kOffLinkServer = MakeIpv4(192, 0, 2, 1);
constexpr char kOffLinkServerText[] = "192.0.2.1";

double MsSince(int64_t start_ns) {
  return static_cast<double>(standin::HostMonotonicNs() - start_ns) / 1e6;
}

template <typename T>
T Random() {
  T value;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) abort();
  return value;
}

// This process into a network namespace with only loopback, up, and a mount namespace in which
// /etc/resolv.conf names 127.0.0.1 (libslirp forwards DNS to the first name server there). 0 when done,
// kSkipped when this process may not make namespaces, 1 on any other failure.
int EnterIsolatedNetwork() {
  if (geteuid() != 0) {
    fprintf(stderr, "skipped: a network namespace needs root\n");
    return kSkipped;
  }
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    fprintf(stderr, "skipped: no network namespace here: %s\n", strerror(errno));
    return errno == EPERM || errno == EINVAL || errno == ENOSYS ? kSkipped : 1;
  }
  // Mounts made from here on stay in this namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    fprintf(stderr, "cannot make the mounts private: %s\n", strerror(errno));
    return 1;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  strcpy(request.ifr_name, "lo");
  if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &request) != 0) return 1;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
    fprintf(stderr, "cannot bring loopback up: %s\n", strerror(errno));
    return 1;
  }
  // The off-link server's address, as an alias of loopback.
  ifreq alias{};
  strcpy(alias.ifr_name, "lo:1");
  sockaddr_in* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(kOffLinkServer);
  if (ioctl(fd, SIOCSIFADDR, &alias) != 0) {
    fprintf(stderr, "cannot give loopback %s: %s\n", kOffLinkServerText, strerror(errno));
    return 1;
  }
  close(fd);
  char resolv[] = "/tmp/slirp_peer_resolv.XXXXXX";
  const int file = mkstemp(resolv);
  const char kLine[] = "nameserver 127.0.0.1\n";
  if (file < 0 || write(file, kLine, sizeof kLine - 1) != static_cast<ssize_t>(sizeof kLine - 1)) return 1;
  close(file);
  chmod(resolv, 0644);
  struct stat info;
  if (stat("/etc/resolv.conf", &info) != 0)
    close(open("/etc/resolv.conf", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  const bool bound = mount(resolv, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
  unlink(resolv);  // the bind mount keeps it
  if (!bound) {
    fprintf(stderr, "cannot bind a resolv.conf: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}

// The peer as a child process, listening on a port of its choosing, and a connection to it.
class PeerProcess {
 public:
  explicit PeerProcess(const char* option = nullptr) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      execl(SLIRP_PEER_PATH, SLIRP_PEER_PATH, "--port", "0", "--log", option, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // "listening on PORT"
    std::string line;
    pollfd fd = {out[0], POLLIN, 0};
    char c;
    while (line.find('\n') == std::string::npos && poll(&fd, 1, kWaitMs) == 1 && read(out[0], &c, 1) == 1)
      line += c;
    close(out[0]);
    unsigned port = 0;
    if (sscanf(line.c_str(), "listening on %u", &port) != 1) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connection_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(connection_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(connection_);
      connection_ = -1;
    }
  }
  ~PeerProcess() {
    Disconnect();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Wait(kWaitMs);
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  int connection() const { return connection_; }
  void Disconnect() {
    if (connection_ >= 0) close(connection_);
    connection_ = -1;
  }
  // The peer's exit status once it has ended within `timeout_ms`; -1 if it has not.
  int Wait(int timeout_ms) {
    for (int64_t start = standin::HostMonotonicNs(); pid_ > 0;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (MsSince(start) > timeout_ms) return -1;
      usleep(5000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int connection_ = -1;
};

// Frames both ways over the peer's connection, SLIP-framed.
class Link {
 public:
  explicit Link(int fd) : fd_(fd), decoder_(buffer_, sizeof buffer_) {}

  void SendRaw(const Bytes& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Send(const uint8_t* frame, size_t size) {
    ASSERT_NE(size, 0u);
    Bytes encoded(2 * size + 2);
    encoded.resize(SlipEncode(frame, size, encoded.data(), encoded.size()));
    SendRaw(encoded);
  }

  // Frames until `wanted` says true of one (true then), or `timeout_ms` passes (false). Every other frame
  // goes to `other`, if given.
  bool Await(const std::function<bool(const uint8_t*, size_t)>& wanted, int timeout_ms,
             const std::function<void(const uint8_t*, size_t)>& other = nullptr) {
    const int64_t start = standin::HostMonotonicNs();
    for (;;) {
      while (at_ < filled_) {
        if (decoder_.Push(bytes_[at_++]) != SlipDecoder::Event::kFrame) continue;
        if (wanted(decoder_.data(), decoder_.size())) return true;
        if (other) other(decoder_.data(), decoder_.size());
      }
      const int left = timeout_ms - static_cast<int>(MsSince(start));
      pollfd fd = {fd_, POLLIN, 0};
      if (left <= 0 || poll(&fd, 1, left) != 1) return false;
      const ssize_t n = read(fd_, bytes_, sizeof bytes_);
      if (n <= 0) return false;
      filled_ = static_cast<size_t>(n);
      at_ = 0;
    }
  }

 private:
  int fd_;
  uint8_t buffer_[kEthernetMaxFrame];
  SlipDecoder decoder_;
  uint8_t bytes_[4096];
  size_t filled_ = 0, at_ = 0;
};

// The DHCP options in a server's message, in the order given (for the log).
std::string OptionCodes(const uint8_t* message, size_t size) {
  std::string codes;
  for (size_t at = kDhcpOptionsOffset; at + 1 < size && message[at] != kDhcpOptionEnd;) {
    if (message[at] == kDhcpOptionPad) {
      ++at;
      continue;
    }
    if (!codes.empty()) codes += ' ';
    codes += std::to_string(message[at]);
    at += 2 + message[at + 1];
  }
  return codes;
}

class SlirpPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(peer_.connection(), 0) << "the peer did not start or take the connection";
    link_ = std::make_unique<Link>(peer_.connection());
  }

  // DISCOVER, OFFER, REQUEST, ACK; the lease as the ACK gave it.
  DhcpLease Bind() {
    DhcpClient client = {kOurMac, Random<uint32_t>(), 0};
    uint8_t frame[kDhcpClientFrameSize];
    DhcpLease offer{}, ack{};
    std::string offer_options;
    const int64_t start = standin::HostMonotonicNs();
    link_->Send(frame, BuildDhcpDiscoverFrame(client, Random<uint16_t>(), frame, sizeof frame));
    const bool offered = link_->Await(
        [&](const uint8_t* f, size_t n) {
          if (ParseDhcpFrame(client, f, n, &offer) != DhcpVerdict::kAccept) return false;
          offer_options = OptionCodes(f + kDhcpFrameOverhead, n - kDhcpFrameOverhead);
          return ClassifyDhcpReply(offer, false, offer) == DhcpEvent::kOffer;
        },
        kWaitMs, [&](const uint8_t*, size_t n) { unexpected_.push_back(n); });
    EXPECT_TRUE(offered) << "no OFFER";
    if (!offered) return {};
    const double offer_ms = MsSince(start);
    link_->Send(frame, BuildDhcpRequestFrame(client, offer, Random<uint16_t>(), frame, sizeof frame));
    std::string ack_options;
    const bool bound = link_->Await(
        [&](const uint8_t* f, size_t n) {
          if (ParseDhcpFrame(client, f, n, &ack) != DhcpVerdict::kAccept) return false;
          ack_options = OptionCodes(f + kDhcpFrameOverhead, n - kDhcpFrameOverhead);
          return ClassifyDhcpReply(ack, true, offer) == DhcpEvent::kBound;
        },
        kWaitMs, [&](const uint8_t*, size_t n) { unexpected_.push_back(n); });
    EXPECT_TRUE(bound) << "no ACK";
    printf("DHCP: OFFER after %.2f ms (options %s), ACK after %.2f ms (options %s), lease %u s\n", offer_ms,
           offer_options.c_str(), MsSince(start), ack_options.c_str(), ack.lease_seconds);
    return bound ? ack : DhcpLease{};
  }

  // Who has `ip`? The reply's hardware address, learned through the table.
  bool Resolve(const ArpStation& self, Ipv4Address ip, MacAddress* mac) {
    uint8_t frame[kArpFrameSize];
    const int64_t start = standin::HostMonotonicNs();
    link_->Send(frame, BuildArpRequest(self, ip, frame, sizeof frame));
    const bool answered = link_->Await(
        [&](const uint8_t* f, size_t n) {
          EthernetFrame ethernet;
          ArpPacket packet;
          if (ParseEthernetFrame(f, n, &ethernet) != EthernetVerdict::kAccept ||
              ethernet.type != kEtherTypeArp ||
              ParseArpPacket(ethernet.payload, ethernet.payload_size, &packet) != ArpVerdict::kAccept)
            return false;
          ReceiveArp(packet, self, 1, &cache_);
          return packet.operation == kArpReply && packet.sender_ip == ip;
        },
        kWaitMs);
    printf("ARP: reply for %08X after %.2f ms\n", ip, MsSince(start));
    return answered && cache_.Lookup(ip, 1, 0, mac);
  }

  // Sends a UDP datagram and waits for the one that answers it (from `to`, to `from`); ARP requests for our
  // address are answered on the way, as a station must.
  bool Exchange(const ArpStation& self, const MacAddress& next_hop, const UdpEndpoint& from,
                const UdpEndpoint& to, const uint8_t* payload, size_t size, Bytes* answer) {
    uint8_t frame[kEthernetMaxFrame];
    PutEthernetHeader(next_hop, self.mac, kEtherTypeIpv4, frame, sizeof frame);
    const size_t packet = BuildUdpPacket(from, to, Random<uint16_t>(), payload, size,
                                         frame + kEthernetHeaderSize, sizeof frame - kEthernetHeaderSize);
    link_->Send(frame, kEthernetHeaderSize + packet);
    return link_->Await(
        [&](const uint8_t* f, size_t n) {
          EthernetFrame ethernet;
          UdpDatagram udp;
          if (ParseEthernetFrame(f, n, &ethernet) != EthernetVerdict::kAccept) return false;
          if (ethernet.type == kEtherTypeArp) {
            ArpPacket arp;
            if (ParseArpPacket(ethernet.payload, ethernet.payload_size, &arp) == ArpVerdict::kAccept &&
                ReceiveArp(arp, self, 1, &cache_)) {
              ++arp_requests_answered_;
              uint8_t reply[kArpFrameSize];
              link_->Send(reply, BuildArpReply(arp, self, reply, sizeof reply));
            }
            return false;
          }
          if (ethernet.type != kEtherTypeIpv4 || !SameMac(ethernet.destination, self.mac) ||
              ParseUdpPacket(ethernet.payload, ethernet.payload_size, from, &udp) != Ipv4Verdict::kAccept ||
              udp.source.address != to.address || udp.source.port != to.port)
            return false;
          answer->assign(udp.payload, udp.payload + udp.payload_size);
          return true;
        },
        kWaitMs);
  }

  PeerProcess peer_;
  std::unique_ptr<Link> link_;
  ArpCache cache_{};
  int arp_requests_answered_ = 0;
  std::vector<size_t> unexpected_;  // sizes of frames that were none of what was awaited
};

TEST_F(SlirpPeerTest, DhcpThenArpThenSntpToAServerOnLoopback) {
  const DhcpLease lease = Bind();
  ASSERT_EQ(lease.type, kDhcpAck);
  EXPECT_EQ(lease.address, MakeIpv4(10, 0, 2, 15));
  EXPECT_EQ(lease.server, kSlirpHost);
  EXPECT_EQ(lease.mask, MakeIpv4(255, 255, 255, 0));
  EXPECT_EQ(lease.router, kSlirpHost);
  EXPECT_EQ(lease.dns, kSlirpDns);
  EXPECT_GT(lease.lease_seconds, 0u);
  const Ipv4Config config = DhcpConfig(lease);
  const ArpStation self = {kOurMac, config.address};

  // The time server is 10.0.2.2, on our subnet: resolved straight.
  const NextHop hop = ChooseNextHop(config, kSlirpHost);
  ASSERT_EQ(hop.kind, HopKind::kDirect);
  MacAddress host_mac;
  ASSERT_TRUE(Resolve(self, hop.address, &host_mac)) << "no ARP reply for 10.0.2.2";
  EXPECT_FALSE(IsGroupMac(host_mac));
  EXPECT_FALSE(SameMac(host_mac, kOurMac));

  testing_support::SntpResponder server([](const standin::SntpPacket& request, int64_t received_ns) {
    return std::vector<testing_support::ResponderDatagram>{
        {testing_support::Wire(testing_support::GoodReply(request, received_ns))}};
  });
  ASSERT_TRUE(server.ok());
  const NtpTimestamp nonce = Random<uint64_t>() | 1;
  uint8_t request[kSntpPacketSize];
  EncodeSntpRequest(nonce, request);
  const UdpEndpoint from = {self.ip, static_cast<uint16_t>(49152 + Random<uint16_t>() % 16384)};
  Bytes answer;
  const int64_t start = standin::HostMonotonicNs();
  ASSERT_TRUE(Exchange(self, host_mac, from, {kSlirpHost, server.port()}, request, sizeof request, &answer))
      << "no SNTP reply through libslirp";
  printf("SNTP: reply after %.2f ms; ARP requests from libslirp answered: %d\n", MsSince(start),
         arp_requests_answered_);
  const SntpCheck check = CheckSntpReply(true, answer.data(), answer.size(), &nonce, 1);
  EXPECT_EQ(check.verdict, SntpVerdict::kAccept);
  const std::vector<testing_support::SntpResponder::Request> asked = server.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].bytes, Bytes(request, request + sizeof request));
}

TEST_F(SlirpPeerTest, AServerOffOurSubnetIsReachedThroughTheRouter) {
  const DhcpLease lease = Bind();
  ASSERT_EQ(lease.type, kDhcpAck);
  const Ipv4Config config = DhcpConfig(lease);
  const ArpStation self = {kOurMac, config.address};
  const NextHop hop = ChooseNextHop(config, kOffLinkServer);
  ASSERT_EQ(hop.kind, HopKind::kRouter);
  ASSERT_EQ(hop.address, kSlirpHost);
  MacAddress router_mac;
  ASSERT_TRUE(Resolve(self, hop.address, &router_mac));

  testing_support::SntpResponder server(
      [](const standin::SntpPacket& request, int64_t received_ns) {
        return std::vector<testing_support::ResponderDatagram>{
            {testing_support::Wire(testing_support::GoodReply(request, received_ns))}};
      },
      kOffLinkServerText);
  ASSERT_TRUE(server.ok());
  const NtpTimestamp nonce = Random<uint64_t>() | 1;
  uint8_t request[kSntpPacketSize];
  EncodeSntpRequest(nonce, request);
  Bytes answer;
  ASSERT_TRUE(Exchange(self, router_mac, {self.ip, static_cast<uint16_t>(49152 + Random<uint16_t>() % 16384)},
                       {kOffLinkServer, server.port()}, request, sizeof request, &answer))
      << "no SNTP reply from the off-link server";
  EXPECT_EQ(CheckSntpReply(true, answer.data(), answer.size(), &nonce, 1).verdict, SntpVerdict::kAccept);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SlirpPeerTest, ANameThroughLibslirpsResolverToOneOnLoopback) {
  // A name server on 127.0.0.1:53, the one the namespace's resolv.conf names: one A record for any name.
  const int dns = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kDnsPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(dns, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << strerror(errno);
  std::atomic<int> questions{0};
  std::atomic<bool> done{false};
  std::thread server([&] {
    pollfd fd = {dns, POLLIN, 0};
    for (int64_t start = standin::HostMonotonicNs(); !done && MsSince(start) < 2 * kWaitMs;) {
      if (poll(&fd, 1, 10) != 1) continue;
      uint8_t message[kDnsMaxUdpMessage];
      sockaddr_in client{};
      socklen_t length = sizeof client;
      const ssize_t n =
          recvfrom(dns, message, sizeof message - 16, 0, reinterpret_cast<sockaddr*>(&client), &length);
      if (n < static_cast<ssize_t>(kDnsHeaderSize)) continue;
      ++questions;
      message[2] = 0x81;  // a response, recursion desired and available, no error
      message[3] = 0x80;
      PutBe16(message + 6, 1);  // one answer: the question's name by pointer, A, IN, 60 s, 10.0.2.2
      const uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 2, 2};
      memcpy(message + n, record, sizeof record);
      sendto(dns, message, static_cast<size_t>(n) + sizeof record, 0, reinterpret_cast<sockaddr*>(&client),
             length);
    }
  });

  const DhcpLease lease = Bind();
  const Ipv4Config config = DhcpConfig(lease);
  const ArpStation self = {kOurMac, config.address};
  MacAddress dns_mac;
  ASSERT_TRUE(Resolve(self, config.dns, &dns_mac)) << "no ARP reply for the DNS server";
  uint8_t query[kDnsMaxQuery];
  const size_t size = BuildDnsQuery(Random<uint16_t>(), "timesrv", 7, "test", 4, query, sizeof query);
  ASSERT_NE(size, 0u);
  Bytes answer;
  const int64_t start = standin::HostMonotonicNs();
  const bool answered =
      Exchange(self, dns_mac, {self.ip, static_cast<uint16_t>(49152 + Random<uint16_t>() % 16384)},
               {config.dns, kDnsPort}, query, size, &answer);
  printf("DNS: answer after %.2f ms\n", MsSince(start));
  done = true;
  server.join();
  close(dns);
  ASSERT_TRUE(answered) << "no DNS answer through libslirp";
  EXPECT_EQ(questions.load(), 1);
  const DnsAnswer parsed = ParseDnsReply(answer.data(), answer.size(), query, size);
  EXPECT_EQ(parsed.verdict, DnsVerdict::kAddress);
  EXPECT_EQ(parsed.address, kSlirpHost);
}

TEST_F(SlirpPeerTest, BadFramesOnTheLineAreDroppedAndTheLinkGoesOn) {
  // Longer than any Ethernet frame, an ESC before a plain byte, a frame shorter than its header: each
  // dropped by the peer, and the request after them still answered.
  Bytes junk = {kSlipEnd};
  junk.insert(junk.end(), kEthernetMaxFrame + 100, 0x45);
  junk.push_back(kSlipEnd);
  const Bytes bad_escape = {kSlipEnd, 0x01, kSlipEsc, 0x02, 0x03, kSlipEnd};
  const Bytes runt = {kSlipEnd, 0xFF, 0xFF, 0xFF, kSlipEnd};
  link_->SendRaw(junk);
  link_->SendRaw(bad_escape);
  link_->SendRaw(runt);
  const ArpStation self = {kOurMac, MakeIpv4(10, 0, 2, 15)};
  MacAddress mac;
  EXPECT_TRUE(Resolve(self, kSlirpHost, &mac));
}

TEST_F(SlirpPeerTest, EndsWhenItsConnectionCloses) {
  peer_.Disconnect();
  EXPECT_EQ(peer_.Wait(kWaitMs), 0);
}

// A network whose DHCP server never answers: no OFFER comes, while the rest of the network (ARP here)
// still does.
TEST(SlirpPeerWithoutDhcp, ADiscoverGetsNoAnswer) {
  PeerProcess peer("--no-dhcp");
  ASSERT_GE(peer.connection(), 0);
  Link link(peer.connection());
  const DhcpClient client = {kOurMac, Random<uint32_t>(), 0};
  uint8_t frame[kDhcpClientFrameSize];
  link.Send(frame, BuildDhcpDiscoverFrame(client, 1, frame, sizeof frame));
  const bool any_dhcp = link.Await(
      [&](const uint8_t* f, size_t n) {
        DhcpLease lease;
        return ParseDhcpFrame(client, f, n, &lease) != DhcpVerdict::kNotDhcp;
      },
      1000);
  EXPECT_FALSE(any_dhcp);
  uint8_t arp[kArpFrameSize];
  link.Send(arp, BuildArpRequest({kOurMac, MakeIpv4(10, 0, 2, 15)}, kSlirpHost, arp, sizeof arp));
  EXPECT_TRUE(link.Await(
      [](const uint8_t* f, size_t n) {
        EthernetFrame ethernet;
        ArpPacket packet;
        return ParseEthernetFrame(f, n, &ethernet) == EthernetVerdict::kAccept &&
               ethernet.type == kEtherTypeArp &&
               ParseArpPacket(ethernet.payload, ethernet.payload_size, &packet) == ArpVerdict::kAccept &&
               packet.operation == kArpReply && packet.sender_ip == kSlirpHost;
      },
      kWaitMs));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int isolated = EnterIsolatedNetwork();
  if (isolated != 0) return isolated;
  return RUN_ALL_TESTS();
}
