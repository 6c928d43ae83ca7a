// queldra-gateway as it runs: on a TCP port of 127.0.0.1 as an emulator's null-modem port reaches it, and on
// a pseudo-terminal as on a serial device, answering from a scripted time server on loopback.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "machine/bytes.h"
#include "protocol/serial_frame.h"
#include "standin/host_clock.h"
#include "testing/process.h"
#include "testing/sntp_responder.h"

namespace testing_support {
namespace {

using Bytes = std::vector<uint8_t>;
using serial_link::Frame;
using serial_link::FrameReader;

constexpr int64_t kNsPerSecond = 1000000000;
// The server's clock: three days ahead of the host's.
constexpr int64_t kServerOffsetNs = 3 * 86400 * kNsPerSecond;
constexpr uint16_t kDivisor9600 = 12;

Bytes Request(uint8_t sequence, std::string_view name, uint16_t divisor = kDivisor9600) {
  uint8_t wire[serial_link::kMaxFrame];
  return Bytes(wire, wire + serial_link::EncodeRequest(sequence, divisor, name.data(), name.size(), wire));
}

uint16_t ErrorOf(const Frame& reply) {
  return GetLe16(reply.payload);
}

// The gateway as a child process; its standard error is read line by line, its standard output kept.
class Gateway {
 public:
  // `in_child` runs in the child before the gateway is started (a limit to set, say).
  Gateway(std::vector<std::string> args, std::vector<std::string> env,
          const std::function<void()>& in_child = nullptr) {
    int err[2], out[2];
    if (pipe(err) != 0) return;
    if (pipe(out) != 0) return;
    const std::string path = BuiltProgram("queldra-gateway");
    args.insert(args.begin(), path);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(err[1], 2);
      dup2(out[1], 1);
      // Nothing of the test's but the two pipes: a terminal's master end held here would keep it from
      // ever going away.
      close_range(3, ~0U, 0);
      std::vector<char*> argv, envp;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      if (in_child) in_child();
      execve(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(err[1]);
    close(out[1]);
    err_ = err[0];
    out_ = out[0];
  }
  ~Gateway() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
    if (out_ >= 0) close(out_);
  }

