// The crosstab window on a demo server, opened from the main window's Tools
// menu: its cells against a count made from the tab's rows, the Table page
// of the view properties (a new column field, the same field twice), the
// list of a cell's requests, crosstab and list files saved and opened
// again, corrupt files, CSV output and the question on close; the title
// edited in place, fonts and grid options, Reload, the report designer and
// the header's quick sort and filter menu.
#include "tests/listwindow/DemoServer.h"
#include "tests/listwindow/TestMain.h"

#include "client/controls/FilterDBGrid.h"
#include "client/data/Crosstab.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/listwindow/CrossTabForm.h"
#include "client/listwindow/DataPropForm.h"
#include "client/listwindow/FilterDefForm.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/reports/PrintViewForm.h"
#include "client/reports/PrtImage.h"
#include "platform/db/TField.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/ui/FontChoice.h"
#include "platform/ui/PrintService.h"
#include "tests/support/PdfText.h"
#include "shared/TIniMemo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <map>
#include <set>

using namespace kesta;
using namespace kesta::client;

namespace {

using Cells = std::map<std::pair<QString, QString>, int>;

QString textOrBlank(db::TField* f) {
  const QString s = f->IsNull() ? QString() : f->AsString();
  return s.isEmpty() ? QStringLiteral("Blank") : s;
}

// The count of the view's rows per (row value, column value).
Cells countRows(TFilterTable& v, const QString& row, const QString& column) {
  Cells out;
  for (v.First(); !v.Eof(); v.Next()) ++out[{textOrBlank(v.FieldByName(row)), textOrBlank(v.FieldByName(column))}];
  return out;
}

// The crosstab's non-empty cells by (row label, column label).
Cells cellsOf(TCrosstab& x) {
  Cells out;
  for (x.First(); !x.Eof(); x.Next())
    for (int i = 1; i < x.ColumnCount(); ++i) {
      db::TField* f = x.Columns(i);
      if (f->Visible && x.IsValueColumn(*f) && !f->IsNull() && f->AsInteger() != 0)
        out[{x.Fields(0)->DisplayText(), f->DisplayLabel}] = int(f->AsInteger());
    }
  return out;
}

QByteArray readAll(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class CrossTabFormTest : public QObject {
  Q_OBJECT
  client::test::DemoServer server_;
  std::unique_ptr<TLookups> lookups_;

  // The main window with the lookup lists the program registers for it.
  std::unique_ptr<TTimForm> openMain() {
    auto form = std::make_unique<TTimForm>();
    ui::ScopedMessageScript script;
    if (!form->create() || !script->shown().empty()) return nullptr;
    lookups_ = std::make_unique<TLookups>();
    setLookups(lookups_.get());
    registerStandardLookups(*lookups_, &form->log());
    form->resize(900, 600);
    form->show();
    QApplication::processEvents();
    return form;
  }

  // The crosstab window the Tools menu opens for the current tab.
  static TCrossTabForm* openCrosstab(TTimForm& form) {
    ui::ScopedMessageScript script;
    form.findChild<QAction*>("Crosstab1")->trigger();
    if (!script->shown().empty()) qWarning("%s", qPrintable(script->report()));
    const auto windows = form.findChildren<TCrossTabForm*>();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
      if ((*it)->isCrosstab()) return *it;
    return nullptr;
  }

  // Closes a window, answering the save question when one is expected.
  static void closeWindow(TCrossTabForm* w, bool expectQuestion) {
    ui::ScopedMessageScript script;
    if (expectQuestion) script->expect(QStringLiteral("Save ") + w->kindName(), ui::No);
    QPointer<TCrossTabForm> p(w);
    w->close();
    QApplication::processEvents();
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    delete p.data();
  }

  // Another workstation changes a field of a request (null: emptied).
  void setFieldElsewhere(qint64 id, const char* field, const engine::Value& value) {
    engine::Session other;
    other.setNetUserName("OTHER");
    kesta::test::attachSession(other, server_.server());
    auto log = other.database("Log").openTable("Log");
    QVERIFY(log->findKey({engine::Value(static_cast<long long>(id))}));
    log->edit();
    log->setValue(field, value);
    log->post();
  }

 private slots:
  void initTestCase() { server_.make(60); }
  void init() { server_.open(); }
  void cleanup() {
    if (auto* p = TDataPropForm::instance()) delete p;
    setLookups(nullptr);
    lookups_.reset();
    server_.close();
  }

  // The window opened from the Tools menu counts the tab's requests by owner
  // and priority; closing it unchanged asks nothing.
  void cellsAreTheCountsOfTheTab() {
    auto form = openMain();
    QVERIFY(form);
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    TCrosstab& x = *w->Crosstab();
    QVERIFY(x.Active());
    QCOMPARE(x.RowFieldName, QStringLiteral("_OWNER"));
    QCOMPARE(x.ColumnFieldName(), QStringLiteral("_PRIORITY"));
    TFilterTable& source = w->TabSource();
    const Cells expected = countRows(source, "_OWNER", "_PRIORITY");
    QVERIFY(!expected.empty());
    QCOMPARE(cellsOf(x), expected);
    QVERIFY(w->Title().endsWith("Crosstab"));
    QVERIFY(w->Grid()->RowCount() > 0);
    x.First();
    QCOMPARE(w->Grid()->Cell(0, 0), x.Fields(0)->DisplayText());
    QVERIFY(!w->IsModified());
    closeWindow(w, false);
    // A window still open when the main window goes closes with it.
    QVERIFY(openCrosstab(*form));
    form.reset();
  }

  // "Print Default Report" prints the crosstab's grid: its column labels
  // and rows, under the window's title.
  void printDefaultReportPrintsTheGrid() {
    auto form = openMain();
    QVERIFY(form);
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    QAction* print = w->findChild<QAction*>("PrintReport1");
    QVERIFY(print && print->isEnabled());
    QTemporaryDir dir;
    qputenv("KESTA_PRINT_DIR", dir.path().toUtf8());
    {
      ui::ScopedMessageScript script;
      print->trigger();
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    qunsetenv("KESTA_PRINT_DIR");
    const QString pdf = ui::PrintService::jobFileName(dir.path(), "Kesta Report: " + w->Title());
    const QString text = kesta::test::pdfText(pdf);
    QVERIFY2(text.contains(w->Title()), qPrintable(pdf));
    TCrosstab& x = *w->Crosstab();
    for (int i = 1; i < x.FieldCount(); ++i)
      if (x.IsValueColumn(*x.Fields(i))) QVERIFY2(text.contains(x.Fields(i)->DisplayLabel), qPrintable(text));
    x.First();
    QVERIFY(text.contains(x.Fields(0)->DisplayText()));
    closeWindow(w, false);
  }

  // The Table page: a new column field applied recomputes the window with
  // one column per status; the same field for rows and columns is refused.
  void tablePageChangesTheColumns() {
    auto form = openMain();
    QVERIFY(form);
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    w->ShowProperties(TDataPropForm::TablePage);
    TDataPropForm* p = TDataPropForm::instance();
    QVERIFY(p);
    QVERIFY(p->Pages()->isTabVisible(TDataPropForm::TablePage));
    QCOMPARE(p->Pages()->currentIndex(), int(TDataPropForm::TablePage));
    QVERIFY(!p->ApplyButton()->isEnabled());
    QVERIFY(!p->SummaryFieldList()->isEnabled());
    QVERIFY(!p->BlanksAsZeros()->isEnabled());
    // Priority has a lookup table: include all possible columns is offered.
    QVERIFY(p->IncludeAllColumns()->isEnabled());

    {
      ui::ScopedMessageScript script;
      script->expect("Invalid Value", ui::OK);
      p->ColumnFieldList()->setCurrentIndex(p->ColumnFieldList()->findData("_OWNER"));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().front().request.text,
               "You cannot select the same field for the row and column values.\r"
               "Please select another field for the row or column values.");
      QVERIFY(!p->ApplyButton()->isEnabled());
    }
    // A summary needs its field; the function's rules enable the boxes.
    p->FunctionList()->setCurrentIndex(xtSum);
    QVERIFY(p->SummaryFieldList()->isEnabled());
    QVERIFY(!p->BlanksAsZeros()->isEnabled());
    p->FunctionList()->setCurrentIndex(xtAverage);
    QVERIFY(p->BlanksAsZeros()->isEnabled());
    p->FunctionList()->setCurrentIndex(xtCount);

    p->ColumnFieldList()->setCurrentIndex(p->ColumnFieldList()->findData("_STATUS"));
    QVERIFY(p->ApplyButton()->isEnabled());
    {
      ui::ScopedMessageScript script;
      QTest::mouseClick(p->ApplyButton(), Qt::LeftButton);
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(p->LastNotice(), 2);
    TCrosstab& x = *w->Crosstab();
    QCOMPARE(x.ColumnFieldName(), QStringLiteral("_STATUS"));
    QVERIFY(x.CrosstabModified);
    QCOMPARE(cellsOf(x), countRows(w->TabSource(), "_OWNER", "_STATUS"));
    // The grid shows the new columns.
    std::set<QString> statuses;
    for (const auto& [key, n] : countRows(w->TabSource(), "_OWNER", "_STATUS")) statuses.insert(key.second);
    std::set<QString> shown;
    for (int c = 1; c < w->Grid()->ColCount(); ++c) shown.insert(w->FieldOfColumn(c)->DisplayLabel);
    QCOMPARE(shown, statuses);
    QVERIFY(!p->ApplyButton()->isEnabled());
    delete p;
    // A changed crosstab asks to be saved.
    closeWindow(w, true);
  }

  // A cell lists exactly the requests counted in it; a row's first column
  // (and the blank row) filter by the row only.
  void cellOpensItsRequests() {
    auto form = openMain();
    QVERIFY(form);
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    TCrosstab& x = *w->Crosstab();
    TFilterDBGrid& grid = *w->Grid();
    int checked = 0;
    for (int row = 0; row < grid.RowCount() && checked < 6; ++row)
      for (int col = 0; col < grid.ColCount() && checked < 6; ++col) {
        db::TField* f = w->FieldOfColumn(col);
        QVERIFY(f);
        const bool value = x.IsValueColumn(*f);
        if (col > 0 && (!value || grid.Cell(col, row).isEmpty() || grid.Cell(col, row) == "0")) continue;
        int expected = 0;
        const QString rowText = grid.Cell(0, row);
        for (const auto& [key, n] : cellsOf(x))
          if (key.first == rowText && (col == 0 || key.second == f->DisplayLabel)) expected += n;
        TCrossTabForm* list = w->OpenCellList(col, row);
        QVERIFY(list);
        QVERIFY(!list->isCrosstab());
        QCOMPARE(list->TabSource().EntryCount(), expected);
        QString title = "Owner is " + (rowText == "Blank" ? QString() : "'" + rowText + "'");
        if (col > 0) title += " and Priority is " + (f->DisplayLabel == "Blank" ? QString() : "'" + f->DisplayLabel + "'");
        QCOMPARE(list->Title(), title);
        closeWindow(list, false);
        ++checked;
      }
    QVERIFY(checked > 1);
    closeWindow(w, false);
  }

  // The blank row's list holds the requests without an owner.
  void blankRowListsRequestsWithoutOwner() {
    auto form = openMain();
    QVERIFY(form);
    const int all = form->tabs().indexOf("All Open");
    QVERIFY(all >= 0);
    form->findChild<QTabBar*>(QStringLiteral("TabSet"))->setCurrentIndex(all);
    TFilterTable& tab = *form->tabs().currentView();
    tab.First();
    const qint64 id = tab.FieldByName("_ID")->AsInteger();
    setFieldElsewhere(id, "_OWNER", engine::Value());
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    int blankRow = -1;
    for (int r = 0; r < w->Grid()->RowCount(); ++r)
      if (w->Grid()->Cell(0, r) == "Blank") blankRow = r;
    QVERIFY(blankRow >= 0);
    int expected = 0;
    for (const auto& [key, n] : countRows(w->TabSource(), "_OWNER", "_PRIORITY"))
      if (key.first == "Blank") expected += n;
    TCrossTabForm* list = w->OpenCellList(0, blankRow);
    QVERIFY(list);
    QCOMPARE(list->Title(), QStringLiteral("Owner is "));
    TFilterTable& t = list->TabSource();
    QCOMPARE(t.EntryCount(), expected);
    bool found = false;
    for (t.First(); !t.Eof(); t.Next()) {
      QVERIFY(t.FieldByName("_OWNER")->AsString().isEmpty());
      found = found || t.FieldByName("_ID")->AsInteger() == id;
    }
    QVERIFY(found);
    closeWindow(list, false);
    closeWindow(w, false);
  }

  // A crosstab saved to a file opens again as a crosstab with the same
  // definition and cells; a cell's list saves and opens as a list.
  void crosstabAndListFilesRoundTrip() {
    auto form = openMain();
    QVERIFY(form);
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    const QString file = server_.dir() + "/owners.zkx";
    {
      ui::ScopedMessageScript script;
      QVERIFY(w->SaveAs(file));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QVERIFY(!w->IsModified());
    QCOMPARE(w->FileName(), file);
    const Cells cells = cellsOf(*w->Crosstab());
    TCrossTabForm* list = w->OpenCellList(1, 0);
    QVERIFY(list);
    const int listCount = list->TabSource().EntryCount();
    const QString listFile = server_.dir() + "/cell.zkl";
    QVERIFY(list->SaveAs(listFile));
    closeWindow(list, false);
    closeWindow(w, false);

    // Opened again through the main window's File, Open.
    ui::ScopedMessageScript script;
    auto* again = qobject_cast<TCrossTabForm*>(form->openFile(file));
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QVERIFY(again && again->isCrosstab());
    QCOMPARE(again->Crosstab()->RowFieldName, QStringLiteral("_OWNER"));
    QCOMPARE(cellsOf(*again->Crosstab()), cells);
    QVERIFY(!again->IsModified());
    TCrossTabForm* listAgain = TCrossTabForm::OpenFile(listFile, &form->log(), form.get());
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QVERIFY(listAgain && !listAgain->isCrosstab());
    QCOMPARE(listAgain->TabSource().EntryCount(), listCount);
    closeWindow(listAgain, false);
    closeWindow(again, false);
  }

  // A file that is not what it claims gives its "Corrupt ... File" message
  // and no window.
  void corruptFilesAreReported() {
    auto form = openMain();
    QVERIFY(form);
    struct Case {
      const char* name;
      QByteArray text;
      QString message;
    } cases[] = {
        {"crosstab without its source", "[Crosstab]\nRowField=_OWNER\nColField=_PRIORITY\n", "Corrupt Crosstab File. \r\r\r"},
        {"list of nothing", "just some text\n", "Corrupt ListView File. \r\r\r"},
    };
    for (const Case& c : cases) {
      const QString file = server_.dir() + "/bad.zkx";
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(c.text);
      f.close();
      ui::ScopedMessageScript script;
      TCrossTabForm* w = TCrossTabForm::OpenFile(file, &form->log(), form.get());
      QVERIFY2(!w, c.name);
      bool found = false;
      for (const auto& shown : script->shown())
        if (shown.request.caption == "Cannot Open File") {
          QCOMPARE(shown.request.text, c.message + file);
          found = true;
        }
      QVERIFY2(found, c.name);
      QApplication::processEvents();
      QCOMPARE(form->findChildren<TCrossTabForm*>().size(), 0);
    }
  }

  // CSV: the crosstab's header and rows; a list's text with a quote and a
  // comma is quoted with the quote doubled.
  void savesCsv() {
    auto form = openMain();
    QVERIFY(form);
    TFilterTable& tab = *form->tabs().currentView();
    tab.First();
    setFieldElsewhere(tab.FieldByName("_ID")->AsInteger(), "_TITLE", engine::Value("He said \"stop\", then left"));
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    const QString file = server_.dir() + "/x.csv";
    QVERIFY(w->SaveAs(file));
    const QList<QByteArray> lines = readAll(file).split('\n');
    QVERIFY(lines.size() > 2);
    QVERIFY(lines.front().startsWith("\"Owner\","));
    QCOMPARE(lines.size() - 2, w->Grid()->RowCount());  // header, rows, the end

    // The list of every request of the tab.
    auto* list = new TListViewForm(form.get());
    QVERIFY(list->OpenListFor(*form->tabs().currentView(), "All"));
    list->TabSource().FieldByName("_TITLE")->Visible = true;
    const QString listFile = server_.dir() + "/l.csv";
    QVERIFY(list->SaveAs(listFile));
    QVERIFY(readAll(listFile).contains("\"He said \"\"stop\"\", then left\""));
    {
      ui::ScopedMessageScript script;
      script->expect("Save As", ui::OK);
      QVERIFY(!list->SaveAs(server_.dir() + "/l.doc"));
      QCOMPARE(script->shown().front().request.text, QStringLiteral("Unknown file format"));
    }
    closeWindow(list, false);
    closeWindow(w, false);
  }

  // "Set Title" edits the title in place: Esc keeps the old one, Enter takes
  // the new one, which a recompute keeps; the changed title asks to be saved.
  void setTitleSurvivesRecompute() {
    auto form = openMain();
    QVERIFY(form);
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    const QString before = w->Title();
    QAction* setTitle = w->findChild<QAction*>("SetTitle1");
    QVERIFY(setTitle);
    struct Case {
      const char* what;
      const char* typed;
      Qt::Key key;
      QString title;
      bool modified;
    } cases[] = {
        {"Esc cancels", "Dropped", Qt::Key_Escape, before, false},
        {"the same title changes nothing", "", Qt::Key_Return, before, false},
        {"Enter takes a new title", "Owners by priority", Qt::Key_Return, "Owners by priority", true},
    };
    for (const Case& c : cases) {
      setTitle->trigger();
      QLineEdit* edit = w->TitleEdit();
      QVERIFY2(edit->isVisible() && !w->TitleLabel()->isVisible(), c.what);
      QCOMPARE(edit->text(), w->Title());
      if (*c.typed) edit->setText(c.typed);
      QTest::keyClick(edit, c.key);
      QVERIFY2(!edit->isVisible() && w->TitleLabel()->isVisible(), c.what);
      QVERIFY2(w->Title() == c.title, c.what);
      QVERIFY2(w->Crosstab()->TitleModified == c.modified, c.what);
    }
    {
      ui::ScopedMessageScript script;
      QVERIFY(w->Recompute());
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    QCOMPARE(w->Title(), QStringLiteral("Owners by priority"));
    QCOMPARE(w->Crosstab()->GetTitle(), QStringLiteral("Owners by priority"));
    closeWindow(w, true);
  }

  // "Font..." takes the chosen font for the grid and lays the window out:
  // the title is two points larger, bold for small fonts; "Bold Font" and
  // "Autosize Columns" switch the grid's font and column sizing.
  void fontAndGridOptionsLayOutAgain() {
    auto form = openMain();
    QVERIFY(form);
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    struct Case {
      int size;
      bool titleBold;
    } cases[] = {{14, false}, {9, true}, {10, true}};
    for (const Case& c : cases) {
      QFont chosen = w->Grid()->font();
      chosen.setPointSize(c.size);
      chosen.setBold(false);
      const auto old = ui::setFontChooser([chosen](QWidget*, const QFont&, const QString&) { return chosen; });
      w->findChild<QAction*>("Font1")->trigger();
      ui::setFontChooser(old);
      QCOMPARE(w->Grid()->font().pointSize(), c.size);
      QCOMPARE(w->TitleLabel()->font().pointSize(), c.size + 2);
      QCOMPARE(w->TitleLabel()->font().bold(), c.titleBold);
    }
    // A cancelled choice keeps the font.
    const auto old = ui::setFontChooser([](QWidget*, const QFont&, const QString&) { return std::optional<QFont>(); });
    w->findChild<QAction*>("Font1")->trigger();
    ui::setFontChooser(old);
    QCOMPARE(w->Grid()->font().pointSize(), 10);

    QAction* bold = w->findChild<QAction*>("BoldFont1");
    QVERIFY(bold && !bold->isChecked());
    bold->trigger();
    QVERIFY(bold->isChecked());
    QVERIFY(w->Grid()->font().bold());
    bold->trigger();
    QVERIFY(!w->Grid()->font().bold());

    QAction* autosize = w->findChild<QAction*>("AutoSize1");
    QVERIFY(autosize && !autosize->isChecked());  // off for a crosstab
    autosize->trigger();
    QVERIFY(w->Grid()->SqueezeColumns());
    autosize->trigger();
    QVERIFY(!w->Grid()->SqueezeColumns());
    closeWindow(w, false);
  }

  // "Reload" in a list reads the requests again: a change made elsewhere
  // shows; a crosstab has no Reload.
  void reloadReadsTheListAgain() {
    auto form = openMain();
    QVERIFY(form);
    auto* list = new TListViewForm(form.get());
    QVERIFY(list->OpenListFor(*form->tabs().currentView(), "All"));
    TFilterTable& t = list->TabSource();
    t.First();
    const qint64 id = t.FieldByName("_ID")->AsInteger();
    setFieldElsewhere(id, "_TITLE", engine::Value("Changed at another desk"));
    {
      ui::ScopedMessageScript script;
      list->findChild<QAction*>("Reload1")->trigger();
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    bool found = false;
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("_ID")->AsInteger() == id) {
        QCOMPARE(t.FieldByName("_TITLE")->AsString(), QStringLiteral("Changed at another desk"));
        found = true;
      }
    QVERIFY(found);
    closeWindow(list, false);
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    QVERIFY(!w->findChild<QAction*>("Reload1"));
    closeWindow(w, false);
  }

  // "Report..." opens the grid report designer on the crosstab's result
  // with the window's title.
  void reportOpensTheDesigner() {
    auto form = openMain();
    QVERIFY(form);
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    {
      ui::ScopedMessageScript script;
      w->findChild<QAction*>("Report1")->trigger();
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    const auto designers = w->findChildren<TPrtImage*>();
    QCOMPARE(designers.size(), 1);
    TPrtImage* d = designers.front();
    QVERIFY(d->isVisible());
    QCOMPARE(d->title(), w->Title());
    QCOMPARE(d->table().RecordCount(), w->Crosstab()->RecordCount());
    delete d;
    closeWindow(w, false);
    // A report file of the main window's tab opens again from its File,
    // Open, in the designer on the current tab.
    const QString file = server_.dir() + "/tab.zkr";
    {
      TPrtImage* tabReport = TPrtImage::ShowReport(*form->currentView(), QStringLiteral("Tab"), false, form.get());
      QVERIFY(tabReport);
      QVERIFY(tabReport->SaveReport(file));
      delete tabReport;
    }
    {
      ui::ScopedMessageScript script;
      auto* again = qobject_cast<TPrtImage*>(form->openFile(file));
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
      QVERIFY(again && again->isVisible());
      QCOMPARE(again->parentWidget(), form.get());
      delete again;
    }
  }

  // The grid report of a crosstab with a totals column: the report's copy
  // calculates each row's total itself, prints it, and its report file
  // keeps the crosstab, which opens again computed anew with its totals.
  void reportOfATotalsColumn() {
    auto form = openMain();
    QVERIFY(form);
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    TCrosstab& x = *w->Crosstab();
    x.setTotalsColumn("Total");
    QVERIFY(w->Recompute());
    std::map<QString, qint64> totals;
    for (x.First(); !x.Eof(); x.Next()) totals[x.Fields(0)->DisplayText()] = x.FieldByName("Total")->AsInteger();
    QVERIFY(!totals.empty() && totals.begin()->second > 0);
    const auto checkTotals = [&](TFilterTable& t) {
      QVERIFY(t.FindField("Total") && t.FindField("Total")->Visible);
      QCOMPARE(t.RecordCount(), int(totals.size()));
      for (t.First(); !t.Eof(); t.Next()) {
        const QString row = t.Fields(0)->DisplayText();
        QVERIFY2(totals.count(row), qPrintable(row));
        QCOMPARE(t.FieldByName("Total")->AsInteger(), totals.at(row));
      }
    };
    TPrtImage* d = nullptr;
    {
      ui::ScopedMessageScript script;
      d = w->ShowReportDesigner();
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    QVERIFY(d && d->isVisible());
    checkTotals(d->table());

    // Printed: the totals column's heading and every row's total.
    QTemporaryDir dir;
    qputenv("KESTA_PRINT_DIR", dir.path().toUtf8());
    {
      ui::ScopedMessageScript script;
      QVERIFY(d->Print(false));
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    qunsetenv("KESTA_PRINT_DIR");
    const QString text = kesta::test::pdfText(ui::PrintService::jobFileName(dir.path(), d->jobTitle()));
    QVERIFY2(text.contains("Total"), qPrintable(text));
    for (const auto& [row, total] : totals) {
      const QStringList words = text.section(row, 1, 1).section('\n', 0, 0).split(' ', Qt::SkipEmptyParts);
      QVERIFY2(!words.isEmpty() && words.last() == QString::number(total), qPrintable(row + ": " + text));
    }

    // The report file holds the crosstab; opening it computes it again.
    const QString file = dir.path() + "/totals.zkr";
    QVERIFY(d->SaveReport(file));
    {
      TIniMemo memo(file);
      QCOMPARE(memo.readString("Crosstab", "TotalsColumn"), QStringLiteral("Total"));
    }
    {
      ui::ScopedMessageScript script;
      QVERIFY(d->OpenReport(file));
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    QVERIFY(dynamic_cast<TCrosstab*>(&d->table()));
    checkTotals(d->table());
    // A list report file opens in the same designer as a list again.
    const QString listFile = dir.path() + "/list.zkr";
    {
      TPrtImage* tabReport = TPrtImage::ShowReport(*form->currentView(), QStringLiteral("Tab"), false, form.get());
      QVERIFY(tabReport);
      QVERIFY(tabReport->SaveReport(listFile));
      delete tabReport;
    }
    {
      ui::ScopedMessageScript script;
      QVERIFY(d->OpenReport(listFile));
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    QVERIFY(!dynamic_cast<TCrosstab*>(&d->table()));
    QCOMPARE(d->table().RecordCount(), form->currentView()->RecordCount());
    delete d;
    // The window's own Open takes a report file to the designer.
    {
      ui::ScopedMessageScript script;
      TPrtImage* again = w->OpenReportFile(file);
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
      QVERIFY(again && dynamic_cast<TCrosstab*>(&again->table()));
      checkTotals(again->table());
      delete again;
    }
    // The window's own crosstab kept its result.
    checkTotals(x);
    closeWindow(w, false);
  }

  // The commands of each kind: a list has the work-request commands, a
  // crosstab has none of them; both show their rows in the report window.
  void commandsOfTheKinds() {
    auto form = openMain();
    QVERIFY(form);
    auto* list = new TListViewForm(form.get());
    QVERIFY(list->OpenListFor(*form->tabs().currentView(), "All"));
    TCrossTabForm* x = openCrosstab(*form);
    QVERIFY(x);
    const QStringList requestCommands{"NewRequest1", "OpenRequest1", "PrintRequest1", "Crosstab1", "ProjectTree1",
                                      "ChangeHistory1"};
    const QStringList bothCommands{"ViewDetail1", "ViewAllDetail1", "Report1", "Chart1", "PrintReport1", "Send1",
                                   "FirstButton", "PriorPageButton", "PriorButton", "NextButton", "NextPageButton",
                                   "LastButton", "AutoSize1Button", "PopupViewDetail", "PopupViewAll", "PopupFont",
                                   "PopupBold", "FitWidth2", "PopupDataProperties"};
    for (const QString& name : requestCommands) {
      QVERIFY2(list->findChild<QAction*>(name), qPrintable(name));
      QVERIFY2(!x->findChild<QAction*>(name), qPrintable(name));
    }
    for (const QString& name : bothCommands)
      for (TCrossTabForm* w : {static_cast<TCrossTabForm*>(list), x}) {
        QAction* a = w->findChild<QAction*>(name);
        QVERIFY2(a && a->isEnabled(), qPrintable(w->kindName() + ": " + name));
      }
    QVERIFY(x->findChild<QAction*>("CellList1") && x->findChild<QAction*>("PopupCellList"));
    QVERIFY(!list->findChild<QAction*>("CellList1") && !list->findChild<QAction*>("PopupCellList"));
    QVERIFY(list->findChild<QAction*>("PopupPrint") && !x->findChild<QAction*>("PopupPrint"));
    // The grid menu's Fit Width is the Format menu's twin.
    QAction* fit = x->findChild<QAction*>("FitWidth1");
    QAction* fit2 = x->findChild<QAction*>("FitWidth2");
    const bool wasOn = fit->isChecked();
    QCOMPARE(fit2->isChecked(), wasOn);
    fit2->trigger();
    QCOMPARE(fit->isChecked(), !wasOn);
    fit->trigger();
    QCOMPARE(fit2->isChecked(), wasOn);
    QVERIFY(list->ShowsWorkRequests());
    // The list's ID column gives the selected request.
    list->Grid()->GoTop();
    list->Grid()->SelectRow(0);
    QVERIFY(!list->CurrentRequestId().isEmpty());

    // Without a detail window the request commands stay off; with one they
    // open the selected request and a new one.
    QStringList opened;
    TZephForm::setWorkRequestOpener({});
    list->updateCommands();
    QVERIFY(!list->findChild<QAction*>("OpenRequest1")->isEnabled());
    TZephForm::setWorkRequestOpener([&](const QString& id, bool, TFilterTable* t) {
      QCOMPARE(t, &list->TabSource());
      opened << id;
    });
    list->updateCommands();
    list->findChild<QAction*>("OpenRequest1")->trigger();
    QTest::keyClick(list->Grid()->CellArea(), Qt::Key_Return);
    list->findChild<QAction*>("NewRequest1")->trigger();
    TZephForm::setWorkRequestOpener({});
    QCOMPARE(opened, (QStringList{list->CurrentRequestId(), list->CurrentRequestId(), "-1"}));

    // "View Detail" and "View All Detail": a list's selected request and
    // all its requests; a crosstab's all rows, and the requests of the
    // selected cell (those of its cell list).
    struct Case {
      TCrossTabForm* window;
      const char* action;
      bool all;
    };
    for (const Case& c : {Case{list, "ViewDetail1", false}, Case{list, "ViewAllDetail1", true},
                          Case{x, "ViewDetail1", false}, Case{x, "ViewAllDetail1", true}}) {
      const QString what = c.window->kindName() + ": " + c.action;
      for (TPrintViewForm* old : c.window->findChildren<TPrintViewForm*>()) delete old;
      c.window->Grid()->GoTop();
      c.window->Grid()->SelectRow(c.all ? 0 : 1);
      const QString key = c.window->CurrentRequestId();
      ui::ScopedMessageScript script;
      c.window->findChild<QAction*>(c.action)->trigger();
      const auto views = c.window->findChildren<TPrintViewForm*>();
      QVERIFY2(views.size() == 1, qPrintable(what));
      TPrintViewForm* v = views.front();
      QVERIFY(v->Render());
      QVERIFY2(script->shown().empty(), qPrintable(what + script->report()));
      const QString text = v->htmlViewer()->toPlainText() + v->richViewer()->toPlainText();
      TFilterTable& shown = v->reportTable();
      if (c.window == list) {
        QCOMPARE(v->keyText(), c.all ? QString() : key);
        QVERIFY2(text.contains(key), qPrintable(what + "\n" + text));
      } else if (c.all) {
        QVERIFY(dynamic_cast<TCrosstab*>(&shown));
        TCrosstab& xt = *x->Crosstab();
        for (xt.First(); !xt.Eof(); xt.Next())
          QVERIFY2(text.contains(xt.Fields(0)->DisplayText()), qPrintable(what + "\n" + text));
      } else {
        TCrossTabForm* cell = x->OpenCellList(x->Grid()->Col(), x->Grid()->Row());
        QVERIFY(cell);
        QCOMPARE(v->windowTitle().contains(cell->Title()) || text.contains(cell->Title()), true);
        QCOMPARE(shown.RecordCount(), cell->TabSource().RecordCount());
        TFilterTable& requests = cell->TabSource();
        for (requests.First(); !requests.Eof(); requests.Next())
          QVERIFY2(text.contains(requests.FieldByName("_TITLE")->AsString().left(12)), qPrintable(text));
        closeWindow(cell, false);
      }
      delete v;
    }
    closeWindow(list, false);
    closeWindow(x, false);
  }

  // A list's "Crosstab..." summarises the list's own requests.
  void listOpensACrosstab() {
    auto form = openMain();
    QVERIFY(form);
    auto* list = new TListViewForm(form.get());
    QVERIFY(list->OpenListFor(*form->tabs().currentView(), "All"));
    {
      ui::ScopedMessageScript script;
      list->findChild<QAction*>("Crosstab1")->trigger();
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    TCrossTabForm* x = nullptr;
    for (TCrossTabForm* w : form->findChildren<TCrossTabForm*>())
      if (w->isCrosstab()) x = w;
    QVERIFY(x && x->Crosstab()->Active());
    QCOMPARE(cellsOf(*x->Crosstab()), countRows(list->TabSource(), "_OWNER", "_PRIORITY"));
    closeWindow(x, false);
    closeWindow(list, false);
  }

  // "Save As" in HTML (both kinds) and in text and RTF (lists): every row
  // through the report template of the type; a crosstab refuses text.
  void saveAsDetailExport() {
    auto form = openMain();
    QVERIFY(form);
    auto* list = new TListViewForm(form.get());
    QVERIFY(list->OpenListFor(*form->tabs().currentView(), "All Requests"));
    TCrossTabForm* x = openCrosstab(*form);
    QVERIFY(x);
    QTemporaryDir dir;
    TFilterTable& requests = list->TabSource();
    requests.First();
    const QString someTitle = requests.FieldByName("_TITLE")->AsString();
    QVERIFY(!someTitle.isEmpty());
    for (const char* ext : {"htm", "txt", "rtf"}) {
      const QString file = dir.path() + "/list." + ext;
      ui::ScopedMessageScript script;
      QVERIFY2(list->SaveAs(file), qPrintable(file + script->report()));
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
      QVERIFY2(QString::fromUtf8(readAll(file)).contains(someTitle.left(12)), qPrintable(file));
    }
    {
      const QString file = dir.path() + "/xtab.html";
      ui::ScopedMessageScript script;
      QVERIFY(x->SaveAs(file));
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
      const QString html = QString::fromUtf8(readAll(file));
      QVERIFY(html.contains("<table", Qt::CaseInsensitive));
      TCrosstab& xt = *x->Crosstab();
      for (xt.First(); !xt.Eof(); xt.Next()) QVERIFY2(html.contains(xt.Fields(0)->DisplayText()), qPrintable(html));
    }
    {
      ui::ScopedMessageScript script;
      script->expect("Save As", ui::OK);
      QVERIFY(!x->SaveAs(dir.path() + "/xtab.txt"));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QVERIFY(!QFile::exists(dir.path() + "/xtab.txt"));
    }
    closeWindow(list, false);
    closeWindow(x, false);
  }

  // Chooses an item of the header's quick menu when it shows; "Add Filter"
  // then takes `value` as a whole word in matching case.
  static void answerHeaderMenu(const QString& item, const QString& value) {
    QTimer::singleShot(0, [item, value] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY(menu);
      QAction* chosen = nullptr;
      for (QAction* a : menu->actions())
        if (a->text() == item) chosen = a;
      if (!chosen) {
        menu->close();
        QFAIL(qPrintable("no menu item " + item));
      }
      if (item == "Add Filter")
        QTimer::singleShot(0, [value] {
          auto* d = qobject_cast<TFilterDefForm*>(QApplication::activeModalWidget());
          QVERIFY(d);
          d->ValueBox()->setEditText(value);
          d->findChild<QCheckBox*>("MatchCaseBox")->setChecked(true);
          d->findChild<QCheckBox*>("WholeWordBox")->setChecked(true);
          QTest::mouseClick(d->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
        });
      menu->setActiveAction(chosen);
      QTest::keyClick(menu, Qt::Key_Return);
    });
  }

  // The header's quick menu in a crosstab filters the source by the row
  // field (first column) or the column field (other columns) and computes
  // again; removing the filter brings all cells back.
  void headerMenuFiltersTheSource() {
    auto form = openMain();
    QVERIFY(form);
    TCrossTabForm* w = openCrosstab(*form);
    QVERIFY(w);
    TCrosstab& x = *w->Crosstab();
    const Cells all = cellsOf(x);
    QVERIFY(all.size() > 2);
    const auto [owner, priority] = all.begin()->first;
    int priorityCol = -1;
    for (int c = 1; c < w->Grid()->ColCount(); ++c)
      if (w->FieldOfColumn(c)->DisplayLabel == priority) priorityCol = c;
    QVERIFY(priorityCol > 0);
    const QString rowColumn = w->FieldOfColumn(0)->FieldName();
    const QString valueColumn = w->FieldOfColumn(priorityCol)->FieldName();
    struct Case {
      const char* what;
      QString column, item, value, sourceField;
      std::function<bool(const std::pair<QString, QString>&)> keep;
    } cases[] = {
        {"row column filters the owner", rowColumn, "Add Filter", owner, "_OWNER",
         [&](const auto& k) { return k.first == owner; }},
        {"value column filters the priority too", valueColumn, "Add Filter", priority, "_PRIORITY",
         [&](const auto& k) { return k.first == owner && k.second == priority; }},
        {"removing the owner filter keeps the priority's", rowColumn, "Remove Filter", {}, "_OWNER",
         [&](const auto& k) { return k.second == priority; }},
        {"removing the priority filter shows all", valueColumn, "Remove Filter", {}, "_PRIORITY",
         [](const auto&) { return true; }},
    };
    for (const Case& c : cases) {
      ui::ScopedMessageScript script;
      answerHeaderMenu(c.item, c.value);
      w->HeaderMenu(c.column, w->Grid()->mapToGlobal(QPoint(10, 10)));
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
      QCOMPARE(w->TabSource().HasFilter(c.sourceField), c.item == "Add Filter");
      Cells expected;
      for (const auto& [k, n] : all)
        if (c.keep(k)) expected[k] = n;
      QVERIFY2(cellsOf(x) == expected, c.what);
    }
    QVERIFY(w->IsModified());
    closeWindow(w, true);
  }

  // In a list the quick menu sorts the list by the column's field.
  void headerMenuSortsAList() {
    auto form = openMain();
    QVERIFY(form);
    auto* list = new TListViewForm(form.get());
    QVERIFY(list->OpenListFor(*form->tabs().currentView(), "All"));
    TFilterTable& t = list->TabSource();
    answerHeaderMenu("Add Sort", {});
    list->HeaderMenu("_OWNER", list->Grid()->mapToGlobal(QPoint(10, 10)));
    QCOMPARE(t.Sorts, QStringList{"_OWNER"});
    QStringList owners;
    for (t.First(); !t.Eof(); t.Next()) owners << t.FieldByName("_OWNER")->AsString();
    QVERIFY(owners.size() > 2);
    QStringList sorted = owners;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QCOMPARE(owners, sorted);
    closeWindow(list, true);
  }
};

KESTA_TEST_CLASS(CrossTabFormTest)
#include "CrossTabFormTest.moc"
