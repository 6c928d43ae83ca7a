// queldrap held up by the host while the server's answer waits in its socket.
#include "held_up.h"
#include "queldrap_e2e.h"

namespace testing_support {
namespace {

TEST_F(QueldrapTest, HeldUpWithinTheBudgetSetsTheServersTime) {
  ExpectHeldUpWithinTheBudgetSetsTheServersTime("queldrap");
}

TEST_F(QueldrapTest, HeldUpPastTheBudgetIsNoAnswer) {
  ExpectHeldUpPastTheBudgetIsNoAnswer("queldrap");
}

}  // namespace
}  // namespace testing_support
