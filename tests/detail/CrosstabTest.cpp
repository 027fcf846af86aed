// Crosstabs on the real engine: each summary over a small set of requests
// with known answers, empty summary values, the order and identity of the
// columns, the columns of a lookup table, the totals row and column, the
// column limit, copies, views saved in a settings memo, cancelling, the
// removal of tables left behind by a crashed client, and CSV output.

#include "../filter/FilterTestSupport.h"

#include "client/data/Crosstab.h"
#include "client/data/CsvWriter.h"
#include "client/data/TempTables.h"
#include "platform/msg/ScriptedMessageService.h"
#include "shared/TIniMemo.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

#include <fcntl.h>
#include <map>
#include <optional>
#include <unistd.h>

namespace kesta::client::test {
namespace {

// Cell values by row label and column label; a missing cell is absent.
using Grid = std::map<QString, std::map<QString, double>>;

// Fixture for crosstabs over the request log. One source table is shared by the crosstabs of a
// test, so a filter or record position set on it holds for those built later; they point to it
// without owning it, and as locals of the test body they are gone before the fixture destroys it.
class CrosstabTest : public FilterFixture {
 protected:
  QString tempDir;
  // Built with the fixture object, before SetUp runs, and not opened here: crosstab() opens it on
  // first use, after a test has usually added its requests.
  std::unique_ptr<TFilterTable> source = view();

  void SetUp() override {
    FilterFixture::SetUp();
    // QCoreApplication keeps a reference to argc and the argv pointer, so they are static and
    // outlive this call. The application is made once per process and left in place for the tests
    // that follow.
    static int argc = 1;
    static char name[] = "detail";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    // The expected labels hold dates as US English text, such as "12/31/25". With the machine's
    // own locale they would differ from one computer to the next.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    tempDir = tmp.path() + "/temp";
    // Crosstabs put their tables in the folder TEMP names. A folder under this test's own
    // directory lets leftovers() count files without meeting those of another run.
    qputenv("TEMP", tempDir.toUtf8());
    source->IDFieldName = "_ID";
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the variable is taken away before the base
    // class clears up; otherwise it would still name this test's folder afterwards.
    qunsetenv("TEMP");
    FilterFixture::TearDown();
  }

  // Requests 1..7: owners A and B and one without, statuses Open and
  // Closed, efforts 1, 2, 6 (A Open), 4, none, 3, 5.
  void addSeven() {
    // Only requests 1 to 3 carry "_Discuss_Cmt" (1 + 2 + 6 = 9), so a sum over it counts three
    // records. Request 5 has no effort and request 7 no owner; they supply the empty summary value
    // and the "Blank" row.
    addRequest(1, {{"_OWNER", Value("A")}, {"_STATUS", Value("Open")}, {"_Est_Effort", Value(1.0)}, {"_Discuss_Cmt", Value(1)}});
    addRequest(2, {{"_OWNER", Value("A")}, {"_STATUS", Value("Open")}, {"_Est_Effort", Value(2.0)}, {"_Discuss_Cmt", Value(2)}});
    addRequest(3, {{"_OWNER", Value("A")}, {"_STATUS", Value("Open")}, {"_Est_Effort", Value(6.0)}, {"_Discuss_Cmt", Value(6)}});
    addRequest(4, {{"_OWNER", Value("A")}, {"_STATUS", Value("Closed")}, {"_Est_Effort", Value(4.0)}});
    addRequest(5, {{"_OWNER", Value("B")}, {"_STATUS", Value("Open")}});
    addRequest(6, {{"_OWNER", Value("B")}, {"_STATUS", Value("Closed")}, {"_Est_Effort", Value(3.0)}});
    addRequest(7, {{"_STATUS", Value("Open")}, {"_Est_Effort", Value(5.0)}});
  }

  // Gives a crosstab that is set up but not computed, with a plain count and no options, so each
  // test states what it adds. The source is opened only if it is closed, which lets several
  // crosstabs in one test share it with its filter.
  std::unique_ptr<TCrosstab> crosstab(const QString& rows = "_OWNER", const QString& columns = "_STATUS") {
    auto x = std::make_unique<TCrosstab>();
    if (!source->Active()) source->Open();
    x->setSourceDataSet(source.get());
    x->RowFieldName = rows;
    x->setColumnFieldName(columns);
    x->setOptions(0);
    return x;
  }

