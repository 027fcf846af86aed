// Whole-program runs of KestaInit: a new server directory, a refused second
// run, bad command lines, failures that leave nothing behind, and the demo
// work requests with the open-request ranges of the main window's tabs.
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "shared/TIniMemo.h"
#include "shared/TableDefinitions.h"
#include "tests/tools/ToolsTestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <sodium.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace kesta::tools::test {
namespace {

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

RunResult runKestaInit(const QStringList& args, const std::map<QString, QString>& env = {}) {
  QProcess p;
  auto e = QProcessEnvironment::systemEnvironment();
  for (const auto& [k, v] : env) e.insert(k, v);
  p.setProcessEnvironment(e);
  p.start(KESTAINIT_BIN, args);
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
  }
  RunResult r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

// Every file and directory under dir with its size and modification time.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> v;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return v;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    auto t = fs::last_write_time(e.path(), ec).time_since_epoch().count();
    auto size = e.is_regular_file() ? fs::file_size(e.path(), ec) : 0;
    v.push_back(fs::relative(e.path(), dir).string() + " " + std::to_string(size) + " " + std::to_string(t));
  }
  std::sort(v.begin(), v.end());
  return v;
}

// The users KestaInit printed: user ID -> (group, password).
std::map<std::string, std::pair<std::string, std::string>> printedUsers(const std::string& out) {
  std::map<std::string, std::pair<std::string, std::string>> users;
  std::istringstream in(out);
  std::string line;
  bool inList = false;
  while (std::getline(in, line)) {
    if (line.rfind("Users ", 0) == 0) {
      inList = true;
      continue;
    }
    if (!inList) continue;
    if (line.rfind("  ", 0) != 0) break;
    std::istringstream f(line);
    std::string id, group, password;
    f >> id >> group >> password;
    users[id] = {group, password};
  }
  return users;
}

// Two server directories made once for the whole suite: a plain one and one
// with demo work requests.
class KestaInitRun : public ::testing::Test {
 protected:
  static constexpr int kDemoRequests = 2000;

  static void SetUpTestSuite() {
    tmp_ = new QTemporaryDir;
    root_ = tmp_->path().toStdString();
    useOwnEngineConfig(root_);
    fs::create_directories(root_ / "plain");
    plain_ = runKestaInit({QString::fromStdString((root_ / "plain").string())});
    demo_ = runKestaInit({QString::fromStdString((root_ / "demo").string()), "--demo", QString::number(kDemoRequests)});
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(plain_.exitCode, 0) << plain_.err;
    ASSERT_EQ(demo_.exitCode, 0) << demo_.err;
  }

  // A session on a server directory, set up from its KestaSys.ini as a
  // client would.
  static std::unique_ptr<engine::Session> openServer(const fs::path& dir) {
    TIniMemo ini(QString::fromStdString((dir / "KestaSys.ini").string()));
    auto s = std::make_unique<engine::Session>();
    auto path = [&](const char* section, const char* key) {
      return (dir / ini.readString(section, key).toStdString()).string();
    };
    s->setNetFileDir(path("Settings", "NetFileDir"));
    s->addAlias("Log", path("Log", "Path"));
    s->addAlias("Lookups", path("Lookups", "Path"));
    return s;
  }

  static QTemporaryDir* tmp_;
  static fs::path root_;
  static RunResult plain_, demo_;
};

QTemporaryDir* KestaInitRun::tmp_ = nullptr;
fs::path KestaInitRun::root_;
RunResult KestaInitRun::plain_, KestaInitRun::demo_;

