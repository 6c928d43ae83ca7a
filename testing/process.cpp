/*
 * Runs programs for tests and captures what they print, and supplies the helpers around that:
 * finding executables, folders that vanish with their object, and whole-file reads and writes.
 * RunProgram prepares arguments and environment, forks, collects both streams through pipes until
 * they close or time runs out, and then reaps the child. Most failures come back as values, such
 * as an empty path or a text in `err`, so callers must look at them.
 */
#include "testing/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "standin/host_clock.h"

extern char** environ;

namespace testing_support {

namespace {

// Inherited variables with this prefix are dropped, so the test run's own settings do not reach
// the child; options.env can still set them.
std::vector<std::string> ChildEnvironment(const ProgramOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (strncmp(*e, "QUELDRA_", 8) == 0) continue;
    env.emplace_back(*e);
  }
  for (const auto& [name, value] : options.env) {
    // The "=" belongs to the match: setting FOO must not remove FOOBAR.
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    env.push_back(prefix + value);
  }
  return env;
}

// Makes one read per call, after poll has reported the descriptor. End of file or a real error
// closes the stream for the loop; an interrupted read leaves it open for another turn.
void ReadInto(int fd, std::string* sink, bool* open) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    sink->append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    *open = false;
  }
}

}  // namespace

ProgramRun RunProgram(const std::string& path, const ProgramOptions& options) {
  ProgramRun run;
  std::vector<std::string> args{path};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // argv points into the strings of `args`, which must not change from here until execve.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // The close-on-exec ends vanish in the new program, while the copies dup2 makes on 1 and 2 stay
  // open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    run.err = "pipe failed";
    return run;
  }
  run.started_ns = standin::HostRealtimeNs();
  // The monotonic clock serves the deadline and the elapsed time, so setting the system's clock
  // during the run does not disturb them.
  const int64_t start = standin::HostMonotonicNs();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    // Comes after the dup2 calls, so that the message lands in run.err.
    if (options.isolated_network && unshare(CLONE_NEWNET) != 0) {
      dprintf(2, "unshare(CLONE_NEWNET): %s\n", strerror(errno));
      _exit(126);
    }
    execve(path.c_str(), argv.data(), envp.data());
    dprintf(2, "exec %s: %s\n", path.c_str(), strerror(errno));
    _exit(127);
  }
  // While the parent held a write end, its reads would never see end of file and the loop would
  // run to the timeout.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    run.err = "fork failed";
    return run;
  }

  bool out_open = true, err_open = true;
  const int64_t kill_at = start + options.kill_after_ms * 1000000;
  while (out_open || err_open) {
    // poll skips a descriptor of -1, so a closed stream no longer wakes the loop.
    pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    const int64_t left_ms = (kill_at - standin::HostMonotonicNs()) / 1000000;
    // Less than a whole millisecond counts as none left. It also keeps a negative timeout, which
    // means waiting without end, away from poll.
    if (left_ms <= 0) {
      run.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left_ms)) < 0 && errno != EINTR) break;
    if (fds[0].revents) ReadInto(out_pipe[0], &run.out, &out_open);
    if (fds[1].revents) ReadInto(err_pipe[0], &run.err, &err_open);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.elapsed_ns = standin::HostMonotonicNs() - start;
  close(out_pipe[0]);
  close(err_pipe[0]);
  // A death by signal is reported as shells do: SIGKILL is 9 and gives 137.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string BuiltProgram(const std::string& name) {
  const char* dir = getenv("QUELDRA_BUILD_DIR");
  if (dir == nullptr || *dir == '\0') return {};
  // Beside its sources' folder, or in programs/ itself, as the build lays it out.
  for (const std::string& path :
       {std::string(dir) + "/programs/" + name + "/" + name, std::string(dir) + "/programs/" + name}) {
    struct stat info;
    // The second candidate may be the program's folder, so existing is not enough: it must be a
    // regular file.
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
  }
  return {};
}

// Tried in a child because unshare would move the test process itself out of its network.
bool CanIsolateNetwork() {
  const pid_t pid = fork();
  if (pid == 0) _exit(unshare(CLONE_NEWNET) == 0 ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FindCommand(const std::string& name) {
  std::string search = getenv("PATH") != nullptr ? getenv("PATH") : "";
  // Searched after PATH, which for ordinary users often lacks the sbin folders.
  search += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream dirs(search);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/queldra-XXXXXX";
  // mkdtemp fills in the X's in place. On failure path_ stays empty, and the destructor then
  // removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives the same empty string as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace testing_support
