#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/env.h"
#include "testsupport/test_util.h"

namespace vq::platform {
namespace {

// In a child of the test, so the handlers do not stay in the test program: the first interrupt
// is caught and seen by every wait, the second ends the program as Ctrl+C does.
TEST(InterruptDeathTest, TheFirstInterruptIsCaughtTheSecondEndsTheProgram) {
  EXPECT_EXIT(
      {
        if (!CatchInterrupts().ok()) ::_exit(3);
        if (!Interrupt(ProcessId()).ok()) ::_exit(4);
        WaitForInterrupt();
        WaitForInterrupt();
        (void)Interrupt(ProcessId());
        ::sleep(10);
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST(InterruptTest, FailsForAProcessThatDoesNotExist) { EXPECT_FALSE(Interrupt(999999999).ok()); }

}  // namespace
}  // namespace vq::platform
