#include "line.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "standin/host_clock.h"
#include "standin/unique_fd.h"

namespace gateway {

namespace {

using standin::UniqueFd;

// A frame's bytes follow each other within a few byte times even at 300 bps; a line quiet this long in the
// middle of one has lost the rest.
constexpr int kQuietMs = 500;
// How long before a device that went away, or a connection that could not be taken, is tried again.
constexpr int kRetryMs = 500;
// A line that takes no byte of a reply for this long is given up: a peer that stops reading cannot hold
// the gateway.
constexpr int kWriteWaitMs = 1000;
// Linux numbers the far ends of its pseudo-terminals (/dev/pts/N) with these majors.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

volatile sig_atomic_t g_stop = 0;

void OnStop(int) {
  g_stop = 1;
}

// A ppoll that finds a descriptor ready returns without running the handler of a stop signal that came
// meanwhile: the signal stays pending (blocked), and is looked for here.
bool StopAsked() {
  sigset_t pending;
  if (!g_stop && sigpending(&pending) == 0 &&
      (sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1))
    g_stop = 1;
  return g_stop != 0;
}

struct Speed {
  uint32_t baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {{300, B300},     {1200, B1200},   {2400, B2400},
                             {4800, B4800},   {9600, B9600},   {19200, B19200},
                             {38400, B38400}, {57600, B57600}, {115200, B115200}};

const Speed* FindSpeed(uint32_t baud) {
  for (const Speed& s : kSpeeds)
    if (s.baud == baud) return &s;
  return nullptr;
}

std::string Why(const std::string& what) {
  return what + ": " + strerror(errno);
}

std::string ZoneNote(const LineOptions& options) {
  return options.zone.empty() ? "" : "; local time of " + options.zone;
}

// What to check when the device cannot be had, after the C library's reason (errno's).
std::string DeviceTrouble(const std::string& path) {
  const int error = errno;
  std::string said = strerror(error);
  if (error == ENOENT || error == ENOTDIR) {
    said +=
        ": check the path (serial ports are /dev/ttyS0 and up, USB adapters /dev/ttyUSB0 and up, or "
        "a name under /dev/serial/by-id)";
  } else if (error == EACCES || error == EPERM) {
    struct stat info {};
    std::string owner = "dialout";
    if (stat(path.c_str(), &info) == 0) {
      char buffer[1024];
      struct group entry {};
      struct group* found = nullptr;
      if (getgrgid_r(info.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        owner = found->gr_name;
    }
    said +=
        ": the gateway's user needs read and write access to it: root, or a member of the device's group " +
        owner + " (adduser NAME " + owner + ", then log in again)";
  }
  errno = error;
  return said;
}

int64_t MonotonicMs() {
  return standin::HostMonotonicNs() / 1000000;
}

enum class Woke : uint8_t {
  kReady,   // a descriptor is ready, or the time is up (no revents then)
  kStop,    // a stop signal came
  kFailed,  // the wait itself failed (reason in the log)
};

// Waits for the descriptors or the timeout (-1: none) with the stop signals let through, writing the log's
// counts as they fall due.
Woke Wait(pollfd* fds, nfds_t count, int timeout_ms, LogLimiter& log) {
  sigset_t open_mask;
  sigprocmask(SIG_SETMASK, nullptr, &open_mask);
  sigdelset(&open_mask, SIGTERM);
  sigdelset(&open_mask, SIGINT);
  const int64_t until = timeout_ms < 0 ? -1 : MonotonicMs() + timeout_ms;
  for (;;) {
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = 0;
    if (StopAsked()) return Woke::kStop;
    int wait_ms = until < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, until - MonotonicMs()));
    const int summary_ms = log.SummaryDueMs();
    const bool for_summary = summary_ms >= 0 && (wait_ms < 0 || summary_ms < wait_ms);
    if (for_summary) wait_ms = summary_ms;
    const timespec wait{wait_ms / 1000, (wait_ms % 1000) * 1000000L};
    const int ready = ppoll(fds, count, wait_ms < 0 ? nullptr : &wait, &open_mask);
    if (ready < 0 && errno != EINTR) {
      log.Log(LogTopic::kEvent, Why("ppoll"));
      return Woke::kFailed;
    }
    log.Tick();
    if (StopAsked()) return Woke::kStop;
    if (ready > 0 || (ready == 0 && !for_summary)) return Woke::kReady;
    // Another signal, or a count written before the caller's time is up: wait on.
  }
}

// Writes all of it, waiting while a non-blocking descriptor is full. False with the reason when it cannot.
bool WriteAll(int fd, const uint8_t* bytes, size_t size, LogLimiter& log, std::string* why) {
  while (size > 0) {
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    const ssize_t written = n < 0 && errno == ENOTSOCK ? write(fd, bytes, size) : n;
    if (written >= 0) {
      bytes += written;
      size -= static_cast<size_t>(written);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      *why = strerror(errno);
      return false;
    }
    pollfd out{fd, POLLOUT, 0};
    const Woke woke = Wait(&out, 1, kWriteWaitMs, log);
    if (woke != Woke::kReady) {
      *why = woke == Woke::kStop ? "stopping" : "the wait failed";
      return false;
    }
    if (out.revents == 0) {
      *why = "the line took no byte of it for " + std::to_string(kWriteWaitMs) + " ms";
      return false;
    }
  }
  return true;
}

// A line being served: where its replies go, and whether its requests are still wanted. Once a reply
// cannot be written, a stop is asked or the peer has gone, the line has ended.
class ServedLine {
 public:
  ServedLine(UniqueFd fd, Gateway& gateway, LogLimiter& log)
      : fd_(std::move(fd)), gateway_(gateway), log_(log) {
    gateway_.Reset();
  }
  // Nothing held from this line counts for the next.
  ~ServedLine() { gateway_.Reset(); }
  ServedLine(const ServedLine&) = delete;
  ServedLine& operator=(const ServedLine&) = delete;

