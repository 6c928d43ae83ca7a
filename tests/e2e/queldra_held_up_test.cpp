// queldra held up by the host while the server's answer waits in its socket.
#include "held_up.h"
#include "queldra_e2e.h"

namespace testing_support {
namespace {

TEST_F(QueldraTest, HeldUpWithinTheBudgetSetsTheServersTime) {
  ExpectHeldUpWithinTheBudgetSetsTheServersTime("queldra");
}

TEST_F(QueldraTest, HeldUpPastTheBudgetIsNoAnswer) {
  ExpectHeldUpPastTheBudgetIsNoAnswer("queldra");
}

}  // namespace
}  // namespace testing_support
