/*
 * Runs chronyd as a child process for a test. Start makes up to five attempts through Launch,
 * which writes a configuration, forks by way of Spawn and then polls the port until an SNTP query
 * is answered. The other methods turn on pid_: it is positive while there is a child to signal or
 * reap, and Ended puts it back to -1 once the child has been reaped. The child's output goes to a
 * log in the fixture's temporary folder, which the start-up errors quote.
 */
#include "testing/chrony_server.h"

#include <fcntl.h>
#include <glob.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "standin/host_clock.h"
#include "testing/sntp_responder.h"

extern char** environ;

namespace testing_support {

namespace {

std::string FaketimeLibrary() {
  glob_t found{};
  std::string library;
  if (glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
    library = found.gl_pathv[0];
  globfree(&found);
  return library;
}

// chronyd takes comments only on lines of their own.
std::string Config(const TempDir& dir, uint16_t port, bool synchronized) {
  std::string config;
  config += "port " + std::to_string(port) + "\n";
  config += "bindaddress 127.0.0.1\n";
  config += "allow 127.0.0.1\n";
  if (synchronized) config += "local stratum 10\n";
  // Port 0 turns off the UDP command channel and "/" the Unix command socket, so servers running
  // side by side share no control path.
  config += "cmdport 0\n";
  config += "bindcmdaddress /\n";
  config += "pidfile " + dir.File("chronyd.pid") + "\n";
  config += "driftfile " + dir.File("chronyd.drift") + "\n";
  return config;
}

// A poll that also reaps: once it returns true the pid may be reused, so callers go straight to
// Ended and signal it no more.
bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

// libfaketime (0.9.10) gives each process it is loaded into a shared-memory segment and a semaphore named
// after its pid and never removes them; an ended server's are ours to remove, or /dev/shm fills up.
void RemoveFaketimeLeftovers(pid_t pid) {
  const std::string id = std::to_string(pid);
  shm_unlink(("/faketime_shm_" + id).c_str());
  sem_unlink(("/faketime_sem_" + id).c_str());
}

}  // namespace

std::string ChronyServer::Chronyd() {
  return FindCommand("chronyd");
}

bool ChronyServer::FaketimeAvailable() {
  return !FaketimeLibrary().empty();
}

bool ChronyServer::Start(const ChronyOptions& options, std::string* error) {
  // The port was free when picked, but another test may take it before chronyd binds it: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Launch(options, error)) return true;
    // Reaps a child that runs but never answered, before the next attempt overwrites pid_; does
    // nothing if there is no child.
    Stop();
  }
  return false;
}

bool ChronyServer::Launch(const ChronyOptions& options, std::string* error) {
  const std::string chronyd = Chronyd();
  const std::string setpriv = FindCommand("setpriv");
  if (chronyd.empty() || setpriv.empty()) {
    *error = "chronyd or setpriv not found";
    return false;
  }
  if (dir_.path().empty()) {
    *error = "no temporary folder";
    return false;
  }
  std::vector<std::string> env;
  if (!Environment(options, &env, error)) return false;
  // Kept for Ended, which gets no options but must know whether there are leftovers to remove.
  faketime_ = !options.faketime.empty();
  port_ = FreeUdpPort();
  const std::string conf = dir_.File("chronyd.conf");
  WriteFile(conf, Config(dir_, port_, options.synchronized));
  // setpriv execs chronyd in the same process and -d keeps it from going into the background, so
  // the pid from fork is chronyd's own.
  pid_ = Spawn(
      {setpriv, "--bounding-set", "-sys_time", chronyd, "-x", "-d", "-u", "root", "-t", "600", "-f", conf},
      env, dir_.File("chronyd.log"));
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  return WaitUntilAnswering(options.synchronized, error);
}

bool ChronyServer::Environment(const ChronyOptions& options, std::vector<std::string>* env,
                               std::string* error) {
  for (char** e = environ; *e != nullptr; ++e) env->emplace_back(*e);
  if (options.faketime.empty()) return true;
  // The library itself rather than the faketime command, which would stand between us and chronyd's pid.
  const std::string library = FaketimeLibrary();
  if (library.empty()) {
    *error = "libfaketime not found";
    return false;
  }
  env->push_back("LD_PRELOAD=" + library);
  env->push_back("FAKETIME=" + options.faketime);
  env->push_back("FAKETIME_DONT_RESET=1");
  return true;
}

pid_t ChronyServer::Spawn(std::vector<std::string> args, std::vector<std::string> env,
                          const std::string& log) {
  // These point into args and env, taken by value so that the strings are writable and outlive
  // execve. Building them before the fork keeps the child from allocating, which could deadlock if
  // another thread held the allocator's lock.
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // If the test dies, so does its server, even a stopped one (which its own -t timer would not end).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
  }
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0) dup2(null_fd, 0);
  execve(argv[0], argv.data(), envp.data());
  // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
  // the test, which would otherwise run or be flushed twice.
  _exit(127);
}

bool ChronyServer::WaitUntilAnswering(bool synchronized, std::string* error) {
  const int64_t until = standin::HostMonotonicNs() + 10'000'000'000;
  while (standin::HostMonotonicNs() < until) {
    if (Exited(pid_)) {
      Ended();
      *error = "chronyd ended: " + Log();
      return false;
    }
    standin::SntpPacket reply;
    if (QuerySntp(port_, 50, &reply)) {
      // A reply with leap 3 or stratum 0 does not count while synchronization is wanted, and the
      // polling goes on.
      if (!synchronized || (reply.leap != 3 && reply.stratum != 0)) return true;
    }
    usleep(5000);
  }
  *error = "chronyd did not answer in time: " + Log();
  return false;
}

void ChronyServer::Stop() {
  // kill with pid -1 would signal every process the test may signal. The check also lets Stop be
  // called again, as the destructor does.
  if (pid_ <= 0) return;
  // A paused process would not act on SIGTERM until continued.
  kill(pid_, SIGCONT);
  kill(pid_, SIGTERM);
  // 200 polls of 10 ms give chronyd about 2 s to end by itself before SIGKILL.
  for (int i = 0; i < 200; ++i) {
    if (Exited(pid_)) return Ended();
    usleep(10000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  Ended();
}

void ChronyServer::Ended() {
  if (faketime_) RemoveFaketimeLeftovers(pid_);
  pid_ = -1;
}

void ChronyServer::Pause() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void ChronyServer::Resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

std::string ChronyServer::Log() const {
  return ReadFile(dir_.File("chronyd.log"));
}

}  // namespace testing_support
