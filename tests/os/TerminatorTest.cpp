// The work done before a forced end: run once before the terminator, its
// failures passed over, never run again from inside itself.
#include "platform/os/Terminator.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace kesta::os;

namespace {

class TerminatorFixture : public ::testing::Test {
 protected:
  std::string events;
  Terminator oldTerminator;
  BeforeForcedEnd oldHook;
  void SetUp() override {
    oldTerminator = setTerminator([this](int code) {
      events += "end" + std::to_string(code) + ";";
      throw ProgramHalted(code);
    });
    oldHook = setBeforeForcedEnd({});
  }
  void TearDown() override {
    setBeforeForcedEnd(oldHook);
    setTerminator(oldTerminator);
  }
};

}  // namespace

TEST_F(TerminatorFixture, TheHookRunsBeforeEveryForcedEnd) {
  setBeforeForcedEnd([this] {
    events += applicationTerminating() ? "hook(terminating);" : "hook;";
  });
  EXPECT_THROW(haltProgram(3), ProgramHalted);
  EXPECT_THROW(haltProgram(0), ProgramHalted);
  EXPECT_EQ(events, "hook(terminating);end3;hook(terminating);end0;");

  events.clear();
  setBeforeForcedEnd({});
  EXPECT_THROW(haltProgram(1), ProgramHalted);
  EXPECT_EQ(events, "end1;");
}

TEST_F(TerminatorFixture, AFailingOrEndingHookStillEndsTheProgramOnce) {
  struct Case {
    const char* name;
    std::function<void()> hook;
    std::string expected;
  } cases[] = {
      {"throws a standard exception", [] { throw std::runtime_error("table locked"); }, "end2;"},
      {"throws anything", [] { throw 42; }, "end2;"},
      // A forced end from inside the hook ends without running it again.
      {"ends the program itself", [] { haltProgram(7); }, "end7;end2;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    int runs = 0;
    setBeforeForcedEnd([&] {
      ++runs;
      c.hook();
    });
    EXPECT_THROW(haltProgram(2), ProgramHalted);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(events, c.expected);
  }
}
