// queldrap's --help and --version, and a first argument that looks like an option.
#include "queldrap_e2e.h"
#include "usual_options.h"

namespace testing_support {
namespace {

TEST_F(QueldrapTest, UsualOptions) {
  ExpectUsualOptions("queldrap");
}

}  // namespace
}  // namespace testing_support