  // Reads the log until a line contains `text`; returns that line, or empty after `timeout_ms`.
  std::string WaitFor(const std::string& text, int timeout_ms = 10000) {
    const int64_t until = standin::HostMonotonicNs() + int64_t{timeout_ms} * 1000000;
    for (;;) {
      size_t end;
      while ((end = pending_.find('\n')) != std::string::npos) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        log_ += line + "\n";
        if (line.find(text) != std::string::npos) return line;
      }
      const int64_t left = until - standin::HostMonotonicNs();
      if (left <= 0) return "";
      pollfd p{err_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left / 1000000) + 1) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(err_, buffer, sizeof buffer);
      if (n <= 0) return "";
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }
  // Reads the log for `ms` (its lines go to log()).
  void ReadLogFor(int ms) { WaitFor(std::string(1, '\0'), ms); }
  uint16_t Port() {
    const std::string line = WaitFor("listening on 127.0.0.1:");
    constexpr char kAt[] = "127.0.0.1:";
    return line.empty() ? 0 : static_cast<uint16_t>(std::stoi(line.substr(line.find(kAt) + sizeof kAt - 1)));
  }
  // The exit status once it ends, or -1 when it has not within `timeout_ms`.
  int Wait(int timeout_ms) {
    const int64_t until = standin::HostMonotonicNs() + int64_t{timeout_ms} * 1000000;
    do {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(1000);
    } while (standin::HostMonotonicNs() < until);
    return -1;
  }
  // What a stop is to catch is a gateway that does not end at all: the wait is long for a busy machine,
  // and costs nothing when it ends at once. *took_ms: from the signal to the end.
  int Stop(int signal, int64_t* took_ms = nullptr) {
    const int64_t start = standin::HostMonotonicNs();
    kill(pid_, signal);
    const int status = Wait(30000);
    if (took_ms != nullptr) *took_ms = (standin::HostMonotonicNs() - start) / 1000000;
    return status;
  }
  // What it wrote on standard output: up to its end, or what came within a second.
  std::string Output() {
    std::string text;
    pollfd p{out_, POLLIN, 0};
    char buffer[1024];
    ssize_t n = 0;
    while (poll(&p, 1, 1000) == 1 && (n = read(out_, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  const std::string& log() const { return log_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  int out_ = -1;
  std::string pending_;
  std::string log_;
};

// A time server three days ahead; `ScriptedServer().port()` goes into the hosts setting.
std::vector<ResponderDatagram> AheadOfHost(const standin::SntpPacket& request, int64_t received_ns) {
  return {{Wire(GoodReply(request, received_ns + kServerOffsetNs))}};
}

std::vector<std::string> Env(uint16_t server_port, bool align) {
  return {"QUELDRA_HOSTS=timesrv=127.0.0.1:" + std::to_string(server_port),
          std::string("QUELDRA_ALIGN=") + (align ? "on" : "off"), "QUELDRA_TIMEOUT_MS=1000"};
}

// Writes to a socket or a terminal; a socket the gateway has closed fails with EPIPE rather than ending the
// test with SIGPIPE.
ssize_t Put(int fd, const void* bytes, size_t size) {
  const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
  return n < 0 && errno == ENOTSOCK ? write(fd, bytes, size) : n;
}

// Sends `bytes` on `fd` and reads frames until one comes or `timeout_ms` pass; *arrived_ns is the host's
// real time when the last byte of it was read.
bool Exchange(int fd, const Bytes& bytes, Frame* reply, int timeout_ms = 5000,
              int64_t* arrived_ns = nullptr) {
  if (!bytes.empty() && Put(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return false;
  FrameReader reader;
  const int64_t until = standin::HostMonotonicNs() + int64_t{timeout_ms} * 1000000;
  while (standin::HostMonotonicNs() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    uint8_t buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    const int64_t now = standin::HostRealtimeNs();
    for (ssize_t i = 0; i < n; ++i) {
      reader.Push(buffer[i]);
      if (reader.Poll(reply) == FrameReader::Event::kFrame) {
        if (arrived_ns != nullptr) *arrived_ns = now;
        return true;
      }
    }
  }
  return false;
}

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BuiltProgram("queldra-gateway").empty()) << "queldra-gateway is not built";
    ASSERT_TRUE(server_.ok());
  }
  SntpResponder server_{AheadOfHost};
};

TEST_F(GatewayTest, AnswersOverTcpAcrossReconnectsAndEndsCleanlyOnSigterm) {
  Gateway gateway({"0"}, Env(server_.port(), false));
  const uint16_t port = gateway.Port();
  ASSERT_NE(port, 0) << gateway.log();

  for (uint8_t sequence : {1, 2}) {  // the second on a new connection, as after the emulator restarts
    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    Frame reply;
    const int64_t asked_ns = standin::HostRealtimeNs();
    ASSERT_TRUE(Exchange(fd, Request(sequence, "TIMESRV"), &reply)) << gateway.log();
    const int64_t answered_ns = standin::HostRealtimeNs();
    EXPECT_EQ(reply.kind, serial_link::kKindReply);
    EXPECT_EQ(reply.sequence, sequence);
    ASSERT_EQ(reply.length, serial_link::kReplyTimeSize);
    EXPECT_EQ(ErrorOf(reply), 0);
    TimeOfDayInfo time;
    memcpy(time.bytes, reply.payload + serial_link::kReplyErrorSize, sizeof time.bytes);
    // The server's time in whole seconds at a moment of the exchange, as the gateway reckons it: ahead by at
    // most half the exchange's length.
    const int64_t reply_s = DecodeTimeOfDay(time).elapsed_seconds;
    EXPECT_GE(reply_s, (asked_ns + kServerOffsetNs) / kNsPerSecond);
    EXPECT_LE(reply_s, (answered_ns + (answered_ns - asked_ns) / 2 + kServerOffsetNs) / kNsPerSecond);
    close(fd);
    EXPECT_FALSE(gateway.WaitFor("line closed").empty());
  }

  const int fd = Connect(port);
  Bytes damaged = Request(3, "TIMESRV");
  damaged[5] ^= 0x20;
  Frame reply;
  ASSERT_TRUE(Exchange(fd, damaged, &reply)) << gateway.log();
  EXPECT_EQ(reply.sequence, 3);
  EXPECT_EQ(ErrorOf(reply), 23);
  ASSERT_TRUE(Exchange(fd, Request(4, ""), &reply));
  EXPECT_EQ(ErrorOf(reply), 87);
  ASSERT_TRUE(Exchange(fd, Bytes(300, 0xA5), &reply, 300) == false);  // noise: no answer, no crash
  ASSERT_TRUE(Exchange(fd, Request(5, "TIMESRV"), &reply, 5000)) << gateway.log();
  EXPECT_EQ(reply.sequence, 5);
  EXPECT_EQ(ErrorOf(reply), 0);
  close(fd);

  EXPECT_EQ(gateway.Stop(SIGTERM), 0);
  gateway.WaitFor("stopped", 1000);
  size_t requests = 0;
  for (size_t at = 0; (at = gateway.log().find(" #", at)) != std::string::npos; ++at) ++requests;
  EXPECT_EQ(requests, 5u) << gateway.log();  // one line for each request answered, none for the noise
}

// A server's answer with a date no workstation's clock takes goes back as the bad-answer error, no time.
TEST_F(GatewayTest, AnAnswerOutsideTheClocksYearsIsABadAnswer) {
  SntpResponder never_set([](const standin::SntpPacket& request, int64_t) {
    return std::vector<ResponderDatagram>{{Wire(GoodReply(request, 300000000 * kNsPerSecond))}};  // 1979
  });
  ASSERT_TRUE(never_set.ok());
  Gateway gateway({"0"}, Env(never_set.port(), true));
  const int fd = Connect(gateway.Port());
  ASSERT_GE(fd, 0);
  Frame reply;
  ASSERT_TRUE(Exchange(fd, Request(6, "TIMESRV"), &reply)) << gateway.log();
  EXPECT_EQ(reply.sequence, 6);
  EXPECT_EQ(ErrorOf(reply), 59);
  EXPECT_EQ(reply.length, serial_link::kReplyErrorSize);
  close(fd);
  EXPECT_EQ(gateway.Stop(SIGTERM), 0);
}

TEST_F(GatewayTest, TheEstablishedConnectionKeepsTheLineAndANewcomerWaitsUntilItCloses) {
  Gateway gateway({"0"}, Env(server_.port(), false));
  const uint16_t port = gateway.Port();
  const int established = Connect(port);
  ASSERT_FALSE(gateway.WaitFor("connected").empty());
  const int newcomer = Connect(port);
  ASSERT_GE(newcomer, 0);
  EXPECT_FALSE(gateway.WaitFor("another connection waits until this line closes").empty()) << gateway.log();
  Frame reply;
  // The newcomer's request waits; the established peer is still served, however long it was silent.
  EXPECT_FALSE(Exchange(newcomer, Request(8, "TIMESRV"), &reply, 500)) << gateway.log();
  ASSERT_TRUE(Exchange(established, Request(9, "TIMESRV"), &reply)) << gateway.log();
  EXPECT_EQ(reply.sequence, 9);
  EXPECT_EQ(ErrorOf(reply), 0);
  close(established);
  // Once the line is free the newcomer has it, and the request it sent meanwhile is answered.
  ASSERT_TRUE(Exchange(newcomer, {}, &reply)) << gateway.log();
  EXPECT_EQ(reply.sequence, 8);
  EXPECT_EQ(ErrorOf(reply), 0);
  close(newcomer);
  EXPECT_EQ(gateway.Stop(SIGINT), 0);
}

TEST_F(GatewayTest, ThirtyTwoConnectionsAtOnceAreAllTakenAndServedInTurnWithoutTheKernelsRetries) {
  // Hosts with many emulators or scripts at once: each connects, asks once and closes. A handshake the
  // listener's backlog has no room for is retried by the peer's kernel a second later at the earliest, so
  // any wait near a second is the backlog's, not the serving's.
  constexpr int kConnections = 32;
  constexpr int64_t kPromptMs = 900;
  Gateway gateway({"0"}, Env(server_.port(), false));
  const uint16_t port = gateway.Port();
  ASSERT_NE(port, 0) << gateway.log();
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<int64_t> took_ms(kConnections, -1);
  std::vector<std::thread> peers;
  for (int i = 0; i < kConnections; ++i) {
    peers.emplace_back([&, i] {
      ++ready;
      while (!go) std::this_thread::yield();
      const int64_t start = standin::HostMonotonicNs();
      const int fd = Connect(port);
      if (fd < 0) return;
      Frame reply;
      if (Exchange(fd, Request(static_cast<uint8_t>(i), "TIMESRV"), &reply, 20000) && ErrorOf(reply) == 0)
        took_ms[static_cast<size_t>(i)] = (standin::HostMonotonicNs() - start) / 1000000;
      close(fd);
    });
  }
  while (ready < kConnections) std::this_thread::yield();
  go = true;
  for (std::thread& peer : peers) peer.join();
  const int64_t slowest = *std::max_element(took_ms.begin(), took_ms.end());
  EXPECT_EQ(std::count(took_ms.begin(), took_ms.end(), -1), 0) << gateway.log();
  EXPECT_LT(slowest, kPromptMs) << gateway.log();
  RecordProperty("slowest_of_32_ms", static_cast<int>(slowest));
  EXPECT_EQ(gateway.Stop(SIGTERM), 0);
}

TEST_F(GatewayTest, APeerThatNeverReadsIsDroppedAndTheGatewayStillStops) {
  Gateway gateway({"0"}, Env(server_.port(), false));
  const int fd = Connect(gateway.Port());
  ASSERT_GE(fd, 0);
  // Requests without a name, answered at once, until the replies fill both ends' buffers and the gateway
  // gives the line up; meanwhile its log is read away here. That takes some 400000 replies (the gateway's
  // send buffer grows to megabytes): 4 s on one CPU, 9 s under the sanitizers, more on a busy machine. What
  // this catches is a gateway that never gives up, so the wait is one no busy machine comes near.
  Bytes burst;
  for (int i = 0; i < 1024; ++i) {
    const Bytes request = Request(static_cast<uint8_t>(i), "");
    burst.insert(burst.end(), request.begin(), request.end());
  }
  std::atomic<bool> done{false};
  std::thread sender([&] {
    while (!done && send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) >= 0) {
    }
  });
  const bool dropped = !gateway.WaitFor("reply not sent", 120000).empty();
  done = true;
  shutdown(fd, SHUT_RDWR);  // a send still blocked ends
  sender.join();
  EXPECT_TRUE(dropped) << "the gateway kept a line that takes no replies; its log ends: ..."
                       << gateway.log().substr(gateway.log().size() -
                                               std::min<size_t>(gateway.log().size(), 400));
  EXPECT_EQ(gateway.Stop(SIGTERM), 0);
  close(fd);
}

TEST_F(GatewayTest, AlignedReplyReachesTheLinesFarEndAtTheServersWholeSecond) {
  // Written to the line the reply's own transfer time before the second, at the speed the request names.
  Gateway gateway({"0"}, Env(server_.port(), true));
  const int fd = Connect(gateway.Port());
  for (uint16_t divisor : {uint16_t{1}, uint16_t{12}, uint16_t{96}}) {
    Frame reply;
    int64_t arrived_ns = 0;
    const int64_t asked_ns = standin::HostRealtimeNs();
    ASSERT_TRUE(Exchange(fd, Request(1, "TIMESRV", divisor), &reply, 5000, &arrived_ns)) << gateway.log();
    ASSERT_EQ(ErrorOf(reply), 0);
    const int64_t taken_ns = server_.requests().back().received_ns;
    TimeOfDayInfo time;
    memcpy(time.bytes, reply.payload + serial_link::kReplyErrorSize, sizeof time.bytes);
    const TimeOfDayFields fields = DecodeTimeOfDay(time);
    EXPECT_EQ(fields.hundredths, 0);
    const int64_t line_ns = int64_t{29} * 10 * divisor * kNsPerSecond / 115200 + 1000000;
    // Loopback delivers at once, so the reply comes at most the line's transfer time early, and the
    // gateway's view of the server's clock is ahead by at most half the time its request took to be taken
    // (it asked after we wrote), which a busy machine lengthens. How much earlier than the second it came is
    // shown, not held to a lower bound: a busy machine makes it later; that the lead is asked for is the
    // gateway's unit test.
    const int64_t early_ns = int64_t{fields.elapsed_seconds} * kNsPerSecond - (arrived_ns + kServerOffsetNs);
    EXPECT_LE(early_ns, line_ns + (taken_ns - asked_ns) / 2 + 2000000) << divisor;
    RecordProperty("early_us_divisor_" + std::to_string(divisor), static_cast<int>(early_ns / 1000));
  }
  close(fd);
}

TEST_F(GatewayTest, ServesAPseudoTerminalAsASerialDevice) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string device = ttyname(slave);
  Gateway gateway({device, "--baud", "115200"}, Env(server_.port(), false));
  ASSERT_FALSE(gateway.WaitFor("serving " + device + " at 115200 bps").empty()) << gateway.log();
  close(slave);
  Frame reply;
  // Bytes that a terminal in its default settings would turn around (CR, ^C, ^S, DEL) must pass as they are.
  ASSERT_TRUE(Exchange(master, Request(0x0D, "T\x03\x13\x7F"), &reply)) << gateway.log();
  EXPECT_EQ(reply.sequence, 0x0D);
  EXPECT_EQ(ErrorOf(reply), 53) << gateway.log();
  ASSERT_TRUE(Exchange(master, Request(7, "TIMESRV", 1), &reply)) << gateway.log();
  EXPECT_EQ(reply.sequence, 7);
  EXPECT_EQ(ErrorOf(reply), 0);
  EXPECT_EQ(gateway.Stop(SIGINT), 0);
  close(master);
}

// A peer that never stops sending: `pattern` again and again on `fd` (paced to `bytes_per_second`, 0: as
// fast as the line takes it) from a thread of its own, and whatever comes back read away by another.
class Flood {
 public:
  Flood(int fd, Bytes pattern, int64_t bytes_per_second = 0)
      : fd_(fd), pattern_(std::move(pattern)), rate_(bytes_per_second) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    sender_ = std::thread([this] { Send(); });
    reader_ = std::thread([this] { Drain(); });
  }
  ~Flood() {
    done_ = true;
    sender_.join();
    reader_.join();
  }
  int64_t sent() const { return sent_; }

 private:
  void Send() {
    const int64_t start = standin::HostMonotonicNs();
    size_t at = 0;
    while (!done_) {
      if (rate_ > 0 && sent_ * kNsPerSecond > (standin::HostMonotonicNs() - start) * rate_) {
        usleep(1000);
        continue;
      }
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = Put(fd_, pattern_.data() + at, pattern_.size() - at);
      if (n < 0 && errno != EAGAIN) return;
      if (n <= 0) continue;
      sent_ += n;
      at = (at + static_cast<size_t>(n)) % pattern_.size();
    }
  }
  void Drain() {
    while (!done_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t buffer[65536];
      if (read(fd_, buffer, sizeof buffer) == 0) return;
    }
  }

  const int fd_;
  const Bytes pattern_;
  const int64_t rate_;
  std::atomic<bool> done_{false};
  std::atomic<int64_t> sent_{0};
  std::thread sender_, reader_;
};

// `count` frames in a row, each made by `frame`(i).
Bytes Repeated(int count, const std::function<Bytes(int)>& frame) {
  Bytes all;
  for (int i = 0; i < count; ++i) {
    const Bytes one = frame(i);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

Bytes DamagedRequest(int i) {
  Bytes frame = Request(static_cast<uint8_t>(i), "");
  frame.back() ^= 0x01;
  return frame;
}

Bytes OtherKind(int i) {
  uint8_t wire[serial_link::kMaxFrame];
  return Bytes(wire, wire + serial_link::EncodeFrame('X', static_cast<uint8_t>(i), nullptr, 0, wire));
}

Bytes Nameless(int i) {
  return Request(static_cast<uint8_t>(i), "");
}

Bytes Noise(int i) {
  return Bytes(1, static_cast<uint8_t>(0x30 + i % 64));
}

std::string PtyName(int fd) {
  char name[64] = {};
  return ttyname_r(fd, name, sizeof name) == 0 ? name : "";
}

// A pseudo-terminal as a program that has one sees it: the master end in `master`, the far end's path.
struct Pty {
  Pty() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) name = PtyName(slave);
  }
  ~Pty() { Close(); }
  void Close() {
    for (int* fd : {&master, &slave})
      if (*fd >= 0) close(*fd), *fd = -1;
  }
  // Whether the far end still has the settings a new terminal starts with (line editing, echo).
  bool Untouched() const {
    termios t{};
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
  int master = -1;
  int slave = -1;
  std::string name;
};

TEST_F(GatewayTest, TheStartUpLineNamesTheZoneAndARefusedDeviceNamesItsGroup) {
  std::vector<std::string> env = Env(server_.port(), false);
  env.push_back("TZ=Europe/Berlin");
  Gateway listening({"0"}, env);
  const std::string line = listening.WaitFor("listening on");
  EXPECT_NE(line.find("; local time of Europe/Berlin (CE"), std::string::npos) << listening.log();
  // A terminal nobody may open, to a gateway that may not override that (root's overriding capabilities
  // dropped for good, as a service's user has none).
  Pty pty;
  ASSERT_FALSE(pty.name.empty());
  ASSERT_EQ(fchmod(pty.slave, 0), 0);
  struct stat info {};
  ASSERT_EQ(fstat(pty.slave, &info), 0);
  const struct group* owner = getgrgid(info.st_gid);
  ASSERT_NE(owner, nullptr);
  Gateway refused({pty.name}, env, [] {
    prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
  });
  EXPECT_EQ(refused.Wait(5000), 1);
  refused.WaitFor("\n", 1000);
  EXPECT_NE(
      refused.log().find("Permission denied: the gateway's user needs read and write access to it: root, "
                         "or a member of the device's group " +
                         std::string(owner->gr_name)),
      std::string::npos)
      << refused.log();
}

TEST_F(GatewayTest, AStopTakesEffectAtOnceWhateverTheLineKeepsSending) {
  // Each line stays readable the whole time, and the last one has every frame answered.
  struct Case {
    const char* what;
    bool pty;
    std::function<Bytes(int)> frame;
  } const cases[] = {
      {"noise over TCP", false, Noise},
      {"noise on a pseudo-terminal", true, Noise},
      {"damaged requests over TCP", false, DamagedRequest},
  };
  for (const Case& c : cases) {
    Pty pty;
    std::unique_ptr<Gateway> gateway;
    int fd = -1;
    if (c.pty) {
      gateway = std::make_unique<Gateway>(std::vector<std::string>{pty.name}, Env(server_.port(), false));
      ASSERT_FALSE(gateway->WaitFor("serving ").empty()) << c.what << gateway->log();
      fd = pty.master;
    } else {
      gateway = std::make_unique<Gateway>(std::vector<std::string>{"0"}, Env(server_.port(), false));
      fd = Connect(gateway->Port());
      ASSERT_GE(fd, 0) << c.what;
    }
    int64_t took_ms = -1;
    int status = -1;
    {
      Flood flood(fd, Repeated(256, c.frame));
      gateway->ReadLogFor(300);
      EXPECT_GT(flood.sent(), 0) << c.what;
      status = gateway->Stop(SIGTERM, &took_ms);
    }
    EXPECT_EQ(status, 0) << c.what;
    // Some milliseconds when idle; the bound is for a busy machine.
    EXPECT_LT(took_ms, 3000) << c.what;
    RecordProperty(std::string("stop_ms ") + c.what, static_cast<int>(took_ms));
    if (!c.pty) close(fd);
  }
}

std::vector<ResponderDatagram> Silent(const standin::SntpPacket&, int64_t) {
  return {};
}

// How many requests a server was asked for, each from a socket of its own however often it is sent.
size_t Asked(const SntpResponder& server) {
  std::vector<uint16_t> ports;
  for (const SntpResponder::Request& r : server.requests())
    if (std::find(ports.begin(), ports.end(), r.client_port) == ports.end()) ports.push_back(r.client_port);
  return ports.size();
}

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    if (done()) return true;
    usleep(10000);
  }
  return done();
}

// Thirty requests sent at once to a gateway whose server never answers: each would take the whole budget.
class QueuedRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(silent_.ok());
    fd_ = Connect(gateway_.Port());
    ASSERT_GE(fd_, 0);
    const Bytes requests =
        Repeated(30, [](int i) { return Request(static_cast<uint8_t>(i + 1), "TIMESRV"); });
    ASSERT_EQ(Put(fd_, requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
    ASSERT_TRUE(WaitUntil([this] { return Asked(silent_) == 1; }, 10000)) << gateway_.log();
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  static constexpr int kBudgetMs = 1000;
  SntpResponder silent_{Silent};
  Gateway gateway_{{"0"},
                   {"QUELDRA_HOSTS=timesrv=127.0.0.1:" + std::to_string(silent_.port()), "QUELDRA_ALIGN=off",
                    "QUELDRA_TIMEOUT_MS=" + std::to_string(kBudgetMs)}};
  int fd_ = -1;
};

TEST_F(QueuedRequestsTest, AStopAnswersTheRequestInFlightAndDropsTheRest) {
  int64_t took_ms = -1;
  EXPECT_EQ(gateway_.Stop(SIGTERM, &took_ms), 0);
  // What is left of the first request's budget, and a busy machine's margin; all thirty take 30 s.
  EXPECT_LT(took_ms, kBudgetMs + 4000);
  RecordProperty("stop_ms", static_cast<int>(took_ms));
  Frame reply;
  ASSERT_TRUE(Exchange(fd_, {}, &reply, 1000)) << gateway_.log();
  EXPECT_EQ(reply.sequence, 1);
  EXPECT_EQ(ErrorOf(reply), 121);
  EXPECT_FALSE(Exchange(fd_, {}, &reply, 200));
  EXPECT_EQ(Asked(silent_), 1u);
  gateway_.WaitFor("stopped", 1000);
  EXPECT_NE(gateway_.log().find("stopping: the requests still to answer are dropped"), std::string::npos)
      << gateway_.log();
}

TEST_F(QueuedRequestsTest, APeerThatClosedHasNoMoreOfItsRequestsAsked) {
  close(fd_);
  fd_ = -1;
  // Long enough for three more budgets: the first request's end, then nothing more asked.
  gateway_.ReadLogFor(3 * kBudgetMs);
  EXPECT_EQ(Asked(silent_), 1u) << gateway_.log();
  EXPECT_NE(gateway_.log().find("line closed: the requests it left are not asked"), std::string::npos)
      << gateway_.log();
  EXPECT_EQ(gateway_.Stop(SIGTERM), 0);
}

// The summary lines' counts added up.
int64_t HeldBack(const std::string& log) {
  int64_t held = 0;
  for (size_t at = 0; (at = log.find(" more ", at)) != std::string::npos; ++at) {
    size_t start = log.rfind(' ', at - 1);
    held += std::atoll(log.c_str() + start + 1);
  }
  return held;
}

TEST_F(GatewayTest, TheLogStaysAFewLinesASecondUnderAFloodOfBadFramesOrConnections) {
  // The frames at 3.6 MB/s, as fast as a local peer sent them to the gateway before; connections as fast as
  // they are served.
  constexpr int64_t kFloodBytesPerSecond = 3600000;
  constexpr int kFloodMs = 2000;
  // A dozen short lines a second for each of two topics is some 2 kB/s.
  constexpr int64_t kMostLogBytesPerSecond = 8192;
  struct Case {
    const char* what;
    std::function<Bytes(int)> frame;  // none: connections
    const char* counted;
  } const cases[] = {
      {"damaged requests", DamagedRequest, "more damaged requests"},
      {"frames of another kind", OtherKind, "more frames of other kinds"},
      {"requests without a name", Nameless, "more bad requests"},
      {"a reconnect loop", nullptr, "more connections"},
  };
  for (const Case& c : cases) {
    Gateway gateway({"0"}, Env(server_.port(), false));
    const uint16_t port = gateway.Port();
    ASSERT_NE(port, 0);
    const size_t before = gateway.log().size();
    int64_t sent = 0;
    const int64_t start = standin::HostMonotonicNs();
    if (c.frame) {
      const int fd = Connect(port);
      ASSERT_GE(fd, 0);
      Flood flood(fd, Repeated(1024, c.frame), kFloodBytesPerSecond);
      gateway.ReadLogFor(kFloodMs);
      sent = flood.sent();
      close(fd);
    } else {
      // Each connection waits for the answer to one request before it closes: connections made faster than
      // the gateway takes them only fill the listener's backlog, and their peers then wait for the kernel
      // to try again a second later.
      std::atomic<bool> done{false};
      std::atomic<int64_t> connects{0};
      std::thread loop([&] {
        while (!done) {
          const int fd = Connect(port);
          if (fd < 0) continue;
          Frame reply;
          Exchange(fd, Nameless(0), &reply, 1000);
          close(fd);
          ++connects;
        }
      });
      gateway.ReadLogFor(kFloodMs);
      done = true;
      loop.join();
      sent = connects;
    }
    const double seconds = static_cast<double>(standin::HostMonotonicNs() - start) / kNsPerSecond;
    const int64_t log_per_second = static_cast<int64_t>((gateway.log().size() - before) / seconds);
    EXPECT_LT(log_per_second, kMostLogBytesPerSecond) << c.what << ": " << gateway.log();
    EXPECT_NE(gateway.log().find(c.counted), std::string::npos) << c.what << ": " << gateway.log();
    // The flood reached the gateway: what it held back was counted.
    EXPECT_GT(HeldBack(gateway.log()), 100) << c.what << ": " << gateway.log();
    RecordProperty(std::string("log_bytes_per_s ") + c.what, static_cast<int>(log_per_second));
    RecordProperty(std::string("sent_per_s ") + c.what, static_cast<int>(sent / seconds));
    EXPECT_EQ(gateway.Stop(SIGTERM), 0) << c.what;
  }
}

TEST_F(GatewayTest, AHostOutOfDescriptorsIsNamedInTheLog) {
  // Standard input, output and error, the listener and the line: the transport's socket is one too many.
  Gateway gateway({"0"}, Env(server_.port(), false), [] {
    const rlimit five{5, 5};
    setrlimit(RLIMIT_NOFILE, &five);
  });
  const int fd = Connect(gateway.Port());
  ASSERT_GE(fd, 0) << gateway.log();
  Frame reply;
  ASSERT_TRUE(Exchange(fd, Request(1, "TIMESRV"), &reply)) << gateway.log();
  EXPECT_EQ(ErrorOf(reply), 4);
  const std::string line = gateway.WaitFor("#1 TIMESRV");
  EXPECT_NE(line.find("error 4 (no file descriptor left)"), std::string::npos) << gateway.log();
  close(fd);
  EXPECT_EQ(gateway.Stop(SIGTERM), 0);
}

// A path of our own that leads to a pseudo-terminal's far end and can be pointed at another, as a device
// path that stays while what it names changes.
class DevicePath {
 public:
  DevicePath() {
    char dir[] = "/tmp/gateway_device_XXXXXX";
    if (mkdtemp(dir) != nullptr) dir_ = dir;
    path_ = dir_ + "/line";
  }
  ~DevicePath() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  void LeadTo(const std::string& target) {
    unlink(path_.c_str());
    EXPECT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

TEST_F(GatewayTest, APseudoTerminalThatWentAwayIsNotOpenedAgain) {
  Pty first;
  DevicePath device;
  device.LeadTo(first.name);
  Gateway gateway({device.path()}, Env(server_.port(), false));
  ASSERT_FALSE(gateway.WaitFor("serving " + device.path()).empty()) << gateway.log();
  first.Close();
  ASSERT_FALSE(gateway.WaitFor("line ").empty()) << gateway.log();
  // Another program's terminal, now where the first one was.
  Pty next;
  device.LeadTo(next.name);
  EXPECT_EQ(gateway.Wait(3000), 1) << gateway.log();
  EXPECT_TRUE(next.Untouched());
  gateway.WaitFor("\n", 1000);
  EXPECT_NE(gateway.log().find("not opened again"), std::string::npos) << gateway.log();
}

TEST_F(GatewayTest, AskedToOpenAPseudoTerminalAgainItOpensOnlyTheSameDevice) {
  Pty first, other;  // open together: two numbers
  ASSERT_NE(first.name, other.name);
  DevicePath device;
  device.LeadTo(first.name);
  Gateway gateway({device.path(), "--reopen-pty"}, Env(server_.port(), false));
  ASSERT_FALSE(gateway.WaitFor("serving " + device.path()).empty()) << gateway.log();
  const std::string first_name = first.name;
  first.Close();
  ASSERT_FALSE(gateway.WaitFor("waiting for " + device.path()).empty()) << gateway.log();
  device.LeadTo(other.name);
  EXPECT_FALSE(gateway.WaitFor("now leads to another device").empty()) << gateway.log();
  gateway.ReadLogFor(1200);  // two more tries
  EXPECT_TRUE(other.Untouched());

  // The same number again: the kernel gives a new terminal the lowest free one. Lower ones that other
  // programs (tests beside this one) gave back meanwhile are held here until it comes; while another
  // program holds it, it is asked for again.
  const auto number = [](const std::string& name) { return std::atoi(name.c_str() + name.rfind('/') + 1); };
  std::vector<std::unique_ptr<Pty>> lower;
  std::unique_ptr<Pty> again;
  for (int tries = 0; tries < 500; ++tries) {
    auto next = std::make_unique<Pty>();
    if (next->name == first_name) {
      again = std::move(next);
      break;
    }
    if (number(next->name) < number(first_name) && lower.size() < 32) {
      lower.push_back(std::move(next));
    } else {
      next.reset();
      usleep(10000);
    }
  }
  if (!again) GTEST_SKIP() << first_name << " stayed another program's";
  device.LeadTo(again->name);
  ASSERT_FALSE(gateway.WaitFor("serving again " + device.path()).empty()) << gateway.log();
  Frame reply;
  ASSERT_TRUE(Exchange(again->master, Request(3, "TIMESRV"), &reply)) << gateway.log();
  EXPECT_EQ(reply.sequence, 3);
  EXPECT_EQ(ErrorOf(reply), 0);
  EXPECT_EQ(gateway.Stop(SIGTERM), 0);
}

TEST(GatewayUsage, RefusesWhatItCannotServeAndGivesHelpOnStandardOutput) {
  char file[] = "/tmp/gateway_line_test_XXXXXX";
  const int made = mkstemp(file);
  ASSERT_GE(made, 0);
  close(made);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    const char* says;  // on standard output for a status of 0, in the log otherwise
  };
  const Case cases[] = {
      {{}, {}, 2, "usage:"},
      {{"70000"}, {}, 2, "usage:"},
      {{"ttyS0"}, {}, 2, "usage:"},
      {{"/dev/null", "--baud", "1234"}, {}, 2, "--baud 1234"},
      {{"/dev/null", "--reopen-pty", "--reopen-pty"}, {}, 2, "usage:"},
      {{"/nonexistent/tty"}, {}, 1, "No such file or directory: check the path"},
      // Only a terminal is a serial line.
      {{"/dev/null"}, {}, 1, "not a terminal"},
      {{"/dev/zero", "--baud", "115200"}, {}, 1, "not a terminal"},
      {{file}, {}, 1, "not a terminal"},
      {{"/tmp"}, {}, 1, "not a terminal"},
      {{"0"}, {"QUELDRA_TIMEOUT_MS=0"}, 78, "QUELDRA_TIMEOUT_MS"},
      {{"--help"}, {}, 0, "usage: queldra-gateway PORT"},
      {{"/dev/ttyS0", "--baud", "9600", "--help"}, {}, 0, "--reopen-pty"},
      {{"--version"}, {}, 0, "queldra-gateway " QUELDRA_VERSION "\n"},
  };
  for (const Case& c : cases) {
    const std::string what = c.args.empty() ? "no arguments" : c.args[0];
    Gateway gateway(c.args, c.env);
    EXPECT_EQ(gateway.Wait(5000), c.status) << what;
    gateway.WaitFor("\n", 1000);  // the log to its end
    const std::string out = gateway.Output();
    if (c.status == 0) {
      EXPECT_NE(out.find(c.says), std::string::npos) << what << ": " << out;
      EXPECT_EQ(gateway.log(), "") << what;
    } else {
      EXPECT_NE(gateway.log().find(c.says), std::string::npos) << what << ": " << gateway.log();
      EXPECT_EQ(out, "") << what;
    }
  }
  unlink(file);
}

}  // namespace
}  // namespace testing_support
