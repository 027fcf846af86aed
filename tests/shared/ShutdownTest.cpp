/*
 * Exercises the shutdown record, the rule that says when a schedule is in force, and the watch
 * that warns users and then ends the client. Records are built in memory or read from settings
 * text and are judged against fixed moments in December 2026, so the results don't depend on the
 * current time. One test runs a second process that rewrites the file while this one reads it, to
 * show that a record is never seen half written. The watch keeps state between calls, so the order
 * of its decide calls is part of what is tested.
 */
#include "platform/os/Clock.h"
#include "platform/os/Terminator.h"
#include "platform/msg/ScriptedMessageService.h"
#include "shared/ShutdownInfo.h"
#include "shared/ShutdownWatch.h"
#include "shared/TIniMemo.h"
#include "tests/shared/ShutdownRecords.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kesta::ShutdownInfo;
using kesta::ShutdownWatch;
using kesta::TIniMemo;

namespace {

// 18 December 2026 is a Friday.
QDateTime at(int day, int h, int m, int s = 0) { return QDateTime(QDate(2026, 12, day), QTime(h, m, s)); }

// Days count from 0 for every day, then 1 for Sunday up to 7 for Saturday, so 6 is Friday. The
// manual Shutdown flag keeps its default, which leaves the schedule as the only possible cause of
// a shutdown.
ShutdownInfo schedule(int day, int dh, int dm, int eh, int em) {
  ShutdownInfo r;
  r.ShutdownActive = true;
  r.DisableDay = day;
  r.DisableHour = dh;
  r.DisableMin = dm;
  r.EnableHour = eh;
  r.EnableMin = em;
  return r;
}

// The memo has no file name, so writes to it in these tests stay in memory.
TIniMemo memoOf(const QStringList& lines) {
  TIniMemo m;
  m.setLines(lines);
  return m;
}

}  // namespace

