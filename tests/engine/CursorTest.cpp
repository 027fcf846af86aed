// Cursors: navigation, indexes, keys, ranges, bookmarks, posting,
// auto-increment values, transactions and change detection.
#include "tests/engine/EngineTestSupport.h"

#include <algorithm>
#include <functional>
#include <map>

namespace kesta::engine::test {
namespace {

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.createTable("Log", requestTable());
    c = db.openTable("Log");
    // Owners with open (blank close date) and closed requests, inserted out
    // of key order.
    addRequest(*c, 5, "BOB", nullptr, "B");
    addRequest(*c, 2, "ANN", nullptr, "A");
    addRequest(*c, 9, "BOB", 45000.0, "A");
    addRequest(*c, 1, "BOB", nullptr, nullptr);
    addRequest(*c, 7, nullptr, nullptr, "C");
    addRequest(*c, 3, "BOB", nullptr, "Zz");
    addRequest(*c, 4, "CAT", nullptr, "A", "printer jams");
    c->first();
  }
  TempDir dir;
  std::unique_ptr<Session> session = makeSession(dir);
  Database& db = session->database("Log");
  std::unique_ptr<Cursor> c;
};

TEST_F(CursorTest, NavigatesInIndexOrderWithEndFlagsNumbersAndCount) {
  EXPECT_EQ(ids(*c), (std::vector<int>{1, 2, 3, 4, 5, 7, 9}));
  EXPECT_EQ(c->recordCount(), 7);
  ASSERT_TRUE(c->first());
  EXPECT_TRUE(c->bof());
  EXPECT_FALSE(c->eof());
  EXPECT_EQ(c->recordNumber(), 1);
  EXPECT_FALSE(c->prior());
  EXPECT_TRUE(c->bof());
  EXPECT_EQ(c->moveBy(3), 3);
  EXPECT_EQ(c->value("_ID").asInt(), 4);
  EXPECT_EQ(c->recordNumber(), 4);
  EXPECT_EQ(c->moveBy(10), 3);
  EXPECT_TRUE(c->eof());
  EXPECT_EQ(c->value("_ID").asInt(), 9);
  ASSERT_TRUE(c->last());
  EXPECT_TRUE(c->eof());
  EXPECT_TRUE(c->prior());
  EXPECT_EQ(c->value("_ID").asInt(), 7);
  EXPECT_EQ(c->moveBy(-2), -2);
  EXPECT_EQ(c->value("_ID").asInt(), 4);
  EXPECT_TRUE(c->setRecordNumber(2));
  EXPECT_EQ(c->value("_ID").asInt(), 2);

  // Secondary index: blank owner first, then by owner, close date, priority.
  c->setIndex("_owner_idx");
  EXPECT_EQ(ids(*c), (std::vector<int>{7, 2, 1, 5, 3, 9, 4}));
  c->setIndexFields({"_title"});
  EXPECT_EQ(c->index()->name, "_TITLE_IDX");
  EXPECT_ENGINE_ERROR(c->setIndex("_NOPE"), code::NoSuchIndex);
}

TEST_F(CursorTest, EmptyTableHasBothFlagsAndNoRecord) {
  db.createTable("Empty", requestTable());
  auto e = db.openTable("Empty");
  EXPECT_FALSE(e->first());
  EXPECT_TRUE(e->bof());
  EXPECT_TRUE(e->eof());
  EXPECT_TRUE(e->isEmpty());
  EXPECT_EQ(e->recordNumber(), 0);
  EXPECT_TRUE(e->value("_ID").isNull());
  EXPECT_ENGINE_ERROR(e->deleteRecord(), code::InvalidState);
}

