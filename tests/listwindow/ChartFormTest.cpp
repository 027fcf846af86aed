// The chart window on a demo server, opened from a crosstab window and from
// the main window: its series, titles and labels against the crosstab (by
// rows, by columns, as a pie, with one series), chart files saved and
// opened again (also through the crosstab window's Open), corrupt and
// unwritable files, image and SVG export, printing to a PDF, and the
// checks of the properties dialog.
#include "tests/listwindow/DemoServer.h"
#include "tests/listwindow/TestMain.h"
#include "tests/support/PdfText.h"

#include "client/charts/ChartPicture.h"
#include "client/data/ChartData.h"
#include "client/data/Crosstab.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/listwindow/ChartForm.h"
#include "client/listwindow/CrossTabForm.h"
#include "client/listwindow/DataPropForm.h"
#include "client/listwindow/GraphProps.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/reports/PrtImage.h"
#include "platform/db/TField.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/msg/WindowNotice.h"
#include "shared/TIniMemo.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QFile>
#include <QGraphicsSimpleTextItem>
#include <QLineEdit>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QtCharts/QAbstractBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>

using namespace kesta;
using namespace kesta::client;

namespace {

QString rowText(TCrosstab& x) {
  const QString s = x.Fields(0)->IsNull() ? QString() : x.Fields(0)->DisplayText();
  return s.isEmpty() ? x.BlankString : s;
}

// The crosstab's cells as whole numbers: row text -> column label -> value,
// and the rows in the crosstab's order.
struct Grid {
  QStringList rows, columns;
  QMap<QString, QMap<QString, double>> cells;
};

Grid gridOf(TCrosstab& x) {
  Grid g;
  for (int i = 1; i < x.FieldCount(); ++i)
    if (x.IsValueColumn(*x.Fields(i))) g.columns << x.Fields(i)->DisplayLabel;
  for (x.First(); !x.Eof(); x.Next()) {
    g.rows << rowText(x);
    for (int i = 1; i < x.FieldCount(); ++i) {
      db::TField* f = x.Fields(i);
      if (x.IsValueColumn(*f)) g.cells[rowText(x)][f->DisplayLabel] = f->IsNull() ? 0 : std::nearbyint(f->AsFloat());
    }
  }
  return g;
}

QStringList lines(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

}  // namespace

class ChartFormTest : public QObject {
  Q_OBJECT
  client::test::DemoServer server_;
  std::unique_ptr<TLookups> lookups_;
  QTemporaryDir files_;

  std::unique_ptr<TTimForm> openMain() {
    auto form = std::make_unique<TTimForm>();
    ui::ScopedMessageScript script;
    if (!form->create() || !script->shown().empty()) return nullptr;
    lookups_ = std::make_unique<TLookups>();
    setLookups(lookups_.get());
    registerStandardLookups(*lookups_, &form->log());
    form->show();
    QApplication::processEvents();
    // The tab of every request: several owners.
    const int all = form->tabs().indexOf(QStringLiteral("All Requests"));
    if (all < 0) return nullptr;
    form->findChild<QTabBar*>(QStringLiteral("TabSet"))->setCurrentIndex(all);
    return form;
  }

  static TChartForm* newestChart(QWidget& owner) {
    const auto windows = owner.findChildren<TChartForm*>();
    return windows.isEmpty() ? nullptr : windows.constLast();
  }

  // A chart from the crosstab window of the current tab.
  static TChartForm* chartOfCrosstab(TTimForm& form) {
    ui::ScopedMessageScript script;
    form.findChild<QAction*>("Crosstab1")->trigger();
    TCrossTabForm* xw = nullptr;
    for (TCrossTabForm* w : form.findChildren<TCrossTabForm*>())
      if (w->isCrosstab()) xw = w;
    if (!xw) return nullptr;
    QAction* chart = xw->findChild<QAction*>("Chart1");
    if (!chart || !chart->isEnabled()) return nullptr;
    chart->trigger();
    if (!script->shown().empty()) qWarning("%s", qPrintable(script->report()));
    return newestChart(form);
  }

  static void closeChart(TChartForm* w, bool expectQuestion) {
    ui::ScopedMessageScript script;
    if (expectQuestion) script->expect("Save Chart", ui::No);
    QPointer<TChartForm> p(w);
    w->close();
    QApplication::processEvents();
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    delete p.data();
  }

