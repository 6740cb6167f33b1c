/*
 * Checks the fatal message text, that FatalError exits with kFatalExitStatus and writes that text
 * to standard error, and that a handler which throws takes the place of the exit.
 */
#include "platform/fatal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FatalError, NamesErrorChannelAndFile) {
  EXPECT_EQ(platform::FatalErrorText("end of file", "DAT/A.DAT", 10),
            "fatal error: end of file, unit 10, file DAT/A.DAT");
  // Channel -1 and an empty file leave only the error after the prefix.
  EXPECT_EQ(platform::FatalErrorText("out of memory", "", -1), "fatal error: out of memory");
}

TEST(FatalErrorDeathTest, ExitsNonZeroWithMessageOnStderr) {
  EXPECT_EXIT(platform::FatalError("cannot read number", "x.dat", 3),
              ::testing::ExitedWithCode(platform::kFatalExitStatus),
              "fatal error: cannot read number, unit 3, file x.dat");
}

struct Ended {
  std::string text;
};

TEST(FatalError, HandlerTakesOverTheEnd) {
  platform::SetFatalErrorHandler([](const std::string& text) { throw Ended{text}; });
  try {
    platform::FatalError("bad integer", "t.dat", 10);
    ADD_FAILURE() << "FatalError returned";
  } catch (const Ended& e) {
    EXPECT_EQ(e.text, "fatal error: bad integer, unit 10, file t.dat");
  }
  // Cleared so that the next call takes the default path of writing and exiting again.
  platform::SetFatalErrorHandler(nullptr);
  EXPECT_EXIT(platform::FatalError("again"), ::testing::ExitedWithCode(platform::kFatalExitStatus),
              "fatal error: again");
}

}  // namespace
