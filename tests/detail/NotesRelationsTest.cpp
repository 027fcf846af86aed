// Notes and relations of work requests on the real engine, without a
// window: note numbers (also when two threads of two sessions add notes to
// one request at once), the change rows of notes and relations, relating
// to oneself, a second parent, a cycle with its linkage, the closing rules
// through the save (an open grandchild, a closed parent, a missing related
// request), and the relation a new related request gets with its save.
#include "RequestTestSupport.h"
#include "../engine/WorkerProcess.h"
#include "client/data/ChangeLog.h"
#include "client/data/Notes.h"
#include "client/data/Relations.h"
#include "client/data/RequestSave.h"
#include "client/data/WorkData.h"
#include "platform/os/Clock.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

using namespace kesta;
using namespace kesta::client;

namespace {

const QDateTime kNow(QDate(2024, 5, 6), QTime(10, 0));

class NotesRelations : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  QString root;
  std::unique_ptr<engine::Session> session;
  std::unique_ptr<TWorkData> work;
  std::unique_ptr<db::TTable> log;
  std::unique_ptr<TRequestEditor> editor;
  os::ClockFunction oldClock;

  void SetUp() override {
    root = tmp.path();
    test::makeServer(root);
    session = test::openSession(root, QStringLiteral("MCHEN"));
    db::setSession(session.get());
    oldClock = os::setClock([] { return kNow; });
    setChangeLogEnvironment({[] { return QStringLiteral("MCHEN"); }, {}});
    work = std::make_unique<TWorkData>();
    log = table("Log");
    editor = std::make_unique<TRequestEditor>(*work, *log);
    editor->user.userName = [] { return QStringLiteral("MCHEN"); };
    editor->user.isAdmin = [] { return true; };
    editor->user.mayEditRecords = [] { return true; };
    editor->user.mayDelete = [] { return true; };
    editor->checks = test::passingChecks();
    for (qint64 id = 1; id <= 9; ++id) addRequest(id, QStringLiteral("Request %1").arg(id));
  }
  void TearDown() override {
    editor.reset();
    log.reset();
    work.reset();
    setChangeLogEnvironment({});
    os::setClock(oldClock);
    db::setSession(nullptr);
    session.reset();
  }

  static std::unique_ptr<db::TTable> table(const QString& name) {
    auto t = std::make_unique<db::TTable>();
    t->DatabaseName = "Log";
    t->TableName = name;
    t->AutoCalcFields = false;
    t->Open();
    return t;
  }
  void addRequest(qint64 id, const QString& title, const QString& status = "Open") {
    auto t = table("Log");
    t->Append();
    t->FieldByName("_ID")->setAsInteger(id);
    t->FieldByName("_Title")->setAsString(title);
    t->FieldByName("_STATUS")->setAsString(status);
    t->Post();
  }
  void setStatus(qint64 id, const QString& status) {
    auto t = table("Log");
    ASSERT_TRUE(t->FindKey({engine::Value(static_cast<long long>(id))}));
    t->Edit();
    t->FieldByName("_STATUS")->setAsString(status);
    if (status == "Closed") t->FieldByName("_CLOSED_BY")->setAsString("MCHEN");
    t->Post();
  }
  // Rows of LogRel as "id kind other" in key order.
  QStringList relationRows() {
    auto t = table("LogRel");
    QStringList out;
    for (t->First(); !t->Eof(); t->Next())
      out << QStringLiteral("%1 %2 %3")
                 .arg(t->FieldByName("_ID")->AsLargeInt())
                 .arg(t->FieldByName("_Relation")->AsInteger())
                 .arg(t->FieldByName("_OTHER_ID")->AsLargeInt());
    return out;
  }
  QStringList changes(qint64 id) {
    auto t = table("LogChg");
    QStringList out;
    for (t->First(); !t->Eof(); t->Next())
      if (t->FieldByName("_ID")->AsLargeInt() == id) out << t->FieldByName("_Change_Info")->AsString();
    return out;
  }
  bool gotoRequest(qint64 id) {
    log->Refresh();
    return log->FindKey({engine::Value(static_cast<long long>(id))});
  }
  void relate(qint64 a, qint64 b, int kind) {
    const auto out = work->Relate(a, b, kind);
    ASSERT_TRUE(out.ok) << out.message.toStdString();
  }
  // Saves request id with the status; returns whether it was saved, and
  // the caption and text of the message shown (if any).
  bool saveWithStatus(qint64 id, const QString& status, QString* caption = nullptr, QString* text = nullptr) {
    EXPECT_TRUE(gotoRequest(id));
    ui::ScopedMessageScript script;
    if (caption && !caption->isEmpty()) script->expect(*caption, ui::OK);
    EXPECT_TRUE(editor->Edit());
    log->FieldByName("_STATUS")->setAsString(status);
    log->FieldByName("_CLOSED_BY")->setAsString("MCHEN");
    const bool saved = editor->Save();
    if (!saved) {
      ui::ScopedMessageScript quiet;
      quiet->expect("Confirm Cancel Changes", ui::Yes);
      editor->Cancel();
    }
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    for (const auto& shown : script->shown())
      if (text) *text = shown.request.text;
    return saved;
  }
};

