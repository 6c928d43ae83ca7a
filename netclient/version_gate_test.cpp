/*
 * Checks which DOS versions DosVersionGate lets through and what it does with the rest. Accepted
 * versions run in the test process, since the gate returns; refused ones end the process, so each
 * runs in a child whose exit status and two output streams are compared.
 */
#include "netclient/version_gate.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "testing/child_run.h"
#include "testing/int21_double.h"

namespace {

using int21_double::ScriptedInt21;

struct Version {
  uint8_t major, minor;
};

// The minor version counts hundredths, so minor 5 shows as 3.05, which is below 3.10.
std::string Name(Version v) {
  char text[16];
  snprintf(text, sizeof text, "%d.%02d", v.major, v.minor);
  return text;
}

TEST(DosVersionGateTest, AcceptedVersionsReturnSilently) {
  for (Version v : {Version{3, 10}, Version{3, 30}, Version{4, 0}, Version{5, 0}, Version{6, 22},
                    Version{9, 99}, Version{3, 99}, Version{9, 0}}) {
    ScriptedInt21 dos;
    dos.OnAh(0x30, {int21_double::Version(v.major, v.minor)});
    ::testing::internal::CaptureStdout();
    DosVersionGate();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << Name(v);
    EXPECT_EQ(dos.Services(), std::vector<uint16_t>{0x3000}) << Name(v);
  }
}

TEST(DosVersionGateTest, RefusedVersionsPrintOneLineAndEndWithStatus1) {
  for (Version v : {Version{2, 11}, Version{3, 0}, Version{3, 5}, Version{3, 9}, Version{10, 0},
                    Version{20, 0}, Version{0, 0}, Version{255, 99}}) {
    const int21_double::ChildRun run = int21_double::RunInChild([v] {
      ScriptedInt21 dos;
      dos.OnAh(0x30, {int21_double::Version(v.major, v.minor)});
      dos.OnAh(0x09, {int21_double::PrintToStdout()});
      // Terminate: the services asked for so far on standard error, then the end DOS makes of a process.
      dos.OnAh(0x4C, {[&dos](machine::Int21Frame& f) {
                 for (uint16_t ax : dos.Services()) fprintf(stderr, "%04X ", ax);
                 // _exit does not flush stdio buffers, so without this the refusal could be lost
                 // before the parent reads it.
                 fflush(stdout);
                 fflush(stderr);
                 _exit(f.ax & 0xFF);
               }});
      DosVersionGate();
      return 99;  // the gate came back
    });
    EXPECT_EQ(run.exit_status, 1) << Name(v);
    EXPECT_EQ(run.out, "This program cannot be run under this version of DOS\r\n") << Name(v);
    // Version, print, terminate, in that order; the 01 in 4C01h is the status in AL, which the
    // handler passes to _exit.
    EXPECT_EQ(run.err, "3000 0900 4C01 ") << Name(v);
  }
}

}  // namespace