TEST_F(CursorTest, FindsKeysExactlyOnLeadingFieldsNearestAndWithoutCase) {
  EXPECT_TRUE(c->findKey({5}));
  EXPECT_EQ(c->value("_Title").asString(), "Request 5");
  EXPECT_EQ(c->recordNumber(), 5);
  EXPECT_FALSE(c->findKey({6}));
  EXPECT_EQ(c->value("_ID").asInt(), 5) << "a failed search leaves the cursor where it was";
  c->findNearest({6});
  EXPECT_EQ(c->value("_ID").asInt(), 7);
  c->findNearest({100});
  EXPECT_EQ(c->value("_ID").asInt(), 9);

  c->setIndex("_OWNER_IDX");
  EXPECT_TRUE(c->findKey({"BOB"}));  // leading field only: the first of BOB's
  EXPECT_EQ(c->value("_ID").asInt(), 1);
  EXPECT_TRUE(c->findKey({"BOB", nullptr, "B"}));
  EXPECT_EQ(c->value("_ID").asInt(), 5);
  c->findNearest({nullptr});  // blank sorts first
  EXPECT_EQ(c->value("_ID").asInt(), 7);
  c->setKey();
  c->setValue("_OWNER", "CAT");
  EXPECT_TRUE(c->gotoKey());
  EXPECT_EQ(c->value("_ID").asInt(), 4);

  c->setIndex("_TITLE_IDX");
  EXPECT_TRUE(c->findKey({"PRINTER JAMS"}));
  EXPECT_EQ(c->value("_ID").asInt(), 4);
}

TEST_F(CursorTest, RangesFollowTheLeadingFieldRules) {
  struct Case {
    const char* what;
    std::vector<Value> low, high;
    std::vector<int> expected;
  };
  const std::string c255 = "\xC3\xBF";  // the character 255
  const Case cases[] = {
      // The close date is left unset: blank in both bounds, so only open
      // requests of BOB with a priority from blank to "Z".
      {"owner tab", {"BOB", nullptr, ""}, {"BOB", nullptr, "Z"}, {1, 5}},
      {"character 255 is no upper limit", {"BOB", nullptr, ""}, {"BOB", nullptr, c255}, {1, 5, 3}},
      {"raw byte 255 too", {"BOB", nullptr, ""}, {"BOB", nullptr, "\xFF"}, {1, 5, 3}},
      {"leading field only", {"BOB"}, {"BOB"}, {1, 5, 3, 9}},
      {"blank owner sorts first", {nullptr}, {"ANN"}, {7, 2}},
      {"between owners", {"B"}, {"C"}, {1, 5, 3, 9}},
      // Bounds compare as whole keys: no limit on the first field lifts
      // the upper bound for all that follow.
      {"character 255 on the first field", {nullptr, nullptr, nullptr}, {c255, nullptr, "Z"}, {7, 2, 1, 5, 3, 9, 4}},
      {"closed ones of BOB", {"BOB", 1.0}, {"BOB", 99999.0}, {9}},
      {"empty range", {"DAN"}, {"DAN"}, {}},
  };
  c->setIndex("_OWNER_IDX");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    c->setRange(k.low, k.high);
    EXPECT_TRUE(c->hasRange());
    EXPECT_EQ(ids(*c), k.expected);
    EXPECT_EQ(c->recordCount(), static_cast<int>(k.expected.size()));
  }
  // Only some fields set through the buffers: the priority alone leaves the
  // owner and close date blank in both bounds.
  c->setRangeStart();
  c->setValue("_PRIORITY", "A");
  c->setRangeEnd();
  c->setValue("_PRIORITY", "Z");
  c->applyRange();
  EXPECT_EQ(ids(*c), (std::vector<int>{7}));
  // Cancelling keeps the current record, read alone: the whole keyset is
  // read only when counted.
  const auto keysets = c->readCounts().keysets;
  c->cancelRange();
  EXPECT_EQ(c->readCounts().keysets, keysets);
  EXPECT_FALSE(c->hasRange());
  EXPECT_EQ(c->value("_ID").asInt(), 7);
  EXPECT_EQ(c->recordCount(), 7);
  EXPECT_EQ(c->recordNumber(), 1);
}

TEST_F(CursorTest, KeySearchStaysInsideTheRange) {
  c->setIndex("_OWNER_IDX");
  c->setRange({"BOB"}, {"BOB"});
  EXPECT_FALSE(c->findKey({"ANN"}));
  EXPECT_TRUE(c->findKey({"BOB", 45000.0}));
  EXPECT_EQ(c->value("_ID").asInt(), 9);
}

