// The grid report on a demo server directory: header and footer macros, the
// text of report cells, measuring and placing columns, lines per page and
// pages, jobs printed to PDF files (KESTA_PRINT_DIR) from the main window and
// from the designer, the messages of empty and unprintable reports, report
// files saved and opened again, the preview, and the properties dialog.
#include "tests/listwindow/DemoServer.h"

#include "client/data/FilterTable.h"
#include "client/listwindow/DataPropForm.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/reports/PrtImage.h"
#include "client/reports/RepProperties.h"
#include "client/startup/AppState.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/ui/PrintService.h"
#include "shared/TIniMemo.h"
#include "tests/support/PdfText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace kesta;
using namespace kesta::client;

namespace {

// The portrait page of a PDF job, in inches.
QSizeF pdfPageInches() {
  // Layouts worked out from this size match what a PDF job gets. The orientation is set on the
  // printer first, because the size is read from the resulting page layout, and fullRect gives the
  // whole sheet with its margins, since the report subtracts its own.
  QPrinter p(QPrinter::HighResolution);
  p.setOutputFormat(QPrinter::PdfFormat);
  p.setPageOrientation(QPageLayout::Portrait);
  return p.pageLayout().fullRect(QPageLayout::Inch).size();
}

// A view of the `Log` table in ID order showing the given columns (all
// fields when none are given).
std::unique_ptr<TFilterTable> logView(const QStringList& columns = {}) {
  // The table has to be open before its fields can be hidden or moved. Fields that are not listed
  // stay in the table with Visible off, and the listed ones are put in place from left to right,
  // so {"_ID", "_Title"} puts _ID at 0 and then _Title at 1.
  auto t = std::make_unique<TFilterTable>();
  t->DatabaseName = "Log";
  t->TableName = "Log";
  t->setIndexFieldNames("_ID");
  t->Open();
  if (!columns.isEmpty()) {
    for (int i = 0; i < t->FieldCount(); ++i) t->Fields(i)->Visible = columns.contains(t->Fields(i)->FieldName());
    for (int k = 0; k < columns.size(); ++k) t->MoveColumn(columns[k], k);
  }
  return t;
}

// Sets a field of every work request through the data layer.
void setEveryRequest(const QString& field, double value) {
  // Works on a table of its own and posts row by row. Call it before opening the view under test,
  // so that the view reads the new values.
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "Log";
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) {
    t.Edit();
    t.FieldByName(field)->setAsFloat(value);
    t.Post();
  }
}

// Compares with opaque white exactly, so the grey edge of a smoothed letter counts as ink. The
// result depends on fonts and size; callers should compare it with a loose lower bound.
int nonWhitePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255)) ++n;
  return n;
}

int countShown(const ui::ScriptedMessageService& s, const QString& caption) {
  int n = 0;
  for (const auto& shown : s.shown())
    if (shown.request.caption == caption) ++n;
  return n;
}

// Gives the first message with the caption, or a null string when there was none, which then fails
// the caller's comparison with the wanted text.
QString shownText(const ui::ScriptedMessageService& s, const QString& caption) {
  for (const auto& shown : s.shown())
    if (shown.request.caption == caption) return shown.request.text;
  return {};
}

// The pattern may match anywhere in the text. Without the multiline option ^ stands for the start
// of the whole text, which is why a caller that means the start of a line writes (^|\n).
bool hasLine(const QString& text, const QString& pattern) {
  return QRegularExpression(pattern).match(text).hasMatch();
}

}  // namespace

// The demo data is made once for the class in initTestCase(); init() and cleanup() open and close
// the server around each test and give it an empty print directory. Expected page counts rest on
// requests_, which is derived from the real layout instead of being fixed, because line heights
// differ with the fonts of the machine.
class GridReportTest : public QObject {
  Q_OBJECT

  client::test::DemoServer server_;
  // New for each test, so an empty directory proves that this test printed nothing. Report files
  // that a test saves go here too.
  std::unique_ptr<QTemporaryDir> printDir_;
  // Number of rows in the Log table, with IDs from 1 up to this number.
  int requests_ = 0;
  int linesPerPage_ = 0;  // the new report of a tab, on a PDF page

  // Returns null when create() fails, so callers check the pointer first. The message script
  // covers create() alone and is gone before the window is shown, which leaves a test free to
  // install its own. An unsatisfied script gives just a warning here; the result of create()
  // decides.
  std::unique_ptr<TTimForm> openWindow() {
    auto form = std::make_unique<TTimForm>();
    bool made = false;
    {
      ui::ScopedMessageScript script;
      made = form->create();
      if (!script->satisfied()) qWarning("%s", qPrintable(script->report()));
    }
    if (!made) return nullptr;
    form->resize(900, 600);
    form->show();
    QApplication::processEvents();
    return form;
  }

