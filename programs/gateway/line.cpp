#include "line.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace gateway {

namespace {

// A frame's bytes follow each other within a few byte times even at 300 bps; a line quiet this long in the
// middle of one has lost the rest.
constexpr int kQuietMs = 500;
// How long before a device that went away, or a connection that could not be taken, is tried again.
constexpr int kRetryMs = 500;

volatile sig_atomic_t g_stop = 0;

void OnStop(int) {
  g_stop = 1;
}

struct Speed {
  uint32_t baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {{300, B300},     {1200, B1200},   {2400, B2400},
                             {4800, B4800},   {9600, B9600},   {19200, B19200},
                             {38400, B38400}, {57600, B57600}, {115200, B115200}};

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string Why(const char* what) {
  return std::string(what) + ": " + strerror(errno);
}

// Waits for the descriptors or the timeout (-1: none), with the stop signals let through. Returns false when
// a stop signal came.
bool Wait(pollfd* fds, nfds_t count, int timeout_ms) {
  sigset_t open_mask;
  sigprocmask(SIG_SETMASK, nullptr, &open_mask);
  sigdelset(&open_mask, SIGTERM);
  sigdelset(&open_mask, SIGINT);
  timespec wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  for (nfds_t i = 0; i < count; ++i) fds[i].revents = 0;
  if (ppoll(fds, count, timeout_ms < 0 ? nullptr : &wait, &open_mask) < 0 && errno != EINTR) return !g_stop;
  return !g_stop;
}

// Writes all of it, waiting while a non-blocking descriptor is full. False when the line is gone.
bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    const ssize_t written = n < 0 && errno == ENOTSOCK ? write(fd, bytes, size) : n;
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return false;
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, 1000) <= 0) return false;
      continue;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Reads what the line has and answers it. False when the line is closed or broken.
bool Pump(int fd, Gateway& gateway, const Logger& log) {
  uint8_t bytes[512];
  const ssize_t n = read(fd, bytes, sizeof bytes);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) {
    log(n == 0 ? "line closed" : Why("line broken"));
    return false;
  }
  bool sent = true;
  gateway.Receive(bytes, static_cast<size_t>(n), [&](const uint8_t* reply, size_t size) {
    if (sent && !WriteAll(fd, reply, size)) {
      log(Why("reply not sent"));
      sent = false;
    }
  });
  return sent;
}

void GiveUpHeld(int fd, Gateway& gateway) {
  gateway.LineQuiet([&](const uint8_t* reply, size_t size) { WriteAll(fd, reply, size); });
}

int ServeTcp(const LineOptions& options, Gateway& gateway, const Logger& log) {
  Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.open()) return log(Why("socket")), 1;
  const int on = 1;
  setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(options.port);
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.get(), 4) != 0)
    return log(Why(("127.0.0.1:" + std::to_string(options.port)).c_str())), 1;
  socklen_t length = sizeof address;
  getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  log("listening on 127.0.0.1:" + std::to_string(ntohs(address.sin_port)));

  Fd line;
  for (;;) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {line.get(), POLLIN, 0}};
    const nfds_t count = line.open() ? 2 : 1;
    if (!Wait(fds, count, gateway.Holding() ? kQuietMs : -1)) break;
    if (fds[0].revents & POLLIN) {
      // Non-blocking, as the device is: a peer that stops reading cannot hold a reply's write, and with it
      // the stop signals, for ever; WriteAll gives it a second.
      Fd next(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (next.open()) {
        // An emulator that was restarted comes back on a new connection, perhaps before the old one is seen
        // to close: the newest is the live one.
        log(line.open() ? "new connection replaces the old one" : "connected");
        setsockopt(next.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        line = std::move(next);
        gateway.Reset();
        continue;
      }
      // Out of descriptors, say: the connection waits in the backlog; do not spin on it.
      log(Why("accept"));
      if (!Wait(nullptr, 0, kRetryMs)) break;
    }
    if (!line.open()) continue;
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!Pump(line.get(), gateway, log)) {
        line.Close();
        gateway.Reset();
      }
    } else if (gateway.Holding()) {
      GiveUpHeld(line.get(), gateway);
    }
  }
  log("stopped");
  return 0;
}

bool Configure(int fd, uint32_t baud, const Logger& log) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    // Not a terminal: a character device without line settings is used as it is.
    if (errno == ENOTTY) return true;
    log(Why("tcgetattr"));
    return false;
  }
  cfmakeraw(&t);
  t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  for (const Speed& s : kSpeeds) {
    if (s.baud != baud) continue;
    cfsetispeed(&t, s.code);
    cfsetospeed(&t, s.code);
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    log(Why("tcsetattr"));
    return false;
  }
  tcflush(fd, TCIFLUSH);
  return true;
}

int ServeDevice(const LineOptions& options, Gateway& gateway, const Logger& log) {
  bool first = true;
  while (!g_stop) {
    Fd line(open(options.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!line.open() || !Configure(line.get(), options.baud, log)) {
      // The device may be gone for a while (an adapter unplugged); at start it must be there.
      if (first) return log(Why(options.device.c_str())), 1;
      if (!Wait(nullptr, 0, kRetryMs)) break;
      continue;
    }
    log((first ? "serving " : "serving again ") + options.device + " at " + std::to_string(options.baud) +
        " bps");
    first = false;
    gateway.Reset();
    for (;;) {
      pollfd fds[1] = {{line.get(), POLLIN, 0}};
      if (!Wait(fds, 1, gateway.Holding() ? kQuietMs : -1)) break;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        if (!Pump(line.get(), gateway, log)) break;
        // A hung-up terminal reads as closed at once: wait before opening it again.
        if (fds[0].revents & POLLHUP && !(fds[0].revents & POLLIN)) break;
      } else if (gateway.Holding()) {
        GiveUpHeld(line.get(), gateway);
      }
    }
    if (!g_stop && !Wait(nullptr, 0, kRetryMs)) break;
  }
  log("stopped");
  return 0;
}

}  // namespace

bool IsSupportedBaud(uint32_t baud) {
  for (const Speed& s : kSpeeds)
    if (s.baud == baud) return true;
  return false;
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

int Serve(const LineOptions& options, Gateway& gateway, const Logger& log) {
  return options.device.empty() ? ServeTcp(options, gateway, log) : ServeDevice(options, gateway, log);
}

}  // namespace gateway