TEST_F(CursorTest, BookmarksAndPositioningOnAnotherCursorsRecord) {
  ASSERT_TRUE(c->findKey({4}));
  Bookmark b = c->bookmark();
  c->last();
  c->gotoBookmark(b);
  EXPECT_EQ(c->value("_ID").asInt(), 4);
  auto other = db.openTable("Log", {.indexName = "_OWNER_IDX"});
  other->gotoCurrent(*c);
  EXPECT_EQ(other->value("_ID").asInt(), 4);
  EXPECT_EQ(other->recordNumber(), 7);
  c->deleteRecord();
  EXPECT_EQ(c->value("_ID").asInt(), 5);
  EXPECT_ENGINE_ERROR(c->gotoBookmark(b), code::RecordGone);
  EXPECT_EQ(c->value("_ID").asInt(), 5);
  EXPECT_FALSE(c->bookmarkValid(b));
}

TEST_F(CursorTest, EditPostsAtOnceAndReordersTheKeyset) {
  ASSERT_TRUE(c->findKey({1}));
  c->edit();
  EXPECT_EQ(c->state(), CursorState::Edit);
  c->setValue("_ID", 8);
  c->setValue("_Est_Effort", 2.5);
  c->setValue("_Approved", true);
  c->post();
  EXPECT_EQ(c->state(), CursorState::Browse);
  EXPECT_EQ(c->value("_ID").asInt(), 8);
  EXPECT_EQ(c->recordNumber(), 6);
  EXPECT_EQ(ids(*c), (std::vector<int>{2, 3, 4, 5, 7, 8, 9}));
  // Another session sees the change at once.
  auto other = makeSession(dir, "BOB");
  auto o = other->database("Log").openTable("Log");
  ASSERT_TRUE(o->findKey({8}));
  EXPECT_DOUBLE_EQ(o->value("_Est_Effort").asFloat(), 2.5);
  EXPECT_TRUE(o->value("_Approved").asBool());
}