  // Goes through the tab bar, as a user would, and then checks that the form's own tab state has
  // followed. Setting the index on the bar is what makes the form change its current view.
  static void selectTab(TTimForm& form, const QString& label) {
    const int i = form.tabs().indexOf(label);
    QVERIFY(i >= 0);
    form.findChild<QTabBar*>(QStringLiteral("TabSet"))->setCurrentIndex(i);
    QCOMPARE(form.tabs().current(), i);
  }

  // Asks the print service for the file name, so the rule that turns a job title into a name is
  // not repeated in the tests. The prefix belongs to the job title and has to match the one the
  // report uses.
  QString printed(const QString& title) const {
    return ui::PrintService::jobFileName(printDir_->path(), QStringLiteral("Kesta Report: ") + title);
  }
  QStringList printedFiles() const { return QDir(printDir_->path()).entryList(QDir::Files); }

  // Lines per page of a report with a one-line centre header (the title)
  // and, with a footer, a one-line centre footer.
  static int linesPerPage(bool footer) {
    // No data is needed: the table is not opened and Measure() is not called, because the number
    // of lines follows from the page, the margins and the heights of header, footer and rows. The
    // header copies the one a new report gets, the title font at 12 points in the centre block, so
    // the result holds for the reports printed below.
    TFilterTable none;
    ReportSettings s;
    PageHeaderFooter hf;
    hf.Header.Center().Lines = {QStringLiteral("Title")};
    hf.Header.Center().Font = s.TitleFont;
    hf.Header.Center().Font.setPointSize(12);
    if (footer) hf.Footer.Center().Lines = {QStringLiteral("Page <$page#> of <$#ofpages>")};
    GridReport r(none, s, hf);
    return r.Layout(pdfPageInches()).linesPerPage;
  }

 private slots:
  void initTestCase() {
    // Enough requests for three pages with and without a footer line.
    linesPerPage_ = linesPerPage(false);
    const int withFooter = linesPerPage(true);
    // Guards the sum that follows: with 0 lines per page it would ask for -1 requests.
    QVERIFY(withFooter >= 5);
    // One row short of three full pages with a footer. With 40 lines per page that is 119
    // requests, which fill 40, 40 and 39 lines. If the page without a footer holds 42 lines, 119
    // is still more than 84 and needs a third page; if it held 60, two pages would do and the
    // check below stops the run.
    requests_ = 3 * withFooter - 1;
    QVERIFY2(requests_ > 2 * linesPerPage_, "the page sizes do not allow three pages both ways");
    server_.make(requests_);
  }
  void init() {
    server_.open();
    app().login.fullName = "John Smith";
    printDir_ = std::make_unique<QTemporaryDir>();
    qputenv("KESTA_PRINT_DIR", printDir_->path().toUtf8());
  }
  // Runs after a failed test as well, so a print directory changed halfway through a test does not
  // reach the next one. The variable is cleared before the directory is deleted, and the PDF files
  // go with the directory.
  void cleanup() {
    qunsetenv("KESTA_PRINT_DIR");
    printDir_.reset();
    server_.close();
  }

  // Pins down three rules of replaceMacros: a value is put in with a blank on both sides, the
  // first occurrence of a macro in the line is replaced and a second one stays as text, and names
  // are case-sensitive, so <$Page#> is left alone. "Page <$page#> of" thus becomes "Page  1  of"
  // with double blanks.
  void macrosAreReplacedOncePerLineWithBlanks() {
    MacroValues v;
    v.printed = QDateTime(QDate(2026, 3, 4), QTime(14, 5));
    v.page = 1;
    v.pages = 3;
    v.userName = "John Smith";
    v.fileName = "/srv/reports/Open.zkr";
    // The wanted dates and times are formatted with the same default locale, so the test does not
    // depend on the language of the machine.
    const QLocale locale;
    struct Case {
      const char* line;
      QString want;
    } cases[] = {
        {"Page <$page#> of <$#ofpages>", "Page  1  of  3 "},
        {"<$page#><$page#>", " 1 <$page#>"},
        {"By <$username>", "By  John Smith "},
        {"<$file> in <$fileLong>", " Open.zkr  in  /srv/reports/Open.zkr "},
        {"<$date>|<$datelong>|<$time>", " " + locale.toString(v.printed.date(), QLocale::ShortFormat) + " | " +
                                            locale.toString(v.printed.date(), QLocale::LongFormat) + " | " +
                                            locale.toString(v.printed.time(), QLocale::ShortFormat) + " "},
        {"no macro <$Page#>", "no macro <$Page#>"},
    };
    for (const Case& c : cases) QCOMPARE(replaceMacros(QString::fromLatin1(c.line), v), c.want);
    // A value holding a macro's text is not replaced again.
    v.userName = "<$page#>";
    // Replacing macro by macro over the whole line could go wrong here: once the name is in, the
    // first <$page#> is the one inside it, so the page number would land in the name and the real
    // macro after the slash would stay.
    QCOMPARE(replaceMacros("<$username>/<$page#>", v), QString(" <$page#> / 1 "));
  }

