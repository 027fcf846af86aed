// Find and replace over a list of work requests on the real engine: the
// matching modes, the checks every replaced value passes (field rules,
// rights, another workstation's record lock), a cancel and a crash half-way
// (each request as before or as replaced, with its change row), and a second
// process seeing a replace in its list at its next look for changes.
#include "RequestTestSupport.h"
#include "../engine/WorkerProcess.h"
#include "client/data/ChangeLog.h"
#include "client/data/FilterTable.h"
#include "client/data/ReplaceRun.h"
#include "client/data/RequestSave.h"
#include "client/data/Rules.h"
#include "client/data/WorkData.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace kesta;
using namespace kesta::client;
using engine::test::WorkerProcess;
using namespace std::chrono_literals;

namespace {

// Each row gives a field value, a search text and the three switches, so a new matching rule can
// be tested by adding one row. The four blank rows fix the edge cases: a blank search matches only
// a blank field, and matchNot turns that result round as well.
TEST(ReplaceMatch, CaseWholeAndPartial) {
  struct Case {
    const char* field;
    const char* text;
    bool matchCase, matchWhole, matchNot;
    bool expected;
  } cases[] = {
      {"Printer jam", "printer", false, false, false, true},   // partial, any case
      {"Printer jam", "printer", true, false, false, false},   // case counts
      {"Printer jam", "Printer", true, false, false, true},
      {"Printer jam", "printer", false, true, false, false},   // not the complete string
      {"Printer jam", "PRINTER JAM", false, true, false, true},
      {"Printer jam", "PRINTER JAM", true, true, false, false},
      {"Printer jam", "fax", false, false, true, true},        // not equal to
      {"Printer jam", "jam", false, false, true, false},
      {"", "", false, false, false, true},                     // a blank field for a blank search
      {"", "x", false, false, false, false},
      {"x", "", false, false, false, false},
      {"", "", false, false, true, false},
  };
  for (const Case& c : cases) {
    // SearchSpec is filled by position: text, matchCase, matchWhole, matchNot. The three switches
    // are all bool, so swapping two of them would still compile and test something else.
    const SearchSpec search{c.text, c.matchCase, c.matchWhole, c.matchNot};
    EXPECT_EQ(textMatches(c.field, search), c.expected) << c.field << " / " << c.text;
  }
  // The last argument picks the direction, true for Next and false for Prior. With matchWhole and
  // matchNot both set the wording becomes "Not Completely Matching", and an empty text gives
  // "Blank" without quotes.
  EXPECT_EQ(describeSearch("Title", {"jam", false, true, true}, true),
            "Find Next for Title Not Completely Matching 'jam'");
  EXPECT_EQ(describeSearch("Title", {"", false, false, false}, false), "Find Prior for Title Blank");
}

// Gives each test its own server directory, session and request editor. Requests are written
// straight to the tables, replaced through the editor, then read back through newly opened tables,
// so the assertions see what was stored and not what the editor holds.
class ReplaceRunTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  QString root;
  std::unique_ptr<engine::Session> session;
  std::unique_ptr<TWorkData> work;
  std::unique_ptr<db::TTable> log;
  std::unique_ptr<TRequestEditor> editor;
  std::unique_ptr<TRuleControl> rules;
  // The lambdas set in SetUp read level and mayEdit at the moment they are called, so a test can
  // change the user's rights between two replaces without building the editor again.
  int level = 1;
  bool mayEdit = true;