TEST_F(CursorTest, RejectedPostsKeepTheBufferAndWriteNothing) {
  struct Case {
    const char* what;
    const char* field;
    Value value;
    int code;
    bool atSet;  // the error comes when the value is set, not at post
  };
  const Case cases[] = {
      {"duplicate key", "_ID", 5, code::KeyViolation, false},
      {"blank required field", "_ID", nullptr, code::RequiredBlank, false},
      {"text too long", "_OWNER", std::string(17, 'x'), code::InvalidValue, true},
      {"not a number", "_Est_Effort", "lots", code::InvalidValue, true},
      {"integer out of range", "_ID", 1LL << 40, code::InvalidValue, true},
      {"not a logical", "_Approved", 2, code::InvalidValue, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    c->insert();
    c->setValue("_ID", 50);
    c->setValue("_Title", "kept");
    if (k.atSet) {
      EXPECT_ENGINE_ERROR(c->setValue(k.field, k.value), k.code);
    } else {
      c->setValue(k.field, k.value);
      EXPECT_ENGINE_ERROR(c->post(), k.code);
    }
    EXPECT_EQ(c->state(), CursorState::Insert);
    EXPECT_EQ(c->value("_Title").asString(), "kept");
    c->cancel();
    EXPECT_EQ(c->recordCount(), 7);
  }
  // A key violation on edit also leaves the record as it was.
  ASSERT_TRUE(c->findKey({2}));
  c->edit();
  c->setValue("_ID", 3);
  EXPECT_ENGINE_ERROR(c->post(), code::KeyViolation);
  c->cancel();
  c->refresh();
  EXPECT_EQ(ids(*c), (std::vector<int>{1, 2, 3, 4, 5, 7, 9}));
}

TEST_F(CursorTest, AutoIncrementValuesAreAssignedWhenPosted) {
  TableDef d;
  d.fields = {{"_Change_Id", FieldType::AutoInc, 0, true}, {"_ID", FieldType::Integer, 0, false}};
  d.indexes = {{"", true, true, false, {"_Change_Id"}}};
  db.createTable("LogChg", d);
  auto chg = db.openTable("LogChg");
  for (int i = 0; i < 3; ++i) {
    chg->append();
    EXPECT_TRUE(chg->value("_Change_Id").isNull());
    chg->setValue("_ID", i);
    chg->post();
    EXPECT_EQ(chg->value("_Change_Id").asInt(), i + 1);
  }
  chg->last();
  chg->deleteRecord();
  chg->append();
  chg->post();
  EXPECT_EQ(chg->value("_Change_Id").asInt(), 4) << "values are never reused";
}

TEST_F(CursorTest, TransactionOverTwoTablesCommitsOrRollsBackBoth) {
  TableDef d;
  d.fields = {{"_Change_Id", FieldType::AutoInc, 0, true}, {"_ID", FieldType::Integer, 0, false}};
  d.indexes = {{"", true, true, false, {"_Change_Id"}}};
  db.createTable("LogChg", d);
  auto chg = db.openTable("LogChg");
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    db.startTransaction();
    ASSERT_TRUE(c->findKey({1}));
    c->edit();
    c->setValue("_Title", "changed");
    c->post();
    chg->append();
    chg->setValue("_ID", 1);
    chg->post();
    EXPECT_ENGINE_ERROR(db.openTable("Nothing"), code::NoSuchTable);
    if (commit) {
      db.commit();
    } else {
      db.rollback();
      // Each cursor gets its post back, to save again or to cancel.
      EXPECT_EQ(c->state(), CursorState::Edit);
      EXPECT_EQ(c->value("_Title").asString(), "changed");
      EXPECT_EQ(chg->state(), CursorState::Insert);
      c->cancel();
      chg->cancel();
    }
    c->refresh();
    chg->refresh();
    ASSERT_TRUE(c->findKey({1}));
    EXPECT_EQ(c->value("_Title").asString(), commit ? "changed" : "Request 1");
    EXPECT_EQ(chg->recordCount(), commit ? 1 : 0);
  }
  EXPECT_ENGINE_ERROR(db.commit(), code::TransactionMisuse);
}

TEST_F(CursorTest, DeletionsByAnotherSessionAreSkippedWhileMoving) {
  ASSERT_TRUE(c->findKey({2}));
  {
    auto other = makeSession(dir, "BOB");
    auto o = other->database("Log").openTable("Log");
    for (int id : {3, 4, 9}) {
      ASSERT_TRUE(o->findKey({id}));
      o->deleteRecord();
    }
  }
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->value("_ID").asInt(), 5);
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->value("_ID").asInt(), 7);
  EXPECT_FALSE(c->next());
  EXPECT_TRUE(c->eof());
  EXPECT_EQ(c->value("_ID").asInt(), 7);
  EXPECT_TRUE(c->prior());
  EXPECT_EQ(c->value("_ID").asInt(), 5);
  EXPECT_TRUE(c->prior());
  EXPECT_EQ(c->value("_ID").asInt(), 2);
  EXPECT_EQ(c->recordCount(), 4);
}