// The first note is -1, the next -2; readNotes gives them newest first;
// each addition leaves a change row of the notes under the request.
TEST_F(NotesRelations, NotesAreNumberedDownwardsWithChangeRows) {
  const NoteResult first = AddNote(*work, "Log", {3, "First note", "MCHEN"});
  ASSERT_TRUE(first.ok) << first.error.toStdString();
  EXPECT_EQ(first.commentId, -1);
  const NoteResult second = AddNote(*work, "Log", {3, "Second note", "JSMITH"});
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.commentId, -2);
  // Another request starts at -1 again.
  EXPECT_EQ(AddNote(*work, "Log", {4, "Elsewhere", "MCHEN"}).commentId, -1);
  const QList<NoteRow> notes = readNotes("Log", 3);
  ASSERT_EQ(notes.size(), 2);
  EXPECT_EQ(notes[0].text, "Second note");
  EXPECT_EQ(notes[0].author, "JSMITH");
  EXPECT_EQ(notes[1].commentId, -1);
  const QStringList rows = changes(3);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0].contains("First note")) << rows[0].toStdString();
  EXPECT_TRUE(rows[1].contains("Second note"));

  // A deleted note leaves a gap that is not reused: the next is below the
  // lowest that is left.
  QString error;
  ASSERT_TRUE(DeleteNote(*work, "Log", 3, -1, &error)) << error.toStdString();
  EXPECT_EQ(AddNote(*work, "Log", {3, "Third", "MCHEN"}).commentId, -3);
  EXPECT_EQ(changes(3).size(), 4);
  EXPECT_FALSE(DeleteNote(*work, "Log", 3, -1, &error));
  EXPECT_TRUE(error.contains("has no note")) << error.toStdString();
}

TEST_F(NotesRelations, BadNotesAreRefusedAndNothingIsWritten) {
  const struct {
    qint64 id;
    const char* text;
    const char* says;
  } cases[] = {{3, "   ", "empty"}, {77, "A note", "does not exist"}, {0, "A note", "No work request"}};
  for (const auto& c : cases) {
    const NoteResult r = AddNote(*work, "Log", {c.id, c.text, "MCHEN"});
    EXPECT_FALSE(r.ok) << c.says;
    EXPECT_TRUE(r.error.contains(c.says)) << r.error.toStdString();
  }
  EXPECT_TRUE(readNotes("Log", 3).isEmpty());
  EXPECT_TRUE(readNotes("Log", 77).isEmpty());
  EXPECT_TRUE(changes(77).isEmpty());
}

// A number taken by another writer between the read and the post (an
// older client outside a transaction) is a key violation: the post takes
// the next lower number instead of losing the note.
TEST_F(NotesRelations, ANoteNumberTakenMeanwhileMovesOn) {
  ASSERT_TRUE(AddNote(*work, "Log", {5, "Mine", "MCHEN"}).ok);
  auto notes = table("LogCmt");
  auto search = notes->database().openTable("LogCmt");
  // The search cursor sees -1; a row -2 appears under it as if written by
  // another client between the read and the post.
  EXPECT_EQ(nextNoteNumber(*search, 5), -2);
  {
    auto other = table("LogCmt");
    other->Append();
    other->FieldByName("_ID")->setAsInteger(5);
    other->FieldByName("_COMMENT_ID")->setAsInteger(-2);
    other->FieldByName("_Comments")->setAsString("Theirs");
    other->Post();
  }
  notes->Append();
  notes->FieldByName("_Comments")->setAsString("Late");
  engine::WriteTransaction tx(notes->database());
  // nextNoteNumber reads -2 now; -3 is free.
  EXPECT_EQ(postNewNote(*notes, *search, 5), -3);
  tx.commit();
  EXPECT_EQ(readNotes("Log", 5).size(), 3);
}

