/*
 * Checks the conversion between date-times and day serials, the replaceable clock, and the
 * replaceable end of the program, where each replacement has to be undone before its test ends.
 */
#include "platform/os/Clock.h"
#include "platform/os/Terminator.h"

#include <gtest/gtest.h>

using namespace kesta::os;

// A serial counts days from 30 December 1899, with the time as a fraction: 2.25 is 1 January 1900,
// 6:00.
TEST(Clock, DaySerialsRoundTrip) {
  struct Case {
    double serial;
    QDateTime dt;
  } cases[] = {
      {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
      {36161.5, QDateTime(QDate(1999, 1, 1), QTime(12, 0))},
      {2.25, QDateTime(QDate(1900, 1, 1), QTime(6, 0))},
      {46006.75, QDateTime(QDate(2025, 12, 15), QTime(18, 0))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fromDaySerial(c.serial), c.dt);
    EXPECT_DOUBLE_EQ(toDaySerial(c.dt), c.serial);
  }
  EXPECT_EQ(daySerialText(36161.5), "36161.5");
  EXPECT_EQ(daySerialText(0), "0");
}

TEST(Clock, TestsCanReplaceTheClock) {
  const QDateTime fixed(QDate(2001, 2, 3), QTime(4, 5, 6));
  setClock([&] { return fixed; });
  EXPECT_EQ(now(), fixed);
  // An empty function brings the real clock back, before "fixed", which the lambda refers to, is
  // gone.
  setClock({});
  EXPECT_NE(now(), fixed);
}

TEST(Terminator, ThrowingTerminatorStopsInsteadOfExiting) {
  auto old = setTerminator(throwingTerminator());
  EXPECT_FALSE(applicationTerminating());
  try {
    haltProgram(3);
    FAIL();
  } catch (const ProgramHalted& h) {
    EXPECT_EQ(h.code, 3);
  }
  EXPECT_TRUE(applicationTerminating());
  setTerminator(old);
  // A terminator that returns must still not let the caller go on.
  setTerminator([](int) {});
  EXPECT_THROW(haltProgram(1), ProgramHalted);
  setTerminator(old);
}