  // Reads the result as displayed and leaves the cursor at the end. The row's entry is made before
  // its cells are looked at, so a row with nothing but empty cells still appears, as an empty map.
  // Hidden columns and null cells are left out; two rows with the same label would fall into one
  // entry.
  static Grid grid(TCrosstab& x) {
    Grid g;
    for (x.First(); !x.Eof(); x.Next()) {
      auto& row = g[x.Fields(0)->DisplayText()];
      for (int i = 1; i < x.ColumnCount(); ++i) {
        db::TField* f = x.Columns(i);
        if (f->Visible && !f->IsNull()) row[f->DisplayLabel] = f->AsFloat();
      }
    }
    return g;
  }

  // Starts at column 0, so the row field's label comes first, followed by the visible columns in
  // their order, a totals column included.
  static QStringList labels(TCrosstab& x) {
    QStringList out;
    for (int i = 0; i < x.ColumnCount(); ++i)
      if (x.Columns(i)->Visible) out << x.Columns(i)->DisplayLabel;
    return out;
  }

  // A computed crosstab accounts for two files with this prefix: the table itself (".db") and a
  // placeholder without an extension. An empty list therefore means that both are gone.
  QStringList leftovers() const { return QDir(tempDir).entryList({"Xtb*"}, QDir::Files); }
};

TEST_F(CrosstabTest, EachSummaryGivesItsKnownAnswers) {
  addSeven();
  struct Case {
    const char* name;
    XTabSummaryType type;
    const char* field;
    bool blankAsZero;
    // How many records went into the summary: all 7 for a count, 6 once request 5's empty effort
    // is left out, and 7 again when blanks count as zero.
    int counted;
    Grid expected;
    bool floatCells;
  } cases[] = {
      {"count", xtCount, "", false, 7, {{"A", {{"Closed", 1}, {"Open", 3}}}, {"B", {{"Closed", 1}, {"Open", 1}}}, {"Blank", {{"Open", 1}}}}, false},
      {"sum leaves out an empty effort", xtSum, "_Est_Effort", false, 6, {{"A", {{"Closed", 4}, {"Open", 9}}}, {"B", {{"Closed", 3}}}, {"Blank", {{"Open", 5}}}}, true},
      {"sum counts an empty effort as 0", xtSum, "_Est_Effort", true, 7, {{"A", {{"Closed", 4}, {"Open", 9}}}, {"B", {{"Closed", 3}, {"Open", 0}}}, {"Blank", {{"Open", 5}}}}, true},
      {"average of 1, 2, 6 is 3", xtAverage, "_Est_Effort", false, 6, {{"A", {{"Closed", 4}, {"Open", 3}}}, {"B", {{"Closed", 3}}}, {"Blank", {{"Open", 5}}}}, true},
      {"minimum", xtMin, "_Est_Effort", false, 6, {{"A", {{"Closed", 4}, {"Open", 1}}}, {"B", {{"Closed", 3}}}, {"Blank", {{"Open", 5}}}}, true},
      {"maximum", xtMax, "_Est_Effort", false, 6, {{"A", {{"Closed", 4}, {"Open", 6}}}, {"B", {{"Closed", 3}}}, {"Blank", {{"Open", 5}}}}, true},
      {"sum of an integer field stays integer", xtSum, "_Discuss_Cmt", false, 3, {{"A", {{"Open", 9}}}}, false},
  };
  for (const Case& c : cases) {
    auto x = crosstab();
    x->SummaryType = c.type;
    x->SummaryFieldName = c.field;
    x->BlankAsZero = c.blankAsZero;
    ASSERT_TRUE(x->Compute()) << c.name << ": " << x->LastError().toStdString();
    EXPECT_EQ(grid(*x), c.expected) << c.name;
    EXPECT_EQ(x->CountedRecords(), c.counted) << c.name;
    // Column 1 is the first summary column. Its type follows the summarised field: an effort gives
    // float cells, while a count or the sum of an integer field does not.
    EXPECT_EQ(x->FieldByName(x->Columns(1)->FieldName())->DataType() == engine::FieldType::Float, c.floatCells) << c.name;
    EXPECT_EQ(x->Fields(0)->FieldName(), "_OWNER");
  }

  // The source's filter selects the records; the source keeps its place.
  auto x = crosstab();
  source->FilterList().AddValue("_STATUS", "Open")->MatchWhole = true;
  // Request 4 is Closed, so the filter keeps it out of the counts below. The source must still
  // stand on it after the run, which shows that Compute puts the position back even for a record
  // the filter rejects.
  ASSERT_TRUE(source->FindKey({Value(4)}));
  ASSERT_TRUE(x->Compute()) << x->LastError().toStdString();
  EXPECT_EQ(grid(*x), (Grid{{"A", {{"Open", 3}}}, {"B", {{"Open", 1}}}, {"Blank", {{"Open", 1}}}}));
  EXPECT_EQ(source->FieldByName("_ID")->AsInteger(), 4);
  EXPECT_EQ(x->SummaryText(), "Count");
  // The layout text and the default title follow the current settings; no Compute is needed
  // between the change and the reading.
  x->SummaryType = xtAverage;
  x->SummaryFieldName = "_Est_Effort";
  EXPECT_EQ(x->LayoutText(), "Owner by Status with Average of Est Effort");
  x->DefaultTitle("Crosstab");
  EXPECT_EQ(x->TitleLines, QStringList{"Owner by Status with Average of Est Effort Crosstab"});
  // Once the title is marked as modified, DefaultTitle leaves it alone: neither the change to a
  // count nor the new word "Chart" shows up in it.
  x->TitleModified = true;
  x->SummaryType = xtCount;
  x->DefaultTitle("Chart");
  EXPECT_EQ(x->TitleLines, QStringList{"Owner by Status with Average of Est Effort Crosstab"});

  // Missing fields give a message, not a result.
  const struct {
    const char* rows;
    const char* columns;
    XTabSummaryType type;
    const char* summary;
  } bad[] = {{"", "_STATUS", xtCount, ""}, {"_OWNER", "_NOPE", xtCount, ""}, {"_OWNER", "_STATUS", xtSum, ""}};
  // The three cases are no row field, a column field the source lacks, and a sum without a field
  // to add up. Each must be refused before a result is opened.
  for (const auto& b : bad) {
    auto y = crosstab(b.rows, b.columns);
    y->SummaryType = b.type;
    y->SummaryFieldName = b.summary;
    EXPECT_FALSE(y->Compute()) << b.rows << b.columns;
    EXPECT_FALSE(y->LastError().isEmpty());
    EXPECT_FALSE(y->Active());
  }
}

TEST_F(CrosstabTest, ColumnsComeInTypedOrderAndCaseDoesNotMakeANewOne) {
  addRequest(1, {{"_OWNER", Value("A")}, {"_STATUS", Value("open")}, {"_Discuss_Cmt", Value(10)}, {"_OPEN_DATE", Value(day(2026, 3, 1, 9))}});
  addRequest(2, {{"_OWNER", Value("A")}, {"_STATUS", Value("Open")}, {"_Discuss_Cmt", Value(9)}, {"_OPEN_DATE", Value(day(2025, 12, 31))}});
  addRequest(3, {{"_OWNER", Value("B")}, {"_STATUS", Value("OPEN")}, {"_Discuss_Cmt", Value(100)}, {"_OPEN_DATE", Value(day(2026, 3, 1, 17))}});
  addRequest(4, {{"_OWNER", Value("B")}, {"_STATUS", Value("Closed")}, {"_OPEN_DATE", Value(day(2026, 2, 10))}});

  // Numeric order puts 9 before 10 and 100, where text order would give 10, 100, 9. Request 4 has
  // no value, which makes the "Blank" column, and that one sorts first.
  auto numbers = crosstab("_OWNER", "_Discuss_Cmt");
  ASSERT_TRUE(numbers->Compute()) << numbers->LastError().toStdString();
  EXPECT_EQ(labels(*numbers), (QStringList{"Owner", "Blank", "9", "10", "100"}));
  // A column's field name differs from its label. Here and in the date check below, the number in
  // front is one less than the column's index: column 2 is "1_9", column 3 starts with "2_".
  EXPECT_EQ(numbers->Columns(2)->FieldName(), "1_9");

  auto dates = crosstab("_OWNER", "_OPEN_DATE");
  ASSERT_TRUE(dates->Compute()) << dates->LastError().toStdString();
  EXPECT_EQ(labels(*dates), (QStringList{"Owner", "12/31/25", "2/10/26", "3/1/26"}));
  // A date column is named by the day number; both times of 1 March are one.
  EXPECT_EQ(dates->Columns(3)->FieldName(), QString("2_%1").arg(qint64(day(2026, 3, 1))));
  EXPECT_EQ(grid(*dates)["B"]["3/1/26"], 1);
  EXPECT_EQ(grid(*dates)["A"]["3/1/26"], 1);

  // "open", "Open" and "OPEN" share one column, labelled with the spelling of request 1. Owner A's
  // two requests therefore add up to 2 in a single cell.
  auto texts = crosstab();
  ASSERT_TRUE(texts->Compute()) << texts->LastError().toStdString();
  EXPECT_EQ(labels(*texts), (QStringList{"Owner", "Closed", "open"}));
  EXPECT_EQ(grid(*texts), (Grid{{"A", {{"open", 2}}}, {"B", {{"Closed", 1}, {"open", 1}}}}));

  // Dates as rows: one row per day, the row field keeps its type.
  auto dateRows = crosstab("_OPEN_DATE", "_OWNER");
  ASSERT_TRUE(dateRows->Compute()) << dateRows->LastError().toStdString();
  EXPECT_EQ(dateRows->Fields(0)->DataType(), engine::FieldType::DateTime);
  EXPECT_EQ(grid(*dateRows), (Grid{{"12/31/25", {{"A", 1}}}, {"2/10/26", {{"B", 1}}}, {"3/1/26", {{"A", 1}, {"B", 1}}}}));
}

TEST_F(CrosstabTest, AllColumnsOfALookupTableMakeNoRowOfZeros) {
  auto priority = table("Lookups", "Priority");
  priority->Open();
  for (const char* p : {"1-High", "2-Medium", "3-Low"}) {
    priority->Append();
    priority->FieldByName("_Priority")->setAsString(p);
    priority->Post();
  }
  // Both requests have the medium priority, one of them in another case, so the other columns can
  // come only from the lookup table. Neither may add a cell or a row of its own.
  addRequest(1, {{"_OWNER", Value("A")}, {"_PRIORITY", Value("2-Medium")}, {"_Est_Effort", Value(2.5)}});
  addRequest(2, {{"_OWNER", Value("B")}, {"_PRIORITY", Value("2-medium")}, {"_Est_Effort", Value(1.0)}});
  for (XTabSummaryType type : {xtCount, xtSum, xtMax}) {
    auto x = crosstab("_OWNER", "_PRIORITY");
    x->setOptions(MakeAllColumns);
    x->ColumnsDataSet = priority.get();
    x->SummaryType = type;
    x->SummaryFieldName = "_Est_Effort";
    ASSERT_TRUE(x->Compute()) << x->LastError().toStdString();
    EXPECT_EQ(labels(*x), (QStringList{"Owner", "Blank", "1-High", "2-Medium", "3-Low"}));
    const Grid g = grid(*x);
    EXPECT_EQ(g.size(), 2u) << "no Blank row of zeros";
    EXPECT_EQ(g.count("Blank"), 0u);
    EXPECT_EQ(g.at("A").size(), 1u);
    // Counted from 0 among the summary columns, without the row field: Blank, 1-High, 2-Medium.
    // The same column is Columns(3).
    EXPECT_EQ(x->LargestColumn(), 2);
  }
  // No record passes: only the row field and the empty columns.
  source->FilterList().AddValue("_OWNER", "Nobody")->MatchWhole = true;
  auto none = crosstab("_OWNER", "_PRIORITY");
  none->setOptions(MakeAllColumns);
  none->ColumnsDataSet = priority.get();
  ASSERT_TRUE(none->Compute());
  // The row field plus Blank and the three priorities. With no rows there is no largest column,
  // hence the -1 below.
  EXPECT_EQ(none->FieldCount(), 5);
  EXPECT_EQ(none->RecordCount(), 0);
  EXPECT_EQ(none->LargestColumn(), -1);
}

TEST_F(CrosstabTest, TotalsRowAndTotalsColumn) {
  addSeven();
  auto x = crosstab();
  x->setOptions(ColumnTotals);
  x->setTotalsRow("Total");
  x->setTotalsColumn("All");
  x->SummaryType = xtSum;
  x->SummaryFieldName = "_Est_Effort";
  ASSERT_TRUE(x->Compute()) << x->LastError().toStdString();
  EXPECT_EQ(labels(*x), (QStringList{"Owner", "Closed", "Open", "All"}));
  const Grid g = grid(*x);
  // Closed is 4 + 3 = 7 and Open is 9 + 5 = 14, with the 5 from the request that has no owner; the
  // corner cell is 7 + 14 = 21.
  EXPECT_EQ(g.at("Total"), (std::map<QString, double>{{"Closed", 7}, {"Open", 14}, {"All", 21}}));
  EXPECT_EQ(g.at("A").at("All"), 13);
  EXPECT_EQ(g.at("B").at("All"), 3);
  EXPECT_EQ(x->FieldByName("All")->DataType(), engine::FieldType::Float);

  // A hidden column leaves the totals; chosen columns come back after a run.
  x->FieldByName(x->Columns(1)->FieldName())->Visible = false;
  // A's total falls from 13 to 9 as soon as the column with 4 is hidden, with no new Compute: the
  // totals column follows the visible columns.
  EXPECT_EQ(grid(*x).at("A").at("All"), 9);
  // The choice has to be captured before the next Compute, which then shows just those columns
  // again. The list holds neither the row field nor the totals column, though both remain visible.
  x->CaptureVisibleColumns();
  EXPECT_EQ(x->VisibleColumns(), QStringList{"Open"});
  ASSERT_TRUE(x->Compute());
  EXPECT_EQ(labels(*x), (QStringList{"Owner", "Open", "All"}));
  // Another layout forgets the chosen columns.
  int optionChanges = 0;
  x->onOptionsChange = [&](db::TTable&) { ++optionChanges; };
  x->setOptions(ColumnTotals | MakeAllColumns);
  EXPECT_EQ(optionChanges, 1);
  EXPECT_TRUE(x->VisibleColumns().isEmpty());

  // No totals column for an average; a totals row that is also a row value
  // is refused.
  auto avg = crosstab();
  avg->setTotalsColumn("All");
  avg->SummaryType = xtAverage;
  avg->SummaryFieldName = "_Est_Effort";
  ASSERT_TRUE(avg->Compute());
  EXPECT_EQ(avg->FindField("All"), nullptr);
  auto clash = crosstab();
  clash->setOptions(ColumnTotals);
  // "A" is also an owner, so a totals row of that name could not be told from the owner's row. The
  // message quotes the clashing value.
  clash->setTotalsRow("A");
  EXPECT_FALSE(clash->Compute());
  EXPECT_TRUE(clash->LastError().contains("\"A\"")) << clash->LastError().toStdString();
}

TEST_F(CrosstabTest, MoreThan255ColumnsAreRefused) {
  {
    auto log = table("Log", "Log");
    log->Open();
    // One transaction spans all 256 posts, and the block closes it and the table before the
    // crosstab reads the log.
    engine::WriteTransaction tx(log->database());
    // 256 different values would make 256 columns, one over the limit.
    for (int i = 1; i <= 256; ++i) {
      log->Append();
      log->FieldByName("_ID")->setValue(Value(i));
      log->FieldByName("_OWNER")->setValue(Value("A"));
      log->FieldByName("_Discuss_Cmt")->setValue(Value(i));
      log->Post();
    }
    tx.commit();
  }
  auto x = crosstab("_OWNER", "_Discuss_Cmt");
  EXPECT_FALSE(x->Compute());
  EXPECT_EQ(x->LastError(), "Maximum of 255 columns exceeded. Attempted to create 256 columns.");
  EXPECT_FALSE(x->Active());
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
  source->FilterList().AddValue("_Discuss_Cmt", "256")->MatchWhole = true;
  // Turned round, the filter drops the value 256 and leaves 255 columns. The limit does not count
  // the row field, so FieldCount is 256, and the same crosstab works again after the refusal.
  source->FilterList().Items(0)->MatchNot = true;
  ASSERT_TRUE(x->Compute()) << x->LastError().toStdString();
  EXPECT_EQ(x->FieldCount(), 256);
}

TEST_F(CrosstabTest, CopyGivesAnEqualCrosstabInATableOfItsOwn) {
  addSeven();
  auto x = crosstab();
  x->setOptions(ColumnTotals);
  x->setTotalsRow("Total");
  x->setTotalsColumn("All");
  x->SetTitle("Owners");
  ASSERT_TRUE(x->Compute());
  TCrosstab copy;
  ASSERT_TRUE(copy.CopyFrom(*x)) << copy.LastError().toStdString();
  EXPECT_NE(copy.TableName, x->TableName);
  EXPECT_EQ(grid(copy), grid(*x));
  EXPECT_EQ(labels(copy), labels(*x));
  EXPECT_EQ(copy.TitleLines, QStringList{"Owners"});
  EXPECT_EQ(copy.SourceDataSet()->TableName, "Log");
  // Destroying the original takes its own table and placeholder with it. The copy must still
  // answer (A has 3 open and 1 closed, so 4) and own the two files that remain.
  x.reset();
  EXPECT_EQ(grid(copy).at("A").at("All"), 4);
  EXPECT_EQ(leftovers().size(), 2) << "the copy's table and placeholder";
}

TEST_F(CrosstabTest, SettingsRoundTripThroughTheMemo) {
  addSeven();
  auto x = crosstab();
  source->FilterList().AddValue("_OWNER", "A")->MatchWhole = true;
  x->setOptions(ColumnTotals);
  x->setTotalsRow("Total");
  x->SummaryType = xtSum;
  x->SummaryFieldName = "_Est_Effort";
  x->SetTitle("Effort");
  ASSERT_TRUE(x->Compute());
  x->FieldByName(x->Columns(1)->FieldName())->Visible = false;  // "Closed"
  x->Sorts = QStringList{"_OWNER"};
  TIniMemo memo(tmp.path() + "/saved.zkx");
  ASSERT_TRUE(x->IniSave(&memo));
  EXPECT_EQ(memo.readString("Crosstab", "ColField"), "_STATUS");
  // The summary type is stored as its number, so the order of XTabSummaryType is part of the saved
  // format: moving xtSum would change the meaning of saved views.
  EXPECT_EQ(memo.readInteger("Crosstab", "SummaryType"), 1);
  EXPECT_TRUE(memo.readBool("Crosstab", "ColumnTotals"));
  // The default passed here is true, so reading false proves that the option was written and not
  // merely missing.
  EXPECT_FALSE(memo.readBool("Crosstab", "MakeAllColumns", true));
  EXPECT_EQ(memo.readString("Crosstab_Source:Table", "TableName"), "Log");

  TCrosstab back;
  // A second memo on the same path takes the settings from the file, so IniSave must have written
  // them to disk by now.
  TIniMemo reread(tmp.path() + "/saved.zkx");
  ASSERT_TRUE(back.IniOpen(&reread, nullptr)) << back.LastError().toStdString();
  EXPECT_EQ(back.ColumnFieldName(), "_STATUS");
  EXPECT_EQ(back.RowFieldName, "_OWNER");
  EXPECT_EQ(back.SummaryType, xtSum);
  EXPECT_EQ(back.Options(), unsigned(ColumnTotals));
  EXPECT_EQ(back.TitleLines, QStringList{"Effort"});
  EXPECT_EQ(back.VisibleColumns(), QStringList{"Open"});
  EXPECT_EQ(back.Sorts, QStringList{"_OWNER"});
  // IniOpen also computes, as no Compute is called here. The saved filter leaves only owner A, the
  // hidden Closed column stays away, and 1 + 2 + 6 gives 9 in both rows.
  EXPECT_EQ(grid(back), (Grid{{"A", {{"Open", 9}}}, {"Total", {{"Open", 9}}}}));

  // An unreadable file gives the message and false.
  ui::ScopedMessageScript script;
  script->expect("Cannot Open Crosstab", ui::OK);
  TIniMemo broken(tmp.path() + "/broken.zkx");
  broken.writeString("Crosstab_Source:Table", "TableName", "NoSuchTable");
  broken.writeString("Crosstab_Source:Table", "DatabaseName", "Log");
  TCrosstab none;
  EXPECT_FALSE(none.IniOpen(&broken, nullptr));
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

TEST_F(CrosstabTest, CancelKeepsThePreviousResultAndLeavesNoTable) {
  addSeven();
  auto x = crosstab();
  int seen = 0;
  // Progress is reported from inside Compute, so the cancel arrives in the middle of a run, at the
  // third report.
  x->OnPercentChange = [&](db::TTable&) {
    if (++seen == 3) x->CancelCompute();
  };
  EXPECT_FALSE(x->Compute());
  // Compute returns false for an error as well; ComputeCancelled tells the two apart.
  EXPECT_TRUE(x->ComputeCancelled());
  EXPECT_FALSE(x->Active());
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
  EXPECT_FALSE(source->Scanning);

  x->OnPercentChange = nullptr;
  ASSERT_TRUE(x->Compute());
  const Grid before = grid(*x);
  seen = 0;
  // This time there is an earlier result. The cancelled run must leave it open with the same
  // cells, so the old table may not be given up before the new one is complete.
  x->OnPercentChange = [&](db::TTable&) {
    if (++seen == 3) x->CancelCompute();
  };
  EXPECT_FALSE(x->Compute());
  EXPECT_TRUE(x->Active());
  EXPECT_EQ(grid(*x), before);
  x->DropTable();
  EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(CrosstabTest, TablesOfCrashedClientsAreRemovedAtStart) {
  addSeven();
  auto live = crosstab();
  ASSERT_TRUE(live->Compute());
  // A crashed client's table: its placeholder is there but nobody locks it.
  QDir().mkpath(tempDir);
  QFile placeholder(tempDir + "/XtbDeadAA");
  ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly));
  placeholder.close();
  {
    engine::TableDef def;
    def.fields.push_back({"_OWNER", engine::FieldType::String, 10, false});
    // XtbDeadAA has a placeholder that no process holds, and XtbGoneBB has none. Both count as
    // abandoned, unlike the table of the crosstab that is still alive here.
    session->database(tempDir.toStdString()).createTable("XtbDeadAA", def);
    session->database(tempDir.toStdString()).createTable("XtbGoneBB", def);  // no placeholder at all
  }
  // Files of the same prefix that no crosstab made are left alone.
  for (const char* other : {"/XtbNotes.txt", "/XtbKeepMe"}) {
    QFile f(tempDir + other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("someone else's");
  }
  // The result counts tables, not files: XtbDeadAA goes together with its placeholder and still
  // counts once. The four files left are the live crosstab's pair and the two foreign ones.
  EXPECT_EQ(removeLeftoverTempTables(tempDir, TCrosstab::tempPrefix()), 2);
  const QStringList left = leftovers();
  EXPECT_EQ(left.size(), 4) << left.join(' ').toStdString();
  EXPECT_TRUE(left.contains("XtbKeepMe") && left.contains("XtbNotes.txt"));
  EXPECT_TRUE(left.contains(live->TableName + ".db"));
  EXPECT_TRUE(live->Compute()) << "the live crosstab still works";
}

TEST_F(CrosstabTest, CsvQuotesWhatNeedsItAndKeepsEmptyFields) {
  const struct {
    QString value;
    bool always;
    QString expected;
  } fields[] = {
      {"plain", false, "plain"},
      {"a,b", false, "\"a,b\""},
      {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
      {"two\nlines", false, "\"two\nlines\""},
      {"cr\rhere", false, "\"cr\rhere\""},
      {"", false, ""},
      {"", true, "\"\""},
      {"text", true, "\"text\""},
  };
  for (const auto& f : fields) EXPECT_EQ(csvField(f.value, f.always), f.expected) << f.value.toStdString();
  EXPECT_EQ(csvLine({"", "b", ""}), ",b,\r\n");
  // A line whose single field is empty is written as a pair of quotes, since otherwise it would be
  // a blank line. Next to other fields an empty one needs no quotes, as the line above shows.
  EXPECT_EQ(csvLine({""}), "\"\"\r\n");

  // A crosstab as CSV: the blank owner's row and an empty first cell keep
  // their fields.
  addRequest(1, {{"_OWNER", Value("Smith, \"J\"")}, {"_STATUS", Value("Open")}});
  addRequest(2, {{"_STATUS", Value("Closed")}});
  auto x = crosstab("_STATUS", "_OWNER");
  ASSERT_TRUE(x->Compute());
  QString text;
  writeTableCsv(*x, [&](const QString& s) { text += s; });
  // Text is quoted and numbers are not. The Closed row ends in a comma for its empty last cell,
  // and the Open row has two commas in a row for its empty first one, so each row keeps three
  // fields.
  EXPECT_EQ(text, "\"Status\",\"Blank\",\"Smith, \"\"J\"\"\"\r\n\"Closed\",1,\r\n\"Open\",,1\r\n");
}

}  // namespace
}  // namespace kesta::client::test