// Another session adds, changes, closes and deletes records. A cursor told
// which records changed puts them where they now belong without reading its
// whole keyset again, in each kind of order: the primary index, a secondary
// index with blanks and dates, the same under a range, and an index without
// case. It ends with the order a fresh cursor reads, on the record it stood
// on (or its neighbour when that left).
TEST_F(CursorTest, RefreshOfChangedRecordsPlacesThemWithoutTheWholeKeyset) {
  struct Case {
    const char* what;
    std::string index;
    bool ranged;
    int standOn;
  } cases[] = {
      {"primary index", "", false, 4},
      {"owner index", "_OWNER_IDX", false, 9},
      {"owner index, BOB's open requests", "_OWNER_IDX", true, 3},
      {"title index without case", "_TITLE_IDX", false, 2},
  };
  const char* titles[] = {"", "cherry", "Banana", "date", "Apple", "elder", "", "fig", "", "Grape"};
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string name = "Case" + std::to_string(++n);
    db.createTable(name, requestTable());
    {
      auto w = db.openTable(name);
      addRequest(*w, 5, "BOB", nullptr, "B", titles[5]);
      addRequest(*w, 2, "ANN", nullptr, "A", titles[2]);
      addRequest(*w, 9, "BOB", 45000.0, "A", titles[9]);
      addRequest(*w, 1, "BOB", nullptr, nullptr, titles[1]);
      addRequest(*w, 7, nullptr, nullptr, "C", titles[7]);
      addRequest(*w, 3, "BOB", nullptr, "Zz", titles[3]);
      addRequest(*w, 4, "CAT", nullptr, "A", titles[4]);
    }
    auto open = [&] {
      auto v = db.openTable(name, {.indexName = k.index});
      if (k.ranged) v->setRange({"BOB", nullptr}, {"BOB", nullptr});
      return v;
    };
    auto v = open();
    ids(*v);  // reads the keyset
    ASSERT_TRUE(v->first());
    while (v->value("_ID").asInt() != k.standOn) ASSERT_TRUE(v->next());
    const auto keysets = v->readCounts().keysets;

    std::vector<std::int64_t> changed;
    {
      auto other = makeSession(dir, "BOB");
      auto o = other->database("Log").openTable(name);
      auto update = [&](int id, const char* field, const Value& value) {
        ASSERT_TRUE(o->findKey({id}));
        o->edit();
        o->setValue(field, value);
        o->post();
        changed.push_back(o->bookmark().rowid);
      };
      update(5, "_OWNER", "AAA");      // leaves BOB's requests
      update(5, "_Title", "aardvark");  // first without case, after the capitals with it
      update(1, "_CLOSE_DATE", 45100.0);
      update(7, "_OWNER", "BOB");  // joins them
      addRequest(*o, 8, "BOB", nullptr, "B", "Zebra");
      changed.push_back(o->bookmark().rowid);
      addRequest(*o, 6, "BOB", nullptr, "A", "banana split");
      changed.push_back(o->bookmark().rowid);
      ASSERT_TRUE(o->findKey({3}));
      changed.push_back(o->bookmark().rowid);
      o->deleteRecord();
    }
    v->refreshRecords(changed);
    EXPECT_EQ(v->readCounts().keysets, keysets);
    auto fresh = open();
    const std::vector<int> expected = ids(*fresh);
    if (v->hasCurrent()) {
      const auto at = std::find(expected.begin(), expected.end(), static_cast<int>(v->value("_ID").asInt()));
      ASSERT_NE(at, expected.end());
      EXPECT_EQ(v->recordNumber(), static_cast<int>(at - expected.begin()) + 1);
    }
    EXPECT_EQ(v->recordCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(ids(*v), expected);
    EXPECT_EQ(v->readCounts().keysets, keysets);
  }
}

// A blank request table and a cursor on it.
class EmptyTable : public ::testing::Test {
 protected:
  void SetUp() override {
    db.createTable("Log", requestTable());
    c = db.openTable("Log");
  }
  TempDir dir;
  std::unique_ptr<Session> session = makeSession(dir);
  Database& db = session->database("Log");
  std::unique_ptr<Cursor> c;
};