  // Reads what the line has and answers it. False when the line has ended.
  bool Read() {
    uint8_t bytes[512];
    const ssize_t n = read(fd_.get(), bytes, sizeof bytes);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) {
      log_.Log(LogTopic::kLineEnd, n == 0 ? "line closed" : Why("line broken"));
      return false;
    }
    return gateway_.Receive(bytes, static_cast<size_t>(n), send_, wanted_) && !ended_;
  }
  // The line has been quiet with part of a frame held. False when the line has ended.
  bool Quiet() { return gateway_.LineQuiet(send_, wanted_) && !ended_; }
  int fd() const { return fd_.get(); }

 private:
  void Send(const uint8_t* reply, size_t size) {
    std::string why;
    if (ended_ || WriteAll(fd_.get(), reply, size, log_, &why)) return;
    log_.Log(LogTopic::kLineEnd, "reply not sent: " + why);
    ended_ = true;
  }
  bool Wanted() {
    if (ended_) return false;
    if (StopAsked()) {
      log_.Log(LogTopic::kEvent, "stopping: the requests still to answer are dropped");
      ended_ = true;
    } else {
      pollfd peer{fd_.get(), POLLRDHUP, 0};
      if (poll(&peer, 1, 0) == 1 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        log_.Log(LogTopic::kLineEnd, "line closed: the requests it left are not asked");
        ended_ = true;
      }
    }
    return !ended_;
  }