  void SetUp() override {
    root = tmp.path();
    test::makeServer(root);
    session = test::openSession(root, QStringLiteral("MCHEN"));
    // The session has to be in place before the first table is opened further down, and TearDown
    // takes it away only after the editor, the log table and the work data are gone.
    db::setSession(session.get());
    setChangeLogEnvironment({[] { return QStringLiteral("MCHEN"); }, {}});
    setUserAccess({[this] { return level; }, [] { return true; }, [](const QString&) { return 0; }});
    rules = std::make_unique<TRuleControl>();
    setRuleControl(rules.get());
    work = std::make_unique<TWorkData>();
    log = table("Log");
    // The editor is handed *work and *log, which the fixture owns, so both must outlive it. That
    // is why TearDown resets the editor first.
    editor = std::make_unique<TRequestEditor>(*work, *log);
    editor->user.userName = [] { return QStringLiteral("MCHEN"); };
    editor->user.isAdmin = [this] { return level >= 1; };
    editor->user.mayEditRecords = [this] { return mayEdit; };
    editor->user.mayDelete = [] { return true; };
  }
  void TearDown() override {
    editor.reset();
    log.reset();
    work.reset();
    // The global pointer is cleared before the object it points to is destroyed, so nothing can
    // reach a dead rule control in between.
    setRuleControl(nullptr);
    rules.reset();
    setUserAccess({});
    setChangeLogEnvironment({});
    db::setSession(nullptr);
    session.reset();
  }
  // The checks read the rules as they stand now.
  void useRules() {
    TRules& r = rules->RulesFor(*log);
    // Marks the rules as not loaded so that Apply takes in rows added since the last load. A test
    // that calls protect() must therefore do so before useRules().
    r.setUnloaded();
    r.Apply(*log);
    editor->checks = unattendedChecks(r, nullptr);
  }
  static std::unique_ptr<db::TTable> table(const QString& name) {
    auto t = std::make_unique<db::TTable>();
    t->DatabaseName = QStringLiteral("Log");
    t->TableName = name;
    t->AutoCalcFields = false;
    t->Open();
    return t;
  }
  // Requests 1..n with the given reference texts, written directly.
  void addRequests(const QStringList& refs) {
    auto t = table("Log");
    for (int i = 0; i < refs.size(); ++i) {
      t->Append();
      // Ids start at 1 while the list starts at 0, so refs[0] belongs to request 1 and a test
      // looks up the old text of request id as start[id - 1].
      t->FieldByName("_ID")->setAsInteger(i + 1);
      t->FieldByName("_Title")->setAsString(QStringLiteral("Request %1").arg(i + 1));
      t->FieldByName("_Ext_Ref_ID")->setAsString(refs[i]);
      t->Post();
    }
  }
  std::map<qint64, QString> refs() {
    std::map<qint64, QString> out;
    auto t = table("Log");
    for (t->First(); !t->Eof(); t->Next()) out[t->FieldByName("_ID")->AsLargeInt()] = t->FieldByName("_Ext_Ref_ID")->AsString();
    return out;
  }
  // Change rows per request.
  std::map<qint64, QStringList> changeRows() {
    std::map<qint64, QStringList> out;
    auto t = table("LogChg");
    // A request gets a map entry only when it has at least one change row, so count(id) == 0 means
    // no row was written, and size() counts changed requests, not rows.
    for (t->First(); !t->Eof(); t->Next())
      out[t->FieldByName("_ID")->AsLargeInt()] << t->FieldByName("_Change_Info")->AsString();
    return out;
  }
  std::vector<qint64> idsUpTo(int n) {
    std::vector<qint64> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return v;
  }
  // The run is given ids 1 to n, so n limits which requests are looked at. Those above n stay
  // untouched even if they match.
  ReplaceSummary replace(const SearchSpec& search, const QString& with, int n, std::function<bool(int, int)> progress = {}) {
    TReplaceRun run(*editor);
    run.fieldName = QStringLiteral("_Ext_Ref_ID");
    run.search = search;
    run.replaceWith = with;
    run.progress = std::move(progress);
    return run.Run(idsUpTo(n));
  }
  void protect(const char* field, int protectedLevel) {
    auto t = table("Rules");
    t->Append();
    t->FieldByName("TableName")->setAsString("LOG");
    t->FieldByName("FieldName")->setAsString(field);
    t->FieldByName("Protected")->setAsInteger(protectedLevel);
    t->Post();
  }
  std::unique_ptr<WorkerProcess> worker(std::vector<std::string> args) {
    // The directory goes in second place, after the command word: {"edit", "2", "BOB"} becomes
    // edit, root, 2, BOB. The list must hold at least the command, or begin() + 1 is out of range.
    args.insert(args.begin() + 1, root.toStdString());
    return std::make_unique<WorkerProcess>(args);
  }
  // Every request either holds its old value and has no change row, or the
  // new one with exactly one change row that names the field.
  void expectConsistent(const QString& before, const QString& after, int* replaced = nullptr) {
    const auto rows = changeRows();
    int n = 0;
    for (const auto& [id, value] : refs()) {
      const QStringList r = rows.count(id) ? rows.at(id) : QStringList();
      if (value == after) {
        ++n;
        ASSERT_EQ(r.size(), 1) << id;
        EXPECT_TRUE(r[0].contains("_Ext_Ref_ID")) << r[0].toStdString();
      } else {
        EXPECT_EQ(value, before) << id;
        EXPECT_TRUE(r.isEmpty()) << id;
      }
    }
    if (replaced) *replaced = n;
  }
};

