/*
 * Checks the INT 21h double through real calls to machine::Int21: the order in which answers are
 * chosen, its installation and removal, and what it records from mapped memory. A last test checks
 * that a child run returns the exit status and keeps the two output streams apart.
 */
#include "testing/int21_double.h"

#include <gtest/gtest.h>

#include "testing/child_run.h"

namespace int21_double {
namespace {

// Folds carry into bit 15 so that one number shows both: a failure with AX = 2 gives 0x8002.
// Successful answers must therefore stay below 0x8000 to be told apart.
uint16_t Raise(uint16_t ax) {
  machine::Int21Frame f;
  f.ax = ax;
  machine::Int21(f);
  return f.carry ? static_cast<uint16_t>(0x8000 | f.ax) : f.ax;
}

TEST(ScriptedInt21Test, AnswersInTurnLastRepeatsExactAxBeforeAh) {
  ScriptedInt21 dos;
  dos.OnAh(0x5F, {Fail(7)});
  // Added after the AH script on purpose: the exact AX must still win.
  dos.On(0x5F44, {Fail(1), Fail(2)});
  EXPECT_EQ(Raise(0x5F44), 0x8001);
  EXPECT_EQ(Raise(0x5F44), 0x8002);
  EXPECT_EQ(Raise(0x5F44), 0x8002);
  EXPECT_EQ(Raise(0x5F3F), 0x8007);
  EXPECT_EQ(Raise(0x3000), 0x8001) << "unscripted: carry set, AX = 1";
  EXPECT_EQ(dos.Services(), (std::vector<uint16_t>{0x5F44, 0x5F44, 0x5F44, 0x5F3F, 0x3000}));
  EXPECT_EQ(dos.Count(0x5F44), 3);
  EXPECT_TRUE(dos.requests()[0].out.carry);
}

TEST(ScriptedInt21Test, InstallsItselfForItsLifetime) {
  {
    // The inner scope ends the double, so the call after it shows that the destructor took it out.
    ScriptedInt21 dos;
    dos.On(0x3000, {Version(6, 22)});
    EXPECT_EQ(Raise(0x3000), 0x1606);
  }
  EXPECT_EQ(Raise(0x3000), 0x8001) << "nothing installed any more";
}

TEST(ScriptedInt21Test, RecordsTheTextOfPrintStringAndTheRemoteApiBlock) {
  ScriptedInt21 dos;
  const char text[] = "hello$junk";
  const char server[] = "\\\\SRV";
  // Two strings in one array: "rL" with its zero takes offsets 0 to 2, so "DDB" starts at 3, the
  // value DI gets below.
  const char descriptors[] = "rL\0DDB";
  machine::Mapping text_map(text, sizeof text), server_map(server, sizeof server),
      descriptors_map(descriptors, sizeof descriptors);
  // Lowest address first: the L word 21, the r pointer 5678:1234, then at offset 6, where BX
  // points, the server name's far pointer. The offset's high byte is written as 0, so the mapping
  // must start below offset 256.
  const uint8_t block[10] = {21,
                             0,
                             0x34,
                             0x12,
                             0x78,
                             0x56,
                             static_cast<uint8_t>(server_map.At().offset),
                             0,
                             static_cast<uint8_t>(server_map.At().segment),
                             static_cast<uint8_t>(server_map.At().segment >> 8)};
  machine::Mapping block_map(block, sizeof block);

  machine::Int21Frame print;
  print.ax = 0x0900;
  print.dx = text_map.At().offset;
  print.ds = text_map.At().segment;
  machine::Int21(print);

  machine::Int21Frame remote;
  remote.ax = 0x5F3F;
  remote.es = block_map.At().segment;
  remote.bx = 6;
  remote.ds = descriptors_map.At().segment;
  remote.si = 0;
  remote.di = 3;
  // No script is set for this call; it is recorded all the same.
  machine::Int21(remote);

  ASSERT_EQ(dos.requests().size(), 2u);
  EXPECT_EQ(dos.requests()[0].text, "hello");
  const Request& r = dos.requests()[1];
  EXPECT_EQ(r.server, "\\\\SRV");
  EXPECT_EQ(r.parameter_descriptor, "rL");
  EXPECT_EQ(r.data_descriptor, "DDB");
  // DX was left alone in the frame, and 0 there means no auxiliary descriptor.
  EXPECT_FALSE(r.auxiliary_descriptor.has_value());
  EXPECT_EQ(r.parameters, (std::vector<uint8_t>{21, 0, 0x34, 0x12, 0x78, 0x56}));
}

TEST(RunInChildTest, ReportsStatusAndBothStreams) {
  const ChildRun run = RunInChild([] {
    printf("out");
    fprintf(stderr, "err");
    return 7;
  });
  EXPECT_EQ(run.exit_status, 7);
  EXPECT_EQ(run.out, "out");
  EXPECT_EQ(run.err, "err");
}

}  // namespace
}  // namespace int21_double