// The pair of rows of each kind, the refusals with their texts, and one
// change row for each row written.
TEST_F(NotesRelations, RelateWritesPairsAndRefusesBadLinks) {
  relate(1, 2, kRelPeer);    // 2 is 1's peer
  relate(3, 1, kRelParent);  // 1 becomes 3's parent
  relate(3, 4, kRelChild);   // 4 becomes 3's child
  EXPECT_EQ(relationRows(), QStringList({"1 0 2", "1 2 3", "2 0 1", "3 1 1", "3 2 4", "4 1 3"}));
  EXPECT_EQ(changes(3).size(), 2);
  EXPECT_EQ(changes(1).size(), 2);
  // Relating again writes nothing new.
  relate(1, 2, kRelPeer);
  EXPECT_EQ(relationRows().size(), 6);

  const struct {
    qint64 a, b;
    int kind;
    const char* caption;
    const char* text;
  } refused[] = {
      {5, 5, kRelPeer, "Cannot Relate", "Cannot relate an item to itself."},
      {5, 55, kRelPeer, "Not Found", "Cannot relate items.\rRecord does not exist: 55."},
      // 3 already has 1 as its parent.
      {3, 7, kRelParent, "Cannot Relate", "Cannot relate items.\rWork Request 3 already has a parent."},
      {7, 4, kRelChild, "Cannot Relate", "Cannot relate items.\rWork Request 4 already has a parent."},
      // 1 is the root of 4's tree: 1 cannot become a child of 4.
      {4, 1, kRelChild, "Cannot Relate",
       "Cannot relate items.\rWork Request 4 is already a child in this tree.\r\rLinkage: 1->3->4"},
  };
  for (const auto& r : refused) {
    const auto out = work->Relate(r.a, r.b, r.kind);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.caption, r.caption);
    EXPECT_EQ(out.message, r.text);
  }
  EXPECT_EQ(relationRows().size(), 6);

  RelationStore store(*work);
  QList<qint64> chain;
  QString message;
  EXPECT_EQ(store.FindRoot(4, &chain, message), 1);
  EXPECT_EQ(chain, QList<qint64>({1, 3, 4}));
  EXPECT_EQ(store.descendants(1), QList<qint64>({3, 4}));
  EXPECT_TRUE(work->HasRelations(3, kRelParent));
  EXPECT_FALSE(work->HasRelations(1, kRelParent));

  // Deleting the pair from either side leaves no row behind.
  ASSERT_TRUE(work->DeleteRelation(4, 3, kRelParent).ok);
  EXPECT_EQ(relationRows(), QStringList({"1 0 2", "1 2 3", "2 0 1", "3 1 1"}));
}

// Rows that a damaged table holds: two parents, and a loop.
TEST_F(NotesRelations, DamagedLinksAreReported) {
  auto rel = table("LogRel");
  auto put = [&](qint64 id, int kind, qint64 other) {
    rel->Append();
    rel->FieldByName("_ID")->setAsInteger(id);
    rel->FieldByName("_Relation")->setAsInteger(kind);
    rel->FieldByName("_OTHER_ID")->setAsInteger(other);
    rel->Post();
  };
  put(5, kRelParent, 6);
  put(5, kRelParent, 7);
  put(8, kRelParent, 9);
  put(9, kRelParent, 8);
  RelationStore store(*work);
  QString message;
  EXPECT_EQ(store.FindRoot(5, nullptr, message), -1);
  EXPECT_EQ(message, "Item 5 has more than one parent.");
  EXPECT_THROW(store.FindRoot(8, nullptr, message), LinksCorrupted);
  const auto out = work->Relate(2, 5, kRelChild);
  EXPECT_FALSE(out.ok);
  // Reopening 8: the check's error is shown, and the save stops.
  setStatus(8, "Closed");
  QString caption = "Relationship Check", text;
  EXPECT_FALSE(saveWithStatus(8, "Open", &caption, &text));
  EXPECT_TRUE(text.contains("Links are corrupted.")) << text.toStdString();
}