TEST_F(ReplaceRunTest, ReplacesTheMatchingRequestsEachWithItsChangeRow) {
  const QStringList start{"abc", "ABC", "xabcx", "", "abd", "Abc"};
  struct Case {
    SearchSpec search;
    std::set<qint64> replaced;
  } cases[] = {
      {{"abc", false, false, false}, {1, 2, 3, 6}},  // partial, any case
      {{"abc", true, false, false}, {1, 3}},         // case
      {{"abc", false, true, false}, {1, 2, 6}},      // complete string
      {{"abc", true, true, false}, {1}},
      {{"", false, false, false}, {4}},              // blank
      {{"abc", false, false, true}, {4, 5}},         // not containing
  };
  useRules();
  for (const Case& c : cases) {
    // Fresh requests and change log for each case.
    for (const char* t : {"Log", "LogChg"}) {
      auto tb = table(t);
      // There is no Next() here because Delete() leaves the cursor on the following row. Stepping
      // as well would pass over every second row.
      for (tb->First(); !tb->Eof();) tb->Delete();
    }
    addRequests(start);
    const ReplaceSummary s = replace(c.search, "NEW", start.size());
    EXPECT_EQ(s.replaced, int(c.replaced.size())) << c.search.text.toStdString();
    EXPECT_TRUE(s.skipped.empty()) << s.text().toStdString();
    const auto now = refs();
    const auto rows = changeRows();
    for (qint64 id = 1; id <= start.size(); ++id) {
      if (c.replaced.count(id)) {
        EXPECT_EQ(now.at(id), "NEW") << id;
        ASSERT_EQ(rows.count(id), 1u) << id;
        // The change row has to show the old text, such as "ABC" for request 2. Request 4 was
        // blank and has no old text to look for, so the field name is checked instead.
        EXPECT_TRUE(rows.at(id).first().contains(start[id - 1].isEmpty() ? "_Ext_Ref_ID" : start[id - 1]))
            << rows.at(id).first().toStdString();
      } else {
        EXPECT_EQ(now.at(id), start[id - 1]) << id;
        EXPECT_EQ(rows.count(id), 0u) << id;
      }
    }
  }
  EXPECT_TRUE(replace({"nothing", false, false, false}, "X", start.size()).text().startsWith("0 work request(s) changed, 0 skipped."));
}

TEST_F(ReplaceRunTest, AProtectedFieldOrAMissingRightSkipsEveryRequestWithItsReason) {
  addRequests({"abc", "abc"});
  protect("_Ext_Ref_ID", 2);  // System only; the user is an Admin
  useRules();
  ui::ScopedMessageScript script;  // nothing may be shown
  ReplaceSummary s = replace({"abc", false, true, false}, "NEW", 2);
  EXPECT_EQ(s.replaced, 0);
  ASSERT_EQ(s.skipped.size(), 2u);
  EXPECT_TRUE(s.skipped[0].reason.startsWith("Protected Field")) << s.skipped[0].reason.toStdString();
  EXPECT_TRUE(s.text().contains("0 work request(s) changed, 2 skipped.\r\n1: Protected Field")) << s.text().toStdString();

  // No useRules() call follows: the same loaded rules must give a new answer because the level is
  // asked for again. With n = 1 only request 1 becomes "SYS".
  level = 2;  // a System user may
  s = replace({"abc", false, true, false}, "SYS", 1);
  EXPECT_EQ(s.replaced, 1);

  mayEdit = false;
  s = replace({"abc", false, true, false}, "NEW", 2);
  EXPECT_EQ(s.replaced, 0);
  // Request 1 now holds "SYS" and no longer matches, so it counts as neither replaced nor skipped.
  // Only request 2 gets as far as the check of rights.
  ASSERT_EQ(s.skipped.size(), 1u);
  EXPECT_EQ(s.skipped[0].id, 2);
  EXPECT_TRUE(s.skipped[0].reason.contains("You do not have the right to change work requests."))
      << s.skipped[0].reason.toStdString();
  EXPECT_TRUE(script->shown().empty());
  EXPECT_EQ(refs(), (std::map<qint64, QString>{{1, "SYS"}, {2, "abc"}}));
  EXPECT_EQ(changeRows().size(), 1u);
}

TEST_F(ReplaceRunTest, ARequestLockedByAnotherProcessIsSkippedNamingTheHolder) {
  addRequests({"abc", "abc", "abc"});
  useRules();
  auto w = worker({"edit", "2", "BOB"});
  // Waiting for this line makes sure the other process is already editing request 2. Without it
  // the replace could get there first and find no lock.
  ASSERT_EQ(w->readLine(), "EDITING");
  const ReplaceSummary s = replace({"abc", false, true, false}, "NEW", 3);
  EXPECT_EQ(s.replaced, 2);
  ASSERT_EQ(s.skipped.size(), 1u);
  EXPECT_EQ(s.skipped[0].id, 2);
  EXPECT_TRUE(s.skipped[0].reason.contains("Record locked by BOB")) << s.skipped[0].reason.toStdString();
  EXPECT_EQ(refs(), (std::map<qint64, QString>{{1, "NEW"}, {2, "abc"}, {3, "NEW"}}));
  // The other workstation's edit was left alone and can still be saved.
  w->closeInput();
  EXPECT_EQ(w->wait(), 0);
  expectConsistent("abc", "NEW");
}

