// The paged grid over a filtering table of real `Log` files: empty and
// short tables, line and page scrolling with their ends, the scroll bar,
// keys and the wheel, records deleted by another workstation, the header's
// sort state machine, marker words and marked rows as drawn, row selection
// that moves the table, and the options saved in the per-user settings.
// Paging cases run on the natural order and on a sorted view (whose order
// is the reverse of the IDs).

#include "tests/listwindow/GridTestSupport.h"
#include "tests/listwindow/TestMain.h"

#include "client/data/LogCalc.h"
#include "client/controls/FilterDBGrid.h"
#include "client/listwindow/ListExport.h"
#include "client/startup/AppState.h"
#include "client/startup/OpenTable.h"
#include "platform/db/TDataSource.h"
#include "platform/msg/ScriptedMessageService.h"
#include "shared/UserRegistry.h"

#include <QFile>

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace kesta::client::test {
namespace {

const QStringList kColumns{"_ID", "_Title", "_OWNER", "_Est_Effort"};

class FilterDBGridTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ServerFixture> server;
  std::unique_ptr<TFilterTable> table;
  std::unique_ptr<db::TDataSource> source;
  std::unique_ptr<TFilterDBGrid> grid;

  // n requests: titles in the reverse order of the IDs, owners A and B
  // alternating, efforts id / 2.
  void addRequests(int n, std::function<FieldValues(int)> extra = {}) {
    server->addRequests(n, [&](int id) {
      FieldValues v{{"_Title", Value(QString("T%1").arg(1000 - id).toStdString())},
                    {"_OWNER", Value(id % 2 ? "A" : "B")},
                    {"_Est_Effort", Value(id / 2.0)}};
      if (extra)
        for (auto& e : extra(id)) v.push_back(e);
      return v;
    });
  }

  // The view shows four columns; a sorted view asks for "_Title" and
  // leaves the scan to the grid (EnsureSorted when the data source is set).
  void open(bool sorted, int height = 200, int width = 420) {
    table = std::make_unique<TFilterTable>();
    table->DatabaseName = "Log";
    table->TableName = "Log";
    if (sorted) table->Sorts = QStringList{"_Title"};
    table->Open();
    for (int i = 0; i < table->FieldCount(); ++i)
      table->Fields(i)->Visible = kColumns.contains(table->Fields(i)->FieldName());
    source = std::make_unique<db::TDataSource>();
    source->setDataSet(table.get());
    grid = std::make_unique<TFilterDBGrid>(nullptr, "Grid");
    grid->resize(width, height);
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    grid->setDatasource(source.get());
    QCOMPARE(table->SortOrFilter(), sorted);
  }

  QList<int> shown() const {
    QList<int> ids;
    for (int r = 0; r < grid->RowCount(); ++r) ids.append(grid->Cell(0, r).toInt());
    return ids;
  }
  // The IDs in the view's order: natural order 1..n, sorted n..1.
  static QList<int> order(int n, bool sorted) {
    QList<int> ids;
    for (int i = 1; i <= n; ++i) ids.append(sorted ? n + 1 - i : i);
    return ids;
  }
  QScrollBar* bar() const { return grid->VerticalScrollBar(); }
  QToolButton* header(const QString& field) const {
    return grid->findChild<QToolButton*>("Header." + field);
  }

 private slots:
  void init() { server = std::make_unique<ServerFixture>(); }
  void cleanup() {
    grid.reset();
    source.reset();
    table.reset();
    server.reset();
  }

  void emptyTableShowsColumnsWithoutCells_data() {
    QTest::addColumn<bool>("sorted");
    QTest::newRow("natural") << false;
    QTest::newRow("sorted") << true;
  }
  void emptyTableShowsColumnsWithoutCells() {
    QFETCH(bool, sorted);
    open(sorted, 200, 2000);
    QCOMPARE(grid->RowCount(), 0);
    QVERIFY(!grid->CellArea()->isVisible());
    QCOMPARE(grid->ColCount(), kColumns.size());
    for (const QString& f : kColumns) {
      QToolButton* b = header(f);
      QVERIFY2(b && b->isVisible(), qPrintable(f));
      QCOMPARE(b->text(), table->FieldByName(f)->DisplayLabel.isEmpty() ? f : table->FieldByName(f)->DisplayLabel);
    }
    grid->LineDown();
    grid->PageDown();
    grid->GoBottom();
    QCOMPARE(grid->RowCount(), 0);
    QCOMPARE(bar()->maximum(), 0);
  }

  void shortTableShowsAllFromFirst_data() { emptyTableShowsColumnsWithoutCells_data(); }
  void shortTableShowsAllFromFirst() {
    QFETCH(bool, sorted);
    addRequests(5);
    open(sorted);
    QVERIFY(grid->RowsPerPage() > 5);
    QCOMPARE(shown(), order(5, sorted));
    QVERIFY(grid->CellArea()->isVisible());
    for (auto step : {&TFilterDBGrid::LineDown, &TFilterDBGrid::LineUp, &TFilterDBGrid::PageDown,
                      &TFilterDBGrid::PageUp, &TFilterDBGrid::GoBottom}) {
      (grid.get()->*step)();
      QCOMPARE(shown(), order(5, sorted));
    }
    // Effort 0.5 as "%3.1f"; 0 shows nothing.
    QCOMPARE(grid->Cell(3, sorted ? 4 : 0), QString("0.5"));
  }

  void linesPagesAndEnds_data() { emptyTableShowsColumnsWithoutCells_data(); }
  void linesPagesAndEnds() {
    QFETCH(bool, sorted);
    const int n = 40;
    addRequests(n);
    open(sorted);
    const int k = grid->RowsPerPage();
    QVERIFY2(k >= 3 && k * 3 < n, qPrintable(QString::number(k)));
    const QList<int> all = order(n, sorted);
    auto page = [&](int first, int count = -1) { return all.mid(first, count < 0 ? k : count); };

    QCOMPARE(shown(), page(0));
    QCOMPARE(bar()->maximum(), n);
    QCOMPARE(bar()->value(), 0);
    grid->LineUp();  // the first record is already the top row
    QCOMPARE(shown(), page(0));
    grid->LineDown();
    QCOMPARE(shown(), page(1));
    QCOMPARE(bar()->value(), k + 1);
    grid->LineUp();
    QCOMPARE(shown(), page(0));
    QCOMPARE(bar()->value(), 0);

    grid->PageDown();  // the old last row becomes the first
    QCOMPARE(shown(), page(k - 1));
    grid->PageDown();
    QCOMPARE(shown(), page(2 * k - 2));
    grid->PageUp();  // the old first row becomes the last
    QCOMPARE(shown(), page(k - 1));
    grid->PageUp();
    QCOMPARE(shown(), page(0));
    grid->PageUp();
    QCOMPARE(shown(), page(0));

    grid->GoBottom();
    QCOMPARE(shown(), page(n - k));
    QCOMPARE(bar()->value(), n);
    grid->LineDown();  // the last record is already on the page
    grid->PageDown();
    QCOMPARE(shown(), page(n - k));
    grid->LineUp();
    QCOMPARE(shown(), page(n - k - 1));
    QCOMPARE(bar()->value(), n - 1);
    grid->GoTop();
    QCOMPARE(shown(), page(0));

    // The thumb released at a position shows the page that ends at that
    // record; at the ends, the first and the last page.
    struct Thumb {
      int position;
      int first;
    } thumbs[] = {{n / 2, n / 2 - k}, {n, n - k}, {0, 0}, {k + 3, 3}};
    for (const Thumb& t : thumbs) {
      bar()->setSliderPosition(t.position);
      emit bar()->sliderReleased();
      QCOMPARE(shown(), page(t.first));
    }
    // Scroll-bar clicks: a line and a page down.
    bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(shown(), page(4));
    bar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(shown(), page(4 + k - 1));
    QCOMPARE(bar()->value(), 4 + 2 * k - 1);
  }

  void keysAndWheel() {
    const int n = 40;
    addRequests(n);
    open(false);
    const int k = grid->RowsPerPage();
    QWidget* cells = grid->CellArea();
    cells->setFocus();
    grid->SelectRow(k - 1);
    QTest::keyClick(cells, Qt::Key_Down);  // past the bottom row: a line down
    QCOMPARE(grid->Cell(0, 0), QString("2"));
    QCOMPARE(grid->Row(), k - 1);
    QCOMPARE(grid->Cell(0, grid->Row()), QString::number(k + 1));
    QTest::keyClick(cells, Qt::Key_Up);
    QCOMPARE(grid->Row(), k - 2);
    QTest::keyClick(cells, Qt::Key_End);
    QCOMPARE(grid->Cell(0, grid->Row()), QString::number(n));
    QTest::keyClick(cells, Qt::Key_Home);
    QCOMPARE(grid->Cell(0, grid->Row()), QString("1"));
    QSignalSpy enter(grid.get(), &TFilterDBGrid::OnKeyPress);
    QTest::keyClick(cells, Qt::Key_Return);
    QCOMPARE(enter.count(), 1);

    const int lines = QApplication::wheelScrollLines();
    QWheelEvent down(QPointF(5, 5), cells->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(cells, &down);
    QCOMPARE(grid->Cell(0, 0), QString::number(1 + lines));
  }

  // A record deleted by another workstation disappears at the next
  // redisplay, also when it was the page's first row.
  void deletedElsewhereDisappears_data() { emptyTableShowsColumnsWithoutCells_data(); }
  void deletedElsewhereDisappears() {
    QFETCH(bool, sorted);
    const int n = 30;
    addRequests(n);
    open(sorted);
    const int k = grid->RowsPerPage();
    QList<int> all = order(n, sorted);
    grid->LineDown();
    grid->LineDown();
    QCOMPARE(shown(), all.mid(2, k));
    server->deleteElsewhere({all[4]});
    if (!sorted) table->Refresh();  // the owner refreshes the table when it learns of changes
    grid->Refresh();
    all.removeAt(4);
    QCOMPARE(shown(), all.mid(2, k));

    server->deleteElsewhere({all[2]});
    if (!sorted) table->Refresh();
    grid->Refresh();
    all.removeAt(2);
    QVERIFY(!shown().contains(all.value(-1)));
    QCOMPARE(grid->RowCount(), k);
    QCOMPARE(shown(), all.mid(shown().isEmpty() ? 0 : all.indexOf(shown().first()), k));
    QVERIFY(all.indexOf(shown().first()) <= 2);
  }

  void headerSortStateMachine() {
    addRequests(6);
    open(false);
    grid->setOption(gridButtonsActive, true);
    QSignalSpy before(grid.get(), &TFilterDBGrid::BeforeScan), after(grid.get(), &TFilterDBGrid::AfterScan);
    QSignalSpy pressed(grid.get(), &TFilterDBGrid::OnHeaderMouseDown);
    struct Step {
      const char* what;
      const char* field;
      bool shift;
      QStringList sorts;
      QList<int> ids;
    } steps[] = {
        {"click sorts by the field", "_Title", false, {"_Title"}, {6, 5, 4, 3, 2, 1}},
        {"click on the only sorted column removes sorting", "_Title", false, {}, {1, 2, 3, 4, 5, 6}},
        {"click on another column", "_OWNER", false, {"_OWNER"}, {1, 3, 5, 2, 4, 6}},
        {"shift-click adds a second key", "_Title", true, {"_OWNER", "_Title"}, {5, 3, 1, 6, 4, 2}},
        {"shift-click again removes it", "_Title", true, {"_OWNER"}, {1, 3, 5, 2, 4, 6}},
        {"click on the sorted column removes sorting", "_OWNER", false, {}, {1, 2, 3, 4, 5, 6}},
        {"shift-click while not sorting sorts by the field", "_Title", true, {"_Title"}, {6, 5, 4, 3, 2, 1}},
    };
    int scans = 0;
    for (const Step& s : steps) {
      QTest::mouseClick(header(s.field), Qt::LeftButton, s.shift ? Qt::ShiftModifier : Qt::NoModifier);
      ++scans;
      QCOMPARE(table->Sorts, s.sorts);
      QCOMPARE(table->SortOrFilter(), !s.sorts.isEmpty());
      QCOMPARE(shown(), s.ids);
      for (const QString& f : kColumns)
        QVERIFY2(header(f)->isChecked() == s.sorts.contains(f), s.what);
      QCOMPARE(before.count(), scans);
      QCOMPARE(after.count(), scans);
      QVERIFY(table->SortModified);
    }
    QCOMPARE(pressed.count(), scans);
    QCOMPARE(pressed.last().at(4).toString(), QString("_Title"));

    // Without active buttons a click changes nothing, a press is still told.
    grid->setOption(gridButtonsActive, false);
    QTest::mouseClick(header("_OWNER"), Qt::LeftButton);
    QCOMPARE(table->Sorts, QStringList{"_Title"});
    QVERIFY(!header("_OWNER")->isChecked());
    QVERIFY(header("_Title")->isChecked());
    QTest::mousePress(header("_OWNER"), Qt::RightButton);
    QCOMPARE(pressed.last().at(1).value<Qt::MouseButton>(), Qt::RightButton);
    QCOMPARE(pressed.last().at(4).toString(), QString("_OWNER"));
    QCOMPARE(before.count(), scans);
  }

  void filterPictureOnFilteredColumn() {
    addRequests(4);
    open(false);
    grid->FilterImage = TFilterDBGrid::filterPicture();
    table->FilterList().AddValue("_OWNER", "A");
    grid->Resort();
    QCOMPARE(shown(), (QList<int>{1, 3}));
    QVERIFY(!header("_OWNER")->icon().isNull());
    QVERIFY(header("_Title")->icon().isNull());
    QVERIFY(!header("_OWNER")->isChecked());  // filtered, not sorted
  }

  // Marker words from the marker fields, marked rows in the attention
  // colour, the selected row highlighted or, with GridUseMarker, framed.
  void markersAndAttentionRows() {
    struct Case {
      const char* field;
      int value;
      unsigned marker;
    } cases[] = {
        {"_Approved", 1, marker::Discuss},       {"_Discuss_Cmt", 1, marker::Overdue},
        {"_Flag_Cmt", 1, marker::Flag},          {"_Check_Cmt", 1, 1u << marker::CheckShift},
        {"_Check_Cmt", 2, 2u << marker::CheckShift}, {"_Approved", 2, 0},
    };
    const int n = int(std::size(cases));
    addRequests(n, [&](int id) { return FieldValues{{cases[id - 1].field, Value(cases[id - 1].value)}}; });
    table.reset();
    open(false);
    grid->DiscussFieldName = "_Approved";
    grid->OverDueFieldName = "_Discuss_Cmt";
    grid->FlagFieldName = "_Flag_Cmt";
    grid->InactiveFieldName = "_Check_Cmt";
    grid->DiscussImageList = {TFilterDBGrid::discussPicture()};
    grid->ClockImageList = {TFilterDBGrid::clockPicture()};
    grid->FlagImageList = {TFilterDBGrid::flagPicture()};
    grid->CheckImageList = TFilterDBGrid::checkPictures();
    grid->RecMarkImageList = {TFilterDBGrid::recordMarkerPicture()};
    grid->AttentionColor = QColor(255, 255, 170);
    grid->GoTop();
    for (int r = 0; r < n; ++r) QCOMPARE(grid->Marker(r), cases[r].marker);

    grid->SelectRow(n - 1);
    auto background = [&](int row) {
      const QImage img = grid->CellArea()->grab().toImage();
      const int x = grid->ColWidth(0) + 1 + std::min(grid->ColWidth(1) - 2, 80);  // after the title's text
      const int y = row * (grid->RowHeight() + 1) + grid->RowHeight() / 2;
      return img.pixelColor(x, y);
    };
    const QPalette& pal = grid->CellArea()->palette();
    for (int r = 0; r < 3; ++r) QCOMPARE(background(r), grid->AttentionColor);
    QCOMPARE(background(3), pal.color(QPalette::Base));
    QCOMPARE(background(n - 1), pal.color(QPalette::Highlight));
    grid->setOption(GridUseMarker, true);
    QCOMPARE(background(n - 1), pal.color(QPalette::Base));
    grid->SelectRow(0);
    QCOMPARE(background(0), grid->AttentionColor);
  }

  // Selecting a row moves the table with gridMoveTableOnSelect;
  // ShowCurrent selects a record on the page or centres the page on it.
  void selectionMovesTableAndShowCurrent() {
    const int n = 40;
    addRequests(n);
    open(true);
    grid->setOption(gridMoveTableOnSelect, true);
    const int k = grid->RowsPerPage();
    grid->SelectRow(3);
    QCOMPARE(table->FieldByName("_ID")->AsInteger(), n - 3);

    const QString top = grid->Cell(0, 0);
    table->setRecNo(2);
    grid->ShowCurrent();  // on the page: selected, the page stays
    QCOMPARE(grid->Cell(0, 0), top);
    QCOMPARE(grid->Row(), 1);

    table->setRecNo(25);
    const QString wanted = table->FieldByName("_ID")->DisplayText();
    grid->ShowCurrent();
    QCOMPARE(grid->Cell(0, grid->Row()), wanted);
    QCOMPARE(grid->Row(), k - 1 - k / 2);
    QCOMPARE(table->FieldByName("_ID")->DisplayText(), wanted);

    table->Last();
    grid->ShowCurrent();  // near the end: the last page
    QCOMPARE(grid->Cell(0, grid->RowCount() - 1), QString("1"));
    QCOMPARE(grid->Row(), grid->RowCount() - 1);
    QCOMPARE(grid->RowCount(), k);
  }

  // A taller grid shows more rows at once, unless refreshing is blocked.
  void resizeRedisplaysUnlessBlocked() {
    addRequests(40);
    open(false);
    const int k = grid->RowsPerPage();
    grid->BlockRefresh = true;
    grid->resize(grid->width(), 400);
    QTest::qWait(0);
    QCOMPARE(grid->RowCount(), k);
    grid->BlockRefresh = false;
    grid->resize(grid->width(), 401);
    QTest::qWait(0);
    QVERIFY(grid->RowsPerPage() > k);
    QCOMPARE(grid->RowCount(), grid->RowsPerPage());
    QCOMPARE(shown(), order(40, false).mid(0, grid->RowCount()));
  }

  // Columns wider than the grid: a horizontal scroll bar and the spacer
  // beside it; scrolling sideways keeps the first column with
  // gridFixedCol, and the header buttons follow their columns.
  void sidewaysScrollKeepsFirstColumn() {
    addRequests(5);
    open(false, 200, 300);
    QVERIFY(grid->findChild<QScrollBar*>("HScrollBar")->isVisible());
    QVERIFY(grid->findChild<QWidget*>("Spacer")->isVisible());
    const int idX = header("_ID")->x();
    grid->setLeftCol(2);
    QVERIFY(header("_ID")->isVisible());
    QCOMPARE(header("_ID")->x(), idX);
    QVERIFY(!header("_Title")->isVisible());
    QCOMPARE(header("_OWNER")->x(), grid->ColWidth(0) + 1);
    grid->setOption(gridFixedCol, false);
    grid->setLeftCol(2);
    QVERIFY(!header("_ID")->isVisible());
    QCOMPARE(header("_OWNER")->x(), 0);

    // Widths from the loaded texts: the title column shrinks to its
    // header or its widest text.
    grid->setLeftCol(0);
    const int fieldWidth = grid->ColWidth(1);
    grid->setSqueezeColumns(true);
    grid->Refresh();
    QVERIFY(grid->ColWidth(1) < fieldWidth);
    QVERIFY(grid->ColWidth(1) >= QFontMetrics(grid->font()).horizontalAdvance("T999") + 6);
  }

  // On a demo database with the window's calculated fields: paging down
  // from the top visits every record of a sorted, ranged view once, in the
  // table's order; the marker words follow the calculated marker fields.
  void demoViewPagesThroughEveryRecord() {
    server.reset();  // one session at a time
    server = std::make_unique<ServerFixture>(300);
    LogCalc calc;
    table = std::make_unique<TFilterTable>();
    table->DatabaseName = "Log";
    table->TableName = "Log";
    table->setIndexName("_PRI_IDX");
    table->Ranges = QStringList{"_CLOSE_DATE==", "_PRIORITY==Z"};
    table->setRangeActive(true);
    table->Sorts = QStringList{"_OWNER", "_Title"};
    calc.prepare(*table);
    table->ScanOnOpen = false;
    table->Open();
    const QStringList columns{"_ID", "_Title", "_OWNER", "_PRIORITY", "_OVERDUE"};
    for (int i = 0; i < table->FieldCount(); ++i)
      table->Fields(i)->Visible = columns.contains(table->Fields(i)->FieldName());
    source = std::make_unique<db::TDataSource>();
    source->setDataSet(table.get());
    grid = std::make_unique<TFilterDBGrid>(nullptr, "Grid");
    grid->resize(900, 300);
    grid->OverDueFieldName = "_OVERDUE";
    grid->DiscussFieldName = "_Discuss";
    grid->FlagFieldName = "_Flag";
    grid->setOption(gridMoveTableOnSelect, true);
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    grid->setDatasource(source.get());
    QVERIFY(table->SortOrFilter());

    QList<int> expected;
    for (table->First(); !table->Eof(); table->Next()) expected.append(table->FieldByName("_ID")->AsInteger());
    const int k = grid->RowsPerPage();
    QVERIFY2(expected.size() > 3 * k, qPrintable(QString::number(expected.size())));

    grid->GoTop();
    QList<int> seen = shown();
    int marked = 0;
    for (;;) {
      for (int r = 0; r < grid->RowCount(); ++r) {
        grid->SelectRow(r);  // moves the table to the row's record
        QCOMPARE(table->FieldByName("_ID")->AsInteger(), grid->Cell(0, r).toInt());
        unsigned want = 0;
        if (table->FieldByName("_Discuss")->AsInteger() == 1) want |= marker::Discuss;
        if (table->FieldByName("_OVERDUE")->AsInteger() == 1) want |= marker::Overdue;
        if (table->FieldByName("_Flag")->AsInteger() == 1) want |= marker::Flag;
        QCOMPARE(grid->Marker(r), want);
        if (want) ++marked;
      }
      const QList<int> before = shown();
      grid->PageDown();
      if (shown() == before) break;
      QCOMPARE(shown().first(), before.last());
      seen += shown().mid(1);
    }
    QCOMPARE(seen, expected);
    QVERIFY(marked > 0);
    grid->GoBottom();
    QCOMPARE(shown(), expected.mid(expected.size() - k));
  }

  // People opened as the programs open it: its internal fields are never
  // columns of a grid or of an exported list, even when a saved view made
  // them visible, so no password hash or settings memo is shown.
  void internalFieldsAreNeverShownOrExported() {
    {
      db::TTable people;
      people.DatabaseName = "Lookups";
      people.TableName = "People";
      people.Open();
      people.Append();
      people.FieldByName("_User_ID")->setAsString("ANN");
      people.FieldByName("_Password")->setAsString("$argon2id$secret-hash");
      people.FieldByName("_Settings")->setAsString("[Settings]\r\nFieldHints=0");
      people.Post();
    }
    resetApp();
    ui::ScopedMessageScript script;
    table = std::make_unique<TFilterTable>();
    table->DatabaseName = "Lookups";
    table->TableName = "People";
    QVERIFY(openTable(*table));
    for (const char* name : {"_Password", "_Settings"}) {
      QVERIFY2(table->FieldByName(name)->Internal, name);
      table->FieldByName(name)->Visible = true;
    }
    source = std::make_unique<db::TDataSource>();
    source->setDataSet(table.get());
    grid = std::make_unique<TFilterDBGrid>(nullptr, "Grid");
    grid->resize(2000, 200);
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    grid->setDatasource(source.get());
    QVERIFY(header("_User_ID"));
    for (const char* name : {"_Password", "_Settings"}) QVERIFY2(!header(name), name);
    QCOMPARE(grid->RowCount(), 1);

    const QString file = server->tmp.path() + "/people.csv";
    saveCsv(*table, file);
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    QVERIFY(text.contains("ANN"));
    QVERIFY(!text.contains("secret-hash"));
    QVERIFY(!text.contains("FieldHints"));
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    resetApp();
  }

  void optionsSavedInUserSettings() {
    open(false);
    grid->setOptions(gridColLines | gridButtonsActive);
    grid->setSqueezeColumns(true);
    UserRegistry reg;
    grid->IniSave(reg, "KestaView");
    UserRegistry again;
    struct Key {
      const char* key;
      const char* value;
    } keys[] = {{"RowLines", "0"}, {"ColLines", "1"}, {"FixedCol", "0"}, {"SizeColumns", "1"}};
    for (const Key& k : keys) QCOMPARE(again.readString("KestaView", k.key), QString(k.value));

    TFilterDBGrid other(nullptr, "Other");
    other.setOptions(gridRowLines | gridFixedCol | RowSelect | gridMoveTableOnSelect);
    other.IniOpen(again, "KestaView");
    QCOMPARE(other.Options(), TFDBGridOptions(gridColLines | RowSelect | gridMoveTableOnSelect));
    QVERIFY(other.SqueezeColumns());
    // A section without the keys keeps the current values.
    other.setOptions(gridRowLines | gridButtonsActive);
    other.setSqueezeColumns(false);
    other.IniOpen(again, "Elsewhere");
    QCOMPARE(other.Options(), TFDBGridOptions(gridRowLines | gridButtonsActive));
    QVERIFY(!other.SqueezeColumns());
  }
};

}  // namespace
}  // namespace kesta::client::test

using kesta::client::test::FilterDBGridTest;
KESTA_TEST_CLASS(FilterDBGridTest)

#include "FilterDBGridTest.moc"
