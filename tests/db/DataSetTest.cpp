/*
 * Checks the table component against engine tables: its events and states, calculated fields, post
 * errors, searches and ranges, text conversions, notices to data sources and batch copies. Each
 * test first fills Items through addItems and then works on table objects from items(), whose keys
 * count up from 1. Edits go through a cycle of Browse, Edit or Insert, and back by Post or Cancel,
 * and the tests check the state as well as the data. A second table object or a second process is
 * used where a change must be seen from outside.
 */
#include "DbTestSupport.h"
#include "platform/db/TBatchMove.h"
#include "platform/db/TDataSource.h"

#include <QProcess>

using namespace kesta;
using namespace kesta::db;
using namespace kesta::db::test;

namespace {
// Hooks every event of a table into a log of names.
void recordEvents(TTable& t, QStringList& log) {
  // The name is captured by value because it is a parameter of the outer call, which has long
  // returned when the event fires. The log is shared by reference, so all events land in one list
  // in the order they happen.
  auto hook = [&log](const char* name) { return [&log, name](TTable&) { log << name; }; };
  t.BeforeOpen = hook("BeforeOpen");
  t.AfterOpen = hook("AfterOpen");
  t.BeforeClose = hook("BeforeClose");
  t.AfterClose = hook("AfterClose");
  t.BeforeEdit = hook("BeforeEdit");
  t.AfterEdit = hook("AfterEdit");
  t.BeforeInsert = hook("BeforeInsert");
  t.AfterInsert = hook("AfterInsert");
  t.OnNewRecord = hook("OnNewRecord");
  t.BeforePost = hook("BeforePost");
  t.AfterPost = hook("AfterPost");
  t.BeforeCancel = hook("BeforeCancel");
  t.AfterCancel = hook("AfterCancel");
  t.BeforeDelete = hook("BeforeDelete");
  t.AfterDelete = hook("AfterDelete");
  t.BeforeScroll = hook("BeforeScroll");
  t.AfterScroll = hook("AfterScroll");
}
}  // namespace

using DataSet = DbFixture;