  const UniqueFd fd_;
  Gateway& gateway_;
  LogLimiter& log_;
  bool ended_ = false;
  const Sender send_ = [this](const uint8_t* reply, size_t size) { Send(reply, size); };
  const StillWanted wanted_ = [this] { return Wanted(); };
};

int ServeTcp(const LineOptions& options, Gateway& gateway, LogLimiter& log) {
  UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) return log.Log(LogTopic::kEvent, Why("socket")), 1;
  const int on = 1;
  setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(options.port);
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.get(), SOMAXCONN) != 0)
    return log.Log(LogTopic::kEvent, Why("127.0.0.1:" + std::to_string(options.port))), 1;
  socklen_t length = sizeof address;
  getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  log.Log(LogTopic::kEvent,
          "listening on 127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + ZoneNote(options));

  // The line is the established peer's until it closes, however long it stays silent: DOSBox's connection
  // is silent between requests and never made again, so a newcomer waits in the listener's backlog. The
  // listener is watched only until a waiting newcomer has been logged.
  std::unique_ptr<ServedLine> served;
  bool newcomer_logged = false;
  for (;;) {
    pollfd fds[2] = {};
    nfds_t count = 0;
    // The line before the listener: its end is seen before a newcomer is looked at.
    if (served) fds[count++] = {served->fd(), POLLIN | POLLRDHUP, 0};
    pollfd* listening = !served || !newcomer_logged ? &fds[count++] : nullptr;
    if (listening != nullptr) *listening = {listener.get(), POLLIN, 0};
    const Woke woke = Wait(fds, count, gateway.Holding() ? kQuietMs : -1, log);
    if (woke == Woke::kStop) return 0;
    if (woke == Woke::kFailed) return 1;

    if (served) {
      const bool going = fds[0].revents != 0 ? served->Read() : !gateway.Holding() || served->Quiet();
      if (!going) {
        served.reset();
        newcomer_logged = false;
      } else if (listening != nullptr && (listening->revents & POLLIN)) {
        log.Log(LogTopic::kConnection, "another connection waits until this line closes");
        newcomer_logged = true;
      }
      continue;
    }
    if (!(listening->revents & POLLIN)) continue;
    // Non-blocking, as the device is: a peer that stops reading cannot hold a reply's write for ever.
    UniqueFd next(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (next.get() < 0) {
      if (errno == EAGAIN || errno == ECONNABORTED || errno == EINTR) continue;
      // Out of descriptors, say: the connection waits in the backlog; do not spin on it.
      log.Log(LogTopic::kConnection, Why("accept"));
      const Woke slept = Wait(nullptr, 0, kRetryMs, log);
      if (slept != Woke::kReady) return slept == Woke::kStop ? 0 : 1;
      continue;
    }
    log.Log(LogTopic::kConnection, "connected");
    setsockopt(next.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    served = std::make_unique<ServedLine>(std::move(next), gateway, log);
  }
}

bool Configure(int fd, uint32_t baud, std::string* why) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    *why = Why("tcgetattr");
    return false;
  }
  cfmakeraw(&t);
  t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (const Speed* s = FindSpeed(baud)) {
    cfsetispeed(&t, s->code);
    cfsetospeed(&t, s->code);
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    *why = Why("tcsetattr");
    return false;
  }
  tcflush(fd, TCIFLUSH);
  return true;
}

