// Whole-program runs of KestaAdm on a test server directory: unattended
// backups, the command line, refused destinations, and the reliability of
// the backup set when a run is killed, the disk fills up or clients write
// during the copy.
#include "platform/os/Clock.h"
#include "shared/TIniMemo.h"
#include "tests/utility/Fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// Wednesday 16 December 2026, 10:00: day directory "Day4".
const QString kNow = "KESTA_NOW=2026-12-16T10:00:00";
// Relative to a backup set, where the Lookups database is stored as "lookups". The spelling
// matters on a case-sensitive file system.
const QStringList kTables = {"Log/Log.db", "Log/LogChg.db", "lookups/People.db", "lookups/Status.db"};

// Gives an empty string for a path that does not exist. Callers therefore resolve an existing
// directory and append the rest, as in canon(s.server) + "/Backup".
QString canon(const QString& p) { return QFileInfo(p).canonicalFilePath(); }

// Every table of the set passes its integrity check.
void expectWholeSet(const QString& dir, const char* when) {
  // A table that is absent fails here too, because integrity then answers "missing".
  for (const QString& t : kTables) EXPECT_EQ(integrity(dir + "/" + t), "ok") << when << ": " << t.toStdString();
  EXPECT_TRUE(QFile::exists(dir + "/KestaSys.ini")) << when;
  EXPECT_TRUE(QFile::exists(dir + "/Default.zkp")) << when;
  EXPECT_TRUE(QFile::exists(dir + "/Template/Print/Default.htm")) << when;
}

// Searches the directory that contains the set, not the set itself. Hidden is needed because names
// such as ".Backup.kesta-new" start with a dot.
QStringList leftovers(const QString& dir) {
  return QDir(QFileInfo(dir).path()).entryList({"*.kesta-new", "*.kesta-old"}, QDir::AllEntries | QDir::Hidden);
}

// Loads the file anew on each call, so the value is the one the last run left.
QString adminKey(const ServerDir& s, const QString& key) {
  kesta::TIniMemo ini(s.server + "/KestaSys.ini");
  return ini.readString("Database Admin", key);
}

}  // namespace

TEST(KestaAdm, AutorunBacksUpEveryTableAndRecordsIt) {
  ServerDir s(40);
  const QString backup = canon(s.server) + "/Backup";
  // Without /B the destination is the Backup folder in the server directory.
  AdmRun r = runAdm(s, {"/A"}, {kNow});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
  EXPECT_EQ(tableIds(backup + "/Log/Log.db", "Log"), tableIds(s.logDir() + "/Log.db", "Log"));
  EXPECT_EQ(tableRows(backup + "/lookups/Status.db", "Status"), 3);
  expectWholeSet(backup, "first run");
  // The expected text is computed from the same moment as kNow, since the program's clock is set
  // by that variable.
  EXPECT_EQ(adminKey(s, "LastBackup"),
            kesta::os::daySerialText(kesta::os::toDaySerial(QDateTime(QDate(2026, 12, 16), QTime(10, 0)))));
  EXPECT_EQ(adminKey(s, "BackupPath"), backup);
  EXPECT_EQ(adminKey(s, "DailyBackup"), "0");
  EXPECT_EQ(adminKey(s, "HaltOnError"), "0");

  const QStringList log = readText(s.runLog()).split('\n', Qt::SkipEmptyParts);
  // A ruler of 80 dashes, five lines with a time stamp and the closing line make 7. The size check
  // is fatal because the indexes below depend on it.
  ASSERT_EQ(log.size(), 7) << log.join('\n').toStdString();
  EXPECT_EQ(log[0], QString(80, '-'));
  const QStringList texts{"Starting Backup ", "Saving Log", "Saving LogChg", "Saving People", "Saving Status"};
  for (int i = 0; i < texts.size(); ++i) {
    // The first 25 characters are the time stamp and the message starts right after them. The
    // ruler is log[0], so text i is found in log[i + 1].
    EXPECT_EQ(log[i + 1].mid(25), texts[i]) << i;
    EXPECT_TRUE(log[i + 1].left(25).contains("2026") || log[i + 1].left(25).contains("26")) << log[i + 1].toStdString();
  }
  EXPECT_EQ(log[6], "Backup Completed");

  // A second run replaces every table and keeps what else is in the directory.
  s.addLogRows(500, 5);
  // A file the program knows nothing about; replacing the set must carry it over.
  QFile notes(backup + "/notes.txt");
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("mine");
  notes.close();
  r = runAdm(s, {"/A"}, {kNow});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The 40 rows of the fixture plus the 5 added ones.
  EXPECT_EQ(tableIds(backup + "/Log/Log.db", "Log").size(), 45u);
  EXPECT_EQ(readText(backup + "/notes.txt"), "mine");
  EXPECT_TRUE(leftovers(backup).isEmpty()) << leftovers(backup).join(' ').toStdString();
  EXPECT_FALSE(QFile::exists(backup + "/.kesta-staging"));
}

