// The compact and repair run: whole-program runs of KestaAdm with /C and /R
// on installed and damaged server directories, runs refused while clients
// are connected, compactions killed in the middle, and the repair that the
// client offers when it cannot open a table.
#include "platform/engine/Session.h"
#include "platform/os/Clock.h"
#include "platform/msg/ScriptedMessageService.h"
#include "shared/TIniMemo.h"
#include "tests/utility/Fixture.h"
#include "utility/TBackupForm.h"
#include "utility/TTabFixForm.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QCheckBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Wednesday 16 December 2026, 10:00.
const QString kNow = "KESTA_NOW=2026-12-16T10:00:00";
// The same moment as kNow, in the form that names a repair's directory under BadTable. The two
// must change together, and nowSerial with them.
const QString kStamp = "20261216-100000";

// The tests take an empty LastCompact to mean that no compaction was recorded.
QString adminKey(const QString& settingsFile, const QString& key) {
  kesta::TIniMemo ini(settingsFile);
  return ini.readString("Database Admin", key);
}

QString nowSerial() {
  return kesta::os::daySerialText(kesta::os::toDaySerial(QDateTime(QDate(2026, 12, 16), QTime(10, 0))));
}

// Every row of every table of both databases.
std::map<QString, QStringList> allRows(const QString& server) {
  // Keys look like "Log/Log.db". The table name is taken from the file name, so a file is expected
  // to hold a table of its own name. The size of the map is therefore the number of tables, not of
  // rows.
  std::map<QString, QStringList> out;
  for (const QString& db : {QString("Log"), QString("Lookups")})
    for (const QString& f : QDir(server + "/" + db).entryList({"*.db"}, QDir::Files))
      out[db + "/" + f] = tableDump(server + "/" + db + "/" + f, QFileInfo(f).completeBaseName());
  return out;
}

// The bytes of every table file and of the settings file.
std::map<QString, QByteArray> snapshot(const QString& server) {
  // Database.log is left out on purpose of the comparison: a refused run still writes to it, while
  // the tables and the settings must stay as they were.
  std::map<QString, QByteArray> out;
  for (const QString& db : {QString("Log"), QString("Lookups")})
    for (const auto& [name, bytes] : tableFiles(server + "/" + db)) out[db + "/" + name] = bytes;
  out["KestaSys.ini"] = fileBytes(server + "/KestaSys.ini");
  return out;
}

std::int64_t fileSize(const QString& path) { return QFileInfo(path).size(); }

// Gives an empty string for a path that does not exist, so it is called on directories that are
// already there. The repair report names its directories by this resolved path.
QString canon(const QString& p) { return QFileInfo(p).canonicalFilePath(); }

// A connected client: a process of another user holding a table open.
struct Holder {
  QProcess p;
  // Returns only after the child has printed something, which it does once it is under way; a run
  // started earlier could find nobody connected. EXPECT is used because ASSERT cannot return from
  // a constructor.
  Holder(const QString& netDir, const QString& dbDir, const QString& table, const QString& user) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("KESTA_NET_USER", user);
    p.setProcessEnvironment(e);
    p.start(ADMIN_WRITER_BIN, {"--hold", netDir, dbDir, table});
    EXPECT_TRUE(p.waitForReadyRead(30000)) << p.readAllStandardError().toStdString();
  }
  // Waiting after the kill matters: the operating system drops the child's file locks when it
  // ends, and the next step of a test may rely on nobody being connected.
  ~Holder() {
    p.kill();
    p.waitForFinished();
  }
};

// Overwrites a leaf page of a table's rows in the middle of its file.
void damagePage(const QString& file, const QString& table) {
  sqlite3* raw = nullptr;
  sqlite3_open(QFile::encodeName(file).constData(), &raw);
  sqlite3_stmt* s = nullptr;
  const QByteArray sql = "SELECT pageno FROM dbstat WHERE name='" + table.toUtf8() +
                         "' AND pagetype='leaf' ORDER BY pageno LIMIT 1 OFFSET 5";
  sqlite3_prepare_v2(raw, sql.constData(), -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  const qint64 page = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(raw);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // Pages are numbered from 1 and taken to be 4096 bytes long, so page 6 starts at byte 20480. A
  // table with another page size would be hit in the wrong place.
  f.seek((page - 1) * 4096);
  f.write(QByteArray(4096, '\x5a'));
}

// A second row with the key of the first, where the primary index was.
void duplicateAKey(const QString& file, const QString& table) {
  // The unique index has to go first, or it would refuse the second row. Ordering by _ID makes the
  // copied row the one with the lowest key, and LIMIT 1 adds exactly one surplus row.
  rawSql(file, "DROP INDEX IF EXISTS kx_primary; INSERT INTO \"" + table + "\" SELECT * FROM \"" + table +
                   "\" ORDER BY \"_ID\" LIMIT 1;");
}

}  // namespace