TEST_F(ReplaceRunTest, ACancelHalfWayLeavesEveryRequestWithItsChangeRow) {
  addRequests({"abc", "abc", "abc", "abc", "abc", "abc"});
  useRules();
  // The callback returns true at 1 and 2 and false at 3, so the run stops after the third request
  // has been finished, not in the middle of it.
  const ReplaceSummary s = replace({"abc", false, false, false}, "NEW", 6, [](int done, int) { return done < 3; });
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(s.examined, 3);
  EXPECT_EQ(s.replaced, 3);
  EXPECT_TRUE(s.text().contains("Cancelled after 3 of 6 work requests.")) << s.text().toStdString();
  int replaced = 0;
  expectConsistent("abc", "NEW", &replaced);
  EXPECT_EQ(replaced, 3);
  EXPECT_FALSE(editor->IsEditing());
}

TEST_F(ReplaceRunTest, AKilledReplaceLeavesEachRequestAsBeforeOrReplacedWithItsRow) {
  QStringList start;
  for (int i = 0; i < 200; ++i) start << "abc";
  addRequests(start);
  auto w = worker({"replace", "abc", "BOB", "NEW"});
  for (int i = 1; i <= 15; ++i) ASSERT_EQ(w->readLine(60s), "REPLACED " + std::to_string(i));
  w->killHard();
  int replaced = 0;
  expectConsistent("abc", "NEW", &replaced);
  // The worker does not wait for its lines to be read, so it may be past 15 when it is killed. The
  // upper bound proves that the kill came before the run was complete.
  EXPECT_GE(replaced, 15);
  EXPECT_LT(replaced, 200);
  // The killed process's record lock went with it: the request it was on
  // (the next one) can be replaced.
  useRules();
  TReplaceRun run(*editor);
  run.fieldName = QStringLiteral("_Ext_Ref_ID");
  run.search = {"abc", false, true, false};
  run.replaceWith = "NEW";
  // The worker goes through the ids in ascending order, so with 17 replaced the one it was working
  // on is 18. Only that id is passed, which makes a leftover lock show up as a skip.
  const ReplaceSummary s = run.Run({qint64(replaced + 1)});
  EXPECT_TRUE(s.skipped.empty()) << s.text().toStdString();
  EXPECT_EQ(s.replaced, 1);
  expectConsistent("abc", "NEW");
}

TEST_F(ReplaceRunTest, AReplaceInOneProcessShowsInAnotherListAtItsNextLook) {
  QStringList start;
  // Every tenth request gets "abc": i = 9, 19, ... 999, which are ids 10, 20, ... 1000, 100 in
  // all.
  for (int i = 0; i < 1000; ++i) start << (i % 10 == 9 ? "abc" : "zzz");
  addRequests(start);
  // This process's list: sorted by the reference, read once.
  auto changes = table("LogChg");
  changes->setIndexName("_CHANGE_IDX");
  TFilterTable view;
  view.DatabaseName = "Log";
  view.TableName = "Log";
  view.ChangeTable = changes.get();
  view.ChangeFieldName = "_Change_Id";
  view.Sorts = QStringList{"_Ext_Ref_ID"};
  view.setSortOrFilter(true);
  view.Open();
  ASSERT_EQ(view.EntryCount(), 1000);
  int scans = 0;
  // Set after Open(), so the first read of the list is not counted. If scans is still 0 at the
  // end, the changes were applied without reading the table again.
  view.BeforeScan = [&scans](db::TTable&) { ++scans; };

  auto w = worker({"replace", "abc", "BOB", "NEW"});
  std::optional<std::string> line;
  // Passes over the progress lines. The loop also ends when no line arrives, and the assertion
  // below then fails on the empty optional instead of hanging.
  while ((line = w->readLine(120s)) && line->rfind("SUMMARY", 0) != 0) {
  }
  ASSERT_EQ(line, "SUMMARY 100 0");
  EXPECT_EQ(w->wait(), 0);

  // One look for changes: every replaced request is in its new place.
  QList<qint64> ids;
  ASSERT_TRUE(view.CollectChanges(ids));
  EXPECT_EQ(ids.size(), 100);
  EXPECT_TRUE(view.ApplyChanges(ids));
  EXPECT_EQ(scans, 0);
  ASSERT_EQ(view.EntryCount(), 1000);
  int i = 0;
  // "NEW" sorts before "zzz", so the 100 replaced rows must fill positions 0 to 99. The final
  // check of i shows that the walk met all 1000 rows, with none lost or doubled.
  for (view.First(); !view.Eof(); view.Next(), ++i)
    EXPECT_EQ(view.FieldByName("_Ext_Ref_ID")->AsString(), i < 100 ? "NEW" : "zzz") << i;
  EXPECT_EQ(i, 1000);
}

}  // namespace