// The closing rules through the save.
TEST_F(NotesRelations, ClosingRulesFollowTheTree) {
  relate(1, 2, kRelChild);  // 2 is 1's child
  relate(2, 3, kRelChild);  // 3 is 2's child
  setStatus(2, "Closed");
  // Closing 1 with an open grandchild names the grandchild.
  QString caption = "Cannot Close", text;
  EXPECT_FALSE(saveWithStatus(1, "Closed", &caption, &text));
  EXPECT_EQ(text, "A Child of this item is open: Work Request 3.\rYou cannot close this item until all child items are closed.");
  EXPECT_EQ(log->FieldByName("_STATUS")->AsString(), "Open");
  // With the grandchild closed, 1 closes.
  setStatus(3, "Closed");
  QString none;
  EXPECT_TRUE(saveWithStatus(1, "Closed", &none));
  // Reopening 3 under a closed parent is refused.
  caption = "Cannot Open";
  EXPECT_FALSE(saveWithStatus(3, "Open", &caption, &text));
  // The ancestors are checked from the root down.
  EXPECT_TRUE(text.startsWith("A Parent of this item is closed: Work Request 1.")) << text.toStdString();
  // A related request that is missing stops the close until the relation
  // is deleted.
  {
    auto rel = table("LogRel");
    rel->Append();
    rel->FieldByName("_ID")->setAsInteger(4);
    rel->FieldByName("_Relation")->setAsInteger(kRelChild);
    rel->FieldByName("_OTHER_ID")->setAsInteger(40);
    rel->Post();
  }
  caption = "Not Found";
  EXPECT_FALSE(saveWithStatus(4, "Closed", &caption, &text));
  EXPECT_TRUE(text.startsWith("Cannot find related record: 40.")) << text.toStdString();
  ASSERT_TRUE(work->DeleteRelation(4, 40, kRelChild).ok);
  EXPECT_TRUE(saveWithStatus(4, "Closed", &none));
}

// Deleting a child through the editor removes both rows of its relation, so
// its parent can still be closed.
TEST_F(NotesRelations, ADeletedChildDoesNotBlockItsParent) {
  relate(1, 2, kRelChild);
  ASSERT_TRUE(gotoRequest(2));
  {
    ui::ScopedMessageScript script;
    script->expect("Confirm Delete Work Request", ui::Yes);
    script->expect("Confirm Work Request Delete", ui::Yes);
    ASSERT_TRUE(editor->Delete());
  }
  EXPECT_TRUE(relationRows().isEmpty());
  QString none;
  EXPECT_TRUE(saveWithStatus(1, "Closed", &none));
}

// New Child / New Parent / New Peer: the relation comes with the first
// save, in its transaction; a refused relation refuses the save and keeps
// the new request for the user.
TEST_F(NotesRelations, NewRelatedRequestsAreRelatedWithTheirSave) {
  const struct {
    int kind;  // 0 peer, 1 child of, 2 parent of
    const char* rows;
  } cases[] = {{0, "10 0 2|2 0 10"}, {1, "10 1 2|2 2 10"}, {2, "10 2 2|2 1 10"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(gotoRequest(2));
    ASSERT_TRUE(editor->NewRelated(c.kind));
    log->FieldByName("_Title")->setAsString("Related");
    ui::ScopedMessageScript script;
    ASSERT_TRUE(editor->Save()) << script->report().toStdString();
    const qint64 id = log->FieldByName("_ID")->AsLargeInt();
    EXPECT_EQ(id, 10);
    QStringList rows = relationRows();
    rows.sort();
    QStringList want = QString(c.rows).split('|');
    want.sort();
    EXPECT_EQ(rows, want) << c.kind;
    // The next case starts from a clean table.
    ASSERT_TRUE(work->DeleteRelation(10, 2, c.kind).ok);
    ASSERT_TRUE(gotoRequest(10));
    ui::ScopedMessageScript del;
    del->expect("Confirm Delete Work Request", ui::Yes);
    del->expect("Confirm Work Request Delete", ui::Yes);
    ASSERT_TRUE(editor->Delete());
  }
  // "Parent of 3" when 3 already has a parent: the save is refused and
  // nothing is written.
  relate(3, 1, kRelParent);
  ASSERT_TRUE(gotoRequest(3));
  ASSERT_TRUE(editor->NewRelated(2));
  log->FieldByName("_Title")->setAsString("Second parent");
  ui::ScopedMessageScript script;
  script->expect("Zephlon Kesta", ui::OK);
  EXPECT_FALSE(editor->Save());
  EXPECT_TRUE(script->shown().at(0).request.text.contains("Work Request 3 already has a parent."));
  EXPECT_EQ(log->State(), db::TDataSetState::Insert);
  EXPECT_EQ(relationRows(), QStringList({"1 2 3", "3 1 1"}));
}

}  // namespace

