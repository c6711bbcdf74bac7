// A global test environment that hands the simulated machine back in its fresh state when
// the run ends. The blocks the simulated program leaves on the machine's heaps (a password,
// the catalogue) belong to the machine and live until host::Reset; without this they would
// still be held when the process exits, and LeakSanitizer would report them as leaks.
// The tests link gtest_main, so the environment registers itself from a static initializer.
#include <gtest/gtest.h>

#include "platform/host/host_machine.h"

namespace {

class HostMachineEnvironment : public ::testing::Environment {
public:
    void TearDown() override { host::Reset(); }
};

const ::testing::Environment* const kHostMachineEnvironment =
    ::testing::AddGlobalTestEnvironment(new HostMachineEnvironment);

}  // namespace
