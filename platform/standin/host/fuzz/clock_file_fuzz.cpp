// Feeds arbitrary file contents to the virtual clock's reader, through a real file, and checks what must
// hold for every content: the reader accepts exactly what the line parser accepts (so reading is bounded
// and nothing else decides), an accepted offset is within the documented range and survives a write and
// a read through a symbolic link, the link stays a link, and no temporary is ever left beside the file.
#include <dirent.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "standin/clock_file.h"

namespace {

struct Folder {
  Folder() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path = std::string(base) + "/clock-file-fuzz-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) abort();
    file = path + "/clock";
    link = path + "/link";
    if (symlink("clock", link.c_str()) != 0) abort();
  }
  ~Folder() {
    unlink(file.c_str());
    unlink(link.c_str());
    rmdir(path.c_str());
  }
  std::string path, file, link;
};

int Entries(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d == nullptr) abort();
  int n = 0;
  while (const dirent* e = readdir(d)) n += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
  closedir(d);
  return n;
}

std::string Content(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) abort();
  char buffer[64];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n < 0) abort();
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  const std::string_view content(reinterpret_cast<const char*>(data), size);

  int64_t parsed = 0;
  const bool parses = standin::ParseClockLine(content, &parsed);
  if (parses) {
    if (parsed > standin::kMaxClockOffsetNs || parsed < -standin::kMaxClockOffsetNs) abort();
    int64_t again = 0;
    if (!standin::ParseClockLine(standin::ClockLine(parsed), &again) || again != parsed) abort();
  }

  const int fd = open(folder.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0) abort();

  int64_t offset = 0;
  std::string why;
  const bool read = standin::ReadClockFile(folder.link, &offset, &why);
  if (read != parses || (read && offset != parsed) || (!read && why.empty())) abort();
  if (!read) return 0;

  // Written through the link: the file it names changes, the link stays.
  const int64_t next = -offset;
  if (!standin::WriteClockFile(folder.link, next)) abort();
  struct stat st;
  if (lstat(folder.link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) abort();
  if (Content(folder.file) != standin::ClockLine(next)) abort();
  if (!standin::ReadClockFile(folder.file, &offset, &why) || offset != next) abort();
  if (Entries(folder.path) != 2) abort();
  return 0;
}