// Runs both flags over the same kind of directory. Both must keep the rows and log their start and
// completion, but only /C may shrink the file, write Compacting lines and record LastCompact.
TEST(CompactRun, CompactsAndRepairsAnInstalledDirectoryKeepingEveryRow) {
  struct Case {
    const char* flag;
    QString operation;
    bool compacts;
  } cases[] = {{"/C", "Compact/Repair", true}, {"/R", "Repair", false}};
  ServerDir s(1);
  for (const Case& c : cases) {
    // mid(1) drops the slash, giving installedC and installedR, so the second run does not start
    // from what the first one left.
    const QString dir = makeInstalled(s.root + "/installed" + QString(c.flag).mid(1), 300);
    // Keeps one key in four. SQLite leaves the freed pages inside the file, which gives the
    // compaction something to return and makes the bound of half the old size reachable.
    rawSql(dir + "/Log/Log.db", "DELETE FROM \"Log\" WHERE \"_ID\" % 4 <> 0;");
    const auto rows = allRows(dir);
    const auto logSize = fileSize(dir + "/Log/Log.db");
    const AdmRun r = runAdm(s, {"/P", dir, c.flag, "/A"}, {kNow});
    ASSERT_EQ(r.exitCode, 0) << c.flag << r.err.toStdString() << readText(dir + "/Database.log").toStdString();
    EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
    EXPECT_EQ(allRows(dir), rows) << c.flag;
    if (c.compacts)
      EXPECT_LT(fileSize(dir + "/Log/Log.db"), logSize / 2) << "the deleted space is given back";
    else
      EXPECT_EQ(fileSize(dir + "/Log/Log.db"), logSize);
    EXPECT_EQ(adminKey(dir + "/KestaSys.ini", "LastCompact"), c.compacts ? nowSerial() : QString()) << c.flag;
    EXPECT_EQ(adminKey(dir + "/KestaSys.ini", "HaltOnError"), "0");
    const QStringList log = readText(dir + "/Database.log").split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(log.size(), 4);
    EXPECT_EQ(log[0], QString(80, '-'));
    // Skips the stamp, which is padded to 25 characters, and compares the text after it.
    EXPECT_EQ(log[1].mid(25), "Starting " + c.operation);
    EXPECT_TRUE(log[2].mid(25).startsWith("Checking ")) << log[2].toStdString();
    EXPECT_EQ(log.last().mid(25), c.operation + " Completed");
    // One Compacting line is expected for each table file of both databases; rows.size() counts
    // those files.
    EXPECT_EQ(log.filter(QRegularExpression("^.{25}Compacting ")).size(), c.compacts ? int(rows.size()) : 0);
    EXPECT_FALSE(QFile::exists(dir + "/Log/BadTable")) << "a sound table is not rebuilt";
  }
}