  // The bar sets of a bar or column chart.
  static QList<QBarSet*> barSets(TChartPicture& chart) {
    if (chart.series().size() != 1) return {};
    auto* bars = qobject_cast<QAbstractBarSeries*>(chart.series().constFirst());
    return bars ? bars->barSets() : QList<QBarSet*>{};
  }

 private slots:
  void initTestCase() {
    QVERIFY(files_.isValid());
    server_.make(60);
  }
  void init() { server_.open(); }
  void cleanup() {
    if (auto* p = TDataPropForm::instance()) delete p;
    setLookups(nullptr);
    lookups_.reset();
    server_.close();
  }

  // A new chart of the crosstab: one stacked column set per crosstab row,
  // its points the value columns, sorted so that the largest row comes
  // last; the titles, the legend heading and the caption follow the
  // crosstab. By columns: one set per value column.
  void chartOfCrosstabHasTheSeriesOfTheCrosstab() {
    auto form = openMain();
    QVERIFY(form);
    TChartForm* w = chartOfCrosstab(*form);
    QVERIFY(w);
    TCrosstab& x = w->Crosstab();
    QVERIFY(x.Active());
    QCOMPARE(w->Settings().ChartType, int(ctColumn));
    QCOMPARE(w->Settings().Stacked, int(csStacked));
    QVERIFY(w->ByRows());
    const Grid g = gridOf(x);
    QVERIFY(g.rows.size() > 1);
    QVERIFY(g.columns.size() > 1);

    TChartPicture& chart = w->Picture();
    const QList<QBarSet*> sets = barSets(chart);
    QCOMPARE(sets.size(), g.rows.size());
    for (int r = 0; r < sets.size(); ++r) {
      QCOMPARE(sets[r]->label(), g.rows[r]);
      QCOMPARE(sets[r]->count(), g.columns.size());
      for (int c = 0; c < g.columns.size(); ++c) QCOMPARE(sets[r]->at(c), g.cells[g.rows[r]][g.columns[c]]);
    }
    // Sorted ascending on the column with the largest cell.
    QCOMPARE(x.Sorts.size(), 1);
    const QString sortLabel = x.FieldByName(x.Sorts.constFirst())->DisplayLabel;
    for (int r = 1; r < g.rows.size(); ++r)
      QVERIFY(g.cells[g.rows[r - 1]][sortLabel] <= g.cells[g.rows[r]][sortLabel]);

    const QString rowLabel = x.SourceDataSet()->FieldByName("_OWNER")->DisplayLabel;
    const QString columnLabel = x.SourceDataSet()->FieldByName("_PRIORITY")->DisplayLabel;
    QCOMPARE(chart.leftAxis()->titleText(), QString("Count"));
    QCOMPARE(chart.bottomAxis()->titleText(), columnLabel);
    QCOMPARE(chart.legendHeading(), rowLabel);
    QCOMPARE(chart.titleLines(), x.TitleLines);
    QVERIFY(x.TitleLines.constFirst().endsWith(" Chart"));
    QVERIFY(chart.title().startsWith(x.TitleLines.constFirst()));
    QString layout = x.TitleLines.constFirst();
    layout.chop(QStringLiteral("Chart").size());
    QCOMPARE(w->windowTitle(), "Untitled Chart - " + layout.trimmed());
    QVERIFY(!w->IsModified());

    // By columns: a set per value column, its points the rows.
    w->findChild<QAction*>("ByCols1")->trigger();
    QVERIFY(!w->ByRows());
    QVERIFY(w->findChild<QAction*>("ByCols1")->isChecked());
    const QList<QBarSet*> columnSets = barSets(chart);
    QCOMPARE(columnSets.size(), g.columns.size());
    for (int c = 0; c < columnSets.size(); ++c) {
      QCOMPARE(columnSets[c]->label(), g.columns[c]);
      for (int r = 0; r < g.rows.size(); ++r) QCOMPARE(columnSets[c]->at(r), g.cells[g.rows[r]][g.columns[c]]);
    }
    QCOMPARE(chart.bottomAxis()->titleText(), rowLabel);
    QCOMPARE(chart.legendHeading(), columnLabel);
    // Switching the direction is no change of the chart.
    QVERIFY(!w->IsModified());

    // A horizontal bar chart swaps the axis titles; stacked 100% reads "Percent".
    TChartSettings s = w->Settings();
    s.ChartType = ctBar;
    s.Stacked = csStacked100;
    w->ApplySettings(s);
    QVERIFY(w->IsModified());
    QCOMPARE(chart.leftAxis()->titleText(), rowLabel);
    QCOMPARE(chart.bottomAxis()->titleText(), QString("Percent"));

    // A pie has one series; its points are "[row, column]" with the value.
    s.ChartType = ctPie;
    w->ApplySettings(s);
    QCOMPARE(chart.series().size(), 1);
    auto* pie = qobject_cast<QPieSeries*>(chart.series().constFirst());
    QVERIFY(pie);
    QCOMPARE(pie->count(), g.rows.size() * g.columns.size());
    const QPieSlice* first = pie->slices().constFirst();
    const double v = g.cells[g.rows[0]][g.columns[0]];
    QCOMPARE(first->label(), QString::number(v, 'f', 0) + " [" + g.rows[0] + ", " + g.columns[0] + "]");
    QCOMPARE(chart.legendHeading(), "[" + rowLabel + ", " + columnLabel + "]");
    QVERIFY(!chart.leftAxis());

    // A line chart with stairs: each step keeps the previous value.
    s.ChartType = ctLine;
    s.LineStairs = true;
    w->ApplySettings(s);
    QCOMPARE(chart.series().size(), g.columns.size());
    auto* line = qobject_cast<QLineSeries*>(chart.series().constFirst());
    QVERIFY(line);
    QCOMPARE(line->count(), 2 * g.rows.size() - 1);
    closeChart(w, true);
  }

