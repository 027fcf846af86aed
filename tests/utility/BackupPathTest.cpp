/*
 * Checks how a weekday suffix is put on or taken off a backup directory, which backup destinations
 * are refused, and how log lines are stamped. The first test works on strings alone. The second
 * builds real directories and links, because the answer depends on what a path leads to. The third
 * fixes the clock and reads the log file back from disk.
 */
#include "utility/BackupPath.h"
#include "utility/RunLog.h"

#include "platform/os/Clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kesta::utility;

TEST(BackupPath, DaySuffixRule) {
  // Days count from Sunday as 1, so a Wednesday gives Day4. An old suffix goes before the new one
  // is added: /save/Day2/ becomes /save and then /save/Day4.
  const QDate wednesday(2026, 12, 16);
  struct Case {
    const char* field;
    bool daily;
    const char* expected;
  } cases[] = {
      {"/save", true, "/save/Day4"},
      {"/save/Day4", false, "/save"},
      {"/save/Day2/", true, "/save/Day4"},
      {"/save/Day2/", false, "/save"},
      {"/save/", true, "/save/Day4"},
      {"/srv/Daybook/Day3", true, "/srv/Daybook/Day4"},  // only the trailing suffix goes
      {"/srv/Daybook", true, "/srv/Daybook/Day4"},
      {"/srv/Days", false, "/srv/Days"},                  // not a day suffix
      {"/srv/Day9", false, "/srv/Day9"},
      {"/srv/Day4/x", false, "/srv/Day4/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(backupDirectoryFor(c.field, c.daily, wednesday), c.expected) << c.field;
}

TEST(BackupPath, DestinationComparedByIdentity) {
  QTemporaryDir tmp;
  const QString srv = tmp.path() + "/srv", log = srv + "/Log", lookups = srv + "/Lookups";
  for (const QString& d : {log, lookups, tmp.path() + "/save"}) QDir().mkpath(d);
  QFile::link(log, tmp.path() + "/linkToLog");
  QFile::link(srv, tmp.path() + "/linkToServer");
  // The server directory is in the first list but not in the second. That difference lets
  // srv/Backup pass although it lies under srv, while log/Backup is refused.
  const QStringList live{log, lookups, srv}, dbs{log, lookups};
  struct Case {
    QString dest;
    bool refused;
  } cases[] = {
      {tmp.path() + "/save", false},
      {tmp.path() + "/save/Day1", false},          // not there yet: fine
      {srv + "/Backup", false},                     // beside the databases: the default place
      {log, true},
      {tmp.path() + "/linkToLog", true},            // a link to a live directory
      {tmp.path() + "/linkToServer/Log", true},
      {srv, true},                                  // holds the databases
      {tmp.path(), true},
      {log + "/Backup", true},                      // inside a database directory
      {tmp.path() + "/linkToLog/x/y", true},
      {"", true},
      // The directory is recorded in the system settings, one line per key.
      {tmp.path() + "/save\n[Settings]\nNetFileDir=x", true},
      {tmp.path() + "/save\rx", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!destinationProblem(c.dest, live, dbs).isEmpty(), c.refused) << c.dest.toStdString();
}

TEST(RunLog, StampedLinesArePaddedTo25Characters) {
  QTemporaryDir tmp;
  // The previous clock is kept and put back at the end, since the setting outlives this test.
  auto old = kesta::os::setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)); });
  RunLog log;
  ASSERT_TRUE(log.open(tmp.path() + "/Database.log"));
  log.separator();
  log.write("Starting Backup ", true);
  log.close();
  ASSERT_TRUE(RunLog::append(tmp.path() + "/Database.log", "Backup Completed", false));
  const QString stamp = QLocale::system().toString(QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)), QLocale::ShortFormat);
  QFile f(tmp.path() + "/Database.log");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QString(80, '-'));
  EXPECT_EQ(lines[1], stamp.leftJustified(25) + "Starting Backup ");
  // leftJustified pads but does not cut, so in a locale whose stamp is longer than 25 characters
  // the text starts right after the stamp.
  EXPECT_EQ(lines[1].indexOf("Starting"), std::max<qsizetype>(25, stamp.size()));
  EXPECT_EQ(lines[2], "Backup Completed");
  kesta::os::setClock(old);
}