TEST(KestaAdm, BacksUpAnInstalledServerDirectory) {
  // Supplies only the configuration and the environment here. The directory backed up is the one
  // KestaInit creates, and the /P given below keeps runAdm from adding the fixture's own.
  ServerDir s(1);
  const QString dir = s.root + "/installed";
  QProcess init;
  init.start(KESTAINIT_BIN, {dir, "--demo", "40"});
  ASSERT_TRUE(init.waitForFinished(120000));
  ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
  const AdmRun r = runAdm(s, {"/P", dir, "/A"}, {kNow});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << readText(dir + "/Database.log").toStdString();
  EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
  int tables = 0;
  // Each pair is a database directory in the server and its name in the backup.
  for (const auto& [from, to] : {std::pair<QString, QString>{"Log", "Log"}, {"Lookups", "lookups"}}) {
    for (const QString& f : QDir(dir + "/" + from).entryList({"*.db"}, QDir::Files)) {
      const QString name = QFileInfo(f).completeBaseName();
      const QString copy = canon(dir) + "/Backup/" + to + "/" + f;
      EXPECT_EQ(integrity(copy), "ok") << f.toStdString();
      // Matching counts alone would also accept two unreadable files, both -1; the integrity check
      // before it rules that out for the copy.
      EXPECT_EQ(tableRows(copy, name), tableRows(dir + "/" + from + "/" + f, name)) << f.toStdString();
      ++tables;
    }
  }
  // Without this the loops would pass unnoticed if no table files were found at all.
  EXPECT_GT(tables, 5);
  EXPECT_TRUE(QFile::exists(canon(dir) + "/Backup/Default.zkp"));
  EXPECT_TRUE(QFile::exists(canon(dir) + "/Backup/KestaSys.ini"));
}

TEST(KestaAdm, DailyDirectoryFromTheCommandLine) {
  ServerDir s(10);
  // Without a screen the unattended run needs no window.
  const AdmRun r = runAdm(s, {"/B", s.root + "/save", "/D", "/A"}, {kNow, "QT_QPA_PLATFORM="});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // With Sunday as day 1, the Wednesday in kNow is day 4.
  EXPECT_EQ(tableRows(s.root + "/save/Day4/Log/Log.db", "Log"), 10);
  expectWholeSet(s.root + "/save/Day4", "day directory");
  // The recorded path is the base folder without Day4. The daily choice is stored apart from it,
  // so a later run can add its own day.
  EXPECT_EQ(adminKey(s, "BackupPath"), canon(s.root) + "/save");
  EXPECT_EQ(adminKey(s, "DailyBackup"), "1");
}

TEST(KestaAdm, DatabaseDirectoriesAreRefusedAsDestinations) {
  ServerDir s(10);
  // The link has a harmless name but leads into the Log database, so a comparison of the plain
  // text would miss it.
  QFile::link(s.logDir(), s.root + "/linkToLog");
  const auto before = tableIds(s.logDir() + "/Log.db", "Log");
  // The last entry, the parent of the server directory, is refused as well.
  for (const QString& dest : {s.logDir(), s.root + "/linkToLog", s.server, s.root}) {
    // Removed for each destination, so that the text found below was written by this run.
    QFile::remove(s.runLog());
    AdmRun r = runAdm(s, {"/B", dest, "/A"}, {kNow});
    EXPECT_EQ(r.exitCode, 2) << dest.toStdString();
    EXPECT_TRUE(r.messages.isEmpty()) << dest.toStdString();  // no box in autorun
    EXPECT_TRUE(readText(s.runLog()).contains("Invalid File Path: Destination must be supplied.")) << dest.toStdString();
    // With stop on error the box is shown.
    r = runAdm(s, {"/B", dest, "/A", "/S"}, {kNow});
    EXPECT_EQ(r.exitCode, 2);
    // Fatal, because messages[0] is read next.
    ASSERT_EQ(r.messages.size(), 1) << dest.toStdString();
    // The message log keeps one box per line, so a line break inside the text appears as a
    // backslash and a letter. The path in the text is the resolved one, for the link as well.
    EXPECT_TRUE(r.messages[0].startsWith("Invalid File Path\tDestination must be supplied.\\r" + canon(dest)))
        << r.messages[0].toStdString();
  }
  EXPECT_EQ(tableIds(s.logDir() + "/Log.db", "Log"), before);
  EXPECT_EQ(integrity(s.logDir() + "/Log.db"), "ok");
  EXPECT_TRUE(adminKey(s, "LastBackup").isEmpty());
}

