/*
 * Builds a throwaway server directory under a temporary folder, fills its databases through the
 * engine, and lets the tests look at the outcome without the engine, by opening the table files
 * with SQLite. A ServerDir has to exist first, because the paths and the engine setting used by
 * the later steps come from it. Whole-program runs go through runAdm, which builds on
 * scriptedEnvironment, starts the binary and gathers exit state, standard error and the message
 * log into an AdmRun. The SQLite readers report an unusable file through their return value
 * instead of failing the test themselves.
 */
#include "tests/utility/Fixture.h"

#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace eng = kesta::engine;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

eng::TableDef logDef() {
  eng::TableDef d;
  d.fields = {{"_ID", eng::FieldType::Integer, 0, true},
              {"_Title", eng::FieldType::String, 60, false},
              {"_Description", eng::FieldType::Memo, 0, false}};
  d.indexes = {{"", true, true, false, {"_ID"}}, {"_TITLE_IDX", false, false, true, {"_Title"}}};
  return d;
}

eng::TableDef lookupDef() {
  eng::TableDef d;
  d.fields = {{"_Code", eng::FieldType::String, 20, true}, {"_Inactive", eng::FieldType::SmallInt, 0, false}};
  d.indexes = {{"", true, true, false, {"_Code"}}};
  return d;
}

// Lives for one batch of engine work. The session's net directory is server/Net, the same one that
// NetFileDir in KestaSys.ini names.
struct EngineScope {
  std::string net;
  eng::Session session;
  explicit EngineScope(const QString& server) { session.setNetFileDir((server + "/Net").toStdString()); }
};

}  // namespace

ServerDir::ServerDir(int logRows) {
  root = tmp.path();
  server = root + "/server";
  config = root + "/config";
  messages = root + "/messages.log";
  QDir().mkpath(server + "/Net");
  QDir().mkpath(config);
  QDir().mkpath(logDir());
  QDir().mkpath(lookupsDir());
  writeFile(server + "/KestaSys.ini",
            "[Settings]\nNetFileDir=Net\nHelpFile=Kesta.hlp\n\n[Log]\nPath=Log\n\n[Lookups]\nPath=Lookups\n");
  writeFile(server + "/Kesta.hlp", "help\n");
  writeFile(server + "/Default.zkp", "[Tab1]\nTitle=Open\n");
  writeFile(server + "/Template/Print/Default.htm", "<html>[_Title]</html>\n");
  // Process-wide, and set before the first EngineScope below. The ServerDir built last decides the
  // value; child programs get theirs from scriptedEnvironment.
  qputenv("KESTA_ENGINE_CONFIG", (config + "/engine.cfg").toUtf8());
  writeFile(config + "/engine.cfg", "[SYSTEM\\INIT]\nLOCAL SHARE=TRUE\n");
  {
    // The surrounding block ends this session and its cursor before addLogRows opens a session of
    // its own.
    EngineScope e(server);
    auto& log = e.session.database(logDir().toStdString());
    log.createTable("Log", logDef());
    log.createTable("LogChg", logDef());
    auto& lk = e.session.database(lookupsDir().toStdString());
    lk.createTable("Status", lookupDef());
    lk.createTable("People", lookupDef());
    auto c = lk.openTable("Status");
    for (const char* code : {"Open", "Closed", "Deferred"}) {
      c->append();
      c->setValue("_Code", eng::Value(code));
      c->post();
    }
  }
  addLogRows(1, logRows);
}

// Adds ids firstId to firstId + count - 1 in one transaction, so (500, 5) gives 500 to 504.
// Callers pick a range above the ids already in the table.
void ServerDir::addLogRows(std::int64_t firstId, int count) {
  EngineScope e(server);
  auto& log = e.session.database(logDir().toStdString());
  auto c = log.openTable("Log");
  log.startTransaction();
  for (int i = 0; i < count; ++i) {
    c->append();
    c->setValue("_ID", eng::Value(static_cast<long long>(firstId + i)));
    c->setValue("_Title", eng::Value("Request " + std::to_string(firstId + i)));
    // The fixed 200 characters make the table's data grow with the row count.
    c->setValue("_Description", eng::Value(std::string(200, 'x')));
    c->post();
  }
  log.commit();
}

// The caller owns the handle and closes it. Read-only mode never creates a missing file; if the
// open fails, the caller's prepare fails too and its fallback result stands.
static sqlite3* openRead(const QString& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  // Poll often: the writers of the tests leave only short gaps.
  sqlite3_busy_handler(
      db, [](void*, int tries) -> int {
        // Returning 0 gives up and lets the statement fail as busy; 30000 tries with 1 ms sleeps
        // wait at least 30 seconds.
        if (tries >= 30000) return 0;
        usleep(1000);
        return 1;
      },
      nullptr);
  return db;
}

