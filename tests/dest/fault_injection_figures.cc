// The figures of every fault injection test of the run, printed once at its end.
#include <gtest/gtest.h>

#include <cstdio>

#include "dest/fault_injection_fixture.h"

namespace splyce::fault_injection {
namespace {

class Figures : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("fault injection: %d faults injected, %d pages compared, %d pages lost\n", tally.faults,
                tally.pages_compared, tally.pages_lost);
  }
};
const auto* const figures = ::testing::AddGlobalTestEnvironment(new Figures);

}  // namespace
}  // namespace splyce::fault_injection