  // The values are set in an edit of the first record that is not posted; Cancel() at the end
  // drops it, so the stored row keeps its effort. The cell text is read from the field while the
  // edit is open.
  void cellTexts() {
    db::TTable t;
    t.DatabaseName = "Log";
    t.TableName = "Log";
    t.Open();
    t.First();
    t.Edit();
    db::TField* effort = t.FieldByName("_Est_Effort");
    // A zero prints as an empty cell just as a null does, other values get one decimal, and there
    // is no thousands separator: 1234.56 gives 1234.6.
    struct Case {
      double value;
      bool null;
      const char* want;
    } cases[] = {{0.0, false, ""}, {2.5, false, "2.5"}, {1234.56, false, "1234.6"}, {-3, false, "-3.0"}, {0, true, ""}};
    for (const Case& c : cases) {
      if (c.null) effort->Clear();
      else effort->setAsFloat(c.value);
      QCOMPARE(reportCellText(*effort), QString::fromLatin1(c.want));
    }
    QCOMPARE(reportCellText(*t.FieldByName("_ID")), t.FieldByName("_ID")->DisplayText());
    t.Cancel();
    QCOMPARE(reportFloatDecimals(2), 2);
    QCOMPARE(reportFloatDecimals(15), 1);
  }

  void measuringAndPlacingColumns() {
    // Has to come before the view is opened and measured, because the width check of the effort
    // column relies on each of its cells being empty.
    setEveryRequest("_Est_Effort", 0.0);
    auto view = logView({"_ID", "_Title", "_Est_Effort"});
    ReportSettings s;
    PageHeaderFooter hf;
    GridReport r(*view, s, hf);
    r.Measure();
    const ReportMeasure& m = r.measure();
    QCOMPARE(m.records, requests_);
    QCOMPARE(int(m.fields.size()), 3);

    // Both fonts are scaled to the report's own units, kUnitsPerInch to the inch. Dividing an
    // advance by that constant gives inches, the unit of m.widths, whatever the resolution of the
    // screen.
    const QFontMetricsF title(GridReport::unitFont(s.TitleFont));
    const QFontMetricsF line(GridReport::unitFont(s.LineFont));
    // The least width of a column is three capital X in the line font. It keeps a column with a
    // short heading and empty cells from shrinking to almost nothing.
    const double least = line.horizontalAdvance("X") * 3;
    auto label = [](const db::TField* f) { return f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel; };
    // A float column whose values are all 0 prints empty: its heading or
    // "XXX" decides its width.
    const double zeroWidth = std::max(least, title.horizontalAdvance(label(m.fields[2]))) / GridReport::kUnitsPerInch;
    QVERIFY(std::abs(m.widths[2] - zeroWidth) < 1e-9);
    // The title column is as wide as its widest value (or its heading).
    double widest = std::max(least, title.horizontalAdvance(label(m.fields[1])));
    for (view->First(); !view->Eof(); view->Next())
      widest = std::max(widest, line.horizontalAdvance(view->FieldByName("_Title")->DisplayText()));
    QVERIFY(std::abs(m.widths[1] - widest / GridReport::kUnitsPerInch) < 1e-9);
    // Empty cells on the page: no value of the zero column is printed.
    for (view->First(); !view->Eof(); view->Next())
      QCOMPARE(reportCellText(*view->FieldByName("_Est_Effort")), QString());

    // A fixed size in inches, so these checks do not depend on the paper of a default printer.
    const QSizeF page(8.5, 11);
    const PageGeometry g = r.Layout(page);
    QCOMPARE(int(g.columns.size()), 3);
    QVERIFY(!g.truncated);
    // The height left for rows is the page less both margins, the header, the footer and two more
    // line heights. The integer division drops a row that would fit only in part.
    const int expectLines =
        (g.pageHeight - g.top - g.headerHeight - 2 * g.lineHeight - g.footerHeight - g.bottom) / g.lineHeight;
    QCOMPARE(g.linesPerPage, expectLines);
    // Rounds up: 119 rows at 40 lines give (119 + 39) / 40 = 3 pages, 120 rows still give 3, and
    // 121 give 4.
    QCOMPARE(g.pages, (requests_ + g.linesPerPage - 1) / g.linesPerPage);
    // Centred between the margins.
    const int leftRoom = g.columnX.front() - g.left;
    const int rightRoom = (g.pageWidth - g.right) - (g.columnX.back() + g.columnWidth.back());
    // Halving an odd remainder in whole units leaves a difference of one: 101 spare units become
    // 50 and 51.
    QVERIFY(std::abs(leftRoom - rightRoom) <= 1);
    // The report reads the settings object it was given, not a copy, so the change counts at the
    // next Layout() without measuring again. The object has to outlive the report.
    s.CenterReport = false;
    QCOMPARE(r.Layout(page).columnX.front(), g.left);
  }

