// queldra-gateway as it runs: on a TCP port of 127.0.0.1 as an emulator's null-modem port reaches it, and on
// a pseudo-terminal as on a serial device, answering from a scripted time server on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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
  return static_cast<uint16_t>(reply.payload[0] | reply.payload[1] << 8);
}

// The gateway as a child process; its standard error is read line by line.
class Gateway {
 public:
  Gateway(std::vector<std::string> args, std::vector<std::string> env) {
    int err[2];
    if (pipe(err) != 0) return;
    const std::string path = BuiltProgram("queldra-gateway");
    args.insert(args.begin(), path);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(err[1], 2);
      close(err[0]);
      std::vector<char*> argv, envp;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(err[1]);
    err_ = err[0];
  }
  ~Gateway() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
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
      char buffer[1024];
      const ssize_t n = read(err_, buffer, sizeof buffer);
      if (n <= 0) return "";
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }
  uint16_t Port() {
    const std::string line = WaitFor("listening on 127.0.0.1:");
    return line.empty() ? 0 : static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
  }
  // The exit status once it ends, or -1 when it has not within `timeout_ms`.
  int Wait(int timeout_ms) {
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    }
    return -1;
  }
  // What a stop is to catch is a gateway that does not end at all: the wait is long for a busy machine,
  // and costs nothing when it ends at once.
  int Stop(int signal) {
    kill(pid_, signal);
    return Wait(30000);
  }
  const std::string& log() const { return log_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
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

// Sends `bytes` on `fd` and reads frames until one comes or `timeout_ms` pass; *arrived_ns is the host's
// real time when the last byte of it was read.
bool Exchange(int fd, const Bytes& bytes, Frame* reply, int timeout_ms = 5000,
              int64_t* arrived_ns = nullptr) {
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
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

TEST_F(GatewayTest, ANewConnectionTakesOverFromOneLeftOpen) {
  Gateway gateway({"0"}, Env(server_.port(), false));
  const uint16_t port = gateway.Port();
  const int stale = Connect(port);
  ASSERT_FALSE(gateway.WaitFor("connected").empty());
  const int fresh = Connect(port);
  ASSERT_FALSE(gateway.WaitFor("new connection replaces the old one").empty());
  Frame reply;
  ASSERT_TRUE(Exchange(fresh, Request(9, "TIMESRV"), &reply)) << gateway.log();
  EXPECT_EQ(ErrorOf(reply), 0);
  close(stale);
  close(fresh);
  EXPECT_EQ(gateway.Stop(SIGINT), 0);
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

TEST(GatewayUsage, RefusesWhatItCannotServe) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
  };
  const Case cases[] = {
      {{}, {}, 2},
      {{"70000"}, {}, 2},
      {{"ttyS0"}, {}, 2},
      {{"/dev/null", "--baud", "1234"}, {}, 2},
      {{"/nonexistent/tty"}, {}, 1},
      {{"0"}, {"QUELDRA_TIMEOUT_MS=0"}, 78},
  };
  for (const Case& c : cases) {
    Gateway gateway(c.args, c.env);
    EXPECT_EQ(gateway.Wait(5000), c.status) << (c.args.empty() ? "no arguments" : c.args[0]);
  }
}

}  // namespace
}  // namespace testing_support
