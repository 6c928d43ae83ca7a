#include "standin/case_map.h"

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "standin/far_routines.h"

namespace {

TEST(MachineTest, FarCallsReachTheRegisteredRoutine) {
  const machine::FarPtr routine = standin::RegisterFarRoutine(standin::CaseMap437);
  EXPECT_EQ(standin::RegisterFarRoutine(standin::CaseMap437), routine);
  EXPECT_EQ(machine::FarCallAl(routine, 0x81), 0x9A);
  EXPECT_EQ(machine::FarCallAl(routine, 0x85), 0x85);
}

}  // namespace