TEST_F(KestaInitRun, MakesAReadyServerDirectory) {
  const fs::path dir = root_ / "plain";
  TIniMemo ini(QString::fromStdString((dir / "KestaSys.ini").string()));
  EXPECT_EQ(ini.readString("Settings", "NetFileDir"), "Net");
  EXPECT_EQ(ini.readString("Log", "Path"), "Log");
  EXPECT_EQ(ini.readString("Lookups", "Path"), "Lookups");
  EXPECT_EQ(ini.readString("Settings", "ServerPath").toStdString(), fs::canonical(dir).string());
  EXPECT_TRUE(fs::is_regular_file(dir / ini.readString("Settings", "HelpFile").toStdString()));
  EXPECT_TRUE(fs::is_regular_file(dir / "ReadMe.HTM"));
  EXPECT_EQ(ini.readInteger("Settings", "ReadMe"), 1);
  const QStringList columns = ini.readSectionKeys("Log:DefaultColumns");
  ASSERT_FALSE(columns.isEmpty());
  EXPECT_EQ(columns.front(), "_ID");
  for (const QString& c : columns) EXPECT_GE(findTable("Log")->def.fieldIndex(c.toStdString()), 0) << c.toStdString();
  for (const char* key : {"PrintTemplate", "TextTemplate", "RTFTemplate", "HTMLTemplate"})
    EXPECT_TRUE(fs::is_regular_file(dir / "Template" / "Print" / ini.readString("Templates", key).toStdString()))
        << key;
  // The list template of tables other than the work requests.
  EXPECT_TRUE(fs::is_regular_file(dir / "Table.htm"));
  EXPECT_TRUE(fs::is_directory(dir / "Net"));
  TIniMemo tabs(QString::fromStdString((dir / "Default.zkp").string()));
  EXPECT_EQ(tabs.readInteger("Tabs", "Count"), 5);
  EXPECT_EQ(tabs.readString("Tab1:Table", "IndexName"), "_OWNER_IDX");
  // Nothing of the making is left: no staging directory, no lock files.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name.rfind(".KestaInit", 0) != 0 && name.rfind("Pdoxusrs", 0) != 0 && name != "Paradox.lck")
        << e.path();
  }

  // Every table opens through the engine with its definition, and SQLite
  // itself reads each table file with the same number of rows.
  auto s = openServer(dir);
  for (auto [alias, list] : {std::pair{"Log", &logDatabaseTables()}, std::pair{"Lookups", &lookupsDatabaseTables()}}) {
    auto& db = s->database(alias);
    for (const auto& t : *list) {
      SCOPED_TRACE(t.name);
      auto c = db.openTable(t.name);
      EXPECT_EQ(c->definition(), t.def);
      const std::string file = db.tablePath(t.name);
      QProcess sqlite;
      sqlite.start("sqlite3", {QString::fromStdString(file), QString::fromStdString("select count(*) from " + t.name)});
      ASSERT_TRUE(sqlite.waitForFinished(10000));
      EXPECT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
      EXPECT_EQ(sqlite.readAllStandardOutput().trimmed().toInt(), c->recordCount());
    }
  }

  // "_ALL_IDX" of every lookup table: the active values are the range from
  // (blank, blank) to (0, the character 255), the inactive ones (1, blank) to
  // (1, the character 255); values are found without regard to case.
  for (const auto& t : lookupsDatabaseTables()) {
    SCOPED_TRACE(t.name);
    engine::OpenOptions o;
    o.indexName = "_ALL_IDX";
    o.readOnly = true;
    auto c = s->database("Lookups").openTable(t.name, o);
    TableFile f(dir / "Lookups" / (t.name + ".db"));
    const std::string count = "SELECT count(*) FROM " + t.name + " WHERE ";
    c->setRange({engine::Value(), ""}, {0, "\xC3\xBF"});
    EXPECT_EQ(c->recordCount(), f.scalar(count + "_INACTIVE IS NULL OR _INACTIVE = 0"));
    EXPECT_GT(c->recordCount(), 0);
    c->setRange({1, ""}, {1, "\xC3\xBF"});
    EXPECT_EQ(c->recordCount(), f.scalar(count + "_INACTIVE = 1"));
    c->cancelRange();
    const std::string value = f.texts("SELECT " + t.def.fields.front().name + " FROM " + t.name +
                                      " WHERE _INACTIVE = 0 LIMIT 1").front();
    QString upper = QString::fromStdString(value).toUpper();
    EXPECT_TRUE(c->findKey({0, upper.toStdString()})) << upper.toStdString();
    EXPECT_EQ(c->value(0).asString(), value);
  }

  // Starter values: closing statuses, priorities below "Z", targets with and
  // without delivery dates.
  TableFile status(dir / "Lookups" / "Status.db");
  EXPECT_EQ(status.texts("SELECT _Status FROM Status WHERE _Action = 1 ORDER BY _Status"),
            (std::vector<std::string>{"Cancelled", "Closed", "Duplicate"}));
  EXPECT_GE(status.scalar("SELECT count(*) FROM Status WHERE _Action = 0 AND _INACTIVE = 0"), 4);
  TableFile priority(dir / "Lookups" / "Priority.db");
  EXPECT_GE(priority.scalar("SELECT count(*) FROM Priority"), 3);
  EXPECT_EQ(priority.scalar("SELECT count(*) FROM Priority WHERE _Priority >= 'Z'"), 0);
  TableFile target(dir / "Lookups" / "Target.db");
  EXPECT_GE(target.scalar("SELECT count(*) FROM Target WHERE _Delivery_Date IS NULL"), 1);
  EXPECT_GE(target.scalar("SELECT count(*) FROM Target WHERE _Delivery_Date IS NOT NULL"), 2);
  for (const char* t : {"ExtStat", "Company", "Project", "Product", "ReqType"}) {
    TableFile f(dir / "Lookups" / (std::string(t) + ".db"));
    EXPECT_GE(f.scalar(std::string("SELECT count(*) FROM ") + t + " WHERE _INACTIVE = 0"), 3) << t;
  }

  // Users: ADMIN in System and some users of every group; each password
  // printed once matches its stored hash, and the password is not stored.
  auto printed = printedUsers(plain_.out);
  ASSERT_EQ(printed.count("ADMIN"), 1u) << plain_.out;
  EXPECT_EQ(printed["ADMIN"].first, "System");
  TableFile people(dir / "Lookups" / "People.db");
  EXPECT_EQ(people.scalar("SELECT count(*) FROM People"), static_cast<std::int64_t>(printed.size()));
  for (const char* group : {"Guest", "User", "Admin", "System"})
    EXPECT_GE(people.scalar("SELECT count(*) FROM People WHERE _Perm = ?", {group}), 2) << group;
  ASSERT_GE(sodium_init(), 0);
  for (const auto& [id, gp] : printed) {
    auto hash = people.texts("SELECT _Password FROM People WHERE _User_ID = ?", {id});
    ASSERT_EQ(hash.size(), 1u) << id;
    EXPECT_EQ(people.texts("SELECT _Perm FROM People WHERE _User_ID = ?", {id}).front(), gp.first);
    EXPECT_EQ(crypto_pwhash_str_verify(hash[0].c_str(), gp.second.c_str(), gp.second.size()), 0) << id;
    EXPECT_EQ(hash[0].find(gp.second), std::string::npos) << id;
  }
  // A directory without demo gets its own random passwords.
  auto demoUsers = printedUsers(demo_.out);
  EXPECT_EQ(demoUsers["ADMIN"].second, "kesta-admin");
  EXPECT_NE(printed["ADMIN"].second, "kesta-admin");
}