// A secondary-index range over many records, whose record ids lie
// scattered (rows are read in batches of ids), with another session deleting
// records and moving others out of the range; then the last record is asked
// for before anything else (it is read without the keyset).
TEST_F(EmptyTable, ScatteredRangeReadsFollowOtherSessionsChanges) {
  const char* owners[] = {"ANN", "BOB", "CAT"};
  std::map<std::pair<std::string, int>, int> bobs;  // (priority, id) of BOB's requests
  for (int id = 1; id <= 900; ++id) {
    const std::string owner = owners[(id * 7) % 3];
    const std::string priority = std::to_string((id * 37) % 11);
    addRequest(*c, id, owner, nullptr, priority);
    if (owner == "BOB") bobs[{priority, id}] = id;
  }
  auto expected = [&] {
    std::vector<int> out;
    for (const auto& [key, id] : bobs) out.push_back(id);
    return out;
  };
  c->setIndex("_owner_idx");
  c->setRange({"BOB"}, {"BOB"});
  ASSERT_EQ(ids(*c), expected());
  {
    auto other = makeSession(dir, "BOB");
    auto o = other->database("Log").openTable("Log");
    for (auto it = bobs.begin(); it != bobs.end();) {
      const int id = it->second;
      if (id % 5 == 0 || id % 7 == 3) {
        ASSERT_TRUE(o->findKey({id}));
        if (id % 5 == 0) {
          o->deleteRecord();
        } else {
          o->edit();
          o->setValue("_OWNER", "DAN");
          o->post();
        }
        it = bobs.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Moving without a refresh skips what is gone or left the range.
  EXPECT_EQ(ids(*c), expected());
  c->refresh();
  ASSERT_TRUE(c->last());
  EXPECT_TRUE(c->eof());
  EXPECT_EQ(c->value("_ID").asInt(), expected().back());
  EXPECT_EQ(c->recordNumber(), static_cast<int>(bobs.size()));
  ASSERT_TRUE(c->prior());
  EXPECT_EQ(c->value("_ID").asInt(), expected()[expected().size() - 2]);
  c->setRange({"EVE"}, {"EVE"});
  EXPECT_FALSE(c->last());
  EXPECT_TRUE(c->bof() && c->eof());
}

// A move over many records jumps to its target and reads the rows there,
// not those between; past either end it stops on the last (first) record
// with eof (bof) set, as stepping would.
TEST_F(EmptyTable, MoveByJumpsToItsTargetInOneRead) {
  db.startTransaction();
  for (int id = 1; id <= 3000; ++id) addRequest(*c, id, "ANN", nullptr, "A");
  db.commit();
  ASSERT_EQ(c->recordCount(), 3000);
  ASSERT_TRUE(c->first());
  struct Step {
    int by, moved, id;
    bool bof, eof;
  } steps[] = {
      {2500, 2500, 2501, false, false}, {-1000, -1000, 1501, false, false}, {1000, 1000, 2501, false, false},
      {1000, 499, 3000, false, true},   {-5000, -2999, 1, true, false},     {-1, 0, 1, true, false},
      {2999, 2999, 3000, false, false},
  };
  for (const Step& s : steps) {
    const auto reads = c->readCounts().rowReads;
    EXPECT_EQ(c->moveBy(s.by), s.moved) << s.by;
    EXPECT_LE(c->readCounts().rowReads - reads, 1u) << s.by;
    EXPECT_EQ(c->value("_ID").asInt(), s.id) << s.by;
    EXPECT_EQ(c->recordNumber(), s.id) << s.by;
    EXPECT_EQ(c->bof(), s.bof) << s.by;
    EXPECT_EQ(c->eof(), s.eof) << s.by;
  }
  EXPECT_EQ(c->readCounts().keysets, 1u);
}

// A cursor told to read a few fields serves every other field too: it is
// read, for the rest of the window, the first time it is asked for. In
// scattered (index) and in adjacent (natural) order; an edit starts from the
// whole record; a record deleted after its window was read has no values.
TEST_F(EmptyTable, FieldsOutsideTheSetAreReadWhenAskedFor) {
  for (int id = 1; id <= 600; ++id)
    addRequest(*c, id, id % 2 ? "BOB" : "ANN", nullptr, std::to_string((id * 37) % 11));
  const int idField = c->fieldIndex("_ID"), ownerField = c->fieldIndex("_OWNER");
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "index order" : "natural order");
    if (indexed) {
      c->setIndex("_owner_idx");
      c->setRange({"BOB"}, {"BOB"});
    } else {
      c->setNaturalOrder();
    }
    c->setReadFields({idField, ownerField});
    int rows = 0;
    for (bool ok = c->first(); ok; ok = c->next(), ++rows) {
      const auto id = c->value(idField).asInt();
      // Titles from the 100th record on, priorities of every fourth id.
      if (rows >= 100) EXPECT_EQ(c->value("_Title").asString(), "Request " + std::to_string(id));
      if (id % 4 == 0) EXPECT_EQ(c->value("_PRIORITY").asString(), std::to_string((id * 37) % 11));
    }
    EXPECT_EQ(rows, indexed ? 300 : 600);
    c->setReadFields({});
  }

  // An edit of a record read with one field starts from all of it.
  c->setNaturalOrder();
  c->setReadFields({idField});
  ASSERT_TRUE(c->first());
  ASSERT_TRUE(c->next());
  c->edit();
  EXPECT_EQ(c->value("_Title").asString(), "Request 2");
  EXPECT_EQ(c->value("_OWNER").asString(), "ANN");
  c->setValue("_PRIORITY", "X");
  c->post();
  c->setReadFields({});
  c->setIndexFields({"_ID"});
  ASSERT_TRUE(c->findKey({2}));
  EXPECT_EQ(c->value("_Title").asString(), "Request 2");
  EXPECT_EQ(c->value("_PRIORITY").asString(), "X");

  // A record deleted by another session before a field of its was asked
  // for.
  c->setReadFields({idField});
  ASSERT_TRUE(c->first());
  ASSERT_TRUE(c->next());
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->value(idField).asInt(), 3);
  {
    auto other = makeSession(dir, "BOB");
    auto o = other->database("Log").openTable("Log");
    ASSERT_TRUE(o->findKey({3}));
    o->deleteRecord();
  }
  EXPECT_TRUE(c->value("_Title").isNull());
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->value("_Title").asString(), "Request 4");
}