// An unreadable table gives an empty set, just as a table without rows does; tableRows tells the
// two apart.
std::set<std::int64_t> tableIds(const QString& tableFile, const QString& table) {
  std::set<std::int64_t> out;
  sqlite3* db = openRead(tableFile);
  sqlite3_stmt* s = nullptr;
  const QByteArray sql = "SELECT \"_ID\" FROM \"" + table.toUtf8() + "\"";
  if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) == SQLITE_OK)
    while (sqlite3_step(s) == SQLITE_ROW) out.insert(sqlite3_column_int64(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

std::int64_t tableRows(const QString& tableFile, const QString& table) {
  sqlite3* db = openRead(tableFile);
  sqlite3_stmt* s = nullptr;
  // Stays -1 when the count cannot be read, so 0 means a readable, empty table.
  std::int64_t n = -1;
  const QByteArray sql = "SELECT count(*) FROM \"" + table.toUtf8() + "\"";
  if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

QString integrity(const QString& tableFile) {
  // Tested first so that an absent file is not reported as "unreadable". For an existing file the
  // verdict is the first row of the check, which is "ok" when SQLite finds nothing wrong.
  if (!QFile::exists(tableFile)) return "missing";
  sqlite3* db = openRead(tableFile);
  sqlite3_stmt* s = nullptr;
  QString v = "unreadable";
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return v;
}

void rawSql(const QString& tableFile, const QString& sql) {
  sqlite3* db = nullptr;
  // A fatal assertion leaves only this function, which must return void for it; the calling test
  // runs on.
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(tableFile).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " " << sql.toStdString();
  sqlite3_free(err);
  sqlite3_close(db);
}

QStringList tableDump(const QString& tableFile, const QString& table) {
  QStringList rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(tableFile).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"unreadable"};
  }
  sqlite3_stmt* s = nullptr;
  const QByteArray sql = "SELECT rowid, * FROM \"" + table.toUtf8() + "\" ORDER BY rowid";
  if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK) rows << "unreadable";
  // After a failed prepare s is null, so the result is the single entry "unreadable".
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    QStringList values;
    // Each value is written as its SQLite type code, a colon and its text. Integer 5 becomes "1:5"
    // and text 5 becomes "3:5", so a change of type shows in the dump as well.
    for (int i = 0; i < sqlite3_column_count(s); ++i)
      values << QString::number(sqlite3_column_type(s, i)) + ":" +
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_blob(s, i)), sqlite3_column_bytes(s, i));
    rows << values.join('|');
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::map<QString, QByteArray> tableFiles(const QString& dir) {
  std::map<QString, QByteArray> out;
  for (const QString& f : QDir(dir).entryList({"*.db"}, QDir::Files)) out[f] = fileBytes(dir + "/" + f);
  return out;
}

QString makeInstalled(const QString& dir, int requests) {
  QProcess init;
  init.start(KESTAINIT_BIN, {dir, "--demo", QString::number(requests)});
  EXPECT_TRUE(init.waitForFinished(120000));
  EXPECT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
  // Resolved only after the run, since canonicalFilePath gives an empty string for a path that
  // does not exist.
  return QFileInfo(dir).canonicalFilePath();
}

QString readText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QProcessEnvironment scriptedEnvironment(const ServerDir& s, const QString& answers) {
  // Leaves the log with the messages of the coming run only.
  QFile::remove(s.messages);
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert("QT_QPA_PLATFORM", "offscreen");
  e.insert("KESTA_MESSAGE_LOG", s.messages);
  e.insert("KESTA_MESSAGE_ANSWERS", answers);
  e.insert("XDG_CONFIG_HOME", s.config);
  e.insert("KESTA_ENGINE_CONFIG", s.config + "/engine.cfg");
  return e;
}

AdmRun runAdm(const ServerDir& s, const QStringList& args, const QStringList& env, const QString& answers,
              const QStringList& launcher) {
  QProcess p;
  QProcessEnvironment e = scriptedEnvironment(s, answers);
  e.insert("LC_ALL", "C.UTF-8");
  e.insert("KESTA_PAUSE_SCALE", "0.01");
  e.remove("DISPLAY");
  e.remove("WAYLAND_DISPLAY");
  // Applied last, so a test can replace any setting made above. The split is at the first '=',
  // which lets a value contain more of them; "QT_QPA_PLATFORM=" sets an empty value.
  for (const QString& kv : env) {
    const int eq = int(kv.indexOf('='));
    e.insert(kv.left(eq), kv.mid(eq + 1));
  }
  p.setProcessEnvironment(e);
  p.setWorkingDirectory(s.server);
  // The program normally lives in the server directory; here it is named.
  const QStringList all = args.contains("/P") ? args : QStringList{"/P", s.server} + args;
  // A launcher {"x", "y"} yields the command x y KestaAdm followed by the arguments.
  if (launcher.isEmpty()) p.start(KESTAADM_BIN, all);
  else p.start(launcher.front(), launcher.mid(1) + QStringList{KESTAADM_BIN} + all);
  AdmRun r;
  // A hung run is killed and reaped, but returned with exitCode -1 and crashed false, so it cannot
  // pass for an expected crash.
  if (!p.waitForFinished(90000)) {
    p.kill();
    p.waitForFinished();
    r.err = "timed out";
    return r;
  }
  r.crashed = p.exitStatus() == QProcess::CrashExit;
  r.exitCode = p.exitCode();
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  r.messages = readText(s.messages).split('\n', Qt::SkipEmptyParts);
  return r;
}