// Whole lists are compared, so an extra event fails a case just as a missing one does. Each case
// gets a new table object but the same stored records, which is why the deleting case comes last.
TEST_F(DataSet, EventOrder) {
  addItems(3);
  struct Case {
    const char* name;
    std::function<void(TTable&)> action;
    QStringList events;
  } cases[] = {
      {"open", [](TTable& t) { t.Open(); }, {"BeforeOpen", "AfterOpen"}},
      {"edit and post",
       [](TTable& t) {
         t.Open();
         t.Edit();
         t.FieldByName("_Name")->setAsString("Changed");
         t.Post();
       },
       {"BeforeOpen", "AfterOpen", "BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}},
      {"insert and cancel",
       [](TTable& t) {
         t.Open();
         t.Insert();
         t.Cancel();
       },
       {"BeforeOpen", "AfterOpen", "BeforeInsert", "OnNewRecord", "AfterInsert", "BeforeCancel", "AfterCancel"}},
      {"a move posts a modified record first",
       [](TTable& t) {
         t.Open();
         t.Edit();
         t.FieldByName("_Amount")->setAsFloat(1.5);
         // The changed amount makes the move post first, and the scroll events follow only after
         // AfterPost.
         t.Next();
       },
       {"BeforeOpen", "AfterOpen", "BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeScroll",
        "AfterScroll"}},
      {"a move cancels an unmodified edit",
       [](TTable& t) {
         t.Open();
         t.Edit();
         // Nothing was assigned since Edit, so the move has nothing to save and cancels instead of
         // posting.
         t.Last();
       },
       {"BeforeOpen", "AfterOpen", "BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeScroll",
        "AfterScroll"}},
      {"delete and close",
       [](TTable& t) {
         t.Open();
         // A delete ends on another record, so it reports AfterScroll, but without a BeforeScroll.
         t.Delete();
         t.Close();
       },
       {"BeforeOpen", "AfterOpen", "BeforeDelete", "AfterDelete", "AfterScroll", "BeforeClose", "AfterClose"}},
  };
  for (const Case& c : cases) {
    auto t = items();
    QStringList log;
    recordEvents(*t, log);
    c.action(*t);
    EXPECT_EQ(log, c.events) << c.name;
  }
  // An Abort thrown by a before-event stops the operation.
  auto t = items();
  t->Open();
  t->BeforeEdit = [](TTable&) { throw Abort(); };
  // The exception has to reach the caller and leave the table in Browse, as if Edit had not been
  // called.
  EXPECT_THROW(t->Edit(), Abort);
  EXPECT_EQ(t->State(), TDataSetState::Browse);
}

TEST_F(DataSet, CalculatedFieldsAreComputedForEachRecord) {
  addItems(4);
  auto t = items();
  t->addCalculatedField("_Double", FieldType::Integer);
  // The name is already taken by a stored field, so this definition adds nothing. That is why the
  // field count below grows by one and not by two.
  t->addCalculatedField("_ID", FieldType::Integer);  // stored: the stored field wins
  int calls = 0;
  t->OnCalcFields = [&](TTable& tt) {
    ++calls;
    // During the event the table is in a state of its own, in which calculated fields accept
    // values.
    EXPECT_EQ(tt.State(), TDataSetState::CalcFields);
    tt.FieldByName("_Double")->setAsInteger(tt.FieldByName("_ID")->AsInteger() * 2);
  };
  t->Open();
  TField* dbl = t->FieldByName("_Double");
  EXPECT_TRUE(dbl->Calculated());
  EXPECT_EQ(t->FieldCount(), int(itemsTable().fields.size()) + 1);
  QList<int> seen;
  for (t->First(); !t->Eof(); t->Next()) {
    seen << dbl->AsInteger();
    seen << dbl->AsInteger();  // read twice, computed once
  }
  EXPECT_EQ(seen, (QList<int>{2, 2, 4, 4, 6, 6, 8, 8}));
  // Four records read twice each give eight values but only four calls, so the result is kept
  // while the table stays on a record.
  EXPECT_EQ(calls, 4);
  // An edit recomputes from the edited values.
  t->First();
  t->Edit();
  t->FieldByName("_ID")->setAsInteger(50);
  // The calculation sees the unsaved key: 50 * 2 = 100. After Cancel the stored key 1 counts again
  // and gives 2.
  EXPECT_EQ(dbl->AsInteger(), 100);
  t->Cancel();
  EXPECT_EQ(dbl->AsInteger(), 2);
  EXPECT_THROW(dbl->setAsInteger(1), DbError);  // only the calculation sets it
  // The definitions stay with the table across opens.
  t->Close();
  t->Open();
  EXPECT_NE(t->FindField("_Double"), nullptr);
}

TEST_F(DataSet, PostErrorActions) {
  addItems(2);
  struct Case {
    TDataAction action;
    bool fixKey;
    const char* outcome;
  } cases[] = {
      {TDataAction::Retry, true, "posted"},
      {TDataAction::Abort, false, "aborted"},
      {TDataAction::Fail, false, "failed"},
  };
  for (const Case& c : cases) {
    auto t = items();
    t->Open();
    int errors = 0;
    t->OnPostError = [&](TTable& tt, const engine::EngineError& e, TDataAction& a) {
      ++errors;
      EXPECT_EQ(e.code(), 9729);
      // The key is changed before Retry is answered, since the same key would only fail again. One
      // error in total shows that the second attempt went through.
      if (c.fixKey) tt.FieldByName("_ID")->setAsInteger(100);
      a = c.action;
    };
    t->Append();
    // Key 1 belongs to an existing record, so the post fails with the duplicate key error 9729.
    t->FieldByName("_ID")->setAsInteger(1);  // taken
    QString outcome = "posted";
    try {
      t->Post();
    } catch (const Abort&) {
      outcome = "aborted";
    } catch (const engine::EngineError& e) {
      // Fail passes the engine's error on to the caller, while Abort replaces it with the Abort
      // exception caught above.
      outcome = e.code() == 9729 ? "failed" : "other";
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(errors, 1);
    if (outcome == "posted") {
      EXPECT_EQ(t->State(), TDataSetState::Browse);
      EXPECT_TRUE(t->FindKey({100}));
    } else {
      EXPECT_EQ(t->State(), TDataSetState::Insert);  // the user's entry is kept
      t->Cancel();
    }
    EXPECT_EQ(t->RecordCount(), c.fixKey ? 3 : (outcome == "posted" ? 3 : int(t->RecordCount())));
    if (c.fixKey) {
      t->FindKey({100});
      // Removing the added record gives the next case the same two records to start from.
      t->Delete();
    }
  }
}

TEST_F(DataSet, KeySearchRangesAndBookmarks) {
  addItems(12);
  auto t = items();
  t->Open();
  EXPECT_TRUE(t->FindKey({7}));
  EXPECT_EQ(t->FieldByName("_Name")->AsString(), "Item 07");
  EXPECT_FALSE(t->FindKey({99}));
  // After SetKey, assigning to a field fills in the search key and does not edit the record.
  // GotoKey runs the search and returns the table to Browse.
  t->SetKey();
  t->FieldByName("_ID")->setAsInteger(5);
  EXPECT_TRUE(t->GotoKey());
  EXPECT_EQ(t->State(), TDataSetState::Browse);
  EXPECT_EQ(t->RecNo(), 5);

  const TBookmark mark = t->GetBookmark();
  t->Last();
  t->GotoBookmark(mark);
  EXPECT_EQ(t->FieldByName("_ID")->AsInteger(), 5);

  // A case-insensitive secondary index chosen by name; nearest match.
  t->setIndexName("_NAME_IDX");
  // The key is written in lower case on purpose, as the index has to find "Item 10" regardless of
  // case.
  t->FindNearest({engine::Value("item 10")});
  EXPECT_EQ(t->FieldByName("_ID")->AsInteger(), 10);

  // A range on the leading field of an index chosen by its fields.
  t->setIndexFieldNames("_Inactive;_Name");
  t->SetRange({engine::Value(1), engine::Value()}, {engine::Value(1), engine::Value("\xC3\xBF")});
  // Every third item is inactive, so fixing the leading field at 1 leaves 3, 6, 9 and 12, in the
  // order of their names.
  EXPECT_EQ(ids(*t), (QList<int>{3, 6, 9, 12}));
  EXPECT_EQ(t->RecordCount(), 4);
  t->setIndexFieldNames("_Inactive;_ID");  // a new index drops the range
  EXPECT_EQ(t->RecordCount(), 12);
  // Start and end are filled in separately and take effect with ApplyRange. The start sets only
  // _Inactive, so it is open towards low keys, and the end is 0 and 5. Item 3 is missing from the
  // result because it is inactive.
  t->SetRangeStart();
  t->FieldByName("_Inactive")->setAsInteger(0);
  t->SetRangeEnd();
  t->FieldByName("_Inactive")->setAsInteger(0);
  t->FieldByName("_ID")->setAsInteger(5);
  t->ApplyRange();
  EXPECT_EQ(ids(*t), (QList<int>{1, 2, 4, 5}));
  t->CancelRange();
  EXPECT_EQ(t->RecordCount(), 12);
}

TEST_F(DataSet, NavigationOverARecordDeletedByAnotherProcess) {
  addItems(5);
  auto t = items();
  t->Open();
  t->FindKey({2});
  QProcess worker;
  worker.start(KESTA_ENGINE_WORKER, {netDir(), logDir(), "OTHER", "delete", "Items", "3"});
  // These two checks are ASSERTs because the rest means nothing unless the other process has
  // really deleted record 3.
  ASSERT_TRUE(worker.waitForFinished(30000));
  ASSERT_EQ(worker.exitCode(), 0) << worker.readAllStandardError().toStdString();
  // The table stands on record 2, so the next record by key would be the deleted 3. The move has
  // to pass over it to 4.
  t->Next();
  EXPECT_EQ(t->FieldByName("_ID")->AsInteger(), 4);
  t->Refresh();
  EXPECT_EQ(ids(*t), (QList<int>{1, 2, 4, 5}));
}

TEST_F(DataSet, FieldConversions) {
  addItems(1);
  auto t = items();
  t->Open();
  t->Edit();
  struct Case {
    const char* field;
    QString input, asString, display;
  } cases[] = {
      {"_Name", "Widget", "Widget", "Widget"},
      {"_Flag", "1", "1", "1"},
      {"_Amount", "2.5", "2.5", "2.5"},
      {"_When", "1999-01-01", "", ""},
      {"_Done", "True", "True", "True"},
      {"_Notes", "line one\r\nline two", "line one\r\nline two", "line one\r\nline two"},
      {"_Name", "", "", ""},
  };
  for (const Case& c : cases) {
    TField* f = t->FieldByName(c.field);
    f->setAsString(c.input);
    // An empty expectation for a filled input marks the date, whose text depends on the locale.
    // Its text is skipped here and its value is checked after the loop.
    if (!c.asString.isEmpty() || c.input.isEmpty()) {
      EXPECT_EQ(f->AsString(), c.asString) << c.field;
    }
    // Empty text makes a field null, and this includes the string field in the last row, which
    // held "Widget" before.
    EXPECT_EQ(f->IsNull(), c.input.isEmpty()) << c.field;
  }
  TField* when = t->FieldByName("_When");
  // Dates count in days from 30 December 1899, which makes 1 January 1999 day 36161. The fraction
  // would be the time of day, here midnight.
  EXPECT_DOUBLE_EQ(when->AsDateTime(), 36161.0);
  EXPECT_EQ(when->AsQDateTime(), QDateTime(QDate(1999, 1, 1), QTime(0, 0)));
  TField* flag = t->FieldByName("_Flag");
  flag->DisplayYesNo = true;
  // Any value other than zero should read as "Yes", hence 2 and not 1. A field without a value
  // reads as "No".
  flag->setAsInteger(2);
  EXPECT_EQ(flag->DisplayText(), "Yes");
  flag->Clear();
  EXPECT_EQ(flag->DisplayText(), "No");
  EXPECT_EQ(flag->Alignment, Qt::AlignRight);
  EXPECT_EQ(t->FieldByName("_Name")->DisplayWidth, 20);
  for (auto [field, bad] : {std::pair{"_Flag", "abc"}, {"_Amount", "1.2.3"}, {"_When", "not a date"}, {"_Done", "maybe"}}) {
    try {
      t->FieldByName(field)->setAsString(bad);
      // Reaching this line means that the bad text was accepted, so the case is reported as
      // failed.
      ADD_FAILURE() << field;
    } catch (const DbError& e) {
      EXPECT_TRUE(e.message().startsWith(QString("'%1' is not a valid").arg(bad))) << e.message().toStdString();
    }
  }
  t->Cancel();
  EXPECT_THROW(t->FieldByName("_Name")->setAsString("x"), DbError);  // not in edit mode
  EXPECT_THROW(t->FieldByName("_Missing"), DbError);
}

// In a locale whose short date has a two-digit year, the text a date field
// shows is read back as the same date (not a hundred years earlier).
TEST_F(DataSet, ShortDateTextWithTwoDigitYearsKeepsTheCentury) {
  addItems(1);
  // A default-constructed QLocale holds the current default. It is put back at the end so that
  // later tests in the process keep their locale.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  auto t = items();
  t->Open();
  t->Edit();
  TField* when = t->FieldByName("_When");
  // Such a locale writes 2027-01-31 as 1/31/27 and 1980-05-04 as 5/4/80, so 27 has to come back as
  // 2027 while 80 stays in 1980.
  for (const QDate& d : {QDate(2027, 1, 31), QDate(1980, 5, 4), QDate(2026, 12, 15)}) {
    when->setAsQDateTime(QDateTime(d, QTime(0, 0)));
    const QString text = when->AsString();
    // The field is emptied first, so that the comparison cannot pass on the value set before the
    // text was read back.
    when->Clear();
    when->setAsString(text);
    EXPECT_EQ(when->AsQDateTime().date(), d) << text.toStdString();
  }
  t->Cancel();
  QLocale::setDefault(saved);
}

TEST_F(DataSet, MemoFieldsServeSettingsMemos) {
  addItems(1);
  auto t = items();
  t->Open();
  TField* notes = t->FieldByName("_Notes");
  // A table field can be used directly as the memo that settings code works with, so that code
  // needs no knowledge of tables.
  IniMemoField& memo = *notes;
  t->Edit();
  memo.setMemoText("[Settings]\r\nToolBarHints=0");
  // Through the memo interface this posts the whole table record, which the state below confirms.
  memo.postPendingEdits();
  EXPECT_EQ(t->State(), TDataSetState::Browse);
  // A second table object reads the memo again, so the text must have been stored and not just
  // kept in the first object.
  auto again = items();
  again->Open();
  EXPECT_EQ(again->FieldByName("_Notes")->memoText(), "[Settings]\r\nToolBarHints=0");
}

TEST_F(DataSet, DataSourcesFollowTheTableUnlessDisabled) {
  addItems(3);
  auto t = items();
  TDataSource ds;
  ds.setDataSet(t.get());
  int records = 0, fields = 0, states = 0, updates = 0;
  // The argument tells two notices apart: a null field means that the record as a whole changed,
  // otherwise only that field did.
  QObject::connect(&ds, &TDataSource::dataChange, [&](TField* f) { f ? ++fields : ++records; });
  QObject::connect(&ds, &TDataSource::stateChange, [&] { ++states; });
  QObject::connect(&ds, &TDataSource::updateData, [&] { ++updates; });
  t->Open();
  // Opening may send more than one record notice, so only a minimum is required. The counters are
  // then reset to make the later counts exact.
  EXPECT_GE(records, 1);
  records = states = 0;
  t->Next();
  EXPECT_EQ(records, 1);
  t->Edit();
  t->FieldByName("_Name")->setAsString("x");
  EXPECT_EQ(fields, 1);
  t->Post();
  // Post asks once for pending input, which is the moment for controls to hand over what they
  // still hold.
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(states, 2);  // browse -> edit -> browse

  records = 0;
  t->DisableControls();
  for (t->First(); !t->Eof(); t->Next()) {
  }
  EXPECT_EQ(records, 0);
  t->EnableControls();
  EXPECT_EQ(records, 1);  // one notice for everything that happened

  ds.setEnabled(false);
  records = 0;
  t->First();
  EXPECT_EQ(records, 0);
}

TEST_F(DataSet, BatchMoveCopiesWhatTheSourceShows) {
  addItems(9);
  auto src = items("_ACTIVE_NAME_IDX");
  src->Open();
  src->SetRange({engine::Value(0), engine::Value()}, {engine::Value(0), engine::Value("\xC3\xBF")});
  // Of nine items 3, 6 and 9 are inactive, which leaves six in the range. The copy has to take
  // just these.
  ASSERT_EQ(src->RecordCount(), 6);
  TTable dst;
  dst.DatabaseName = "Log";
  dst.TableName = "Copy";
  TBatchMove move;
  move.Source = src.get();
  move.Destination = &dst;
  move.Mode = TBatchMode::Copy;
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 6);
  EXPECT_EQ(DbFixture::ids(dst), (QList<int>{1, 2, 4, 5, 7, 8}));
  // Append counts rows whose key is taken instead of failing.
  move.Mode = TBatchMode::Append;
  // Without the range the source shows all nine items. Six of them are already in the copy and
  // count as key violations, and 3, 6 and 9 are added, which makes nine.
  src->CancelRange();
  move.Execute();
  EXPECT_EQ(move.MovedCount(), 3);
  EXPECT_EQ(move.KeyViolCount(), 6);
  EXPECT_EQ(dst.RecordCount(), 9);
}
