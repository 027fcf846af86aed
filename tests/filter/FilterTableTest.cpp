// Filtering tables: sort keys by field type, the result list's navigation
// (with records deleted by another workstation), scans with their events
// and guards, views saved in and read from settings memos, and the
// incremental refresh from the change log.

#include "FilterTestSupport.h"

#include "client/data/LogCalc.h"
#include "platform/msg/ScriptedMessageService.h"
#include "shared/TIniMemo.h"

#include <QApplication>
#include <QWidget>

namespace kesta::client::test {
namespace {

// Runs filtering tables against stored requests and attachments and compares the order, place and
// contents they show. A test sets sorts, conditions or ranges, then switches sorting on or opens
// the table, which scans the records into a result list that navigation walks. One fixture covers
// sorting, scanning and moving, a second saves a prepared view to a settings memo and opens it
// again, and a third changes requests behind an open view. In that last group each change also
// needs an entry in the change log, which CollectChanges reads before ApplyChanges updates the
// list.
class FilterTableTest : public FilterFixture {
 protected:
  std::unique_ptr<TFilterTable> log = view();

  // Five requests with values of every sortable kind.
  void addMixed() {
    // The values are chosen to collide or to be blank: "Apple" and "apple" differ only in case,
    // request 2 has no opening date, request 3 no _Discuss_Cmt and request 4 no _Target. Requests
    // 1 and 4 open on the same day at different times.
    addRequest(1, {{"_Title", Value("banana")}, {"_Est_Effort", Value(-5.0)}, {"_Discuss_Cmt", Value(-40000)},
                   {"_Approved", Value(0)}, {"_OPEN_DATE", Value(day(2026, 1, 5))}, {"_Target", Value("3/1/2026")}});
    addRequest(2, {{"_Title", Value("Apple")}, {"_Est_Effort", Value(0.0)}, {"_Discuss_Cmt", Value(5)},
                   {"_Approved", Value(1)}, {"_Target", Value("Release")}});
    addRequest(3, {{"_Title", Value("cherry")}, {"_Est_Effort", Value(2.5)}, {"_Approved", Value(2)},
                   {"_OPEN_DATE", Value(day(2025, 6, 1))}, {"_Target", Value("1/15/2026")}});
    addRequest(4, {{"_Title", Value("apple")}, {"_Est_Effort", Value(-1.0)}, {"_Discuss_Cmt", Value(-3)},
                   {"_Approved", Value(0)}, {"_OPEN_DATE", Value(day(2026, 1, 5, 12))}});
    // The title is "Äpfel" in UTF-8. Its first letter is beyond ASCII and therefore sorts after
    // "cherry" by code point.
    addRequest(5, {{"_Title", Value("\xC3\x84pfel")}, {"_Est_Effort", Value(1e6)}, {"_Discuss_Cmt", Value(100)},
                   {"_Approved", Value(1)}, {"_OPEN_DATE", Value(day(2024, 1, 1))}, {"_Target", Value("12/31/2025")}});
  }
  // Closes first, so that the sorts and date fields are in place before Open builds the list, also
  // when an earlier case has left the table open.
  void sortBy(const QStringList& sorts, const QStringList& dateFields = {}) {
    log->Close();
    log->Sorts = sorts;
    log->DateFields = dateFields;
    log->setSortOrFilter(true);
    log->Open();
  }
};

TEST_F(FilterTableTest, SortKeysByFieldType) {
  addMixed();
  // Blank values show where each type puts them: a blank _Discuss_Cmt falls between -3 and 5. As
  // text, "1/15/2026" comes before "12/31/2025", because "/" is below "2"; listed in DateFields,
  // the two change places and "Release", which is no date, goes last. With _Approved before
  // _Title, requests 2, 3 and 5 come first as non-zero, each group then ordered by title.
  struct Case {
    const char* name;
    QStringList sorts;
    QStringList dateFields;
    QList<int> expected;
  } cases[] = {
      {"text: case-folded, by code point, ties by ID", {"_Title"}, {}, {2, 4, 1, 3, 5}},
      {"float: negatives below zero and ascending", {"_Est_Effort"}, {}, {1, 4, 2, 3, 5}},
      {"integer: negative values below positive ones", {"_Discuss_Cmt"}, {}, {1, 4, 3, 2, 5}},
      {"small integer: non-zero first, all alike", {"_Approved"}, {}, {2, 3, 5, 1, 4}},
      {"date-time: blank first, then by time", {"_OPEN_DATE"}, {}, {2, 5, 3, 1, 4}},
      {"text holding dates, listed in DateFields", {"_Target"}, {"_Target"}, {4, 5, 3, 1, 2}},
      {"text holding dates, as text", {"_Target"}, {}, {4, 3, 5, 1, 2}},
      {"two fields", {"_Approved", "_Title"}, {}, {2, 3, 5, 4, 1}},
      {"the ID last", {"_ID"}, {}, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    sortBy(c.sorts, c.dateFields);
    EXPECT_EQ(ids(*log), c.expected) << c.name;
    EXPECT_EQ(log->RecNum(), 5) << c.name;
  }

  // The keys themselves: padded text, the float classes, the ID appended.
  sortBy({"_Est_Effort"});
  ASSERT_TRUE(log->FindKey({Value(1)}));
  // For -5 the key starts with 0, the class of negative numbers, and continues with a row of nines
  // less 5, so that a number further below zero gives a smaller text. The ID follows with
  // 2147483648 added: request 1 gives 2147483649. That keeps keys of equal values apart and in ID
  // order.
  EXPECT_EQ(log->SortKey(), "099999999999994.99999" + QString("%1").arg(2147483649LL, 10));
  sortBy({"_Title"});
  ASSERT_TRUE(log->FindKey({Value(2)}));
  // The title is folded to lower case and filled with blanks to 60 characters, so that whatever
  // follows starts at the same place in every title key. Request 2 adds 2147483650 as its ID part.
  EXPECT_EQ(log->SortKey(), "apple" + QString(55, ' ') + QString("%1").arg(2147483650LL, 10));
  EXPECT_EQ(log->EntryRecordKey(0), "2");
}

TEST_F(FilterTableTest, FilterWithoutSortsKeepsNaturalOrder) {
  addMixed();
  // "a" is looked for anywhere in the title without regard to case, which takes "banana", "Apple"
  // and "apple". "cherry" has none, and the "Ä" of request 5 does not count as one.
  log->FilterList().AddValue("_Title", "a");
  log->setSortOrFilter(true);
  log->Open();
  EXPECT_EQ(ids(*log), (QList<int>{1, 2, 4}));
  // Without sorts the key is just the ID, right-aligned to ten characters and without the offset
  // that sorted keys add, so the list runs in ID order.
  EXPECT_EQ(log->EntryKey(0), QString("%1").arg(1, 10));
  EXPECT_EQ(log->FieldByName("_Title")->Tag & db::tag::FilterField, db::tag::FilterField);
}

TEST_F(FilterTableTest, NoSortsNoFilterLeavesTheEngineOrder) {
  addMixed();
  log->Open();
  // With neither sorts nor conditions there is nothing to apply, so Reapply leaves SortOrFilter
  // off.
  log->Reapply();
  EXPECT_FALSE(log->SortOrFilter());
  EXPECT_EQ(log->RecNum(), 5);
  EXPECT_FALSE(log->EnsureSorted());
  log->Sorts = QStringList{"_Title"};
  // EnsureSorted returns true only when it has to switch sorting on. It returns false above, where
  // there are no sorts, and again at the end, where the list is already sorted.
  EXPECT_TRUE(log->EnsureSorted());
  EXPECT_TRUE(log->SortOrFilter());
  EXPECT_EQ(ids(*log), (QList<int>{2, 4, 1, 3, 5}));
  EXPECT_EQ(log->FieldByName("_Title")->Tag & db::tag::SortField, db::tag::SortField);
  EXPECT_FALSE(log->EnsureSorted());
}

TEST_F(FilterTableTest, NavigationOverTheResultList) {
  addMixed();
  sortBy({"_Title"});  // 2, 4, 1, 3, 5
  auto id = [&] { return log->FieldByName("_ID")->AsInteger(); };
  // The steps run in sequence, each starting where the one before it stopped, so their order
  // matters.
  struct Step {
    const char* what;
    std::function<void()> move;
    int id, recNo;
    bool bof, eof;
  } steps[] = {
      {"First", [&] { log->First(); }, 2, 0, true, false},
      {"Next", [&] { log->Next(); }, 4, 2, false, false},
      {"MoveBy 2", [&] { log->MoveBy(2); }, 3, 4, false, false},
      {"Next to the last", [&] { log->Next(); }, 5, 5, false, false},
      {"Next past the last", [&] { log->Next(); }, 5, 6, false, true},
      {"Prior", [&] { log->Prior(); }, 5, 5, false, false},
      {"MoveBy -10", [&] { log->MoveBy(-10); }, 2, 1, false, false},
      {"Last", [&] { log->Last(); }, 5, 5, false, false},
      {"RecNo 2", [&] { log->setRecNo(2); }, 4, 2, false, false},
  };
  for (const Step& s : steps) {
    // The move comes before the checks, because each check reads the state the move leaves behind.
    s.move();
    EXPECT_EQ(id(), s.id) << s.what;
    EXPECT_EQ(log->RecNo(), s.recNo) << s.what;
    EXPECT_EQ(log->Bof(), s.bof) << s.what;
    EXPECT_EQ(log->Eof(), s.eof) << s.what;
  }
  // Bookmarks come back to the same entry.
  log->setRecNo(3);
  const FilterBookmark mark = log->GetFilterBookmark();
  // Moves away first, so that coming back is the bookmark's work. The plain table bookmark below
  // is tested in the same way after First().
  log->Last();
  EXPECT_TRUE(log->GotoFilterBookmark(mark));
  EXPECT_EQ(id(), 1);
  EXPECT_EQ(log->RecNo(), 3);
  const db::TBookmark plain = log->GetBookmark();
  log->First();
  log->GotoBookmark(plain);
  EXPECT_EQ(id(), 1);
}

TEST_F(FilterTableTest, RecordsDeletedByAnotherWorkstationAreDropped) {
  struct Case {
    const char* name;
    std::initializer_list<int> deleted;
    // The move made after the deletion. It has to end on an entry whose record still exists,
    // although the list was built before the deletion.
    std::function<void(TFilterTable&)> move;
    int id;
    QList<int> remaining;
  } cases[] = {
      {"walking forward", {4, 3}, [](TFilterTable& t) { t.First(); }, 2, {2, 1, 5}},
      {"first entry gone", {2}, [](TFilterTable& t) { t.First(); }, 4, {4, 1, 3, 5}},
      {"last entries gone, backwards", {3, 5}, [](TFilterTable& t) { t.Last(); }, 1, {2, 4, 1}},
      {"by position", {1}, [](TFilterTable& t) { t.setRecNo(3); }, 3, {2, 4, 3, 5}},
  };
  for (const Case& c : cases) {
    {
      // Empties the table for the next case, since addMixed stores the same five IDs each time.
      // The block closes this table before a new view is made.
      auto all = table("Log", "Log");
      all->Open();
      while (!all->IsEmpty()) all->Delete();
    }
    log = view();
    addMixed();
    sortBy({"_Title"});
    // Deletes behind the view's back: its list still reads 2, 4, 1, 3, 5 when the move starts.
    deleteElsewhere(c.deleted);
    // The move skips dead entries in its own direction. With 3 and 5 gone, Last goes back to
    // request 1; with 1 gone, position 3 gives request 3, which has moved up. When only later
    // entries are gone, First stays on request 2.
    c.move(*log);
    EXPECT_EQ(log->FieldByName("_ID")->AsInteger(), c.id) << c.name;
    // Walking the list meets the remaining dead entries and drops them, so RecNum is compared only
    // after this.
    EXPECT_EQ(ids(*log), c.remaining) << c.name;
    EXPECT_EQ(log->RecNum(), c.remaining.size()) << c.name;
    log.reset();
  }
}

TEST_F(FilterTableTest, ScanEventsGuardAndOwner) {
  // QApplication keeps references to argc and argv, so both are declared before it and outlive it.
  int argc = 1;
  char name[] = "filter_tests";
  char* argv[] = {name};
  std::unique_ptr<QApplication> app;
  // A process may hold only one application object, and widgets need one, so it is made here only
  // if none exists yet. It is declared before the owner widget and so is destroyed after it.
  if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
  addMixed();
  QWidget owner;
  auto t = std::make_unique<TFilterTable>(&owner);
  t->DatabaseName = "Log";
  t->TableName = "Log";
  t->Sorts = QStringList{"_Title"};
  int starts = 0, changes = 0, stops = 0, after = 0;
  bool ownerDisabled = false, controlsDisabled = false;
  t->OnPercentStart = [&](db::TTable&) { ++starts; };
  t->OnPercentChange = [&](db::TTable& self) {
    ++changes;
    // Asks for a scan from inside a scan. It must be refused, which the single start and stop
    // counted below confirm.
    if (changes == 3) static_cast<TFilterTable&>(self).Scan();  // refused: a scan is running
  };
  t->OnPercentStop = [&](db::TTable&) { ++stops; };
  // Notes the state at the beginning of the scan, as the owner is enabled again by the time Open
  // returns.
  t->BeforeScan = [&](db::TTable& self) {
    ownerDisabled = !owner.isEnabled();
    controlsDisabled = self.ControlsDisabled();
  };
  t->OnSortorFilter = [&](db::TTable&) { ++after; };
  t->setSortOrFilter(true);
  t->Open();
  EXPECT_EQ(starts, 1);
  // One change for each of the five records and two more from the scan itself. The hand-made loop
  // below gets just the five.
  EXPECT_EQ(changes, 5 + 2);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_FALSE(controlsDisabled);  // controls go off only for the walk
  EXPECT_TRUE(owner.isEnabled());
  EXPECT_FALSE(t->ControlsDisabled());
  EXPECT_FALSE(t->Scanning);
  EXPECT_EQ(ids(*t), (QList<int>{2, 4, 1, 3, 5}));
  EXPECT_GT(t->LastScanTime, 0);

  // A loop that sets Scanning gets the percent events from the navigation.
  starts = changes = stops = 0;
  // Replaced because the first handler would start a scan of its own at the third change.
  t->OnPercentChange = [&](db::TTable&) { ++changes; };
  // Set by hand before the loop. The navigation then counts the records and clears the flag itself
  // on reaching the end, as the loop never does so.
  t->Scanning = true;
  int n = 0;
  for (t->First(); !t->Eof(); t->Next()) ++n;
  EXPECT_EQ(n, 5);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(t->Scanning);
  // The handlers refer to counters declared after the table, which would be destroyed before it.
  // Ending the table here means it can't call a handler after they are gone.
  t.reset();
}

// The percent handlers see the percentage grow from 0 to 100 over the
// records the scan counted. One that cancels the scan (a user's Esc) gets
// the list, place and sort state of before the scan back, whether the scan
// is stopped at its first record or in the middle; a cancelled scan that
// would have switched sorting on leaves the table unsorted.
TEST_F(FilterTableTest, ProgressGrowsAndACancelledScanKeepsThePreviousList) {
  addMixed();
  sortBy({"_Title"});
  const QList<int> byTitle{2, 4, 1, 3, 5};
  std::vector<int> percents;
  // total starts at -1 so that a start event that never came can't pass for a count. cancelAt 0
  // means that no scan is cancelled.
  int total = -1, cancelAt = 0;
  log->OnPercentStart = [&](db::TTable& self) { total = static_cast<TFilterTable&>(self).ScanTotal; };
  log->OnPercentChange = [&](db::TTable& self) {
    auto& t = static_cast<TFilterTable&>(self);
    percents.push_back(t.ScanPercent());
    // Cancels from within the percent event once the chosen number of records has been scanned.
    if (cancelAt && t.ScanCount == cancelAt) t.CancelScan();
  };
  log->Scan();
  EXPECT_EQ(total, 5);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_FALSE(log->ScanCancelled());

  // 1 stops the scan at its first record, 3 in the middle with part of a new list already read.
  for (int at : {1, 3}) {
    SCOPED_TRACE(at);
    log->setRecNo(2);
    // Had it finished, this scan would list 1, 4, 2, 3, 5. The list by title below therefore shows
    // that nothing of the new order was taken over.
    log->Sorts = QStringList{"_Est_Effort"};
    cancelAt = at;
    log->Scan();
    EXPECT_TRUE(log->ScanCancelled());
    // Position 2 in the title order is request 4. Place, record and number of entries are checked
    // separately, since a list restored alone could still leave the cursor elsewhere.
    EXPECT_EQ(log->RecNo(), 2);
    EXPECT_EQ(log->FieldByName("_ID")->AsInteger(), 4);
    EXPECT_EQ(log->EntryCount(), 5);
    EXPECT_EQ(ids(*log), byTitle);
    // Back to the title order, so that the next round and the full scan after the loop start from
    // the same sorts.
    log->Sorts = QStringList{"_Title"};
  }
  cancelAt = 0;
  log->Scan();
  EXPECT_FALSE(log->ScanCancelled());
  EXPECT_EQ(ids(*log), byTitle);

  log->setSortOrFilter(false);
  log->Sorts = QStringList{"_Est_Effort"};
  cancelAt = 2;
  // The table is open, so switching sorting on scans at once. The cancel at the second record
  // finds no earlier sorted list to return to, so SortOrFilter goes back to off and the requests
  // run by ID.
  log->setSortOrFilter(true);
  EXPECT_TRUE(log->ScanCancelled());
  EXPECT_FALSE(log->SortOrFilter());
  EXPECT_EQ(ids(*log), (QList<int>{1, 2, 3, 4, 5}));
}

TEST_F(FilterTableTest, InvalidSortFieldSwitchesSortingOff) {
  addMixed();
  ui::ScopedMessageScript script;
  // The message must be scripted before the table is opened, because Open is what brings it up.
  script->expect("Invalid sort field", ui::OK);
  log->Sorts = QStringList{"_NoSuchField"};
  log->setSortOrFilter(true);
  log->Open();
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(script->shown().at(0).request.text, "Invalid sort field: _NoSuchField");
  // A bad sort field does not keep the table from opening: the sorts are cleared, sorting is
  // switched off and all five requests are shown by ID.
  EXPECT_FALSE(log->SortOrFilter());
  EXPECT_TRUE(log->Sorts.isEmpty());
  EXPECT_EQ(ids(*log), (QList<int>{1, 2, 3, 4, 5}));
}

TEST_F(FilterTableTest, TranslationsRangesAndTitle) {
  addMixed();
  // The texts are separated by carriage returns and chosen by the field's value counted from 0: 0
  // gives "No", 1 gives "Yes", and 2 has no text and shows as empty.
  log->Translations = QStringList{"_Approved=No\rYes"};
  // A range is written as field, start and end with "=" between them. Both ends are included, so
  // requests 2, 3 and 4 remain.
  log->Ranges = QStringList{"_ID=2=4"};
  log->setRangeActive(true);
  log->SetTitle("My view");
  log->Open();
  EXPECT_EQ(ids(*log), (QList<int>{2, 3, 4}));
  ASSERT_TRUE(log->FindKey({Value(3)}));
  EXPECT_EQ(log->FieldByName("_Approved")->DisplayText(), "");  // 2 has no text
  ASSERT_TRUE(log->FindKey({Value(2)}));
  EXPECT_EQ(log->FieldByName("_Approved")->DisplayText(), "Yes");
  EXPECT_EQ(log->GetTitle(), "My view");
  // Switching the range off takes effect on the open table, without a close and a new open.
  log->setRangeActive(false);
  EXPECT_EQ(log->RecNum(), 5);
}

TEST_F(FilterTableTest, SortOnACalculatedFieldComputesOnlyWhatItNeeds) {
  addRequest(1, {{"_OPEN_DATE", Value(day(2026, 12, 1, 9))}, {"_Target", Value("Release 9")}});
  addRequest(2, {{"_OPEN_DATE", Value(day(2026, 12, 14, 9))}, {"_Target", Value("Release 9")}});
  addRequest(3, {{"_OPEN_DATE", Value(day(2026, 11, 1, 9))}, {"_Target", Value("Release 9")}});
  LogCalc calc;
  // Connects the calculation to the view before it is opened, so that the sort field already has
  // its values during the scan.
  calc.prepare(*log);
  log->Sorts = QStringList{"_Days_Open"};
  log->setSortOrFilter(true);
  log->Open();
  // Fewest days open first: opened on 14 December, 1 December and 1 November.
  EXPECT_EQ(ids(*log), (QList<int>{2, 1, 3}));
  // The targets are filled in, so a scan that worked out every calculated field would have had to
  // look them up.
  EXPECT_EQ(calc.targetLookups(), 0);  // due dates were not needed by the scan

  // A copy of the view keeps the calculation.
  TFilterTable copy;
  // Only the view was prepared with the calculation; the copy gets it through AssignTable.
  copy.AssignTable(*log);
  copy.Open();
  EXPECT_EQ(ids(copy), (QList<int>{2, 1, 3}));
  ASSERT_TRUE(copy.FindKey({Value(3)}));
  // 44 days counted from 1 November 2026 reach 15 December.
  EXPECT_EQ(copy.FieldByName("_Days_Open")->AsInteger(), 44);
}

// ---- views in settings memos -----------------------------------------------------

class FilterViewTest : public FilterFixture {
 protected:
  std::unique_ptr<TFilterTable> att = view("LogAtt");

  void SetUp() override {
    FilterFixture::SetUp();
    // IDs and names run against each other: attachment 1 is "file4" and attachment 4 is "file1",
    // so sorting by name reverses the order of _Attach_ID. The attachments are spread over
    // requests 2, 1, 2, 1.
    for (int i = 1; i <= 4; ++i)
      add("LogAtt", {{"_ID", Value(i % 2 + 1)}, {"_Attach_ID", Value(i)}, {"_Name", Value(QString("file%1").arg(5 - i).toStdString())},
                     {"_Type", Value(i % 2)}});
    att->Open();
    // Two kinds of hidden field are needed: _Name is hidden and marked to stay so, while
    // _Attach_Date is only hidden. They are saved with different codes.
    att->FieldByName("_Name")->Tag |= db::tag::KeepHidden;
    att->FieldByName("_Name")->Visible = false;
    att->FieldByName("_Attach_Date")->Visible = false;
    att->FieldByName("_Updated_By")->DisplayLabel = "Attached By";
    att->MoveColumn("_Type", 0);
    att->Sorts = QStringList{"_Name"};
    att->FilterList().AddRange("_Attach_ID", "2", "4");
    att->Ranges = QStringList{"_ID=1=2"};
    att->setRangeActive(true);
    att->TitleLines = QStringList{"Attachments", "of two requests"};
    // Comes last, so that the scan it starts already has the sorts, the condition and the range.
    att->setSortOrFilter(true);
  }
};

TEST_F(FilterViewTest, IniSaveWritesTheView) {
  TIniMemo memo;
  // Left-over entries in two of the view's sections, which saving must replace and not add to.
  memo.setText("[V:Fields]\nOld=1=Old\n[V:Range]\nX=1=2");
  att->IniSave(&memo, "V");
  // Fields are stored in column order as name=code=label, with 1 for shown, 0 for hidden and 2 for
  // hidden with KeepHidden. That is why _Type comes first, _Name has 2 and _Attach_Date 0. Title
  // lines are stored as a count followed by lines numbered from 0.
  EXPECT_EQ(memo.text(),
            "[V:Table]\nTableName=LogAtt\nDatabaseName=Log\nTableType=0\nIndexFieldNames=\nSortOrFilter=1\n"
            "Range=1\nTitleLines=2\nTitleLine.0=Attachments\nTitleLine.1=of two requests\n\n"
            "[V:Fields]\n_Type=1=_Type\n_ID=1=_ID\n_Attach_ID=1=_Attach_ID\n_Attach_Date=0=_Attach_Date\n"
            "_Updated_By=1=Attached By\n_Name=2=_Name\n_Object=0=_Object\n\n"
            "[V:Filters]\n_Attach_ID.1=2\n\n"
            "[V:Filters.Detail]\n_Attach_ID.1.Type=2\n_Attach_ID.1.RangeEnd=4\n\n"
            "[V:Sorts]\n_Name=\n\n"
            "[V:Range]\n_ID=1=2");

  // Left-out parts still erase their sections.
  att->IniOptions = TFilterTable::excludeFields | TFilterTable::excludeRanges | TFilterTable::excludeTitle;
  // Saves over the earlier text, which still holds the parts now left out. They have to disappear,
  // or a later IniOpen would read old settings back.
  att->IniSave(&memo, "V");
  EXPECT_FALSE(memo.sectionExists("V:Fields"));
  EXPECT_FALSE(memo.sectionExists("V:Range"));
  EXPECT_FALSE(memo.valueExists("V:Table", "TitleLines"));

  att->IniErase(memo, "V");
  EXPECT_TRUE(memo.readSections().isEmpty()) << memo.text().toStdString();

  ui::ScopedMessageScript script;
  script->expect("Cannot Save", ui::OK);
  // Without a memo, saving shows a message and returns; it must be scripted first, as the message
  // comes up during the call.
  att->IniSave(nullptr, "V");
  EXPECT_TRUE(script->satisfied());
  EXPECT_EQ(script->shown().at(0).request.text, "Null ini file pointer.");
}

TEST_F(FilterViewTest, IniOpenRoundTrip) {
  TIniMemo memo;
  att->IniSave(&memo, "Tab1");
  // Reads the order from the view itself, so that the opened copy is compared with what was really
  // shown. It runs by name, "file1" to "file3", which are attachments 4, 3 and 2; attachment 1 is
  // outside the condition's range 2 to 4.
  const QList<int> expected = [&] {
    QList<int> out;
    for (att->First(); !att->Eof(); att->Next()) out << att->FieldByName("_Attach_ID")->AsInteger();
    return out;
  }();
  EXPECT_EQ(expected, (QList<int>{4, 3, 2}));

  TFilterTable back;
  ASSERT_TRUE(back.IniOpen(&memo, "Tab1", nullptr, 2));
  ASSERT_TRUE(back.Active());
  EXPECT_TRUE(back.SortOrFilter());
  EXPECT_TRUE(back.RangeActive());
  // A view opened with these arguments can't be edited.
  EXPECT_TRUE(back.ReadOnly);
  EXPECT_EQ(back.Sorts, QStringList{"_Name"});
  EXPECT_EQ(back.Ranges, QStringList{"_ID=1=2"});
  EXPECT_EQ(back.TitleLines, att->TitleLines);
  ASSERT_EQ(back.FilterList().Count(), 1);
  EXPECT_TRUE(back.FilterList().Items(0)->sameCondition(*att->FilterList().Items(0)));
  QStringList columns;
  for (int i = 0; i < back.ColumnCount(); ++i) columns << back.Columns(i)->FieldName();
  EXPECT_EQ(columns, (QStringList{"_Type", "_ID", "_Attach_ID", "_Attach_Date", "_Updated_By", "_Name", "_Object"}));
  EXPECT_EQ(back.FieldByName("_Updated_By")->DisplayLabel, "Attached By");
  EXPECT_FALSE(back.FieldByName("_Name")->Visible);
  // The mark comes back from the code 2 in the Fields section; a field stored with 0 is only
  // hidden.
  EXPECT_EQ(back.FieldByName("_Name")->Tag & db::tag::KeepHidden, db::tag::KeepHidden);
  EXPECT_FALSE(back.FieldByName("_Attach_Date")->Visible);
  EXPECT_TRUE(back.FieldByName("_ID")->Visible);
  QList<int> got;
  for (back.First(); !back.Eof(); back.Next()) got << back.FieldByName("_Attach_ID")->AsInteger();
  EXPECT_EQ(got, expected);

  // The layout stays across a close and an open.
  back.Close();
  // Opening again must not bring back the default columns and labels in place of those read from
  // the memo.
  back.Open();
  EXPECT_EQ(back.Columns(0)->FieldName(), "_Type");
  EXPECT_EQ(back.FieldByName("_Updated_By")->DisplayLabel, "Attached By");
}

TEST_F(FilterViewTest, IniOpenFieldsSection) {
  // visible lists the shown fields in the table's own field order. Only the label of _Updated_By
  // is checked in every case.
  struct Case {
    const char* name;
    const char* fields;
    QStringList visible;
    QString updatedByLabel;
  } cases[] = {
      {"no section: simple types shown", "", {"_ID", "_Attach_ID", "_Attach_Date", "_Updated_By", "_Name", "_Type"},
       "_Updated_By"},
      {"entries: only those shown, the first integer field always", "[V:Fields]\n_Name=1=File\n_Updated_By=0=Who",
       {"_ID", "_Name"}, "Who"},
      {"a missing field relabels every field", "[V:Fields]\n_Gone=1=Gone\n_Updated_By=1=who_did_it",
       {"_ID", "_Updated_By"}, "Who Did It"},
  };
  // In the second case _ID is shown although the section does not name it, and _Updated_By takes
  // its label even while hidden. In the third, _Gone is not in the table, so labels are made from
  // their names: "who_did_it" becomes "Who Did It".
  for (const Case& c : cases) {
    TIniMemo memo;
    memo.setText(QString("[V:Table]\nTableName=LogAtt\nDatabaseName=Log\n") + c.fields);
    TFilterTable t;
    ASSERT_TRUE(t.IniOpen(&memo, "V", nullptr, 2)) << c.name;
    QStringList visible;
    for (int i = 0; i < t.FieldCount(); ++i)
      if (t.Fields(i)->Visible) visible << t.Fields(i)->FieldName();
    EXPECT_EQ(visible, c.visible) << c.name;
    EXPECT_EQ(t.FieldByName("_Updated_By")->DisplayLabel, c.updatedByLabel) << c.name;
    // _Attach_Date has no entry in the section, yet it gets a made label too, which shows that the
    // relabelling reaches every field and not just the listed ones.
    if (QString(c.name).startsWith("a missing")) EXPECT_EQ(t.FieldByName("_Attach_Date")->DisplayLabel, "Attach Date");
  }

  ui::ScopedMessageScript script;
  script->expect("Cannot Read", ui::OK);
  TIniMemo memo;
  memo.setText("[V:Table]\nTableName=NoSuchTable\nDatabaseName=Log\n");
  TFilterTable t;
  // An unknown table makes IniOpen return false after one message that names database and table.
  EXPECT_FALSE(t.IniOpen(&memo, "V", nullptr, 1));
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  // Only the beginning is compared, as the text after "File: " is not fixed by this test.
  EXPECT_TRUE(script->shown().at(0).request.text.startsWith("Unable to open table: Log:NoSuchTable\rFile: "));
}

TEST_F(FilterViewTest, LabelsCopiedFromAnotherTable) {
  // A second view of the same table with a layout of its own. Changing it must not reach att until
  // the layout is copied.
  auto other = view("LogAtt");
  other->Open();
  other->FieldByName("_Name")->DisplayLabel = "File";
  other->FieldByName("_Name")->DisplayWidth = 33;
  other->MoveColumn("_Name", 0);
  // With false the label is copied but the width stays. The second call passes true, after which
  // the width is 33 and _Name is the first column.
  TFilterTable::CopyFieldLayout(*att, *other, false);
  EXPECT_EQ(att->FieldByName("_Name")->DisplayLabel, "File");
  EXPECT_NE(att->FieldByName("_Name")->DisplayWidth, 33);
  TFilterTable::CopyFieldLayout(*att, *other, true);
  EXPECT_EQ(att->FieldByName("_Name")->DisplayWidth, 33);
  EXPECT_EQ(att->Columns(0)->FieldName(), "_Name");
}

TEST(FilterDisplayLabel, MadeFromFieldNames) {
  // A leading underscore or "Z_" is dropped, other underscores become blanks, and words get a
  // capital first letter. Some words are special: "DESC" is written out and "MI" stays in
  // capitals. A name that is already a label is left as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"_Days_LEFT", "Days Left"}, {"_Target_Date", "Target Date"}, {"Z_CUSTOM_FIELD", "Custom Field"},
      {"_DESC", "Description"},    {"_MI", "MI"},                     {"Access Level", "Access Level"},
      {"first word_two", "First Word Two"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TFilterTable::MakeDisplayLabel(in), out) << in;
}

// ---- incremental refresh ------------------------------------------------------------

class FilterChangesTest : public FilterFixture {
 protected:
  // The view is tested while other tables write the requests, so it learns of a change only
  // through the change log or a new read.
  std::unique_ptr<TFilterTable> log = view();
  std::unique_ptr<db::TTable> changes = table("Log", "LogChg");

  void SetUp() override {
    FilterFixture::SetUp();
    addRequest(1, {{"_Title", Value("b")}, {"_STATUS", Value("Open")}});
    addRequest(2, {{"_Title", Value("d")}, {"_STATUS", Value("Open")}});
    addRequest(3, {{"_Title", Value("c")}, {"_STATUS", Value("Closed")}});
    changes->setIndexName("_CHANGE_IDX");
    // The view reads the log through this table and finds the changed request in the field named
    // next. Both must be set before changes can be collected.
    log->ChangeTable = changes.get();
    log->ChangeFieldName = "_Change_Id";
    log->Sorts = QStringList{"_Title"};
    log->FilterList().AddValue("_STATUS", "Open");
    log->FilterList().Items(0)->MatchWhole = true;
  }
};

TEST_F(FilterChangesTest, CollectAndApplyAfterAScanOfAnEmptyChangeLog) {
  QList<qint64> idList;
  // The view has not read anything yet, so there is no point from which changes could count.
  EXPECT_FALSE(log->CollectChanges(idList));  // nothing read yet
  log->setSortOrFilter(true);
  log->Open();
  EXPECT_EQ(ids(*log), (QList<int>{1, 2}));
  ASSERT_TRUE(log->LastChangeNo.has_value());
  // A scan over an empty log sets the mark to 0 instead of leaving it unset, so the first entry
  // written later is already seen as new.
  EXPECT_EQ(*log->LastChangeNo, 0);
  EXPECT_FALSE(log->CollectChanges(idList));

  // Changes are made one at a time and logged at once, because the order of the log decides the
  // order of the collected IDs.
  updateRequest(3, {{"_STATUS", Value("Open")}});  // enters the list
  addChange(3);
  updateRequest(2, {{"_Title", Value("a")}});  // moves to the top
  addChange(2);
  addRequest(4, {{"_Title", Value("e")}, {"_STATUS", Value("Open")}});  // new
  addChange(4);
  updateRequest(1, {{"_STATUS", Value("Closed")}});  // leaves the list
  // Logged twice on purpose: request 1 must be collected only once.
  addChange(1);
  addChange(1);
  addRequest(5, {{"_Title", Value("f")}, {"_STATUS", Value("Closed")}});  // new, filtered out
  addChange(5);

  // Places the cursor on the request that is about to move, so that the check after ApplyChanges
  // can tell staying on the record from staying at position 2.
  log->setRecNo(2);  // on request 2, "d"
  ASSERT_EQ(log->FieldByName("_ID")->AsInteger(), 2);
  EXPECT_TRUE(log->CollectChanges(idList));
  // IDs come in the order of their first entry. Six entries were written, so the mark moves to 6
  // although only five IDs are returned.
  EXPECT_EQ(idList, (QList<qint64>{3, 2, 4, 1, 5}));
  EXPECT_EQ(*log->LastChangeNo, 6);
  EXPECT_TRUE(log->ApplyChanges(idList));
  EXPECT_EQ(log->FieldByName("_ID")->AsInteger(), 2);  // the cursor stays on its record
  // Now sorted as "a", "c", "e". Request 1 left when it was closed, and request 5 is closed and
  // never entered.
  EXPECT_EQ(ids(*log), (QList<int>{2, 3, 4}));

  // The same list as a full rescan.
  auto rescan = view();
  rescan->Sorts = log->Sorts;
  rescan->FilterList().Assign(log->FilterList());
  rescan->setSortOrFilter(true);
  rescan->Open();
  EXPECT_EQ(ids(*rescan), ids(*log));

  QList<qint64> none;
  // The mark has moved past all six entries, so the same changes are not collected twice.
  EXPECT_FALSE(log->CollectChanges(none));
  EXPECT_TRUE(none.isEmpty());

  // A request deleted elsewhere leaves the list.
  deleteElsewhere({3});
  addChange(3);
  QList<qint64> gone;
  EXPECT_TRUE(log->CollectChanges(gone));
  EXPECT_TRUE(log->ApplyChanges(gone));
  EXPECT_EQ(ids(*log), (QList<int>{2, 4}));
}

TEST_F(FilterChangesTest, ChangesAgainstARange) {
  // The open requests of priorities "1" to "3", as a tab's record set.
  log->setIndexName("_PRI_IDX");
  // "_CLOSE_DATE==" has an empty start and end and so takes only requests without a closing date.
  // The second range takes the priorities "1" to "3".
  log->Ranges = QStringList{"_CLOSE_DATE==", "_PRIORITY=1=3"};
  log->setRangeActive(true);
  // Set before the view is opened and therefore not logged: the scan reads them directly.
  updateRequest(1, {{"_PRIORITY", Value("2")}});
  updateRequest(2, {{"_PRIORITY", Value("3")}});
  log->setSortOrFilter(true);
  log->Open();
  EXPECT_EQ(ids(*log), (QList<int>{1, 2}));
  updateRequest(1, {{"_CLOSE_DATE", Value(day(2026, 12, 15))}});  // closed: leaves the range
  addChange(1);
  updateRequest(2, {{"_PRIORITY", Value("4")}});  // above the range
  addChange(2);
  addRequest(6, {{"_Title", Value("a")}, {"_STATUS", Value("Open")}, {"_PRIORITY", Value("1")}});  // enters
  addChange(6);
  addRequest(7, {{"_Title", Value("a")}, {"_STATUS", Value("Open")}, {"_PRIORITY", Value("0")}});  // below
  addChange(7);
  addRequest(8, {{"_Title", Value("b")}, {"_STATUS", Value("Open")}});  // blank priority: below
  addChange(8);
  QList<qint64> idList;
  EXPECT_TRUE(log->CollectChanges(idList));
  EXPECT_EQ(idList, (QList<qint64>{1, 2, 6, 7, 8}));
  EXPECT_TRUE(log->ApplyChanges(idList));
  // Each changed request is tested against the range as well as the condition. Five were
  // collected, but only request 6 has no closing date and a priority within "1" to "3"; request 7
  // has "0" and request 8 a blank, which sorts below "1".
  EXPECT_EQ(ids(*log), (QList<int>{6}));
  EXPECT_EQ(log->RecNum(), 1);
}

// A view that follows the change log refreshes by reading again only the
// requests the log names since its last refresh: its keyset is not read
// whole again, neither by the refresh nor by a scan after it, and it holds
// what a fresh read holds. A request deleted elsewhere has no place the log
// could name: then the whole keyset is read again.
// A changed record whose sort key stayed the same keeps its entry where it
// was (the list says so, and a shown page may re-read only its row); one
// whose key changed moves, and the apply is not in place.
TEST_F(FilterChangesTest, ChangesThatKeepTheSortKeyStayInPlace) {
  log->setSortOrFilter(true);
  log->Open();
  ASSERT_EQ(ids(*log), (QList<int>{1, 2}));
  log->setRecNo(2);
  QList<qint64> idList;

  // The priority is neither a sort field nor part of the condition, so the key of request 2 is the
  // same before and after the change.
  updateRequest(2, {{"_PRIORITY", Value("3")}});
  addChange(2);
  ASSERT_TRUE(log->CollectChanges(idList));
  EXPECT_TRUE(log->ApplyChanges(idList));
  EXPECT_TRUE(log->LastApplyInPlace());
  EXPECT_EQ(log->FieldByName("_ID")->AsInteger(), 2);  // the cursor stays on its record
  // The entry did not move, but its record has to be read again, or the old priority would still
  // be shown.
  EXPECT_EQ(log->FieldByName("_PRIORITY")->AsString(), "3");
  EXPECT_EQ(ids(*log), (QList<int>{1, 2}));
  log->setRecNo(2);

  // One that keeps its key beside one that moves: not in place.
  updateRequest(1, {{"_PRIORITY", Value("1")}});
  addChange(1);
  // The title is the sort field, so request 2 goes from "d" to "a" and passes request 1. One moved
  // entry is enough to make the whole apply not in place.
  updateRequest(2, {{"_Title", Value("a")}});
  addChange(2);
  idList.clear();
  ASSERT_TRUE(log->CollectChanges(idList));
  EXPECT_TRUE(log->ApplyChanges(idList));
  EXPECT_FALSE(log->LastApplyInPlace());
  EXPECT_EQ(log->FieldByName("_ID")->AsInteger(), 2);
  EXPECT_EQ(ids(*log), (QList<int>{2, 1}));
}

TEST_F(FilterChangesTest, RefreshReadsOnlyWhatTheChangeLogNames) {
  // Without sorts and conditions the view shows the plain keyset, so what is counted below is the
  // reading of that keyset and not a scan's work.
  log->Sorts.clear();
  log->FilterList().Clear();
  log->Open();
  // A first refresh before the count is taken, so that the one measured below only has to follow
  // the log.
  log->Refresh();
  EXPECT_EQ(ids(*log), (QList<int>{1, 2, 3}));
  // The count of whole keyset reads so far. The later checks compare with it and do not expect a
  // fixed number.
  const auto keysets = log->cursor()->readCounts().keysets;

  updateRequest(2, {{"_Title", Value("a")}});
  addChange(2);
  addRequest(4, {{"_Title", Value("e")}, {"_STATUS", Value("Open")}});
  addChange(4);
  log->Refresh();
  EXPECT_EQ(ids(*log), (QList<int>{1, 2, 3, 4}));
  EXPECT_EQ(log->RecNum(), 4);
  EXPECT_EQ(log->cursor()->readCounts().keysets, keysets);

  // A scan counts and walks the keyset the table has.
  log->Sorts = QStringList{"_Title"};
  // Sorting is switched on while the table is open, so the scan starts here. It finds the new
  // title of request 2 and the added request 4 without reading the keyset again.
  log->setSortOrFilter(true);
  EXPECT_EQ(ids(*log), (QList<int>{2, 1, 3, 4}));
  EXPECT_EQ(log->cursor()->readCounts().keysets, keysets);

  deleteElsewhere({4});
  addChange(4);
  // Sorting goes off first, so that Refresh works on the plain keyset again. The deletion then
  // costs one whole read, which is the one added below.
  log->setSortOrFilter(false);
  log->Refresh();
  EXPECT_EQ(ids(*log), (QList<int>{1, 2, 3}));
  EXPECT_EQ(log->cursor()->readCounts().keysets, keysets + 1);
}

// A bookmark of an entry that moved (others' changes added entries before
// it) comes back to that entry, near where it was or, far from it, by its
// sort key; one of a record no longer listed fails.
TEST_F(FilterChangesTest, BookmarksFindTheirEntryAfterChanges) {
  {
    auto t = table("Log", "Log");
    t->Open();
    engine::Database& d = t->database();
    // One transaction for all 117 requests, so that they are committed together and not one by
    // one.
    d.startTransaction();
    for (int id = 4; id <= 120; ++id) {
      t->Append();
      t->FieldByName("_ID")->setValue(Value(id));
      // Adding 1000 gives every number four digits, so "m1004" to "m1120" sort as text in the
      // order of their IDs.
      t->FieldByName("_Title")->setValue(Value("m" + std::to_string(1000 + id)));
      t->FieldByName("_STATUS")->setValue(Value("Open"));
      t->Post();
    }
    d.commit();
  }
  log->setSortOrFilter(true);
  log->Open();
  // "b" and "d" come first, so position 100 is the 98th of the added titles, "m1101", which is
  // request 101.
  log->setRecNo(100);
  const int marked = log->FieldByName("_ID")->AsInteger();
  const FilterBookmark mark = log->GetFilterBookmark();
  for (int id = 141; id <= 145; ++id) {
    // Titles starting with "a" sort before everything listed, so the five new requests push the
    // marked entry from position 100 to 105.
    addRequest(id, {{"_Title", Value("a" + std::to_string(id))}, {"_STATUS", Value("Open")}});
    addChange(id);
  }
  QList<qint64> idList;
  ASSERT_TRUE(log->CollectChanges(idList));
  ASSERT_TRUE(log->ApplyChanges(idList));
  log->First();
  ASSERT_TRUE(log->GotoFilterBookmark(mark));
  EXPECT_EQ(log->FieldByName("_ID")->AsInteger(), marked);
  EXPECT_EQ(log->RecNo(), 105);
  FilterBookmark far = mark;
  // Takes away the hint of where the entry was: position 0 is far from 105, so it must be found by
  // its sort key.
  far.position = 0;
  log->Last();
  ASSERT_TRUE(log->GotoFilterBookmark(far));
  EXPECT_EQ(log->FieldByName("_ID")->AsInteger(), marked);
  EXPECT_EQ(log->RecNo(), 105);
  // Once closed, the request no longer meets the condition. It still exists in the table, but its
  // entry has left the list, and the bookmark must not land on a neighbour.
  updateRequest(marked, {{"_STATUS", Value("Closed")}});
  addChange(marked);
  idList.clear();
  ASSERT_TRUE(log->CollectChanges(idList));
  log->ApplyChanges(idList);
  EXPECT_FALSE(log->GotoFilterBookmark(mark));
}

TEST_F(FilterChangesTest, CollectChangesNeedsTheChangeTable) {
  log->ChangeTable = nullptr;
  QList<qint64> idList;
  // A missing change table raises an error instead of returning false, so "no changes" and "can't
  // look for changes" stay apart.
  EXPECT_THROW(log->CollectChanges(idList), ENoChagnedTable);
  // Without sorting or filtering a changed record only asks for a redraw.
  log->Sorts.clear();
  log->FilterList().Clear();
  log->Open();
  // There is no list entry to move or remove here, yet the result is true, because the record's
  // shown values may have changed.
  EXPECT_TRUE(log->UpdateRecord(1));
}

}  // namespace
}  // namespace kesta::client::test