std::string DeviceNumber(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// Opens the device when it is still the terminal numbered `device` (looked at again on the descriptor, as
// the path may change meanwhile) and sets it up for the line; otherwise no descriptor, and *why.
UniqueFd OpenLine(const LineOptions& options, dev_t device, std::string* why) {
  UniqueFd fd(open(options.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0) {
    *why = DeviceTrouble(options.device);
  } else if (fstat(fd.get(), &info) != 0 || !S_ISCHR(info.st_mode) || info.st_rdev != device) {
    *why = "another device by the time it was opened";
  } else if (!isatty(fd.get())) {
    *why = "not a terminal: a serial device such as /dev/ttyS0 is one";
  } else if (Configure(fd.get(), options.baud, why)) {
    return fd;
  }
  return UniqueFd();
}

// Serves an open device until it goes away (kReady), a stop comes or a wait fails.
Woke ServeUntilGone(UniqueFd line, Gateway& gateway, LogLimiter& log) {
  ServedLine served(std::move(line), gateway, log);
  for (;;) {
    pollfd fds[1] = {{served.fd(), POLLIN, 0}};
    const Woke woke = Wait(fds, 1, gateway.Holding() ? kQuietMs : -1, log);
    if (woke != Woke::kReady) return woke;
    if (fds[0].revents != 0) {
      if (!served.Read()) return StopAsked() ? Woke::kStop : Woke::kReady;
      // A hung-up terminal reads as closed at once: wait before opening it again.
      if (fds[0].revents & POLLHUP && !(fds[0].revents & POLLIN)) {
        log.Log(LogTopic::kLineEnd, "line hung up");
        return Woke::kReady;
      }
    } else if (gateway.Holding() && !served.Quiet()) {
      return StopAsked() ? Woke::kStop : Woke::kReady;
    }
  }
}

// After the device went away: waits until the path leads to the same device again and opens it. A path
// that now leads to another device is left alone and said so once for each device it leads to.
Woke ReopenSameDevice(const LineOptions& options, dev_t device, LogLimiter& log, UniqueFd* line) {
  log.Log(LogTopic::kEvent, "waiting for " + options.device + " to come back as the same device (" +
                                DeviceNumber(device) + ")");
  dev_t refused = device;
  for (;;) {
    const Woke woke = Wait(nullptr, 0, kRetryMs, log);
    if (woke != Woke::kReady) return woke;
    struct stat info {};
    if (stat(options.device.c_str(), &info) != 0) continue;
    if (!S_ISCHR(info.st_mode) || info.st_rdev != device) {
      if (info.st_rdev != refused)
        log.Log(LogTopic::kConnection, options.device + " now leads to another device (" +
                                           DeviceNumber(info.st_rdev) + "): not opened");
      refused = info.st_rdev;
      continue;
    }
    std::string why;
    *line = OpenLine(options, device, &why);
    if (line->get() >= 0) return Woke::kReady;
  }
}

int ServeDevice(const LineOptions& options, Gateway& gateway, LogLimiter& log) {
  const std::string& path = options.device;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return log.Log(LogTopic::kEvent, path + ": " + DeviceTrouble(path)), 1;
  // Only a terminal is a serial line: anything else (a file, /dev/null) is refused before it is read from
  // or written to.
  if (!S_ISCHR(info.st_mode))
    return log.Log(LogTopic::kEvent, path + ": not a terminal: a serial device such as /dev/ttyS0 is one"), 1;
  const dev_t device = info.st_rdev;
  std::string why;
  UniqueFd line = OpenLine(options, device, &why);
  if (line.get() < 0) return log.Log(LogTopic::kEvent, path + ": " + why), 1;
  const std::string speed = " at " + std::to_string(options.baud) + " bps";
  log.Log(LogTopic::kEvent, "serving " + path + speed + ZoneNote(options));
  for (;;) {
    Woke woke = ServeUntilGone(std::move(line), gateway, log);
    if (woke != Woke::kReady) return woke == Woke::kStop ? 0 : 1;
    // A pseudo-terminal's number goes to the next program that opens one, whose terminal this is not.
    const unsigned kind = major(device);
    if (kind >= kPtySlaveMajorFirst && kind <= kPtySlaveMajorLast && !options.reopen_pty) {
      log.Log(LogTopic::kEvent, path +
                                    ": the pseudo-terminal went away; not opened again, as its number may be "
                                    "another program's by now (--reopen-pty opens it again)");
      return 1;
    }
    woke = ReopenSameDevice(options, device, log, &line);
    if (woke != Woke::kReady) return woke == Woke::kStop ? 0 : 1;
    log.Log(LogTopic::kConnection, "serving again " + path + speed);
  }
}

}  // namespace

bool IsSupportedBaud(uint32_t baud) {
  return FindSpeed(baud) != nullptr;
}

void PrepareSignals() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
}

int Serve(const LineOptions& options, Gateway& gateway, LogLimiter& log) {
  const int status =
      options.device.empty() ? ServeTcp(options, gateway, log) : ServeDevice(options, gateway, log);
  log.Flush();
  if (status == 0) log.Log(LogTopic::kEvent, "stopped");
  return status;
}

}  // namespace gateway
