/*
 * Checks reading and writing of the clock file against real files in a temporary folder. Contents
 * and kinds of file are tried on the reader first, then the writer is followed through
 * replacement, symbolic links, refusals and long names, and finally both run at once. Since the
 * writer fills a temporary file and renames it over the target, several tests list the folder
 * afterwards to see that no temporary remains.
 */
#include "standin/clock_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/process.h"

namespace standin {
namespace {

// The test framework builds a new fixture for each test, so each has its own folder_ and names
// such as "clock" do not clash between tests.
class ClockFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.File(name); }
  // What the folder holds, names in order.
  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list. Just "." and ".." are left out: the
    // writer's temporaries also begin with a dot and must show up here.
    while (const dirent* e = d != nullptr ? readdir(d) : nullptr)
      if (e->d_name[0] != '.' || (e->d_name[1] != '\0' && (e->d_name[1] != '.' || e->d_name[2] != '\0')))
        names.push_back(e->d_name);
    if (d != nullptr) closedir(d);
    // readdir promises no order, and callers compare whole vectors.
    std::sort(names.begin(), names.end());
    return names;
  }
  testing_support::TempDir folder_;
};

TEST_F(ClockFileTest, ContentsReadAsTheOffsetOrRefused) {
  // The reader removes one line feed at most, so "1\n\n" still has one after the digit and is
  // refused. The largest 64-bit number parses but exceeds the range, whereas the longer one
  // already fails to parse. The forty zeros would be a valid 0; their length alone rules them out.
  struct Case {
    const char* name;
    std::string content;
    bool accepted;
    int64_t offset;
  } const cases[] = {
      {"negative", "-42\n", true, -42},
      {"without the line feed", "17", true, 17},
      {"largest offset", "4000000000000000000\n", true, kMaxClockOffsetNs},
      {"smallest offset", "-4000000000000000000\n", true, -kMaxClockOffsetNs},
      {"empty", "", false, 0},
      {"only a line feed", "\n", false, 0},
      {"junk after the digits", "12x\n", false, 0},
      {"two lines", "1\n2\n", false, 0},
      {"an empty second line", "1\n\n", false, 0},
      {"leading blanks", "  5\n", false, 0},
      {"plus sign", "+5\n", false, 0},
      {"one past the range", "4000000000000000001\n", false, 0},
      {"largest 64-bit number", "9223372036854775807\n", false, 0},
      {"past 64 bits", "99999999999999999999\n", false, 0},
      {"a long run of zeros", std::string(40, '0') + "\n", false, 0},
  };
  for (const Case& c : cases) {
    testing_support::WriteFile(Path("clock"), c.content);
    // No row expects 99, so a success that stored nothing would be caught.
    int64_t offset = 99;
    std::string why;
    EXPECT_EQ(ReadClockFile(Path("clock"), &offset, &why), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(offset, c.offset) << c.name;
    } else {
      EXPECT_NE(why, "") << c.name;
    }
  }
}

TEST_F(ClockFileTest, OnlyARegularFileIsReadAndNothingBlocksOrReadsWithoutLimit) {
  int64_t offset = 99;
  std::string why;
  // A missing file is no error: it reads as offset 0.
  EXPECT_TRUE(ReadClockFile(Path("missing"), &offset, &why));
  EXPECT_EQ(offset, 0);

  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadClockFile(Path("fifo"), &offset, &why));  // would block for ever if opened to wait
  EXPECT_EQ(why, "is not a regular file");
  // The kind is checked on the open descriptor before any read, so an endless device is never read
  // from.
  EXPECT_FALSE(ReadClockFile("/dev/zero", &offset, &why));
  EXPECT_EQ(why, "is not a regular file");
  EXPECT_FALSE(ReadClockFile(folder_.path(), &offset, &why));
  EXPECT_EQ(why, "is not a regular file");

  // A 200 MB file (sparse, so the test stays cheap) is refused after a few bytes.
  const int fd = open(Path("huge").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "1", 1), 1);
  ASSERT_EQ(ftruncate(fd, 200'000'000), 0);
  close(fd);
  // The reader stops once its buffer is full, and a content that fills the buffer is refused
  // unparsed.
  EXPECT_FALSE(ReadClockFile(Path("huge"), &offset, &why));
}