// The start minute belongs to the period and the end minute does not. A period whose end is
// earlier than its start runs past midnight. The weekday is that of the moment asked about, so
// Friday 23:00 to 2:00 covers the early hours and the late evening of Friday but not Saturday at
// 1:00. Equal start and end, or a negative part, means not in force.
TEST(ShutdownInfo, ScheduledInForceRule) {
  const ShutdownInfo nightly = schedule(0, 23, 0, 2, 0);
  const ShutdownInfo friday = schedule(6, 23, 0, 2, 0);
  const ShutdownInfo equal = schedule(0, 9, 30, 9, 30);
  const ShutdownInfo daytime = schedule(0, 9, 0, 17, 30);
  ShutdownInfo off = nightly;
  off.ShutdownActive = false;
  ShutdownInfo negative = nightly;
  negative.EnableMin = -1;
  struct Case {
    const char* name;
    // A reference, so the records declared above must outlive the table of cases.
    const ShutdownInfo& r;
    QDateTime t;
    bool inForce;
  } cases[] = {
      {"nightly 11:30 PM", nightly, at(16, 23, 30), true},
      {"nightly 11:00 PM", nightly, at(16, 23, 0), true},
      {"nightly 10:59 PM", nightly, at(16, 22, 59, 59), false},
      {"nightly 1:59 AM", nightly, at(17, 1, 59), true},
      {"nightly 2:00 AM", nightly, at(17, 2, 0), false},
      {"nightly noon", nightly, at(17, 12, 0), false},
      {"Friday 11:30 PM on Friday", friday, at(18, 23, 30), true},
      {"Friday 11:30 PM on Thursday", friday, at(17, 23, 30), false},
      {"Friday 1:00 AM on Saturday", friday, at(19, 1, 0), false},
      {"Friday 1:00 AM on Friday", friday, at(18, 1, 0), true},
      {"start equal to end, at start", equal, at(16, 9, 30), false},
      {"start equal to end, later", equal, at(16, 20, 0), false},
      {"daytime inside", daytime, at(16, 17, 29), true},
      {"daytime end", daytime, at(16, 17, 30), false},
      {"switched off", off, at(16, 23, 30), false},
      {"negative minute", negative, at(16, 23, 30), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.r.scheduledInForce(c.t), c.inForce) << c.name;
}

TEST(ShutdownInfo, ReadingCorrectsOutOfRangeValuesAndDefaults) {
  TIniMemo empty = memoOf({"[Settings]", "x=1"});
  ShutdownInfo r;
  r.read(empty);
  EXPECT_FALSE(r.ShutdownActive);
  EXPECT_FALSE(r.Shutdown);
  EXPECT_EQ(r.startTime(), QTime(1, 0));
  EXPECT_EQ(r.endTime(), QTime(2, 0));
  EXPECT_EQ(r.ShutDownTime, 0.0);

  // The values lie just outside their ranges. An hour of 24 or 25 becomes 1 and a minute of -5 or
  // 60 becomes 0. The section name is in lower case to show that it matches without regard to case
  // too.
  TIniMemo odd = memoOf({"[database admin]", "ShutdownActive=1", "DisableDay=6", "DisableHour=24",
                         "DisableMin=-5", "EnableHour=25", "EnableMin=60", "SHUTDOWN=1", "ShutDownTime=junk"});
  r.read(odd);
  EXPECT_TRUE(r.ShutdownActive);
  EXPECT_TRUE(r.Shutdown);  // keys match without regard to case
  EXPECT_EQ(r.DisableDay, 6);
  EXPECT_EQ(r.DisableHour, 1);
  EXPECT_EQ(r.DisableMin, 0);
  // The fallback for a bad hour is 1 for the end as well, although a missing end hour gives 2, as
  // the empty memo showed.
  EXPECT_EQ(r.EnableHour, 1);  // 25 reads as 1
  EXPECT_EQ(r.EnableMin, 0);
  EXPECT_EQ(r.ShutDownTime, 0.0);
}

TEST(ShutdownInfo, WriteThenReadGivesTheRecordBack) {
  TIniMemo m = memoOf({"[Database Admin]", "LastBackup=46000.5"});
  ShutdownInfo w = schedule(3, 22, 15, 4, 45);
  w.Shutdown = true;
  w.ShutDownTime = 46010.25;
  w.write(m);
  ShutdownInfo r;
  r.read(m);
  EXPECT_TRUE(r.sameSettings(w));
  EXPECT_EQ(r.ShutDownTime, 46010.25);
  // Writing the record leaves the other keys of the same section alone.
  EXPECT_EQ(m.readString("Database Admin", "LastBackup"), "46000.5");
  // Switching the manual shutdown off writes an empty time; the schedule
  // keys are left alone when the schedule is off.
  w.Shutdown = false;
  w.ShutdownActive = false;
  w.DisableHour = 5;
  w.write(m);
  // The default "x" tells an empty stored value from a missing key: a missing key would give "x".
  EXPECT_EQ(m.readString("Database Admin", "ShutDownTime", "x"), "");
  // The hour stays 22 although the record now holds 5, because the schedule was off when it was
  // written.
  EXPECT_EQ(m.readInteger("Database Admin", "DisableHour"), 22);
}

TEST(ShutdownInfo, Texts) {
  EXPECT_EQ(kesta::shutdownDayText(0), "Every Day");
  EXPECT_EQ(kesta::shutdownDayText(1), QLocale::system().dayName(7));
  // Qt numbers weekdays from Monday as 1 to Sunday as 7, while the record starts its week on
  // Sunday, so day 6 is Qt's day 5.
  EXPECT_EQ(kesta::shutdownDayText(6), QLocale::system().dayName(5));
  // The day half comes from the system locale, so the test holds whatever the language of the
  // machine.
  EXPECT_EQ(kesta::shutdownTimeText(QTime(23, 0)), "11:00 " + QLocale::system().pmText());
  EXPECT_EQ(kesta::shutdownTimeText(QTime(0, 5)), "12:05 " + QLocale::system().amText());
  EXPECT_EQ(kesta::shutdownTimeText(QTime(12, 30)), "12:30 " + QLocale::system().pmText());
  struct Case {
    ShutdownInfo r;
    const char* text;
  } cases[] = {
      {schedule(0, 23, 0, 2, 0), "3 hours and 0 minutes"},
      {schedule(0, 1, 0, 2, 0), "1 hour and 0 minutes"},
      {schedule(0, 1, 10, 2, 5), "0 hours and 55 minutes"},
      {schedule(0, 9, 30, 9, 30), "24 hours and 0 minutes"},
      {schedule(0, 18, 0, 6, 45), "12 hours and 45 minutes"},
  };
  // The length is taken across midnight when needed: 18:00 to 6:45 is 405 - 1080 = -675 minutes,
  // plus 1440 gives 765, or 12 hours and 45 minutes. Equal times give a whole day and not zero.
  for (const Case& c : cases) EXPECT_EQ(kesta::shutdownDurationText(c.r), c.text);
}

TEST(ShutdownInfo, ReaderSeesOnlyWholeRecordsWhileAWriterApplies1000) {
  QTemporaryDir tmp;
  const QString path = tmp.path() + "/KestaSys.ini";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Settings]\nNetFileDir=Net\n");
  }
  TIniMemo ini(path);
  // Record 0 has to be in the file before the reader starts. Without it the defaults of 1:00 to
  // 2:00 would read as record 1, whose enable hour is 8, and the comparison would fail.
  shutdownRecord(0).write(ini);

  QProcess writer;
  writer.start(SHUTDOWN_WRITER, {path, "1000"});
  ASSERT_TRUE(writer.waitForStarted());
  int reads = 0, last = 0;
  std::set<int> seen;
  TIniMemo reader(path);
  // The second condition guarantees at least one read even if the writer finishes before the loop
  // begins.
  while (writer.state() != QProcess::NotRunning || reads == 0) {
    ShutdownInfo r;
    r.read(reader);
    // The number comes from the start time alone and is unique below 24 * 60 = 1440. Record 1000
    // has hour 16 and minute 41, and 16 + 24 * 41 = 1000. With more than 1440 records the numbers
    // would start over and the order check below would fail.
    const int i = shutdownRecordNumber(r);
    const ShutdownInfo expected = shutdownRecord(i);
    ASSERT_TRUE(r.sameSettings(expected) && r.ShutDownTime == expected.ShutDownTime)
        << "record " << i << " read torn after " << reads << " reads";
    // Equal numbers are allowed, since the reader may read twice between two writes.
    ASSERT_GE(i, last) << "records go back in time";
    last = i;
    seen.insert(i);
    ++reads;
    // No event loop runs here, so this call with no waiting time is what lets QProcess notice that
    // the writer has ended. Without it state() would stay at Running and the loop would not end.
    writer.waitForFinished(0);
  }
  writer.waitForFinished(120000);
  EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  ShutdownInfo r;
  r.read(reader);
  EXPECT_EQ(shutdownRecordNumber(r), 1000);
  // Records 0 and 1000 could both be seen without any overlap of the two processes, so a third one
  // is needed as proof.
  EXPECT_GT(seen.size(), 2u) << "the reader should have seen the writer at work";
}