  void layoutCases() {
    auto all = logView();
    auto narrow = logView({"_ID", "_Title"});
    // truncated and fits() are separate answers. Columns that are cut off at the right still leave
    // a printable page. A left margin of 8.2 on a page 8.5 wide leaves at most 0.3 inch, so no
    // column has room and both answers are bad. A row spacing of 9 cuts no column but leaves no
    // line to print on.
    struct Case {
      const char* name;
      TFilterTable* view;
      bool portrait;
      const char* setting;  // key=value of a length, or empty
      bool truncated;
      bool fits;
    } cases[] = {
        {"all columns portrait", all.get(), true, "", true, true},
        {"two columns", narrow.get(), true, "", false, true},
        {"margins wider than the first column's room", narrow.get(), true, "LeftMargin=8.2", true, false},
        {"row spacing leaves no line", narrow.get(), true, "RowSpacing=9", false, false},
    };
    int portraitColumns = 0;
    for (const Case& c : cases) {
      ReportSettings s;
      s.Portrait = c.portrait;
      // Lengths are kept as text in the settings, so the part after the equals sign goes in
      // unconverted: "LeftMargin=8.2" gives "8.2".
      const QString setting = QString::fromLatin1(c.setting);
      if (setting.startsWith("LeftMargin=")) s.LeftMargin = setting.section('=', 1);
      if (setting.startsWith("RowSpacing=")) s.RowSpacing = setting.section('=', 1);
      PageHeaderFooter hf;
      GridReport r(*c.view, s, hf);
      r.Measure();
      const PageGeometry g = r.Layout(QSizeF(8.5, 11));
      QVERIFY2(g.truncated == c.truncated, c.name);
      QVERIFY2(g.fits() == c.fits, c.name);
      // The leading columns are the ones printed.
      for (size_t i = 0; i < g.columns.size(); ++i) QVERIFY2(g.columns[i] == int(i), c.name);
      // Lays out the same measurement on a wider page: Layout() may be called again with another
      // size, and landscape must not show fewer columns than portrait.
      if (c.view == all.get()) {
        portraitColumns = int(g.columns.size());
        QVERIFY(portraitColumns < int(r.measure().fields.size()));
        QVERIFY(int(r.Layout(QSizeF(11, 8.5)).columns.size()) >= portraitColumns);
      }
    }
  }

  // Ctrl+P of the main window: the tab's report in three pages, and the
  // window's list stays where it was.
  void defaultReportOfATabPrintsAllRows() {
    auto form = openWindow();
    QVERIFY(form);
    selectTab(*form, "All Requests");
    TFilterTable* view = form->currentView();
    QVERIFY(view);
    QCOMPARE(view->RecNum(), requests_);
    // Moves off the row the list opened on, so that a print job which walked this view and left it
    // at either end would be noticed in the comparison of RecNo below.
    view->MoveBy(5);
    const int before = view->RecNo();
    const QString title = view->GetTitle();
    QCOMPARE(title, QString("All work requests"));
    bool truncated = false;
    QStringList printedFields;
    {
      // A report window that is not shown tells beforehand whether the PDF page cuts columns and
      // which fields it will print. Both depend on the fonts present, so the expectations below
      // are taken from it. The entries of g.columns are indexes into measure().fields. The probe
      // is gone before the real job starts.
      TPrtImage probe(*view, title);
      const PageGeometry g = probe.report().Layout(pdfPageInches());
      truncated = g.truncated;
      QCOMPARE(g.pages, 3);
      for (int c : g.columns) printedFields << probe.report().measure().fields[size_t(c)]->FieldName();
    }
    QVERIFY(printedFields.contains("_ID"));
    QAction* print = form->findChild<QAction*>("PrintReport1");
    QVERIFY(print && print->isEnabled());
    QCOMPARE(print->shortcut(), QKeySequence("Ctrl+P"));
    ui::ScopedMessageScript script;
    if (truncated) script->expect("Report Too Wide", ui::OK);
    print->trigger();
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QCOMPARE(view->RecNo(), before);

    const QString file = printed(title);
    QVERIFY2(QFile::exists(file), qPrintable(printedFiles().join(", ")));
    QString error;
    const QString text = kesta::test::pdfText(file, &error);
    QVERIFY2(!text.isEmpty(), qPrintable(error));
    QCOMPARE(kesta::test::pdfPageCount(text), 3);
    QVERIFY(text.contains(title));
    // Every row's ID is in the first column of some line.
    for (int id = 1; id <= requests_; ++id)
      QVERIFY2(hasLine(text, QStringLiteral("(^|\\n)\\s*%1\\s").arg(id)), qPrintable(QString::number(id)));
    // Every row's title, when the title column is printed.
    if (printedFields.contains("_Title")) {
      // Ligatures ("fi") of the PDF read back as their letters.
      const QString letters = text.normalized(QString::NormalizationForm_KC).simplified();
      // The wanted titles come from a second table, so the window's view is not moved. Runs of
      // white space are collapsed on both sides, because the PDF text has its own spacing.
      db::TTable t;
      t.DatabaseName = "Log";
      t.TableName = "Log";
      t.Open();
      for (t.First(); !t.Eof(); t.Next()) {
        const QString requestTitle = t.FieldByName("_Title")->AsString().simplified();
        QVERIFY2(letters.contains(requestTitle), qPrintable(requestTitle));
      }
    }
    form->close();
  }