// Reads under one read snapshot; what cannot run inside one (a post, a
// transaction, a table opened) ends it early and works as outside it; at
// its end (the outermost of nested ones) other writers are free again.
TEST_F(CursorTest, ReadSnapshotsEndForWritesAndLetOtherWritersIn) {
  auto other = makeSession(dir, "BOB");
  auto o = other->database("Log").openTable("Log");
  auto otherPost = [&](int id, const char* title) {
    ASSERT_TRUE(o->findKey({id}));
    o->edit();
    o->setValue("_Title", title);
    o->post();
  };
  {
    ReadSnapshot outer(db);
    {
      ReadSnapshot inner(db);
      ASSERT_TRUE(c->findKey({2}));
    }
    EXPECT_EQ(c->value("_OWNER").asString(), "ANN");
  }
  otherPost(3, "between snapshots");
  // Each inside a snapshot of its own, after a read: a post, a table
  // created and opened, a transaction.
  std::unique_ptr<Cursor> notes;
  const std::vector<std::function<void()>> steps = {
      [&] {
        c->edit();
        c->setValue("_Title", "posted in a snapshot");
        c->post();
        ASSERT_TRUE(o->findKey({2}));
        EXPECT_EQ(o->value("_Title").asString(), "posted in a snapshot");
      },
      [&] {
        db.createTable("Notes", requestTable());
        notes = db.openTable("Notes");
        addRequest(*notes, 1, "ANN", nullptr, "A");
      },
      [&] {
        db.startTransaction();
        addRequest(*notes, 2, "BOB", nullptr, "B");
        db.commit();
      },
  };
  for (const auto& step : steps) {
    ReadSnapshot snapshot(db);
    ASSERT_TRUE(c->findKey({2}));
    step();
  }
  EXPECT_EQ(ids(*notes), (std::vector<int>{1, 2}));
  otherPost(4, "after the snapshot");
  ASSERT_TRUE(c->findKey({4}));
  EXPECT_EQ(c->value("_Title").asString(), "after the snapshot");
}