TEST(ShutdownWatch, ChecksOncePerMinuteOfTicks) {
  ShutdownWatch w;
  std::vector<bool> due;
  for (int i = 0; i < 8; ++i) due.push_back(w.tick());
  // Every fourth tick is due and the count then starts again. The first three ticks are not due,
  // so a new watch does not ask for a check at once.
  EXPECT_EQ(due, (std::vector<bool>{false, false, false, true, false, false, false, true}));
}

TEST(ShutdownWatch, WarnsThenEndsAtTheNextCheck) {
  ShutdownInfo manual;
  manual.Shutdown = true;
  const ShutdownInfo nightly = schedule(0, 23, 0, 2, 0);
  const ShutdownInfo otherDay = schedule(2, 0, 0, 23, 59);  // Mondays only
  const ShutdownInfo none;

  ShutdownWatch w;
  // Logged in: warned first, ended at the next check.
  auto d = w.decide(manual, at(18, 10, 0), true);
  EXPECT_TRUE(d.inForce && d.showWarning && !d.endAfterWarning && !d.endNow);
  EXPECT_EQ(d.text, ShutdownWatch::warningText(false, true));
  EXPECT_FALSE(w.refreshDue());
  d = w.decide(manual, at(18, 10, 1), true);
  EXPECT_TRUE(d.endNow);

  // Lifted between the warning and the next check: the client goes on and
  // can be warned again later.
  ShutdownWatch lifted;
  // The result is not needed: the call only brings the watch into its warned state.
  lifted.decide(manual, at(18, 10, 0), true);
  d = lifted.decide(none, at(18, 10, 1), true);
  EXPECT_FALSE(d.inForce || d.endNow || d.showWarning);
  EXPECT_FALSE(lifted.warned());
  EXPECT_TRUE(lifted.refreshDue());
  // 23:05 lies in the nightly period. The watch warns afresh instead of ending, which shows that
  // the lifted shutdown cleared the earlier warning.
  d = lifted.decide(nightly, at(18, 23, 5), true);
  EXPECT_TRUE(d.showWarning);
  EXPECT_EQ(d.text, ShutdownWatch::warningText(true, true));
  EXPECT_TRUE(lifted.record().Shutdown);  // the schedule counts as a shutdown in memory

  // Before login: the box, then the end.
  ShutdownWatch startup;
  // 1:00 is inside 23:00 to 2:00 through the wrap at midnight.
  d = startup.decide(nightly, at(18, 1, 0), false);
  EXPECT_TRUE(d.showWarning && d.endAfterWarning);
  EXPECT_EQ(d.text, "Zephlon Kesta is shutdown due to a scheduled shutdown.\r\rContact your database "
                    "administrator for more information.\r");

  // A schedule of another weekday never warns.
  ShutdownWatch monday;
  // Noon is within 0:00 to 23:59, so only the weekday, Friday instead of Monday, keeps this
  // schedule from being in force.
  d = monday.decide(otherDay, at(18, 12, 0), true);
  EXPECT_FALSE(d.inForce || d.showWarning);
}

TEST(ShutdownWatch, StartUpCheckShowsTheBoxAndEndsTheProgram) {
  QTemporaryDir tmp;
  const QString path = tmp.path() + "/KestaSys.ini";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Database Admin]\nShutdown=1\nShutDownTime=46000\n");
  }
  auto oldTerm = kesta::os::setTerminator(kesta::os::throwingTerminator());
  kesta::ui::ScopedMessageScript script;
  script->expect("System Shutdown", kesta::ui::OK);
  TIniMemo ini(path);
  ShutdownWatch w;
  // Nobody is logged in, so a single check shows the box and ends the program, with no second
  // check in between.
  EXPECT_THROW(w.check(ini, false), kesta::os::ProgramHalted);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(script->shown().at(0).request.text,
            "Zephlon Kesta is currently shutdown for administration.\r\rContact your database "
            "administrator for more information.\r");
  // A missing file counts as no shutdown.
  ShutdownWatch quiet;
  TIniMemo missing(tmp.path() + "/none.ini");
  // The throwing terminator is still installed here, so an attempt to end the program would show
  // up as an exception.
  EXPECT_FALSE(quiet.check(missing, true).inForce);
  kesta::os::setTerminator(oldTerm);
}