  // The designer's Print: a footer with the page macros, "Report Printed".
  void designerPrintsFooterMacros() {
    auto form = openWindow();
    QVERIFY(form);
    selectTab(*form, "All Requests");
    QAction* open = form->findChild<QAction*>("Report1");
    QVERIFY(open && open->isEnabled());
    open->trigger();
    auto* w = form->findChild<TPrtImage*>();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("Report Designer - Kesta"));
    QCOMPARE(w->headerFooter().Header.Center().Lines, QStringList{"All work requests"});
    QCOMPARE(w->headerFooter().Header.Center().Font.pointSize(), 12);
    QVERIFY(!w->findChild<QAction*>("Chart1")->isEnabled());
    // Changing the blocks directly does not lay the report out again; Redraw() does that and has
    // to come before Layout() is asked about the new footer.
    w->headerFooter().Footer.Center().Lines = {"Page <$page#> of <$#ofpages>"};
    w->Redraw();
    const bool truncated = w->report().Layout(pdfPageInches()).truncated;
    ui::ScopedMessageScript script;
    // The order of the expectations is the order of the job: the width warning comes before
    // printing, the success message after it.
    if (truncated) script->expect("Report Too Wide", ui::OK);
    script->expect("Kesta Report", ui::OK);
    w->findChild<QAction*>("Print1")->trigger();
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QCOMPARE(shownText(*script, "Kesta Report"), QString("Report Printed"));
    const QString text = kesta::test::pdfText(printed("All work requests"));
    QCOMPARE(kesta::test::pdfPageCount(text), 3);
    // Allows for several blanks, because the macros put their own around the numbers: the line
    // reads "Page  1  of  3 ".
    for (int p = 1; p <= 3; ++p) QVERIFY2(hasLine(text, QStringLiteral("Page\\s+%1\\s+of\\s+3").arg(p)), qPrintable(text));
    // The changed footer is not saved yet: closing asks, Cancel keeps the
    // window open, No closes it.
    QVERIFY(w->Modified());
    {
      // Two answers for two calls of close(): the first takes Cancel and returns false, the second
      // takes No and closes without saving.
      ui::ScopedMessageScript closing;
      closing->expect("Save Report", ui::Cancel);
      closing->expect("Save Report", ui::No);
      QVERIFY(!w->close());
      QVERIFY(w->isVisible());
      QVERIFY(w->close());
      QVERIFY2(closing->satisfied(), qPrintable(closing->report()));
      QCOMPARE(shownText(*closing, "Save Report"), QString("Do you want to save the changes to the Report?"));
    }
    form->close();
  }

  // The designer's Columns and Sort change the report's own view: the tab
  // keeps its columns and sorts.
  void viewPropertiesChangeTheReportAlone() {
    auto form = openWindow();
    QVERIFY(form);
    selectTab(*form, "All Requests");
    TFilterTable* tab = form->currentView();
    auto visible = [](TFilterTable& t) {
      QStringList out;
      for (int i = 0; i < t.ColumnCount(); ++i)
        if (t.Columns(i)->Visible) out << t.Columns(i)->FieldName();
      return out;
    };
    // Taken before the designer opens, to compare with the tab after the dialog has changed the
    // report's view.
    const QStringList tabColumns = visible(*tab);
    const QStringList tabSorts = tab->Sorts;
    form->findChild<QAction*>("Report1")->trigger();
    auto* w = form->findChild<TPrtImage*>();
    QVERIFY(w);
    const size_t fields = w->report().measure().fields.size();
    QAction* columns = w->findChild<QAction*>("Columns1");
    QVERIFY(columns->isEnabled());
    columns->trigger();
    TDataPropForm* d = TDataPropForm::instance();
    QVERIFY(d);
    // Drops the last shown column and adds a sort in the dialog; Apply() passes both to the
    // report's view and measures it again, so the field count falls by one while the number of
    // records stays.
    d->RemoveColumn(int(d->ShownColumns().size()) - 1);
    d->AddSort("_OWNER");
    QVERIFY(d->Apply());
    QCOMPARE(w->report().measure().fields.size(), fields - 1);
    QCOMPARE(w->table().Sorts, QStringList{"_OWNER"});
    QVERIFY(w->table().SortOrFilter());
    QCOMPARE(w->report().measure().records, requests_);
    // The report's rows come in owner order (blank owners first).
    QString previous;
    for (w->table().First(); !w->table().Eof(); w->table().Next()) {
      // Compared in upper case, since the sort does not tell case apart. A blank owner is an empty
      // string, which is not less than the empty start value, so blanks pass at the front and
      // would fail after a name.
      const QString owner = w->table().FieldByName("_OWNER")->AsString().toUpper();
      QVERIFY2(owner >= previous, qPrintable(owner + " after " + previous));
      previous = owner;
    }
    QCOMPARE(visible(*tab), tabColumns);
    QCOMPARE(tab->Sorts, tabSorts);
    QVERIFY(w->Modified());
    // The dialog goes first, as it works on the table of the window deleted next. The window is
    // deleted and not closed because it is modified: close() would ask about saving, and no script
    // is there to answer.
    d->close();
    delete w;
    form->close();
  }

  void emptyReportsSaySoAndPrintNothing() {
    // Both tables have no rows, but the message has to name the reason: with a filter switched on
    // it blames the filters, with a range alone it speaks of missing data.
    struct Case {
      const char* name;
      bool filter;
      const char* want;
    } cases[] = {{"empty range", false, "There is no data to report."},
                 {"filter matches nothing", true, "The filters applied result in an empty report."}};
    for (const Case& c : cases) {
      TFilterTable t;
      t.DatabaseName = "Log";
      t.TableName = "Log";
      if (c.filter) {
        t.setIndexFieldNames("_ID");
        t.FilterList().AddValue("_Title", "no request has this title");
        t.setSortOrFilter(true);
      } else {
        t.setIndexName("_OWNER_IDX");
        t.Ranges = QStringList{"_OWNER=NOBODY=NOBODY"};
        t.setRangeActive(true);
      }
      t.Open();
      QVERIFY2(t.RecNum() == 0, c.name);
      ui::ScopedMessageScript script;
      script->expect("Empty Report", ui::OK);
      QVERIFY(!TPrtImage::ShowReport(t, "Nothing", true));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(shownText(*script, "Empty Report"), QString::fromLatin1(c.want));
      QVERIFY2(printedFiles().isEmpty(), c.name);
    }
  }

  // Mended faults: a page without room for a line says so and prints
  // nothing; more than ten pages are asked for; the too-wide warning comes
  // once per job.
  void unprintableAndLongReports() {
    auto narrow = logView({"_ID", "_Title"});
    {
      TPrtImage w(*narrow, "Narrow");
      w.settings().RowSpacing = "9";
      w.Redraw();
      ui::ScopedMessageScript script;
      script->expect("Cannot Print", ui::OK);
      QVERIFY(!w.Print(false));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QVERIFY(printedFiles().isEmpty());
    }
    {
      TPrtImage w(*narrow, "Narrow");
      // At 1.5 inches a row, a page 11 inches high holds seven rows at most, so 119 requests would
      // need 17 pages, well past the ten that print without a question.
      w.settings().RowSpacing = "1.5";
      w.Redraw();
      QVERIFY(w.PageCount() > 10);
      ui::ScopedMessageScript script;
      script->expect("Confirm Print", ui::No);
      QVERIFY(!w.Print(false));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QVERIFY(shownText(*script, "Confirm Print").startsWith("This report requires "));
      // The number of pages between the two checked parts is left open, since it depends on the
      // fonts.
      QVERIFY(shownText(*script, "Confirm Print").endsWith(" Pages.\rPrint report?"));
      QVERIFY(printedFiles().isEmpty());
    }
    {
      // A job that cannot be written is said, and no "Report Printed".
      qputenv("KESTA_PRINT_DIR", "/proc/no-such-directory");
      TPrtImage w(*narrow, "Narrow");
      ui::ScopedMessageScript script;
      script->expect("Cannot Print", ui::OK);
      w.findChild<QAction*>("Print1")->trigger();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      // The next block prints for real and looks for its file in the test's own directory.
      qputenv("KESTA_PRINT_DIR", printDir_->path().toUtf8());
    }
    auto all = logView();
    {
      TPrtImage w(*all, "Wide");
      QVERIFY(w.previewGeometry().truncated);
      ui::ScopedMessageScript script;
      script->expect("Report Too Wide", ui::OK);
      // Too wide is a warning, not a refusal: after OK the job prints the columns that fit and
      // reports success.
      QVERIFY(w.Print(false));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(countShown(*script, "Report Too Wide"), 1);
      const QString text = kesta::test::pdfText(printed("Wide"));
      QVERIFY(kesta::test::pdfPageCount(text) >= 3);
    }
  }

  void reportFilesRoundTrip() {
    auto view = logView({"_ID", "_Title", "_OWNER"});
    view->Sorts = QStringList{"_OWNER"};
    view->setSortOrFilter(true);
    const QString file = printDir_->path() + "/Owners.zkr";
    ReportSettings wanted;
    PageHeaderFooter wantedHf;
    {
      TPrtImage w(*view, "Owners");
      ReportSettings& s = w.settings();
      // Values that differ from the defaults, so that a key lost in saving or reading shows up in
      // the comparison after the file is opened. Lengths stay text, which is why ".2" has to come
      // back as ".2".
      s.Portrait = false;
      s.CenterReport = false;
      s.TopMargin = "1";
      s.ColSpacing = ".2";
      s.RowLines = false;
      s.OuterBox = false;
      s.TitleFont = QFont("Courier", 10);
      s.TitleFont.setItalic(true);
      s.LineColor = QColor(255, 0, 0);
      PageHeaderFooter& hf = w.headerFooter();
      // Lines that are easily lost in an ini file: a macro with angle brackets, a text in quotes
      // and an empty last line. The line count of 3 read below proves that the empty one is
      // stored.
      hf.Header.Left().Lines = {"<$date>", "'quoted'", ""};
      hf.Footer.Right().Lines = {"Page <$page#> of <$#ofpages>", "<$fileLong>"};
      hf.Footer.Right().Font.setPointSize(9);
      hf.Footer.Right().Font.setBold(false);
      QVERIFY(w.Modified());
      QVERIFY(w.SaveReport(file));
      QVERIFY(!w.Modified());
      wanted = s;
      wantedHf = hf;
    }
    // Reads the raw keys, because the spelling is the file format: "Center Report" has a blank,
    // block 0 is the left one and block 2 the right one. Renaming a key would make report files
    // saved earlier fall back to defaults.
    TIniMemo memo(file);
    QCOMPARE(memo.readString("Table", "TableName"), QString("Log"));
    QCOMPARE(memo.readSectionKeys("Sorts"), QStringList{"_OWNER"});
    QCOMPARE(memo.readString("Report", "Center Report"), QString("0"));
    QCOMPARE(memo.readString("Report", "Header.Section.0.LineCount"), QString("3"));
    QCOMPARE(memo.readString("Report", "Footer.Section.2.AlignMent"), QString("1"));
    QCOMPARE(memo.readString("Report", "Title.FontName"), QString("Courier"));

    // Starts from a view with another set of columns and no sort, so what is found after opening
    // can have come only from the file.
    auto other = logView({"_ID"});
    TPrtImage w(*other, "Other");
    QVERIFY(w.OpenReport(file));
    QVERIFY(w.settings() == wanted);
    QVERIFY(w.headerFooter() == wantedHf);
    QCOMPARE(w.table().Sorts, QStringList{"_OWNER"});
    QStringList shown;
    for (int i = 0; i < w.table().ColumnCount(); ++i)
      if (w.table().Columns(i)->Visible) shown << w.table().Columns(i)->FieldName();
    QCOMPARE(shown, (QStringList{"_ID", "_Title", "_OWNER"}));
    QCOMPARE(w.fileName(), file);
    QCOMPARE(w.report().measure().records, requests_);
    QVERIFY(!w.Modified());

    // Missing keys take the defaults.
    memo.eraseSection("Report");
    // The Table section stays, so the file still opens, and Portrait is the one report key left.
    // The other settings must return to their defaults and not keep the values of the report
    // opened before.
    memo.writeString("Report", "Portrait", "0");
    QVERIFY(w.OpenReport(file));
    ReportSettings defaults;
    defaults.Portrait = false;
    QVERIFY(w.settings() == defaults);
    QVERIFY(w.headerFooter() == PageHeaderFooter());

    // Errors leave the window as it was.
    {
      ui::ScopedMessageScript script;
      script->expect("Cannot Save Report", ui::OK);
      QVERIFY(!w.SaveReport("/nonexistent-dir/x.zkr"));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(shownText(*script, "Cannot Save Report"), QString("Unable to write report file: /nonexistent-dir/x.zkr"));
    }
    {
      const QString bad = printDir_->path() + "/bad.zkr";
      QFile f(bad);
      QVERIFY(f.open(QIODevice::WriteOnly));
      // Has no Table section, so it cannot be opened. Its Portrait=1 is the opposite of the
      // window's current setting, so a report section applied before the failure would show in the
      // check of Portrait below.
      f.write("[Report]\nPortrait=1\n");
      f.close();
      ui::ScopedMessageScript script;
      script->expect("Cannot Read", ui::OK);
      QVERIFY(!w.OpenReport(bad));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(w.fileName(), file);
      QVERIFY(!w.settings().Portrait);
      QCOMPARE(w.report().measure().records, requests_);
    }
  }

  void previewPagesAndZoom() {
    auto view = logView({"_ID", "_Title"});
    TPrtImage* w = TPrtImage::ShowReport(*view, "Preview", false);
    QVERIFY(w);
    // A fixed window size, because the fitted page is scaled to the preview area and has to come
    // out smaller than the page at 100 percent.
    w->resize(600, 700);
    QApplication::processEvents();
    const int pages = w->PageCount();
    QVERIFY(pages >= 3);
    QCOMPARE(w->PageStatus(), QString(" Page: 1 of %1").arg(pages));
    QCOMPARE(w->LinesStatus(), QString("%1 lines,  %2 lines per page").arg(requests_).arg(w->LinesPerPage()));
    QCOMPARE(w->findChild<QLabel*>("PageStatus")->text(), w->PageStatus());

    w->SetFitPage(false);
    const QImage full = w->PageImage();
    QCOMPARE(full.width(), deviceUnits(w->PageInches().width(), w->logicalDpiX(), 100));
    QVERIFY(nonWhitePixels(full) > 1000);
    w->SetFitPage(true);
    const QImage fitted = w->PageImage();
    QVERIFY(fitted.height() <= w->findChild<QScrollArea*>("PreviewScroll")->viewport()->height());
    QVERIFY(fitted.width() < full.width());
    QVERIFY(nonWhitePixels(fitted) > 100);

    w->NextPage();
    QCOMPARE(w->CurrentPage(), 2);
    w->LastPage();
    QCOMPARE(w->CurrentPage(), pages);
    QVERIFY(!w->findChild<QAction*>("NextPage")->isEnabled());
    // Called directly, past the disabled action: the method itself has to stop at the last page.
    w->NextPage();
    QCOMPARE(w->CurrentPage(), pages);
    QVERIFY(nonWhitePixels(w->PageImage()) > 100);
    w->FirstPage();
    QCOMPARE(w->CurrentPage(), 1);
    QVERIFY(!w->findChild<QAction*>("PriorPage")->isEnabled());

    w->findChild<QAction*>("Landscape1")->trigger();
    QVERIFY(!w->settings().Portrait);
    QVERIFY(w->PageImage().width() > w->PageImage().height());
    // A landscape page is lower and holds fewer rows, so the same records need more pages.
    QVERIFY(w->PageCount() > pages);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    delete w;
  }

  void propertiesCheckAndApply() {
    const QSizeF page(8.5, 11);
    // An empty fault means the lengths are accepted; otherwise key names the setting at fault. A
    // margin is refused before it reaches the page size: 10 of 11 inches at the top and 8 of 8.5
    // at the left are already too large.
    struct Case {
      const char* key;
      const char* value;
      const char* fault;
    } cases[] = {
        {"TopMargin", ".5", ""},           {"TopMargin", "abc", "Invalid Value"},
        {"LeftMargin", "-1", "Invalid Value"}, {"TopMargin", "10", "Value too large."},
        {"LeftMargin", "8", "Value too large."}, {"RowSpacing", "11", "Value too large."},
        {"ColSpacing", "9", "Value too large."},
    };
    for (const Case& c : cases) {
      ReportSettings s;
      if (QString(c.key) == "TopMargin") s.TopMargin = c.value;
      if (QString(c.key) == "LeftMargin") s.LeftMargin = c.value;
      if (QString(c.key) == "RowSpacing") s.RowSpacing = c.value;
      if (QString(c.key) == "ColSpacing") s.ColSpacing = c.value;
      QString key;
      QCOMPARE(TRepProperties::checkLengths(s, page, &key), QString::fromLatin1(c.fault));
      if (*c.fault) QCOMPARE(key, QString::fromLatin1(c.key));
    }

    auto view = logView({"_ID", "_Title"});
    TPrtImage w(*view, "Props");
    TRepProperties d(w);
    QCOMPARE(d.windowTitle(), QString("Report Properties"));
    QStringList captions;
    for (int i = 0; i < d.Pages()->count(); ++i) captions << d.Pages()->tabText(i);
    QCOMPARE(captions, (QStringList{" Page ", " Fonts ", " Lines ", " Header ", " Footer "}));
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));

    d.LengthEdit("TopMargin")->setText("x");
    {
      ui::ScopedMessageScript script;
      script->expect("Report Properties", ui::OK);
      QVERIFY(!d.Apply());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(shownText(*script, "Report Properties"), QString("Invalid Value"));
    }
    // A failed Apply() must leave the report untouched, so the default margin is still there.
    QCOMPARE(w.settings().TopMargin, QString(".5"));

    d.LengthEdit("TopMargin")->setText("1");
    d.LineBox("RowLines")->setChecked(false);
    QVERIFY(!d.InsertMacro(false, 3));  // no memo had the focus yet
    // The memo can take the focus only on the visible page of an active window, hence the tab
    // change and the wait. The dialog remembers the memo that had the focus last, and
    // InsertMacro() and SetBlockFont() work on that one.
    d.Pages()->setCurrentIndex(TRepProperties::HeaderPage);
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QPlainTextEdit* right = d.Memo(false, 2);
    right->setFocus();
    QApplication::processEvents();
    QCOMPARE(d.LastMemo(false), right);
    QVERIFY(d.InsertMacro(false, 3));
    QCOMPARE(right->toPlainText(), QString("<$page#>"));
    QFont small("Arial", 7);
    QVERIFY(d.SetBlockFont(false, small));
    // The top margin grows from .5 to 1 inch, which leaves less height for rows, so the page count
    // must not fall.
    const int pagesBefore = w.PageCount();
    QVERIFY(d.Apply());
    QCOMPARE(w.settings().TopMargin, QString("1"));
    QVERIFY(!w.settings().RowLines);
    QCOMPARE(w.headerFooter().Header.Right().Lines, QStringList{"<$page#>"});
    QCOMPARE(w.headerFooter().Header.Right().Font.pointSize(), 7);
    QCOMPARE(w.headerFooter().Header.Center().Lines, QStringList{"Props"});
    QVERIFY(w.PageCount() >= pagesBefore);
    QVERIFY(w.Modified());
  }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(GridReportTest)
#include "GridReportTest.moc"
