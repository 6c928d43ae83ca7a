// queldra's own start-up and bindings, with only the network transport replaced.
#include "queldra.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/standin.h"
#include "platform/testing/child_run.h"

namespace {

class FixedTransport : public standin::TimeTransport {
 public:
  explicit FixedTransport(TimeOfDayFields fields) : fields_(fields) {}
  uint16_t RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply) override {
    asked.emplace_back(computer);
    EncodeTimeOfDay(fields_, reply);
    return 0;
  }
  std::vector<std::string> asked;

 private:
  TimeOfDayFields fields_;
};

// The stand-in DOS counts the services it is asked for, on top of answering them.
class Counting : public standin::Int21Handler {
 public:
  explicit Counting(standin::Int21Handler& dos) : dos_(dos) {}
  void Service(machine::Int21Frame& f) override {
    services.push_back(f.ax);
    dos_.Service(f);
  }
  std::vector<uint16_t> services;

 private:
  standin::Int21Handler& dos_;
};

class QueldraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/queldra-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    clock_file_ = dir_ + "/clock";
    setenv("QUELDRA_CLOCK", clock_file_.c_str(), 1);
    setenv("QUELDRA_COMPUTERNAME", "WKSTA", 1);
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    for (const char* name :
         {"QUELDRA_CLOCK", "QUELDRA_COMPUTERNAME", "QUELDRA_REDIRECTOR", "QUELDRA_DOS_VERSION"})
      unsetenv(name);
    unlink(clock_file_.c_str());
    rmdir(dir_.c_str());
    EXPECT_EQ(standin::MappedBlockCount(), 0);
  }
  int Run(std::vector<std::string> args, standin::TimeTransport* transport) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    const int status = QueldraMain(static_cast<int>(args.size()), argv.data(), transport);
    out_ = ::testing::internal::GetCapturedStdout();
    return status;
  }
  bool ClockUntouched() const { return access(clock_file_.c_str(), F_OK) == -1; }

  std::string dir_, clock_file_, out_;
};

TEST_F(QueldraTest, SetsTheVirtualClockThroughTheRedirector) {
  TimeOfDayFields f{};
  f.hours = 13;
  f.minutes = 14;
  f.seconds = 15;
  f.day = 29;
  f.month = 2;
  f.year = 2044;
  FixedTransport transport(f);
  EXPECT_EQ(Run({"queldra", "timesrv"}, &transport), 0);
  EXPECT_EQ(out_, "\nCalling \\\\TIMESRV\n\nTime Set\n");
  EXPECT_EQ(transport.asked, std::vector<std::string>{"TIMESRV"});

  const std::optional<int64_t> offset = standin::ReadClockOffset(clock_file_);
  ASSERT_TRUE(offset.has_value());
  const int64_t target = 2340364455LL * 1'000'000'000;  // 2044-02-29 13:14:15 UTC
  const int64_t workstation_now = standin::HostRealtimeNs() + *offset;
  EXPECT_GE(workstation_now, target);
  EXPECT_LT(workstation_now, target + 2'000'000'000LL);
}

TEST_F(QueldraTest, OutcomesThatNeverReachTheServer) {
  struct Case {
    const char* argument;
    const char* redirector;
    const char* out;
  } const cases[] = {
      {"wksta", "on", "\nCalling \\\\WKSTA\n\nError 2106 Trying to get the Time from \\\\WKSTA\n"},
      {"timesrv", "off", "\nCalling \\\\TIMESRV\n\nError 2138 Trying to get the Time from \\\\TIMESRV\n"},
      {"\\\\srv\\share", "on",
       "\nCalling \\\\SRV\\SHARE\n\nError 2351 Trying to get the Time from \\\\SRV\\SHARE\n"},
      {"\\srv", "on", "\nCalling \\SRV\n\nError 2351 Trying to get the Time from \\SRV\n"},
  };
  for (const Case& c : cases) {
    setenv("QUELDRA_REDIRECTOR", c.redirector, 1);
    FixedTransport transport(TimeOfDayFields{});
    EXPECT_EQ(Run({"queldra", c.argument}, &transport), 2) << c.argument;
    EXPECT_EQ(out_, c.out);
    EXPECT_TRUE(transport.asked.empty()) << c.argument;
    EXPECT_TRUE(ClockUntouched()) << c.argument;
  }
}

TEST_F(QueldraTest, ClockRefusalAfterTheReply) {
  TimeOfDayFields f{};
  f.hours = 24;  // DOS refuses the time
  f.day = 1;
  f.month = 1;
  f.year = 2030;
  FixedTransport transport(f);
  EXPECT_EQ(Run({"queldra", "timesrv"}, &transport), 3);
  EXPECT_EQ(out_, "\nCalling \\\\TIMESRV\n\nTime And Date Not Set , error 1\n");
  EXPECT_TRUE(ClockUntouched());
}

// The stand-in DOS at a given version, without a redirector, installed for the object's lifetime.
struct DosAtVersion {
  DosAtVersion(uint8_t major, uint8_t minor, standin::WorkstationClock& clock)
      : dos(major, minor, clock, nullptr), counting(dos), previous(standin::InstallInt21(&counting)) {}
  ~DosAtVersion() { standin::InstallInt21(previous); }
  standin::DosStandIn dos;
  Counting counting;
  standin::Int21Handler* previous;
};

// The start-up with a main routine that shows whether and how it ran.
int StartUp(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return QueldraStartUp(static_cast<int>(args.size()), argv.data(), [](int argc, char** argv) {
    printf("main routine: %d arguments, %s\n", argc, argc > 1 ? argv[1] : "-");
    return 42;
  });
}

TEST_F(QueldraTest, StartUpRefusalPrintsOneLineExitsOneAndNeverRunsMain) {
  std::string error;
  std::unique_ptr<standin::WorkstationClock> clock = standin::OpenWorkstationClock(clock_file_, &error);
  ASSERT_NE(clock, nullptr) << error;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"queldra"}, {"queldra", "timesrv"}}) {
    const int21_double::ChildRun run = int21_double::RunInChild([&] {
      DosAtVersion dos(3, 5, *clock);
      return StartUp(args);
    });
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "This program cannot be run under this version of DOS\r\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(ClockUntouched());
}

TEST_F(QueldraTest, StartUpAcceptsThenRunsMainOnceWithTheArguments) {
  std::string error;
  std::unique_ptr<standin::WorkstationClock> clock = standin::OpenWorkstationClock(clock_file_, &error);
  ASSERT_NE(clock, nullptr) << error;
  DosAtVersion dos(3, 10, *clock);
  ::testing::internal::CaptureStdout();
  const int status = StartUp({"queldra", "timesrv", "more"});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 42);
  EXPECT_EQ(out, "main routine: 3 arguments, timesrv\n");
  EXPECT_EQ(dos.counting.services, std::vector<uint16_t>{0x3000}) << "the gate asks for the version alone";
}

}  // namespace