// ---------------------------------------------------------------- other workstations

namespace {

class NotesRelationsWorkstations : public NotesRelations {
 protected:
  std::unique_ptr<engine::test::WorkerProcess> worker(std::vector<std::string> args) {
    args.insert(args.begin() + 1, root.toStdString());
    return std::make_unique<engine::test::WorkerProcess>(args);
  }
};

// Two workstations add notes to one request at the same moment, many
// times: every note survives with a number of its own.
TEST_F(NotesRelationsWorkstations, ConcurrentNotesKeepDistinctNumbers) {
  using namespace std::chrono_literals;
  constexpr int kEach = 12;
  auto a = worker({"notes", "6", "ANN", std::to_string(kEach)});
  auto b = worker({"notes", "6", "BOB", std::to_string(kEach)});
  ASSERT_EQ(a->readLine(), "READY");
  ASSERT_EQ(b->readLine(), "READY");
  a->closeInput();
  b->closeInput();
  std::set<qint64> numbers;
  for (auto* w : {a.get(), b.get()}) {
    for (;;) {
      auto line = w->readLine(60s);
      ASSERT_TRUE(line);
      if (line->rfind("DONE", 0) == 0) {
        EXPECT_EQ(*line, "DONE 0");
        break;
      }
      ASSERT_EQ(line->rfind("NOTE ", 0), 0u) << *line;
      EXPECT_TRUE(numbers.insert(std::stoll(line->substr(5))).second) << "number given twice: " << *line;
    }
    EXPECT_EQ(w->wait(), 0);
  }
  ASSERT_EQ(numbers.size(), size_t(2 * kEach));
  EXPECT_EQ(*numbers.begin(), -2 * kEach);
  EXPECT_EQ(*numbers.rbegin(), -1);
  EXPECT_EQ(readNotes("Log", 6).size(), 2 * kEach);
  EXPECT_EQ(changes(6).size(), 2 * kEach);
}

// Two workstations give request 8 a parent at the same moment (7 and 9):
// exactly one is refused, and 8 has one parent.
TEST_F(NotesRelationsWorkstations, TwoParentsAtOnceOneIsRefused) {
  using namespace std::chrono_literals;
  auto a = worker({"relate", "8", "ANN", "7", "1"});
  auto b = worker({"relate", "8", "BOB", "9", "1"});
  ASSERT_EQ(a->readLine(), "READY");
  ASSERT_EQ(b->readLine(), "READY");
  a->closeInput();
  b->closeInput();
  const auto ra = a->readLine(60s), rb = b->readLine(60s);
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(int(*ra == "RELATED") + int(*rb == "RELATED"), 1) << *ra << " / " << *rb;
  const std::string refused = *ra == "RELATED" ? *rb : *ra;
  EXPECT_NE(refused.find("Work Request 8 already has a parent."), std::string::npos) << refused;
  EXPECT_EQ(a->wait(), 0);
  EXPECT_EQ(b->wait(), 0);
  RelationStore store(*work);
  EXPECT_EQ(store.others(8, kRelParent).size(), 1);
  EXPECT_EQ(relationRows().size(), 2);
}

}  // namespace