TEST_F(KestaInitRun, RefusesADirectoryThatHoldsAServerDirectoryAndChangesNothing) {
  const fs::path dir = root_ / "plain";
  const auto before = listing(dir);
  RunResult again = runKestaInit({QString::fromStdString(dir.string()), "--demo", "10"});
  EXPECT_EQ(again.exitCode, 3);
  EXPECT_NE(again.err.find("already holds a server directory"), std::string::npos) << again.err;
  EXPECT_EQ(listing(dir), before);

  // Any one part of a server directory is enough to refuse.
  struct Case {
    const char* part;
    bool directory;
  };
  for (const Case& c : {Case{"KestaSys.ini", false}, Case{"Log", true}, Case{"Lookups", true}}) {
    const fs::path d = root_ / (std::string("partial-") + c.part);
    fs::create_directories(d);
    if (c.directory) fs::create_directory(d / c.part);
    else std::ofstream(d / c.part) << "[Settings]\n";
    const auto was = listing(d);
    RunResult r = runKestaInit({QString::fromStdString(d.string())});
    EXPECT_EQ(r.exitCode, 3) << c.part << ": " << r.err;
    EXPECT_NE(r.err.find(c.part), std::string::npos) << r.err;
    EXPECT_EQ(listing(d), was) << c.part;
  }
}