TEST(CompactRun, RefusedWhileAClientHoldsATableOrTheUsersCannotBeCounted) {
  // The holding client stands in for BJONES.
  if (!kesta::engine::Session::testSwitchesBuilt()) GTEST_SKIP() << "needs a build with KESTA_TEST_SWITCHES";
  ServerDir s(1);
  const QString dir = makeInstalled(s.root + "/installed", 60);
  // The deleted rows give a compaction real work to do, so files that stay the same byte for byte
  // show that it never began.
  rawSql(dir + "/Log/Log.db", "DELETE FROM \"Log\" WHERE \"_ID\" % 2 = 0;");
  const auto before = snapshot(dir);
  {
    // A user of a lookup table is connected as much as a user of Log.
    Holder client(dir + "/Net", dir + "/Lookups", "People", "BJONES");
    for (const char* flag : {"/C", "/R"}) {
      const QString op = QString(flag) == "/C" ? "Compact/Repair" : "Repair";
      AdmRun r = runAdm(s, {"/P", dir, flag, "/A"}, {kNow});
      // Exit code 2 stands for a refused run. A run that started and failed gives 1, as the tests
      // further down show, and a completed one gives 0.
      EXPECT_EQ(r.exitCode, 2) << flag;
      EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join('\n').toStdString();
      const QString log = readText(dir + "/Database.log");
      EXPECT_TRUE(log.contains("1 users are active.")) << log.toStdString();
      EXPECT_FALSE(log.contains("Checking ")) << log.toStdString();

      // The same refusal with /S added is shown as a message too; without /S it went to the log
      // alone.
      r = runAdm(s, {"/P", dir, flag, "/A", "/S"}, {kNow});
      EXPECT_EQ(r.exitCode, 2);
      // A recorded message is one line of title, text and answer with tabs between them. Line
      // breaks inside the text are written out as backslash sequences, hence the doubled
      // backslashes.
      EXPECT_EQ(r.messages, QStringList{"Cannot " + op + "\tCannot " + op +
                                        " because users are currently using the database.\\r\\n\\r\\nAll users must log "
                                        "off before you can continue.\\r\\nYou can use the Shutdown Tab to log off "
                                        "users and try again.\\r\\n\\r\\n1 network connection: BJONES\\r\tOK"});
    }
    EXPECT_TRUE(snapshot(dir) == before) << "the files are unchanged byte for byte";
  }

  // A lock registry that cannot be read while a client holds its liveness
  // byte: nobody can tell who is connected, and nothing is touched.
  {
    // The client has to be connected before the registry is overwritten, so that it holds its byte
    // while the contents are already unreadable.
    Holder client(dir + "/Net", dir + "/Lookups", "People", "BJONES");
    QFile junk(dir + "/Net/Pdoxusrs.net");
    // ReadWrite keeps the existing file, where WriteOnly alone would empty it first. The junk then
    // replaces the first 8192 bytes in place.
    ASSERT_TRUE(junk.open(QIODevice::ReadWrite));
    junk.write(QByteArray(8192, 'j'));
    junk.close();
    const auto withJunk = snapshot(dir);
    const AdmRun r = runAdm(s, {"/P", dir, "/C", "/A"}, {kNow});
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(readText(dir + "/Database.log").contains("The users of the database cannot be counted"));
    EXPECT_TRUE(snapshot(dir) == withJunk);
    EXPECT_TRUE(adminKey(dir + "/KestaSys.ini", "LastCompact").isEmpty());
  }
  // With nobody holding it, the damaged registry is rebuilt and the run goes on.
  const AdmRun r = runAdm(s, {"/P", dir, "/C", "/A"}, {kNow});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString() << readText(dir + "/Database.log").toStdString();
  // The unreadable registry is kept under this name rather than thrown away.
  EXPECT_TRUE(QFile::exists(dir + "/Net/Pdoxusrs.net.damaged"));
}