TEST_F(CursorTest, TableChangedCallbackFiresOnlyAfterAnotherWriter) {
  int calls = 0;
  c->setTableChangedCallback([&] { ++calls; });
  EXPECT_FALSE(c->checkTableChanged());
  EXPECT_EQ(c->recordCount(), 7);  // the keyset is read now
  {
    auto other = makeSession(dir, "BOB");
    auto o = other->database("Log").openTable("Log");
    addRequest(*o, 40, "BOB", nullptr, "A");
  }
  EXPECT_TRUE(c->checkTableChanged());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(c->checkTableChanged());
  EXPECT_EQ(calls, 1);
  // The new record appears after a refresh.
  EXPECT_EQ(c->recordCount(), 7);
  c->refresh();
  EXPECT_EQ(c->recordCount(), 8);
}

TEST_F(CursorTest, ReadOnlyCursorRefusesWrites) {
  auto ro = db.openTable("Log", {.readOnly = true});
  ro->first();
  EXPECT_ENGINE_ERROR(ro->edit(), code::ReadOnly);
  EXPECT_ENGINE_ERROR(ro->insert(), code::ReadOnly);
  EXPECT_ENGINE_ERROR(ro->deleteRecord(), code::ReadOnly);
}

}  // namespace
}  // namespace kesta::engine::test

namespace kesta::engine::test {
namespace {

TEST(FieldValues, AreConvertedToWhatTheirFieldStoresOrRefused) {
  TempDir dir;
  auto session = makeSession(dir);
  Database& db = session->database("Log");
  TableDef d;
  d.fields = {{"_Key", FieldType::AutoInc, 0, false},   {"_Small", FieldType::SmallInt, 0, false},
              {"_Word", FieldType::Word, 0, false},      {"_Flag", FieldType::Logical, 0, false},
              {"_Money", FieldType::BCD, 2, false},      {"_Day", FieldType::Date, 0, false},
              {"_Clock", FieldType::Time, 0, false},     {"_Text", FieldType::String, 4, false},
              {"_Blob", FieldType::Binary, 0, false},    {"_Num", FieldType::Float, 0, false}};
  d.indexes = {{"", true, true, false, {"_Key"}}};
  db.createTable("Types", d);
  auto c = db.openTable("Types");
  struct Case {
    const char* field;
    Value given;
    Value stored;  // blank when refused
    bool refused;
  };
  const Case cases[] = {
      {"_Small", "-32768", Value(-32768), false},
      {"_Small", 32768, {}, true},
      {"_Word", -1, {}, true},
      {"_Word", 65535.0, Value(65535), false},
      {"_Word", 1.5, {}, true},
      {"_Flag", "yes", Value(1), false},
      {"_Flag", false, Value(0), false},
      {"_Flag", "maybe", {}, true},
      {"_Money", 12.345, Value(12.35), false},
      {"_Money", "7", Value(7.0), false},
      {"_Day", daySerial(2024, 2, 29, 13, 30), Value(daySerial(2024, 2, 29)), false},
      {"_Clock", 45000.75, Value(0.75), false},
      {"_Text", "\xC3\xA9t\xC3\xA9s", Value("\xC3\xA9t\xC3\xA9s"), false},  // four characters, six bytes
      {"_Text", "abcde", {}, true},
      {"_Text", "", Value(), false},  // empty text is blank
      {"_Blob", Value::bytes(std::string("\0\1\2", 3)), Value::bytes(std::string("\0\1\2", 3)), false},
      {"_Num", "1e3", Value(1000.0), false},
      {"_Num", "ten", {}, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.field) + " <- " + k.given.describe());
    c->insert();
    if (k.refused) {
      EXPECT_ENGINE_ERROR(c->setValue(k.field, k.given), code::InvalidValue);
      c->cancel();
      continue;
    }
    c->setValue(k.field, k.given);
    c->post();
    const Value& v = c->value(k.field);
    if (k.stored.kind() == ValueKind::Float) {
      ASSERT_EQ(v.kind(), ValueKind::Float);
      EXPECT_NEAR(v.asFloat(), k.stored.asFloat(), 1e-9);
    } else {
      EXPECT_EQ(v, k.stored);
      EXPECT_EQ(v.kind(), k.stored.kind());
    }
  }
  EXPECT_EQ(c->recordCount(), 12);
}

}  // namespace
}  // namespace kesta::engine::test