TEST_F(KestaInitRun, RejectsBadCommandLines) {
  const QString dir = QString::fromStdString((root_ / "never").string());
  const std::vector<QStringList> cases = {
      {}, {"--demo", "5"}, {dir, "--demo"}, {dir, "--demo", "-1"}, {dir, "--demo", "many"},
      {dir, "--demo", "5x"}, {dir, "--frob"}, {dir, dir + "2"}, {dir, "--demo", "1", "--demo", "2"}};
  for (const auto& args : cases) {
    RunResult r = runKestaInit(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_NE(r.err.find("Usage: KestaInit DIR [--demo N]"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(root_ / "never"));
  EXPECT_FALSE(fs::exists(root_ / "never2"));
}

TEST_F(KestaInitRun, AFailureLeavesNothingBehind) {
  struct Case {
    const char* name;
    const char* fault;  // engine fault injected on the next open of a table
    bool existing;      // the directory exists (empty) before the run
    QStringList extra;
  };
  const Case cases[] = {
      {"new/deeper", "People:15887", false, {}},              // while writing the users
      {"empty", "LogChg:15887", true, {"--demo", "50"}},      // while writing the demo change log
      {"fresh", "Log:15887", false, {"--demo", "50"}},        // before any demo row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root_ / "fail" / c.name;
    if (c.existing) fs::create_directories(dir);
    const auto before = listing(root_ / "fail");
    RunResult r = runKestaInit(QStringList{QString::fromStdString(dir.string())} + c.extra,
                         {{"KESTA_ENGINE_FAULT", c.fault}});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Nothing was left behind"), std::string::npos) << r.err;
    EXPECT_EQ(listing(root_ / "fail"), before);
  }
  // A file where the directory should be.
  const fs::path file = root_ / "fail" / "afile";
  std::ofstream(file) << "x";
  RunResult r = runKestaInit({QString::fromStdString(file.string())});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("not a directory"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(file), 1u);
}

TEST_F(KestaInitRun, AnInterruptedRunLeavesNothingBehind) {
  const fs::path dir = root_ / "interrupted";
  fs::create_directories(dir);
  const auto before = listing(root_ / "interrupted");
  QProcess p;
  p.start(KESTAINIT_BIN, {QString::fromStdString(dir.string()), "--demo", "400000"});
  ASSERT_TRUE(p.waitForStarted());
  // Long enough to be inside the work, far too short to finish it.
  EXPECT_FALSE(p.waitForFinished(1500));
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  const std::string err = p.readAllStandardError().toStdString();
  EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
  EXPECT_EQ(listing(root_ / "interrupted"), before);
}

TEST_F(KestaInitRun, DemoRequestsAreSpreadLikeARealTeams) {
  const fs::path log = root_ / "demo" / "Log";
  TableFile req(log / "Log.db");
  const double today = req.scalar("SELECT CAST(max(_UPDATED) AS INTEGER) + 1 FROM Log");
  const std::string now = std::to_string(today);
  EXPECT_EQ(req.scalar("SELECT count(*) FROM Log"), kDemoRequests);
  EXPECT_EQ(req.texts("SELECT min(_ID) || '-' || max(_ID) FROM Log").front(), "1-" + std::to_string(kDemoRequests));

  // About a third closed; closed ones have a close date, a closer and a
  // closing status; open ones none of the first and a non-closing status.
  const auto closed = req.scalar("SELECT count(*) FROM Log WHERE _CLOSE_DATE IS NOT NULL");
  EXPECT_GT(closed, kDemoRequests / 4);
  EXPECT_LT(closed, kDemoRequests * 42 / 100);
  TableFile status(root_ / "demo" / "Lookups" / "Status.db");
  const auto closing = status.texts("SELECT _Status FROM Status WHERE _Action = 1");
  const std::set<std::string> closingSet(closing.begin(), closing.end());
  for (const auto& s : req.texts("SELECT DISTINCT _STATUS FROM Log WHERE _CLOSE_DATE IS NOT NULL"))
    EXPECT_TRUE(closingSet.count(s)) << s;
  for (const auto& s : req.texts("SELECT DISTINCT _STATUS FROM Log WHERE _CLOSE_DATE IS NULL"))
    EXPECT_FALSE(closingSet.count(s)) << s;
  EXPECT_EQ(req.scalar("SELECT count(*) FROM Log WHERE _CLOSE_DATE IS NOT NULL AND (_CLOSED_BY IS NULL OR"
                       " _CLOSE_DATE < _OPEN_DATE OR _Resolution IS NULL)"),
            0);
  EXPECT_GE(req.scalar("SELECT count(DISTINCT _STATUS) FROM Log"), 6);
  EXPECT_GE(req.scalar("SELECT count(DISTINCT _PRIORITY) FROM Log"), 5);

  // Owners, partners and closers are registered users; several share the work.
  TableFile people(root_ / "demo" / "Lookups" / "People.db");
  const auto ids = people.texts("SELECT _User_ID FROM People");
  const std::set<std::string> users(ids.begin(), ids.end());
  for (const char* f : {"_OWNER", "_CO_OWNER", "_CLOSED_BY", "_AUTHOR", "_UPDATED_BY"})
    for (const auto& u : req.texts(std::string("SELECT DISTINCT ") + f + " FROM Log WHERE " + f + " IS NOT NULL"))
      EXPECT_TRUE(users.count(u)) << f << " " << u;
  EXPECT_GE(req.scalar("SELECT count(DISTINCT _OWNER) FROM Log"), 5);

  // Next-action and target dates lie in the past and in the future.
  for (const char* f : {"_Nxt_Action", "_Target_Date"}) {
    EXPECT_GT(req.scalar(std::string("SELECT count(*) FROM Log WHERE ") + f + " < ?", {now}), 0) << f;
    EXPECT_GT(req.scalar(std::string("SELECT count(*) FROM Log WHERE ") + f + " > ?", {now}), 0) << f;
  }
  EXPECT_GT(req.scalar("SELECT count(*) FROM Log WHERE _Target IS NOT NULL AND _Target_Date IS NULL"), 0);

  // Notes belong to requests and are numbered -1, -2, ... per request.
  TableFile cmt(log / "LogCmt.db");
  EXPECT_GT(cmt.scalar("SELECT count(*) FROM LogCmt"), kDemoRequests);
  EXPECT_EQ(cmt.scalar("SELECT count(*) FROM (SELECT _ID, count(*) n, min(_COMMENT_ID) lo, max(_COMMENT_ID) hi"
                       " FROM LogCmt GROUP BY _ID) WHERE hi <> -1 OR lo <> -n"),
            0);
  EXPECT_EQ(req.scalar("SELECT max(_ID) FROM Log"), kDemoRequests);
  EXPECT_LE(cmt.scalar("SELECT max(_ID) FROM LogCmt"), kDemoRequests);

  // Relations are stored from both sides; a request has at most one parent.
  TableFile rel(log / "LogRel.db");
  EXPECT_GT(rel.scalar("SELECT count(*) FROM LogRel WHERE _Relation = 2"), 0);
  EXPECT_GT(rel.scalar("SELECT count(*) FROM LogRel WHERE _Relation = 0"), 0);
  EXPECT_EQ(rel.scalar("SELECT count(*) FROM LogRel a WHERE NOT EXISTS (SELECT 1 FROM LogRel b WHERE"
                       " b._ID = a._OTHER_ID AND b._OTHER_ID = a._ID AND"
                       " b._Relation = CASE a._Relation WHEN 1 THEN 2 WHEN 2 THEN 1 ELSE 0 END)"),
            0);
  EXPECT_EQ(rel.scalar("SELECT count(*) FROM (SELECT _ID FROM LogRel WHERE _Relation = 1 GROUP BY _ID"
                       " HAVING count(*) > 1)"),
            0);
  // A closed parent has no open child.
  for (auto child : rel.ints("SELECT _OTHER_ID FROM LogRel WHERE _Relation = 2 AND _ID IN (" +
                             [&] {
                               std::string in = "0";
                               for (auto id : req.ints("SELECT _ID FROM Log WHERE _CLOSE_DATE IS NOT NULL"))
                                 in += "," + std::to_string(id);
                               return in;
                             }() + ")"))
    EXPECT_EQ(req.scalar("SELECT count(*) FROM Log WHERE _ID = ? AND _CLOSE_DATE IS NULL", {std::to_string(child)}), 0)
        << child;

  // The change log: a row for every creation, note and relation row, in the
  // order of time, with the fields of the creation.
  TableFile chg(log / "LogChg.db");
  const auto changes = chg.scalar("SELECT count(*) FROM LogChg");
  EXPECT_GE(changes, kDemoRequests + cmt.scalar("SELECT count(*) FROM LogCmt") +
                         rel.scalar("SELECT count(*) FROM LogRel") + closed);
  EXPECT_EQ(chg.scalar("SELECT count(DISTINCT _ID) FROM LogChg"), kDemoRequests);
  EXPECT_EQ(chg.scalar("SELECT count(*) FROM LogChg a JOIN LogChg b ON b._Change_Id = a._Change_Id + 1"
                       " WHERE b._UPDATED < a._UPDATED"),
            0);
  const auto first = chg.texts("SELECT _Change_Info FROM LogChg WHERE _ID = 1 ORDER BY _Change_Id LIMIT 1");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].rfind("[Log.Edits]\r\n_ID.2=1\r\n_Title.2=", 0), 0u) << first[0];
  EXPECT_NE(first[0].find("\r\n[Log._DESCRIPTION]\r\nInf=-1,-1,,,,1,,\r\n"), std::string::npos) << first[0];
  EXPECT_GT(chg.scalar("SELECT count(*) FROM LogChg WHERE _Change_Info LIKE '%_CLOSE_DATE.2=%'"), 0);
  EXPECT_GT(chg.scalar("SELECT count(*) FROM LogChg WHERE _Change_Info LIKE '[LogCmt.Edits]%'"), 0);
  EXPECT_GT(chg.scalar("SELECT count(*) FROM LogChg WHERE _Change_Info LIKE '[LogRel.Edits]%'"), 0);
}

// The record sets of the main window's tabs: on each person index the person
// from the user ID to the user ID, "_PRIORITY" from empty to "Z" and
// "_CLOSE_DATE" unset; on "_PRI_IDX" only "_PRIORITY". Each must hold exactly
// the open requests of that user (of everybody).
TEST_F(KestaInitRun, OpenRequestRangesHoldExactlyTheUsersOpenRequests) {
  const fs::path dir = root_ / "demo";
  TableFile file(dir / "Log" / "Log.db");
  TableFile people(dir / "Lookups" / "People.db");
  auto s = openServer(dir);
  auto& db = s->database("Log");

  auto range = [&](const std::string& index, const char* person, const std::string& user) {
    engine::OpenOptions o;
    o.indexName = index;
    o.readOnly = true;
    auto c = db.openTable("Log", o);
    c->setRangeStart();
    if (person) c->setValue(person, user);
    c->setValue("_PRIORITY", "");
    c->setRangeEnd();
    if (person) c->setValue(person, user);
    c->setValue("_PRIORITY", "Z");
    c->applyRange();
    std::vector<std::int64_t> ids;
    for (bool ok = c->first(); ok; ok = c->next()) ids.push_back(c->value("_ID").asInt());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(static_cast<int>(ids.size()), c->recordCount());
    return ids;
  };

  const auto open = file.ints("SELECT _ID FROM Log WHERE _CLOSE_DATE IS NULL ORDER BY _ID");
  ASSERT_FALSE(open.empty());
  EXPECT_EQ(range("_PRI_IDX", nullptr, ""), open);
  ASSERT_GT(file.scalar("SELECT count(*) FROM Log WHERE _CLOSE_DATE IS NULL AND _PRIORITY IS NULL"), 0)
      << "the demo should hold open requests without a priority";

  struct Set {
    const char* index;
    const char* field;
  };
  std::size_t nonEmpty = 0;
  for (const Set& set : {Set{"_OWNER_IDX", "_OWNER"}, Set{"_COWNER_IDX", "_CO_OWNER"}, Set{"_CLOSER_IDX", "_CLOSED_BY"}}) {
    for (const auto& user : people.texts("SELECT _User_ID FROM People")) {
      SCOPED_TRACE(std::string(set.index) + " " + user);
      const auto expected = file.ints(std::string("SELECT _ID FROM Log WHERE ") + set.field +
                                          " = ? AND _CLOSE_DATE IS NULL ORDER BY _ID",
                                      {user});
      EXPECT_EQ(range(set.index, set.field, user), expected);
      if (!expected.empty()) ++nonEmpty;
    }
    // User IDs are compared without regard to case.
    EXPECT_EQ(range(set.index, set.field, "bjones"), range(set.index, set.field, "BJONES"));
  }
  EXPECT_GE(nonEmpty, 15u);
}

}  // namespace
}  // namespace kesta::tools::test