// False also when the helper cannot be started or takes longer than ten seconds, so the test that
// asks is skipped and does not fail. The exit code is looked at only after a normal exit, as it
// means nothing after a crash.
bool namespacesPermitted() {
  QProcess p;
  p.start(KESTA_HOSTNS, {"--probe"});
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Client and utility reach one server directory through different paths, host2 and host1, each
// under a host name of its own. The count of users must still come to one, so it cannot depend on
// the path or the host that a lock was taken from.
TEST(CompactRun, RefusedWhileAClientOnAnotherHostHoldsATableThroughAnotherMountPath) {
  if (!namespacesPermitted()) GTEST_SKIP() << "this system does not permit mount namespaces (run as root)";
  ServerDir s(1);
  const QString dir = makeInstalled(s.root + "/installed", 40);
  const QString h1 = s.root + "/host1", h2 = s.root + "/host2";
  QDir().mkpath(h1);
  QDir().mkpath(h2);
  const auto before = snapshot(dir);
  {
    QProcess client;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("KESTA_NET_USER", "KPATEL");
    client.setProcessEnvironment(e);
    // The helper is given a host name, the real directory, the path to show it under, and then the
    // command to run there. The client's own arguments therefore use h2 and not dir.
    client.start(KESTA_HOSTNS, {"kesta-host2", dir, h2, ADMIN_WRITER_BIN, "--hold", h2 + "/Net", h2 + "/Log", "Log"});
    ASSERT_TRUE(client.waitForReadyRead(30000)) << client.readAllStandardError().toStdString();
    const AdmRun r = runAdm(s, {"/P", h1, "/C", "/A"}, {kNow}, QString(), {KESTA_HOSTNS, "kesta-host1", dir, h1});
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    // The log is read through the real directory, which is what the run saw as host1.
    const QString log = readText(dir + "/Database.log");
    EXPECT_TRUE(log.contains("1 users are active.")) << log.toStdString();
    EXPECT_FALSE(log.contains("Checking ")) << log.toStdString();
    EXPECT_TRUE(snapshot(dir) == before) << "the files are unchanged byte for byte";
    client.kill();
    client.waitForFinished();
  }
}

TEST(CompactRun, RepairRecoversTheJournalOfAClientThatDiedInTheMiddleOfAWrite) {
  ServerDir s(1);
  const QString dir = makeInstalled(s.root + "/installed", 200);
  const auto rows = allRows(dir);
  const QByteArray file = QFile::encodeName(dir + "/Log/Log.db");
  // A client dies in the middle of a transaction that has already written
  // some of its pages into the table file.
  const pid_t pid = fork();
  // The child must leave the file as a crash would. A cache of one page makes SQLite write changed
  // pages to the file before any commit, and 400 random bytes in hex add 800 characters to a row,
  // so 200 rows bring about 160000 characters and far more pages than the cache holds.
  if (pid == 0) {
    sqlite3* raw = nullptr;
    sqlite3_open(file.constData(), &raw);
    sqlite3_exec(raw, "PRAGMA cache_size=1; BEGIN; UPDATE \"Log\" SET \"_Title\"='half written', "
                      "\"_Description\"=hex(randomblob(400));", nullptr, nullptr, nullptr);
    // _exit runs no destructors or exit handlers and the connection is not closed. Closing it
    // would roll the transaction back and remove the journal that this test needs.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Makes sure the crash really left work behind; without a journal the repair would have nothing
  // to recover and the checks below would pass for no reason.
  ASSERT_GT(QFileInfo(dir + "/Log/Log.db-journal").size(), 0) << "no journal was left";
  const AdmRun r = runAdm(s, {"/P", dir, "/R", "/A"}, {kNow});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString() << readText(dir + "/Database.log").toStdString();
  EXPECT_FALSE(QFile::exists(dir + "/Log/Log.db-journal"));
  EXPECT_EQ(allRows(dir), rows) << "every committed row, none of the half-written ones";
}

// Each case damages a new directory, repairs it, and compares the result with the keys from before
// the damage and the files from after it. A missing index is put back in place, while the other
// kinds of damage lead to a rebuild with the original set aside.
TEST(CompactRun, RepairsDamagedTablesAndKeepsWhatItSetsAside) {
  struct Case {
    const char* name;
    // The damaged page case needs many more rows than the others, because damagePage looks for a
    // sixth leaf page.
    int rows;
    std::function<void(const ServerDir&)> damage;
    QStringList rebuilt;  // tables of Log expected in the rescue directory
    bool rowsKept;        // every row is still in Log afterwards
  } cases[] = {
      {"damaged index only", 40,
       [](const ServerDir& s) { rawSql(s.logDir() + "/Log.db", "DROP INDEX kx__TITLE_IDX;"); }, {}, true},
      {"damaged data page", 1500, [](const ServerDir& s) { damagePage(s.logDir() + "/Log.db", "Log"); }, {"Log"},
       false},
      {"duplicate keys", 40, [](const ServerDir& s) { duplicateAKey(s.logDir() + "/Log.db", "Log"); }, {"Log"}, true},
      {"two damaged tables", 40,
       [](const ServerDir& s) {
         duplicateAKey(s.logDir() + "/Log.db", "Log");
         // Gives LogChg rows of its own, so that duplicateAKey has one to copy.
         rawSql(s.logDir() + "/LogChg.db", "INSERT INTO \"LogChg\"(\"_ID\") VALUES (7), (8);");
         duplicateAKey(s.logDir() + "/LogChg.db", "LogChg");
       },
       {"Log", "LogChg"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerDir s(c.rows);
    const auto ids = tableIds(s.logDir() + "/Log.db", "Log");
    c.damage(s);
    std::map<QString, QByteArray> damaged;
    // Read after the damage and before the repair: the rescue directory must hold the broken file,
    // not the sound one.
    for (const QString& t : c.rebuilt) damaged[t] = fileBytes(s.logDir() + "/" + t + ".db");
    const AdmRun r = runAdm(s, {"/R", "/A"}, {kNow});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString() << readText(s.runLog()).toStdString();
    const QString log = readText(s.runLog());
    EXPECT_TRUE(log.contains("Repair Completed")) << log.toStdString();
    EXPECT_EQ(integrity(s.logDir() + "/Log.db"), "ok");
    const auto after = tableIds(s.logDir() + "/Log.db", "Log");
    if (c.rowsKept) {
      EXPECT_EQ(after, ids);
    } else {
      // Rows on the overwritten page are lost, so the count must drop without reaching zero, and
      // no key may turn up that was not there before.
      EXPECT_GT(after.size(), 0u);
      EXPECT_LT(after.size(), ids.size());
      for (auto id : after) EXPECT_TRUE(ids.count(id)) << id;
    }
    if (c.rebuilt.isEmpty()) {
      EXPECT_TRUE(log.contains("The Log Table  index (_TITLE_IDX)  has been repaired.")) << log.toStdString();
      EXPECT_FALSE(log.contains("Table Repaired"));
      EXPECT_FALSE(QFile::exists(s.logDir() + "/BadTable")) << "no rebuild, nothing set aside";
      continue;
    }
    // Each rebuilt table has a directory of its own in this run's directory.
    const QString run = canon(s.logDir()) + "/BadTable/" + kStamp;
    // entryList sorts by name, so a case has to list its rebuilt tables in that order: Log, then
    // LogChg.
    EXPECT_EQ(QDir(run).entryList(QDir::Dirs | QDir::NoDotAndDotDot), c.rebuilt);
    for (const QString& t : c.rebuilt) {
      const QString rescue = run + "/" + t;
      EXPECT_EQ(fileBytes(rescue + "/" + t + ".db"), damaged[t]) << t.toStdString() << ": the original, byte for byte";
      EXPECT_FALSE(QFile::exists(rescue + "/_TUErr.db"));
      EXPECT_TRUE(log.contains("The " + t + " Table has been successfully repaired.")) << log.toStdString();
      EXPECT_TRUE(log.contains(rescue)) << "the report says where: " << log.toStdString();
    }
    if (QString(c.name) == "damaged data page") {
      EXPECT_TRUE(log.contains(QString("Rows kept: %1").arg(after.size()))) << log.toStdString();
      EXPECT_GT(tableRows(run + "/Log/_TUProbs.db", "_TUProbs"), 0);
    } else {
      // A table of 40 rows holds 41 once a key is duplicated. The repair keeps 40 and moves the
      // surplus one to _TUKeyV, so the count of kept rows equals the count of keys before the
      // damage.
      EXPECT_TRUE(log.contains(QString("Rows kept: %1\r\nRows set aside for a duplicate key: 1").arg(ids.size())))
          << log.toStdString();
      for (const QString& t : c.rebuilt) EXPECT_EQ(tableRows(run + "/" + t + "/_TUKeyV.db", "_TUKeyV"), 1);
    }
    // A second repair in the same second keeps the first one's rescue.
    duplicateAKey(s.logDir() + "/Log.db", "Log");
    // The clock is fixed by kNow, so this run gets the same stamp as the first. The new directory
    // must take the suffix -2 and leave the first one untouched.
    ASSERT_EQ(runAdm(s, {"/R", "/A"}, {kNow}).exitCode, 0);
    // Every case that gets this far lists Log among its rebuilt tables; otherwise this lookup
    // would give empty bytes.
    EXPECT_EQ(fileBytes(run + "/Log/Log.db"), damaged["Log"]);
    EXPECT_TRUE(QFile::exists(canon(s.logDir()) + "/BadTable/" + kStamp + "-2/Log/_TUKeyV.db"));
  }
}

TEST(CompactRun, AFileThatIsNoTableFailsTheRunAndIsLeftAlone) {
  ServerDir s(20);
  const QByteArray junk = "this is not a table file at all";
  QFile f(s.lookupsDir() + "/Junk.db");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(junk);
  f.close();
  for (const char* flag : {"/C", "/R"}) {
    // Starts each pass with a new log, so the count of two messages below belongs to a single run.
    QFile::remove(s.runLog());
    const AdmRun r = runAdm(s, {flag, "/A"}, {kNow});
    EXPECT_EQ(r.exitCode, 1) << flag;
    EXPECT_EQ(fileBytes(s.lookupsDir() + "/Junk.db"), junk);
    const QString log = readText(s.runLog());
    EXPECT_EQ(log.count("The Junk Table cannot be repaired."), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("Checking Status")) << "the run goes on with the next table";
    EXPECT_FALSE(log.contains("Completed")) << log.toStdString();
    EXPECT_TRUE(log.trimmed().endsWith("Failed")) << log.toStdString();
    EXPECT_TRUE(adminKey(s.server + "/KestaSys.ini", "LastCompact").isEmpty());
  }
  // With stop on error the run ends at that table.
  const AdmRun r = runAdm(s, {"/C", "/A", "/S"}, {kNow}, "OK,OK");
  EXPECT_EQ(r.exitCode, 1);
  // The log still holds the /R run from the loop, which did go on to Status. Taking the text after
  // the last "Starting" limits the check to this run.
  EXPECT_FALSE(readText(s.runLog()).section("Starting", -1).contains("Checking Status"));
}

// Kills the compaction at two points and checks after each that the rows are whole and no
// compaction is recorded. A last run without a kill then has to succeed on the same files.
TEST(CompactRun, AKilledCompactionLeavesEveryTableAsItWasOrAsAfter) {
  ServerDir s(20000);
  rawSql(s.logDir() + "/Log.db", "DELETE FROM \"Log\" WHERE \"_ID\" % 2 = 0;");
  // Taken after the deletion, so it is the state that both killed runs and the completed one must
  // give back.
  const QStringList rows = tableDump(s.logDir() + "/Log.db", "Log");
  for (const char* point : {"pack:1", "packwrite:1"}) {
    SCOPED_TRACE(point);
    const AdmRun r = runAdm(s, {"/C", "/A"}, {kNow, QString("KESTA_COMPACT_CRASH_AT=") + point});
    // A run that got to its end would prove nothing about being killed, so the test stops here if
    // the crash point was not reached.
    ASSERT_TRUE(r.crashed) << r.err.toStdString() << readText(s.runLog()).toStdString();
    if (QString(point) == "packwrite:1") {
      EXPECT_TRUE(QFile::exists(s.logDir() + "/Log.db-journal")) << "killed while the table was being written";
    }
    // The next opener puts back what the journal holds.
    EXPECT_EQ(tableDump(s.logDir() + "/Log.db", "Log"), rows);
    EXPECT_EQ(integrity(s.logDir() + "/Log.db"), "ok");
    EXPECT_TRUE(adminKey(s.server + "/KestaSys.ini", "LastCompact").isEmpty());
  }
  // Measured after both crashes and their recovery. The final run must still make the file
  // smaller, which also shows that neither killed run had finished the packing.
  const auto size = fileSize(s.logDir() + "/Log.db");
  const AdmRun r = runAdm(s, {"/C", "/A"}, {kNow});
  ASSERT_EQ(r.exitCode, 0) << readText(s.runLog()).toStdString();
  EXPECT_EQ(tableDump(s.logDir() + "/Log.db", "Log"), rows);
  EXPECT_LT(fileSize(s.logDir() + "/Log.db"), size);
}

TEST(CompactRun, NoRoomToCompactFailsTheRunAndChangesNothing) {
  ServerDir s(2000);
  rawSql(s.logDir() + "/Log.db", "DELETE FROM \"Log\" WHERE \"_ID\" % 2 = 0;");
  const auto before = tableFiles(s.logDir());
  // The variable makes the engine work with a small figure for free space, too little to pack this
  // table, so no disk has to be filled.
  const AdmRun r = runAdm(s, {"/C", "/A"}, {kNow, "KESTA_ENGINE_FREE_SPACE=100000"});
  EXPECT_EQ(r.exitCode, 1);
  const QString log = readText(s.runLog());
  EXPECT_TRUE(log.contains("Not enough free space to pack Log")) << log.toStdString();
  EXPECT_TRUE(log.contains("Compact/Repair Failed"));
  EXPECT_TRUE(tableFiles(s.logDir()) == before);
  EXPECT_TRUE(adminKey(s.server + "/KestaSys.ini", "LastCompact").isEmpty());
}

// Follows the offer from end to end: the client finds the broken index and starts the utility, the
// recorded arguments are given to the real form in this process, the form repairs the table, and
// the client then opens without a message.
TEST(CompactRun, TheClientsRepairOfferStartsTheUtilityWhoseRepairLetsTheClientOpenTheTable) {
  ServerDir s(1);
  const QString dir = makeInstalled(s.root + "/offer", 5);
  const QString logs = s.root + "/standin";
  QDir().mkpath(logs);
  // The utility in the server directory is a stand-in that records how it
  // was started.
  ASSERT_TRUE(QFile::copy(STANDIN_BIN, dir + "/KestaAdm"));
  // Only the owner may write to the program. The next test adds write permission for the group,
  // and the client then refuses to start it.
  QFile::setPermissions(dir + "/KestaAdm", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
  // A duplicate key where the primary index was: the index cannot be
  // regenerated.
  duplicateAKey(dir + "/Log/Log.db", "Log");
  // Taken when the duplicate is already there. A key counts once here however many rows carry it,
  // so the same result is expected after the surplus row is gone.
  const auto ids = tableIds(dir + "/Log/Log.db", "Log");

  // Runs the client to its end and returns the messages it showed, one per entry.
  auto runKesta = [&](const QString& answers) {
    QProcess p;
    QProcessEnvironment e = scriptedEnvironment(s, answers);
    e.insert("KESTA_LOGIN_ANSWERS", "JSMITH/kesta-jsmith");
    e.insert("KESTA_STANDIN_LOG", logs);
    p.setProcessEnvironment(e);
    p.start(KESTA_BIN, {"/P", dir, "/Halt", "3", "/Notimer"});
    EXPECT_TRUE(p.waitForFinished(60000));
    return readText(s.messages).split('\n', Qt::SkipEmptyParts);
  };
  QStringList shown = runKesta("Yes");
  ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
  EXPECT_EQ(shown[0], "Cannot Open Database\tTable indexes are out of date:: \\r\\nLog\\r\\n\\r\\nWould you like to "
                      "repair the errors?\tYes");
  QStringList started;
  // Waits up to 50 times 100 ms, five seconds in all, and stops as soon as the line appears.
  for (int i = 0; i < 50 && started.isEmpty(); ++i) {
    QThread::msleep(100);  // the utility is started detached
    started = readText(logs + "/KestaAdm.log").split('\n', Qt::SkipEmptyParts);
  }
  ASSERT_EQ(started.size(), 1);
  // The first field of the recorded line is dropped; the rest are the arguments, which are passed
  // unchanged to FormCreate below.
  const QStringList args = started[0].split('\t').mid(1);
  EXPECT_EQ(args, (QStringList{"/P", dir, "/F", dir + "/KestaSys.ini", "/T", "2", "/Repair"}));

  // The utility started so opens on the Compact/Repair page, ready to repair.
  {
    kesta::ui::ScopedMessageScript script;
    script->expect("Table Error", kesta::ui::Yes).expect("Table Repaired", kesta::ui::OK).expect("Repair Completed",
                                                                                                 kesta::ui::OK);
    // Set before the core and the form are created, so that they use the test's configuration
    // directory and not the one of whoever runs the tests.
    qputenv("XDG_CONFIG_HOME", s.config.toUtf8());
    kesta::utility::AdminCore core;
    kesta::utility::TBackupForm form(core);
    ASSERT_TRUE(form.FormCreate(args)) << script->report().toStdString();
    EXPECT_EQ(form.shownPage(), 2);
    EXPECT_EQ(form.ActionButton->text(), "Repair");
    EXPECT_FALSE(form.CompactCheck->isChecked());
    // The Table Errors dialog lists what the verify found, and is closed.
    int errorRows = -1;
    QTimer closer;
    // click() below does not return while the dialog is open, so the test cannot close it from its
    // own code. The timer fires inside the dialog's event loop every 20 ms, does nothing until the
    // dialog is visible, then reads the rows and closes it.
    QObject::connect(&closer, &QTimer::timeout, [&] {
      auto* dlg = form.TabFixForm->ErrorsDialog;
      if (!dlg->isVisible()) return;
      errorRows = dlg->ErrorGrid->rowCount();
      EXPECT_EQ(dlg->windowTitle(), "Table Errors");
      dlg->CloseButton->click();
    });
    closer.start(20);
    form.ActionButton->click();
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    EXPECT_GE(errorRows, 1);
    EXPECT_EQ(core.lastOutcome(), kesta::utility::RunOutcome::Completed);
  }
  EXPECT_EQ(tableIds(dir + "/Log/Log.db", "Log"), ids);
  // This repair ran without the fixed time, so the name of its directory is not known beforehand
  // and is read from the disk.
  const QStringList runs = QDir(dir + "/Log/BadTable").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(tableRows(dir + "/Log/BadTable/" + runs[0] + "/Log/_TUKeyV.db", "_TUKeyV"), 1);
  EXPECT_TRUE(adminKey(dir + "/KestaSys.ini", "LastCompact").isEmpty()) << "a repair alone is no compaction";

  // The client now opens the table.
  shown = runKesta(QString());
  EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}

// The repair offer starts the utility only when the trust rule allows it;
// refused, it says so, and the client, ended by the offer, still records
// its disconnection first.
TEST(CompactRun, TheRepairOfferStartsNoUtilityThatAnotherUserCouldHaveChanged) {
  ServerDir s(1);
  const QString dir = makeInstalled(s.root + "/offer", 5);
  const QString logs = s.root + "/standin";
  QDir().mkpath(logs);
  ASSERT_TRUE(QFile::copy(STANDIN_BIN, dir + "/KestaAdm"));
  // WriteGroup is the one permission that differs from the test above, and it alone makes the
  // client refuse the program.
  QFile::setPermissions(dir + "/KestaAdm", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                               QFile::ExeOther);
  duplicateAKey(dir + "/Log/Log.db", "Log");

  QProcess p;
  QProcessEnvironment e = scriptedEnvironment(s, "Yes");
  e.insert("KESTA_LOGIN_ANSWERS", "JSMITH/kesta-jsmith");
  e.insert("KESTA_STANDIN_LOG", logs);
  p.setProcessEnvironment(e);
  p.start(KESTA_BIN, {"/P", dir, "/Halt", "3", "/Notimer"});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  const QStringList shown = readText(s.messages).split('\n', Qt::SkipEmptyParts);
  // Two messages are expected: the offer, answered with Yes, and then the refusal to start the
  // utility.
  ASSERT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
  EXPECT_TRUE(shown[0].startsWith("Cannot Open Database\t")) << shown[0].toStdString();
  EXPECT_EQ(shown[1], "Cannot Start Database Utility\tThe database utility was not started:\\r\\r" + dir +
                          "/KestaAdm is writable by users other than its owner.\\r\\rA program is started from the "
                          "server directory only when no other user can change it. Please contact your Zephlon "
                          "Kesta administrator.\tOK");
  QThread::msleep(500);  // a detached start would have left its line by now
  EXPECT_FALSE(QFile::exists(logs + "/KestaAdm.log"));

  // The client must leave no row in Login, and its row in SysInfo must have Connected at 0, which
  // the dump writes as 1:0 with a prefix before the value.
  EXPECT_EQ(tableRows(dir + "/Log/Login.db", "Login"), 0);
  const QStringList stats = tableDump(dir + "/Log/SysInfo.db", "SysInfo");
  ASSERT_EQ(stats.size(), 1);
  const QStringList fields = stats[0].split('|');  // rowid, user, network user, Connected, ...
  ASSERT_GE(fields.size(), 4) << stats[0].toStdString();
  EXPECT_EQ(fields[1], "3:JSMITH");
  EXPECT_EQ(fields[3], "1:0") << stats[0].toStdString();
}
