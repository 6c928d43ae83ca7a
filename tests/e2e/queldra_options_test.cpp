// queldra's --help and --version, and a first argument that looks like an option.
#include "queldra_e2e.h"
#include "usual_options.h"

namespace testing_support {
namespace {

TEST_F(QueldraTest, UsualOptions) {
  ExpectUsualOptions("queldra");
}

}  // namespace
}  // namespace testing_support