TEST_F(ClockFileTest, WriteReplacesTheWholeLineAndLeavesNothingBeside) {
  ASSERT_TRUE(WriteClockFile(Path("clock"), -7'200'000'000'000));
  EXPECT_EQ(testing_support::ReadFile(Path("clock")), "-7200000000000\n");
  // A shorter line over a longer one: an overwrite in place without truncation would leave old
  // digits behind the 5.
  ASSERT_TRUE(WriteClockFile(Path("clock"), 5));
  EXPECT_EQ(testing_support::ReadFile(Path("clock")), "5\n");
  EXPECT_EQ(Entries(folder_.path()), std::vector<std::string>{"clock"});
  // An existing file keeps its permissions.
  ASSERT_EQ(chmod(Path("clock").c_str(), 0600), 0);
  // The write makes a new file, so the mode has to be carried over: it is set again after
  // creation, because the umask may have removed bits.
  ASSERT_TRUE(WriteClockFile(Path("clock"), 6));
  struct stat st;
  ASSERT_EQ(stat(Path("clock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ClockFileTest, SymbolicLinkIsUpdatedWhereItPoints) {
  ASSERT_EQ(mkdir(Path("elsewhere").c_str(), 0755), 0);
  testing_support::WriteFile(Path("elsewhere/clock"), "1\n");
  ASSERT_EQ(symlink("elsewhere/clock", Path("link").c_str()), 0);
  // This link is absolute and the first one relative, so the writer must resolve the first against
  // the folder the link lies in.
  ASSERT_EQ(symlink(Path("link").c_str(), Path("link-to-link").c_str()), 0);
  ASSERT_TRUE(WriteClockFile(Path("link-to-link"), 42));
  EXPECT_EQ(testing_support::ReadFile(Path("elsewhere/clock")), "42\n");
  // readlink adds no NUL; the zeroed array and the byte held back supply it.
  char target[64] = {};
  ASSERT_GT(readlink(Path("link").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "elsewhere/clock");
  // The temporary is created beside the final target, not beside the link, so this is the folder
  // where one could be left.
  EXPECT_EQ(Entries(Path("elsewhere")), std::vector<std::string>{"clock"});
  // A link to a file not there yet creates it where the link points.
  ASSERT_EQ(symlink("elsewhere/new", Path("dangling").c_str()), 0);
  ASSERT_TRUE(WriteClockFile(Path("dangling"), -3));
  EXPECT_EQ(testing_support::ReadFile(Path("elsewhere/new")), "-3\n");
  // A loop of links is no file at all.
  ASSERT_EQ(symlink("loop-b", Path("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", Path("loop-b").c_str()), 0);
  // The writer follows links itself and gives up with ELOOP after 41 reads.
  EXPECT_FALSE(WriteClockFile(Path("loop-a"), 1));
}

TEST_F(ClockFileTest, WhatCannotBeWrittenStaysAsItWas) {
  // The file became a FIFO after it was read: it is not replaced.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::string why;
  EXPECT_FALSE(WriteClockFile(Path("fifo"), 1, &why));
  EXPECT_EQ(why, "is not a regular file");
  struct stat st;
  ASSERT_EQ(lstat(Path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // The host's reason comes with the step that failed.
  EXPECT_FALSE(WriteClockFile(Path("no/such/folder/clock"), 1, &why));
  // A path that does not exist counts as the end of the link chain, so the failure comes one step
  // later, on opening the folder.
  EXPECT_EQ(why, std::string("cannot be written, its folder cannot be opened: ") + strerror(ENOENT));
  // A folder without write permission (root writes anyway, so only checked as another user).
  if (geteuid() != 0) {
    ASSERT_EQ(mkdir(Path("locked").c_str(), 0755), 0);
    testing_support::WriteFile(Path("locked/clock"), "7\n");
    ASSERT_EQ(chmod(Path("locked").c_str(), 0555), 0);
    // The old file's own mode would allow writing, but replacing it needs a new entry in the
    // folder. Creating the temporary fails first, so the old line is untouched.
    EXPECT_FALSE(WriteClockFile(Path("locked/clock"), 1, &why));
    EXPECT_EQ(testing_support::ReadFile(Path("locked/clock")), "7\n");
    EXPECT_NE(why.find(strerror(EACCES)), std::string::npos) << why;
  }
  EXPECT_EQ(Entries(folder_.path()), std::vector<std::string>{"fifo"});
}

TEST_F(ClockFileTest, LongNamesWorkUpToWhatTheHostAllows) {
  // 255 bytes is the host's limit for one name. It works because the temporary has a fixed name of
  // 31 bytes instead of the target's name with something added.
  const std::string longest = Path(std::string(255, 'c'));
  ASSERT_TRUE(WriteClockFile(longest, 12));
  int64_t offset = 0;
  std::string why;
  EXPECT_TRUE(ReadClockFile(longest, &offset, &why)) << why;
  EXPECT_EQ(offset, 12);
  const std::string too_long = Path(std::string(256, 'c'));
  EXPECT_FALSE(ReadClockFile(too_long, &offset, &why));
  EXPECT_NE(why.find("longer than the host allows"), std::string::npos) << why;
  EXPECT_FALSE(WriteClockFile(too_long, 1));
}

// Writers at once (as two programs sharing a folder) each leave one whole line; a reader in between never
// sees anything else.
TEST_F(ClockFileTest, WritersAtOnceNeverLeaveAnythingButOneLine) {
  const std::string clock = Path("clock");
  ASSERT_TRUE(WriteClockFile(clock, 0));
  std::atomic<bool> bad{false};
  std::vector<std::thread> writers;
  // Each value tells its writer and round: 2'000'199 is the second writer's last. w is captured by
  // value, as the loop changes it while the threads run.
  for (int w = 1; w <= 3; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 200; ++i)
        if (!WriteClockFile(clock, w * 1'000'000 + i)) bad = true;
    });
  // Reads race with the renames; a rename swaps the name in one step, so each open finds a whole
  // old or a whole new file.
  for (int i = 0; i < 500; ++i) {
    int64_t offset = 0;
    std::string why;
    if (!ReadClockFile(clock, &offset, &why)) bad = true;
  }
  // Joined before bad and the file are examined, so no write is still under way.
  for (std::thread& t : writers) t.join();
  EXPECT_FALSE(bad);
  int64_t offset = 0;
  std::string why;
  ASSERT_TRUE(ReadClockFile(clock, &offset, &why));
  // Each writer goes through its rounds in order, so the last rename of all is some writer's round
  // 199, whichever writer that was.
  EXPECT_EQ(offset % 1'000'000, 199);
  EXPECT_EQ(Entries(folder_.path()), std::vector<std::string>{"clock"});
}

}  // namespace
}  // namespace standin