  // One series: each point has its own colour (one set per point).
  void oneSeriesColoursEachPoint() {
    auto form = openMain();
    QVERIFY(form);
    TChartForm* w = chartOfCrosstab(*form);
    QVERIFY(w);
    TCrosstab& x = w->Crosstab();
    // Only the first row.
    TChartData d = chartDataOf(x, w->Settings(), true);
    QVERIFY(d.series.size() > 1);
    TChartData one;
    one.series = {d.series.constFirst()};
    w->Picture().draw(one, w->Settings());
    const QList<QBarSet*> sets = barSets(w->Picture());
    QCOMPARE(sets.size(), one.series.constFirst().points.size());
    QCOMPARE(sets.constFirst()->label(), one.series.constFirst().points.constFirst().label);
    QVERIFY(sets[0]->color() != sets[1]->color());
    for (int i = 0; i < sets.size(); ++i)
      for (int k = 0; k < sets[i]->count(); ++k)
        QCOMPARE(sets[i]->at(k), k == i ? one.series.constFirst().points[i].value : 0.0);
    closeChart(w, false);
  }

  // An average is drawn in whole numbers (halves to even); the totals
  // column is no series.
  void averageIsDrawnInWholeNumbers() {
    auto form = openMain();
    QVERIFY(form);
    TChartForm* w = chartOfCrosstab(*form);
    QVERIFY(w);
    TCrosstab& x = w->Crosstab();
    x.SummaryType = xtAverage;
    x.SummaryFieldName = "_Est_Effort";
    x.Sorts.clear();
    {
      ui::ScopedMessageScript script;
      QVERIFY(w->Recompute());
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    w->DrawByColumns();
    QVERIFY(w->Picture().leftAxis()->titleText().startsWith("Average of "));
    QStringList columns;
    bool fractions = false;
    for (int i = 1; i < x.FieldCount(); ++i)
      if (x.IsValueColumn(*x.Fields(i))) columns << x.Fields(i)->DisplayLabel;
    const TChartData& d = w->Picture().data();
    QStringList titles;
    for (const TChartSeries& series : d.series) titles << series.title;
    QCOMPARE(titles, columns);
    int r = 0;
    for (x.First(); !x.Eof(); x.Next(), ++r) {
      int c = 0;
      for (int i = 1; i < x.FieldCount(); ++i) {
        db::TField* f = x.Fields(i);
        if (!x.IsValueColumn(*f)) continue;
        const double cell = f->IsNull() ? 0 : f->AsFloat();
        fractions = fractions || cell != std::floor(cell);
        const double expected = std::nearbyint(cell);
        QCOMPARE(d.series[c].points[r].value, expected);
        ++c;
      }
    }
    QVERIFY(fractions);
    closeChart(w, false);
  }

  // A chart file keeps the crosstab and every chart setting, in the file's
  // key order; opened again (directly and through the crosstab window's
  // Open) it draws the same series. A name holding "chart" gets no extra
  // " Chart" in the caption.
  void chartFileRoundTrip() {
    auto form = openMain();
    QVERIFY(form);
    TChartForm* w = chartOfCrosstab(*form);
    QVERIFY(w);
    TChartSettings s = w->Settings();
    s.ChartType = ctArea;
    s.Stacked = csStacked100;
    s.Markers = true;
    s.BarStyle = 3;
    s.Chart3D = false;
    s.Percent3D = 40;
    s.LabelPosition = -12;
    s.LabelBorder = false;
    s.Label = {QStringLiteral("DejaVu Sans"), 255, 11, true, true};
    s.Title = {QStringLiteral("DejaVu Serif"), 16711680, 14, false, true};
    s.Gradient = true;
    s.GradientStart = 0x123456;
    s.GradientEnd = 0x654321;
    s.GradientDirection = 3;
    s.Portrait = true;
    w->ApplySettings(s);
    w->DrawByColumns();
    const TChartSettings saved = w->Settings();
    const QStringList titles = w->Picture().data().series.isEmpty() ? QStringList() : [&] {
      QStringList t;
      for (const TChartSeries& series : w->Picture().data().series) t << series.title;
      return t;
    }();
    QVERIFY(!titles.isEmpty());
    const QString file = files_.filePath("My chart.zkc");
    QVERIFY(w->SaveAs(file));
    QVERIFY(!w->IsModified());
    QCOMPARE(w->windowTitle().left(9), QString("My chart "));
    QVERIFY(!w->windowTitle().contains("chart Chart"));

    // The file: the crosstab's sections, then "Chart" in its key order.
    const QStringList text = lines(file);
    const int crosstabAt = text.indexOf("[Crosstab]");
    const int chartAt = text.indexOf("[Chart]");
    QVERIFY(crosstabAt >= 0 && chartAt > crosstabAt);
    QStringList keys;
    for (int i = chartAt + 1; i < text.size() && !text[i].startsWith('['); ++i)
      if (text[i].contains('=')) keys << text[i].section('=', 0, 0);
    const QStringList expected{"ChartType", "Chart3D", "Percent3D", "Portrait", "ByRows", "Markers", "Legend", "Stacked",
                               "PieCircle", "LineStairs", "LinePoints", "3DPoints", "Title.FontName", "Title.FontColor",
                               "Title.FontSize", "Title.FontBold", "Title.FontItalic", "BarStyle", "LabelPosition",
                               "LabelBorder", "LabelTrans", "LabelArrow", "AxisVisible", "ShowFrame", "HorzLines",
                               "VertLines", "Gradient", "GradientStart", "GradientEnd", "GradientDirection",
                               "Label.FontName", "Label.FontColor", "Label.FontSize", "Label.FontBold", "Label.FontItalic"};
    QCOMPARE(keys, expected);
    closeChart(w, false);

    for (int way = 0; way < 2; ++way) {
      ui::ScopedMessageScript script;
      TChartForm* again = nullptr;
      if (way == 0) {
        again = TChartForm::OpenFile(file, &form->log(), form.get());
      } else {
        QVERIFY(!TCrossTabForm::OpenFile(file, &form->log(), form.get()));
        again = newestChart(*form);
      }
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
      QVERIFY(again);
      QVERIFY(again->Settings() == saved);
      QCOMPARE(again->FileName(), file);
      QVERIFY(!again->IsModified());
      QStringList againTitles;
      for (const TChartSeries& series : again->Picture().data().series) againTitles << series.title;
      QCOMPARE(againTitles, titles);
      closeChart(again, false);
    }

    // Reading: a font size above 64 is 8; a missing name keeps the current one.
    {
      TIniMemo memo(file);
      memo.writeInteger("Chart", "Title.FontSize", 90);
      memo.deleteKey("Chart", "Label.FontName");
    }
    {
      TIniMemo memo(file);
      TChartSettings r;
      r.read(memo);
      QCOMPARE(r.Title.size, 8);
      QCOMPARE(r.Label.name, QString("Arial"));
      QCOMPARE(r.Label.size, 11);
    }
  }

  // Unreadable and unwritable chart files: the messages, and nothing lost.
  void corruptAndUnwritableFiles() {
    auto form = openMain();
    QVERIFY(form);
    const QString bad = files_.filePath("bad.zkc");
    {
      QFile f(bad);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("[Chart]\nChartType=2\nByRows=1\n");
    }
    {
      ui::ScopedMessageScript script;
      // The crosstab names its own failure first.
      script->expect("Cannot Open Crosstab", ui::OK);
      script->expect("Cannot Open File", ui::OK);
      QVERIFY(!TChartForm::OpenFile(bad, &form->log(), form.get()));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().back().request.text, "Corrupt Chart File. \r\r" + bad);
      QVERIFY(!newestChart(*form));
    }
    TChartForm* w = chartOfCrosstab(*form);
    QVERIFY(w);
    const QString nowhere = files_.filePath("missing/dir/x.zkc");
    {
      ui::ScopedMessageScript script;
      script->expect("Cannot Save Chart", ui::OK);
      QVERIFY(!w->SaveAs(nowhere));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().front().request.text, "Unable to write Chart file: " + nowhere);
      QVERIFY(w->FileName().isEmpty());
    }
    {
      ui::ScopedMessageScript script;
      script->expect("Save As", ui::OK);
      QVERIFY(!w->SaveAs(files_.filePath("x.gif")));
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().front().request.text, QString("Unknown file format"));
    }
    closeChart(w, false);
  }

  // PNG, BMP and SVG files that decode; a print to a PDF holds the title.
  void exportsAndPrints() {
    auto form = openMain();
    QVERIFY(form);
    TChartForm* w = chartOfCrosstab(*form);
    QVERIFY(w);
    w->resize(700, 500);
    QApplication::processEvents();
    for (const char* ext : {"png", "bmp"}) {
      const QString file = files_.filePath(QStringLiteral("chart.") + ext);
      QVERIFY(w->SaveAs(file));
      const QImage image(file);
      QVERIFY2(!image.isNull(), ext);
      QVERIFY(image.width() > 100 && image.height() > 100);
      // Not a blank picture: more than one colour.
      QSet<QRgb> colours;
      for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
      QVERIFY(colours.size() > 3);
    }
    const QString svg = files_.filePath("chart.svg");
    QVERIFY(w->SaveAs(svg));
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    QVERIFY(renderer.defaultSize().width() > 100);
    // Copies: a picture, and SVG in the place of the metafiles.
    w->findChild<QAction*>("CopyBitmap1")->trigger();
    QVERIFY(!QApplication::clipboard()->image().isNull());
    w->findChild<QAction*>("CopySvg1")->trigger();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied && QSvgRenderer(copied->data("image/svg+xml")).isValid());
    const QString csv = files_.filePath("chart.csv");
    QVERIFY(w->SaveAs(csv));
    QVERIFY(lines(csv).size() > 2);

    QTemporaryDir printDir;
    qputenv("KESTA_PRINT_DIR", printDir.path().toUtf8());
    const bool printed = w->Print(false);
    qunsetenv("KESTA_PRINT_DIR");
    QVERIFY(printed);
    const QString pdf = printDir.filePath(w->windowTitle() + ".pdf");
    QVERIFY2(QFile::exists(pdf), qPrintable(pdf));
    const QString text = kesta::test::pdfText(pdf);
    QVERIFY2(text.contains(w->Crosstab().TitleLines.constFirst()), qPrintable(text));
    closeChart(w, false);
  }

  // The main window's chart of the tab; the properties dialog's checks.
  void chartOfTabAndProperties() {
    auto form = openMain();
    QVERIFY(form);
    QAction* chart = form->findChild<QAction*>("Chart1");
    QVERIFY(chart && chart->isEnabled());
    {
      ui::ScopedMessageScript script;
      chart->trigger();
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    TChartForm* w = newestChart(*form);
    QVERIFY(w);
    QVERIFY(w->Crosstab().Active());
    QCOMPARE(w->Crosstab().RowFieldName, QString("_OWNER"));
    QVERIFY(!w->Picture().data().series.isEmpty());

    TGraphProps* p = w->ShowChartProperties(false);
    QVERIFY(p);
    QCOMPARE(p->windowTitle(), QString("Chart Properties"));
    // A cylinder column chart: typing 3 into "% 3D" shows 5.
    TChartSettings s = w->Settings();
    s.BarStyle = 3;
    w->ApplySettings(s);
    p->Fill();
    p->Set3DPercentText("3");
    QCOMPARE(w->Settings().Percent3D, 5);
    QCOMPARE(p->findChild<QLineEdit*>("Percent3D")->text(), QString("5"));
    {
      ui::ScopedMessageScript script;
      script->expect("Invalid Value", ui::OK);
      p->Set3DPercentText("120");
      p->SetPositionText("-");
      p->SetPositionText("");
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      script->expect("Invalid Value", ui::OK);
      p->SetPositionText("51");
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(w->Settings().Percent3D, 5);
    p->SetPositionText("-20");
    QCOMPARE(w->Settings().LabelPosition, -20);
    // The area type disables "Side By Side" and replaces it by "Front to Back".
    s = w->Settings();
    s.Stacked = csSideBySide;
    w->ApplySettings(s);
    p->Fill();
    p->findChild<QRadioButton*>("AreaButton")->click();
    QCOMPARE(w->Settings().ChartType, int(ctArea));
    QCOMPARE(w->Settings().Stacked, int(csFrontToBack));
    QVERIFY(!p->findChild<QRadioButton*>("Stacking1")->isEnabled());
    p->close();
    closeChart(w, true);
  }

  // A list-window notice that the filter changed switches the crosstab's
  // filter on and draws again; one of another kind is ignored.
  void filterNoticeDrawsAgain() {
    auto form = openMain();
    QVERIFY(form);
    TChartForm* w = chartOfCrosstab(*form);
    QVERIFY(w);
    TCrosstab& x = w->Crosstab();
    const int rows = w->Picture().data().series.size();
    QVERIFY(rows > 2);
    // The largest row (sorted last), which has an owner.
    x.Last();
    const QString first = rowText(x);
    QVERIFY(first != x.BlankString);
    x.FilterList().AddValue(x.RowFieldName, first);
    x.Sorts.clear();
    x.setSortOrFilter(false);
    {
      ui::ScopedMessageScript script;
      ui::WindowNotifier::send("list", 9);
      QCOMPARE(w->Picture().data().series.size(), rows);
      ui::WindowNotifier::send("list", 2);
      QVERIFY2(script->shown().empty(), qPrintable(script->report()));
    }
    QVERIFY(x.SortOrFilter());
    QCOMPARE(w->Picture().data().series.size(), 1);
    QCOMPARE(w->Picture().data().series.constFirst().title, first);
    closeChart(w, false);
  }

  // The grid report designer's "Chart..." turns live with the chart
  // window's opener and charts the report's table.
  void chartOfGridReport() {
    TChartForm::install();
    auto form = openMain();
    QVERIFY(form);
    form->findChild<QAction*>("Report1")->trigger();
    TPrtImage* report = form->findChild<TPrtImage*>();
    QVERIFY(report);
    QAction* chart = report->findChild<QAction*>("Chart1");
    QVERIFY(chart && chart->isEnabled());
    chart->trigger();
    TChartForm* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* c = qobject_cast<TChartForm*>(top)) w = c;
    QVERIFY(w);
    QVERIFY(w->Crosstab().Active());
    QVERIFY(!w->Picture().data().series.isEmpty());
    closeChart(w, false);
    report->close();
  }

  // The caption of a chart: the file name, " Chart" unless it has one, the
  // first title line without its trailing "Chart".
  void captions() {
    const struct {
      QString file;
      QStringList title;
      QString caption;
    } cases[] = {
        {"", {}, "Untitled Chart"},
        {"/x/Weekly.zkc", {"Owner by Priority Chart"}, "Weekly Chart - Owner by Priority"},
        {"/x/my CHART.zkc", {"Owner by Status Chart", "second"}, "my CHART - Owner by Status..."},
        {"/x/a.b.zkc", {"Chart of things"}, "a.b Chart - Chart of things"},
    };
    for (const auto& c : cases) QCOMPARE(chartCaption(c.file, c.title), c.caption);
  }
};

KESTA_TEST_CLASS(ChartFormTest)

#include "ChartFormTest.moc"
