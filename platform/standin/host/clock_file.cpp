#include "standin/clock_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <charconv>

#include "standin/unique_fd.h"

namespace standin {
namespace {

// Links followed to the file they name at most; beyond it the path is taken as a loop, as the kernel does.
constexpr int kMaxLinks = 40;
// The temporary's name, short whatever the clock file's, so that a name the host allows works.
constexpr char kTemporaryPrefix[] = ".queldra-clock-";
constexpr int kTemporaryTries = 16;

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at (the path itself when it is none); the end need not exist.
bool FollowLinks(const std::string& path, std::string* target) {
  std::string p = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    char text[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), text, sizeof text);
    if (n < 0) {
      if (errno != EINVAL && errno != ENOENT) return false;
      *target = p;  // no link there: this is the file
      return true;
    }
    if (static_cast<size_t>(n) == sizeof text) return false;
    const std::string link(text, static_cast<size_t>(n));
    p = link.front() == '/' ? link : Folder(p) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string TemporaryName() {
  uint64_t random = 0;
  if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    random = static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(time(nullptr));
  char name[sizeof kTemporaryPrefix + 16];
  snprintf(name, sizeof name, "%s%016llx", kTemporaryPrefix, static_cast<unsigned long long>(random));
  return name;
}

}  // namespace

bool ParseClockLine(std::string_view content, int64_t* offset_ns) {
  // The reader takes at most kMaxClockFileBytes: a content that long is longer still, or already no line.
  if (content.size() >= kMaxClockFileBytes) return false;
  if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  if (content.empty()) return false;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(content.data(), content.data() + content.size(), value);
  if (ec != std::errc() || end != content.data() + content.size()) return false;
  if (value > kMaxClockOffsetNs || value < -kMaxClockOffsetNs) return false;
  *offset_ns = value;
  return true;
}

std::string ClockLine(int64_t offset_ns) {
  return std::to_string(offset_ns) + "\n";
}

bool ReadClockFile(const std::string& path, int64_t* offset_ns, std::string* why) {
  if (path.size() >= PATH_MAX || BaseName(path).size() > NAME_MAX) {
    *why = "the name is longer than the host allows (" + std::to_string(NAME_MAX) + " bytes a name, " +
           std::to_string(PATH_MAX - 1) + " a path)";
    return false;
  }
  // Non-blocking, so that a FIFO cannot hold the program before it is seen to be one.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      *offset_ns = 0;
      return true;
    }
    *why = std::string("cannot be read: ") + strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "is not a regular file";
    return false;
  }
  char content[kMaxClockFileBytes];
  size_t size = 0;
  while (size < sizeof content) {
    const ssize_t n = read(fd.get(), content + size, sizeof content - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::string("cannot be read: ") + strerror(errno);
      return false;
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  if (!ParseClockLine(std::string_view(content, size), offset_ns)) {
    *why = "is not a clock file (one line: the offset in nanoseconds, at most " +
           std::to_string(kMaxClockOffsetNs) + " either way)";
    return false;
  }
  return true;
}

bool WriteClockFile(const std::string& path, int64_t offset_ns, std::string* why) {
  std::string ignored;
  if (why == nullptr) why = &ignored;
  // The reason for a failing step: its words and the host's for errno.
  auto refuse = [why](const char* step) {
    *why = std::string(step) + ": " + strerror(errno);
    return false;
  };
  std::string target;
  if (!FollowLinks(path, &target)) return refuse("cannot be followed to a file");
  const std::string name = BaseName(target);
  if (name.empty() || name.size() > NAME_MAX) {
    *why = "the name is longer than the host allows (" + std::to_string(NAME_MAX) + " bytes a name)";
    return false;
  }
  UniqueFd folder(open(Folder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return refuse("cannot be written, its folder cannot be opened");
  struct stat st;
  const bool exists = fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    *why = "is not a regular file";
    return false;
  }
  if (!exists && errno != ENOENT) return refuse("cannot be examined");

  std::string temporary;
  int created = -1;
  for (int i = 0; i < kTemporaryTries && created < 0; ++i) {
    temporary = TemporaryName();
    created = openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     exists ? st.st_mode & 07777 : 0644);
    if (created < 0 && errno != EEXIST) return refuse("cannot be written, no new file beside it");
  }
  UniqueFd file(created);
  if (file.get() < 0) return refuse("cannot be written, no new file beside it");
  const bool written = (!exists || fchmod(file.get(), st.st_mode & 07777) == 0) &&
                       WriteAll(file.get(), ClockLine(offset_ns)) && fsync(file.get()) == 0;
  if (!file.Close() || !written ||
      renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
    refuse("cannot be written");
    unlinkat(folder.get(), temporary.c_str(), 0);
    return false;
  }
  // The rename is durable once the folder is; a folder that cannot be flushed still holds the whole line.
  fsync(folder.get());
  return true;
}

}  // namespace standin