TEST(KestaAdm, CommandLineMistakes) {
  ServerDir s(3);
  // /B is the last argument and so has no value. Such a mistake ends the program with 3, while the
  // unknown /Q below is only reported and the backup still succeeds.
  AdmRun r = runAdm(s, {"/P", s.server, "/B"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.messages, QStringList{"Required Argument Missing\tRequired Argument Missing: /B\tOK"});

  r = runAdm(s, {"/Q", "/A", "/S"}, {kNow});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.messages, QStringList{"Invalid Argument\tInvalid Command Argument: /Q\tOK"});

  // Unattended, the same mistakes go to standard error and the run log only.
  r = runAdm(s, {"/A", "/Tab"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(r.messages.isEmpty());
  EXPECT_TRUE(r.err.contains("Required Argument Missing: /Tab")) << r.err.toStdString();

  r = runAdm(s, {"/A", "/P", s.root + "/nowhere"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(r.err.contains("Initialization Error")) << r.err.toStdString();
}

TEST(KestaAdm, MissingHelpFileAndUnusableRunLogAreReportedAndTheRunGoesOn) {
  // The flags choose which part of a new server directory is spoiled before the run.
  struct Case {
    const char* name;
    bool removeHelp, blockLog;
    QString message;  // %S: the canonical server path
  } cases[] = {
      {"help file missing", true, false, "Cannot Open Help File\tCannot locate help file: \\r%S/Kesta.hlp\tOK"},
      {"run log cannot be opened", false, true,
       "Cannot Open Log\tCannot open log file: \\r\\n%S/Database.log\\r\\n\\r\\nContinuing without a log file.\tOK"},
  };
  for (const Case& c : cases) {
    ServerDir s(5);
    if (c.removeHelp) QFile::remove(s.server + "/Kesta.hlp");
    if (c.blockLog) QDir().mkpath(s.runLog());  // a directory where the log file should be
    const AdmRun r = runAdm(s, {"/A", "/S"}, {kNow});
    EXPECT_EQ(r.exitCode, 0) << c.name << r.err.toStdString();
    // The comparison is with the whole list, so a second box would fail the test too.
    EXPECT_EQ(r.messages, QStringList{QString(c.message).replace("%S", canon(s.server))}) << c.name;
    EXPECT_EQ(tableRows(canon(s.server) + "/Backup/Log/Log.db", "Log"), 5) << c.name;
    // Unattended without stop on error the same goes to standard error only.
    const AdmRun quiet = runAdm(s, {"/A"}, {kNow});
    EXPECT_EQ(quiet.exitCode, 0) << c.name;
    EXPECT_TRUE(quiet.messages.isEmpty()) << c.name;
    EXPECT_TRUE(quiet.err.contains(c.removeHelp ? "Cannot Open Help File" : "Cannot Open Log")) << c.name;
  }
}

TEST(KestaAdm, KilledRunsLeaveThePreviousSetWhole) {
  ServerDir s(30);
  const QString backup = canon(s.server) + "/Backup";
  ASSERT_EQ(runAdm(s, {"/A"}, {kNow}).exitCode, 0);
  // Each round takes 7 new ids, 1000 to 1006, then 1007 to 1013, so none is used twice and each
  // source differs from the set before it.
  std::int64_t next = 1000;
  for (const char* name : {"start", "copy:1", "table:1", "copy:3", "table:4", "swap"}) {
    const QString point = QString::fromLatin1(name);
    // Taken before the new rows are added; this is what the set must still hold if the run dies
    // before the exchange.
    const auto before = tableIds(backup + "/Log/Log.db", "Log");
    s.addLogRows(next, 7);
    next += 7;
    const auto source = tableIds(s.logDir() + "/Log.db", "Log");
    const AdmRun crash = runAdm(s, {"/A"}, {kNow, "KESTA_BACKUP_CRASH_AT=" + point});
    // runAdm reports a timeout as not crashed, so a run that merely hangs fails here.
    EXPECT_TRUE(crash.crashed) << point.toStdString();
    // Until the new set is in place the old one is there, whole; after the
    // exchange the new one is.
    EXPECT_EQ(tableIds(backup + "/Log/Log.db", "Log"), point == "swap" ? source : before) << point.toStdString();
    expectWholeSet(backup, qPrintable(point));
    // The next normal run has to clear away whatever the killed one left and complete. Its set is
    // then the "before" of the next round.
    const AdmRun again = runAdm(s, {"/A"}, {kNow});
    EXPECT_EQ(again.exitCode, 0) << point.toStdString() << again.err.toStdString();
    EXPECT_EQ(tableIds(backup + "/Log/Log.db", "Log"), source) << point.toStdString();
    EXPECT_TRUE(leftovers(backup).isEmpty()) << point.toStdString();
    EXPECT_FALSE(QFile::exists(backup + "/.kesta-staging")) << point.toStdString();
  }
}

TEST(KestaAdm, FullDiskFailsTheBackupAndKeepsTheOldSet) {
  ServerDir s(200);
  const QString backup = canon(s.server) + "/Backup";
  ASSERT_EQ(runAdm(s, {"/A"}, {kNow}).exitCode, 0);
  const auto before = tableIds(backup + "/Log/Log.db", "Log");
  const QString lastBackup = adminKey(s, "LastBackup");
  // These rows make the source differ from the saved set, so a partly replaced backup would show
  // in the ids.
  s.addLogRows(5000, 50);
  for (const char* limit : {"20000", "60000", "90000"}) {
    QFile::remove(s.runLog());
    // The clock is a day later than in the first run, so a LastBackup written by mistake would
    // differ from the remembered one.
    const AdmRun r = runAdm(s, {"/A"}, {"KESTA_NOW=2026-12-17T10:00:00", QString("KESTA_BACKUP_WRITE_LIMIT=") + limit});
    EXPECT_EQ(r.exitCode, 1) << limit;
    EXPECT_TRUE(r.messages.isEmpty()) << limit;
    const QString log = readText(s.runLog());
    EXPECT_TRUE(log.endsWith("Backup Failed\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("full")) << log.toStdString();
    EXPECT_EQ(tableIds(backup + "/Log/Log.db", "Log"), before) << limit;
    expectWholeSet(backup, limit);
    EXPECT_TRUE(leftovers(backup).isEmpty()) << limit;
    EXPECT_EQ(adminKey(s, "LastBackup"), lastBackup) << limit;
  }
}

TEST(KestaAdm, ThreeWritersDuringABackup) {
  // The fixture's ids end at 3000, well below the first writer's range.
  ServerDir s(3000);
  const QString backup = canon(s.server) + "/Backup";
  std::vector<std::unique_ptr<QProcess>> writers;
  for (int w = 1; w <= 3; ++w) {
    writers.push_back(std::make_unique<QProcess>());
    // Writer w starts at w * 1000000, so the id of a row tells who wrote it.
    writers.back()->start(ADMIN_WRITER_BIN, {s.server, QString::number(w * 1000000)});
    ASSERT_TRUE(writers.back()->waitForStarted());
  }
  // Counts the rows in one writer's range; for w = 2 these are ids 2000000 to 2999999.
  auto written = [&](int w) {
    int n = 0;
    for (auto id : tableIds(s.logDir() + "/Log.db", "Log")) n += id >= w * 1000000 && id < (w + 1) * 1000000;
    return n;
  };
  // The loop waits until every writer has 5 rows in the table, but no longer than about 30
  // seconds.
  QElapsedTimer t;
  t.start();
  while ((written(1) < 5 || written(2) < 5 || written(3) < 5) && t.elapsed() < 30000) QThread::msleep(50);
  // Read before the backup starts, while the set "after" is read once it has ended. The copy has
  // to lie between them: it holds every row of the first and no row that is not in the second.
  const auto committed = tableIds(s.logDir() + "/Log.db", "Log");
  const AdmRun r = runAdm(s, {"/A"}, {kNow});
  const auto after = tableIds(s.logDir() + "/Log.db", "Log");
  for (auto& w : writers) {
    // A writer that had stopped early would mean the backup was not tested against all three.
    EXPECT_EQ(w->state(), QProcess::Running) << w->readAllStandardError().toStdString();
    w->kill();
    w->waitForFinished();
  }
  // The fatal checks come only after the writers have been stopped.
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << readText(s.runLog()).toStdString();
  EXPECT_GT(after.size(), committed.size()) << "the writers kept writing";
  const auto copied = tableIds(backup + "/Log/Log.db", "Log");
  for (auto id : committed) ASSERT_TRUE(copied.count(id)) << "row " << id << " committed before the backup is missing";
  for (auto id : copied) ASSERT_TRUE(after.count(id)) << "row " << id << " was never committed";
  expectWholeSet(backup, "with writers");
}

TEST(KestaAdm, FailingTableIsAskedAboutOnlyWhenStopOnErrorAsks) {
  ServerDir s(10);
  const QString backup = canon(s.server) + "/Backup";
  // Makes a good set with 10 rows; the source then grows to 13, so a replaced table could be told
  // from a kept one.
  ASSERT_EQ(runAdm(s, {"/A"}, {kNow}).exitCode, 0);
  s.addLogRows(100, 3);
  const auto before = tableIds(backup + "/Log/Log.db", "Log");
  // Names the table People, which is saved after the two Log tables and before Status.
  const QString fault = "KESTA_ENGINE_FAULT=People:15886";

  QFile::remove(s.runLog());
  AdmRun r = runAdm(s, {"/A"}, {kNow, fault});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
  QString log = readText(s.runLog());
  EXPECT_TRUE(log.contains("Cannot Backup table: " + canon(s.lookupsDir()) + "/People")) << log.toStdString();
  EXPECT_TRUE(log.contains("Saving Status")) << "the run goes on with the next table";
  EXPECT_TRUE(log.endsWith("Backup Failed\n"));
  // Log itself was copied without error, yet one failing table keeps the whole new set from
  // replacing the old.
  EXPECT_EQ(tableIds(backup + "/Log/Log.db", "Log"), before);

  r = runAdm(s, {"/A", "/S"}, {kNow, fault}, "OK");
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(r.messages.size(), 1);
  EXPECT_TRUE(r.messages[0].startsWith("Cannot Backup\tFault injected")) << r.messages[0].toStdString();
  EXPECT_TRUE(r.messages[0].endsWith("\\r\\n\\r\\nBackup incomplete.\tOK")) << r.messages[0].toStdString();
  // The log still holds the previous run, which did save Status, so only the text after the last
  // start is searched.
  EXPECT_FALSE(readText(s.runLog()).section("Starting Backup", -1).contains("Saving Status")) << "stop on error ends the run";
}

TEST(KestaAdm, EngineMissingAndSecondCopy) {
  ServerDir s(3);
  // Extra settings are applied after the standard ones, so this path replaces the fixture's engine
  // configuration.
  AdmRun r = runAdm(s, {"/A", "/S"}, {"KESTA_ENGINE_CONFIG=" + s.root + "/none/engine.cfg"});
  EXPECT_EQ(r.exitCode, 3);
  // The first box is a question and is answered No; the second then announces the end of the
  // program.
  ASSERT_EQ(r.messages.size(), 2) << r.messages.join('\n').toStdString();
  EXPECT_TRUE(r.messages[0].startsWith("Database Engine Error\t")) << r.messages[0].toStdString();
  EXPECT_TRUE(r.messages[0].contains("You must install the Zephlon Kesta Client software to continue."));
  EXPECT_TRUE(r.messages[0].endsWith("\tNo"));
  EXPECT_EQ(r.messages[1], "Database Utility Closing\t  The program cannot continue.\tOK");

  // A running copy holds the lock: the second one asks it to the front and ends.
  QDir().mkpath(s.config + "/Zephlon/Kesta");
  // The same path the program derives, since scriptedEnvironment passes s.config as
  // XDG_CONFIG_HOME.
  const int fd = ::open(QFile::encodeName(s.config + "/Zephlon/Kesta/KestaAdm.lock").constData(), O_RDWR | O_CREAT, 0600);
  struct flock fl {};
  // The other fields are zero, which makes the lock cover the whole file and meets the rule that
  // l_pid be 0 for this kind of lock.
  fl.l_type = F_WRLCK;
  // The lock belongs to the open file description, so fd has to stay open until the run below is
  // over.
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  r = runAdm(s, {"/A"}, {kNow});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(QFile::exists(s.config + "/Zephlon/Kesta/KestaAdm.raise"));
  // The second copy ends before it starts any backup work.
  EXPECT_FALSE(QFile::exists(canon(s.server) + "/Backup"));
  ::close(fd);
}
