/*
 * Turns a private crosstab into a chart picture and puts menus, files, printing and the clipboard
 * around it. Data enters through ShowChart, from a list table or another crosstab, or through
 * readFile, from a chart file; Recompute counts the crosstab again, and draw converts its result
 * with chartDataOf and hands it to the picture. Changes of settings or title go straight to draw
 * without a new count. busy_ is held while the crosstab is being filled and makes ShowChart and
 * Recompute refuse a second entry, so it has to be cleared before Recompute is called. Unsaved
 * changes are spread over modified_, the crosstab and the source table, and the loading and saving
 * paths reset these marks.
 */
#include "client/listwindow/ChartForm.h"

#include "client/charts/ChartPicture.h"
#include "client/data/Crosstab.h"
#include "client/data/CsvWriter.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/listwindow/DataPropForm.h"
#include "client/listwindow/GraphProps.h"
#include "client/preferences/WindowPlacement.h"
#include "client/reports/PrtImage.h"
#include "client/startup/AppState.h"
#include "client/startup/OpenTable.h"
#include "platform/base/QtError.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/WindowNotice.h"
#include "platform/ui/PrintService.h"
#include "shared/TIniMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QtCharts/QChartView>

namespace kesta::client {

namespace {

// One string in Qt's filter form, split at ";;" by saveDialog. The extension of the chosen name,
// not the filter, picks the format in SaveAs, so a type added here also needs a branch there or it
// ends in "Unknown file format".
const char* const kSaveTypes =
    "Charts (*.zkc);;CSV (Comma Separated Values) Files (*.csv);;Bitmap Files (*.bmp);;PNG Files (*.png);;SVG Files (*.svg)";

// The part after the last dot in lower case: "Plan.v2.ZKC" gives "zkc". A name without a dot gives
// an empty string, which SaveAs turns down.
QString extensionOf(const QString& fileName) { return QFileInfo(fileName).suffix().toLower(); }

}  // namespace

// Sets up the source table before the crosstab that is pointed at it, and the menus before the
// tool bar, whose buttons look up their menu actions by object name. The window starts with an
// empty picture until ShowChart or readFile brings data.
TChartForm::TChartForm(QWidget* parent) : TZephForm(QStringLiteral("Chart"), parent) {
  setObjectName(QStringLiteral("ChartForm"));
  // The window frees itself when it closes, so code such as install() can create one with new and
  // keep no pointer to it.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setWindowFlag(Qt::Window, true);
  setWindowTitle(QStringLiteral("Chart"));
  tabSource_ = std::make_unique<TFilterTable>(this);
  tabSource_->setObjectName(QStringLiteral("TabSource"));
  tabSource_->DatabaseName = QStringLiteral("Log");
  tabSource_->TableName = QStringLiteral("Log");
  tabSource_->ReadOnly = true;
  crosstab_ = std::make_unique<TCrosstab>(this);
  crosstab_->setObjectName(QStringLiteral("Crosstab"));
  crosstab_->setSourceDataSet(tabSource_.get());
  // The starting layout, one row per _OWNER and one column per _PRIORITY. It stays in force when
  // ShowChart gets a plain list table, because that branch sets no row or column field.
  crosstab_->RowFieldName = QStringLiteral("_OWNER");
  crosstab_->setColumnFieldName(QStringLiteral("_PRIORITY"));
  crosstab_->setTotalsColumn(QStringLiteral("Totals"));
  crosstab_->BlankString = QStringLiteral("Blank");
  crosstab_->setOptions(0);
  // readFile sets this same table again before it reads a file, so a loaded chart starts from this
  // list of columns.
  crosstab_->ColumnsDataSet = lookups().TableOf(QStringLiteral("Priority"));

  // The chart gets no parent here because the view puts it into its own scene and thereby owns it;
  // deleting chart_ elsewhere would free it twice.
  chart_ = new TChartPicture;
  view_ = new QChartView(chart_, this);
  view_->setObjectName(QStringLiteral("ChartView"));
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  setCentralWidget(view_);

  buildMenus();
  buildToolBar();
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Data Properties..."), this, [this] { ShowDataProperties(TDataPropForm::FiltersPage); });
    menu.addAction(QStringLiteral("Chart Properties..."), this, [this] { ShowChartProperties(); });
    menu.exec(view_->mapToGlobal(at));
  });
  // From here on notices for "list" windows arrive in event(). The destructor has to undo this
  // under the same name.
  ui::WindowNotifier::registerWindow(QStringLiteral("list"), this);
  resize(600, 400);
  restorePlacement(*this, settingsSection());
  chart_->draw(TChartData{}, settings_);
}

// The cast lets the opener act for a TPrtImage only and ignore other windows. The chart becomes a
// child of the report's parent, not of the report, as a child would be destroyed together with the
// report.
void TChartForm::install() {
  setWindowOpener(QStringLiteral("Chart1"), [](TZephForm& from) {
    if (auto* report = qobject_cast<TPrtImage*>(&from)) (new TChartForm(report->parentWidget()))->ShowChart(report->table());
  });
}

// Leaves the notifier first, so that no notice reaches a window that is being taken apart. The
// properties dialog works on this window and goes while the members still exist; props_ is null
// when it has gone already.
TChartForm::~TChartForm() {
  ui::WindowNotifier::unregisterWindow(QStringLiteral("list"), this);
  try {
    // An exception that leaves a destructor ends the program, so a failure to store the place has
    // to stop here.
    savePlacement(*this, settingsSection());
  } catch (const std::exception&) {
    // The place of a window is a convenience; it closes all the same.
  }
  if (props_) delete props_.data();
  crosstab_->DropTable();
}

// modified_ stands for the chart's settings and title, the other two marks for the data
// definition. The source table is asked only while it is open.
bool TChartForm::IsModified() const {
  return modified_ || crosstab_->IsModified() || (tabSource_->Active() && tabSource_->IsModified());
}

// ---- the window's parts ---------------------------------------------------------------------

void TChartForm::buildMenus() {
  // The second name given to command() is the object name by which SetButtons and buildToolBar
  // find the action; renaming one here silently cuts off its tick and its button.
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  command(file, QStringLiteral("&Open..."), QStringLiteral("Open1"),
          QStringLiteral("Open File|Opens a List, Crosstab, Chart, or Report file"), {}, [this] {
            QFileDialog dialog(this, QStringLiteral("Open"));
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setNameFilters({QStringLiteral("Charts (*.zkc)")});
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
            // The file opens in a new window beside this one, which keeps its own chart. The label
            // source is passed on, so both take their field labels from the same list.
            OpenFile(dialog.selectedFiles().constFirst(), labelSource_, parentWidget());
          });
  command(file, QStringLiteral("&Save..."), QStringLiteral("Save1"), QStringLiteral("Save|Saves the chart"),
          QKeySequence::Save, [this] { Save(); });
  command(file, QStringLiteral("Save &As..."), QStringLiteral("SaveAs1"),
          QStringLiteral("Save As|Saves the chart to a new file"), {}, [this] { saveDialog(); });
  file->addSeparator();
  command(file, QStringLiteral("&Print"), QStringLiteral("Print1"), QStringLiteral("Print|Prints the chart"), {},
          [this] { Print(true); });
  command(file, QStringLiteral("Print Set&up..."), QStringLiteral("PrintSetup1"),
          QStringLiteral("Print Setup|Chooses the printer and the orientation"), {}, [this] {
            ui::PrintService& service = ui::PrintService::instance();
            // The print service is shared by the program, so the chart's own orientation is put in
            // before the dialog and read back after it. Settings are applied only when the
            // orientation differs; confirming the dialog unchanged does not mark the chart as
            // modified.
            service.setOrientation(settings_.Portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
            if (!service.setup(this)) return;
            TChartSettings s = settings_;
            s.Portrait = service.orientation() == QPageLayout::Portrait;
            if (s.Portrait != settings_.Portrait) ApplySettings(s);
          });
  file->addSeparator();
  command(file, QStringLiteral("&Close"), QStringLiteral("Close1"), QStringLiteral("Close|Closes the window"), {},
          [this] { close(); });

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  command(edit, QStringLiteral("Copy &Bitmap"), QStringLiteral("CopyBitmap1"),
          QStringLiteral("Copy Bitmap|Copies the chart as a picture"), {}, [this] { CopyBitmap(); });
  // SVG takes the place of the metafile formats.
  command(edit, QStringLiteral("Copy &SVG"), QStringLiteral("CopySvg1"),
          QStringLiteral("Copy SVG|Copies the chart as scalable vector graphics"), {}, [this] { CopySvg(); });

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  QAction* rows = command(view, QStringLiteral("By &Rows"), QStringLiteral("ByRows1"),
                          QStringLiteral("By Rows|One series per row"), {}, [this] { DrawByRows(); });
  QAction* cols = command(view, QStringLiteral("By &Columns"), QStringLiteral("ByCols1"),
                          QStringLiteral("By Cols|One series per column"), {}, [this] { DrawByColumns(); });
  // Qt flips a checkable action on a click, so choosing By Rows a second time would untick it.
  // Drawing ends in SetButtons, which sets both ticks again from settings_.ByRows.
  rows->setCheckable(true);
  cols->setCheckable(true);
  view->addSeparator();
  QAction* labels = command(view, QStringLiteral("&Value Labels"), QStringLiteral("Labels1"),
                            QStringLiteral("Labels|Shows the value of each point"), {}, [this] {
                              // Works on a copy, because ApplySettings takes a whole set of
                              // settings and stores it in one go.
                              TChartSettings s = settings_;
                              s.Markers = !s.Markers;
                              ApplySettings(s);
                            });
  labels->setCheckable(true);
  QAction* legend = command(view, QStringLiteral("Chart &Legend"), QStringLiteral("Legend1"),
                            QStringLiteral("Legend|Shows the legend"), {}, [this] {
                              TChartSettings s = settings_;
                              s.Legend = !s.Legend;
                              // The false means the legend is redrawn without marking the chart as
                              // modified, unlike the value labels above.
                              ApplySettings(s, false);
                            });
  legend->setCheckable(true);
  view->addSeparator();
  command(view, QStringLiteral("&Refresh"), QStringLiteral("Refresh1"), QStringLiteral("Refresh|Reads the data again"),
          QKeySequence(Qt::Key_F5), [this] { Recompute(); });

  QMenu* format = menuBar()->addMenu(QStringLiteral("F&ormat"));
  command(format, QStringLiteral("Chart &Properties..."), QStringLiteral("Props1"),
          QStringLiteral("Props|Chart properties"), {}, [this] { ShowChartProperties(); });

  addToolsMenu();
  QMenu* data = menuBar()->addMenu(QStringLiteral("&Data"));
  command(data, QStringLiteral("&Filter..."), QStringLiteral("Filter1"), QStringLiteral("Filter|Sets the filter"), {},
          [this] { ShowDataProperties(TDataPropForm::FiltersPage); });
  command(data, QStringLiteral("&Records..."), QStringLiteral("Records1"),
          QStringLiteral("Recs|Selects the initial set of records"), {},
          [this] { ShowDataProperties(TDataPropForm::RecordsPage); });
  command(data, QStringLiteral("&Table..."), QStringLiteral("Table1"),
          QStringLiteral("Table|Defines the chart's rows, columns and summary"), {},
          [this] { ShowDataProperties(TDataPropForm::TablePage); });
  addWindowMenu();
  addHelpMenu();
}

// Each button is a second action that passes its click on to the menu action of the given name and
// copies that action's state back. Commands and their conditions therefore live in the menu alone.
void TChartForm::buildToolBar() {
  auto button = [this](const char* action, const QString& caption, QStyle::StandardPixmap icon) {
    QAction* a = findChild<QAction*>(QString::fromLatin1(action));
    // A name without a menu action yields no button and no message.
    if (!a) return;
    auto* b = new QAction(style()->standardIcon(icon), caption, this);
    b->setObjectName(QString::fromLatin1(action) + QStringLiteral("Button"));
    b->setToolTip(a->toolTip());
    b->setCheckable(a->isCheckable());
    // There is no loop between the two: setChecked does not emit triggered, so copying the state
    // never starts the command.
    connect(a, &QAction::changed, b, [a, b] {
      b->setEnabled(a->isEnabled());
      b->setChecked(a->isChecked());
    });
    connect(b, &QAction::triggered, a, &QAction::trigger);
    toolPanel()->addAction(b);
  };
  button("Open1", QStringLiteral("Open"), QStyle::SP_DialogOpenButton);
  button("Save1", QStringLiteral("Save"), QStyle::SP_DialogSaveButton);
  button("Print1", QStringLiteral("Print"), QStyle::SP_FileDialogDetailedView);
  toolPanel()->addSeparator();
  button("Filter1", QStringLiteral("Filter"), QStyle::SP_FileDialogListView);
  button("Records1", QStringLiteral("Recs"), QStyle::SP_DirIcon);
  button("Table1", QStringLiteral("Table"), QStyle::SP_FileDialogInfoView);
  button("Refresh1", QStringLiteral("Refresh"), QStyle::SP_BrowserReload);
  toolPanel()->addSeparator();
  button("ByRows1", QStringLiteral(" By Rows "), QStyle::SP_ArrowRight);
  button("ByCols1", QStringLiteral(" By Cols "), QStyle::SP_ArrowDown);
  button("Labels1", QStringLiteral("Labels"), QStyle::SP_FileDialogContentsView);
  button("Legend1", QStringLiteral("Legend"), QStyle::SP_FileDialogInfoView);
  button("Props1", QStringLiteral("Props"), QStyle::SP_FileDialogDetailedView);
}

// busy_ is a flag, not a counter, and one call with false clears it however often it was set.
// Nothing resets it on leaving a method, so each way out of a busy stretch has to call this.
void TChartForm::setBusy(bool on) {
  busy_ = on;
  SetBusy(this, on);
}

// Derives the ticks and the Save command from the current state, so it can be called after any
// change; draw ends with it.
void TChartForm::SetButtons() {
  const auto check = [this](const char* name, bool on) {
    if (QAction* a = findChild<QAction*>(QString::fromLatin1(name))) a->setChecked(on);
  };
  check("ByRows1", settings_.ByRows);
  check("ByCols1", !settings_.ByRows);
  check("Labels1", settings_.Markers);
  check("Legend1", settings_.Legend);
  if (QAction* save = findChild<QAction*>(QStringLiteral("Save1"))) save->setEnabled(IsModified());
  // While the modal properties dialog is open the window is disabled and the status text stays as
  // it is; ShowChartProperties calls this again afterwards. A count of 340 records into 12 rows
  // reads "12 rows from 340 records".
  if (isEnabled()) {
    const QString text = crosstab_->Active()
                             ? QStringLiteral("%1 rows from %2 records").arg(crosstab_->RecordCount()).arg(crosstab_->CountedRecords())
                             : QString();
    statusPanel()->showMessage(text);
  }
}

void TChartForm::UpdateCaption() { setWindowTitle(chartCaption(fileName_, crosstab_->TitleLines)); }

// ---- making the chart ---------------------------------------------------------------------------

bool TChartForm::ShowChart(TFilterTable& table) {
  // Recompute handles pending events while it works, so a second call can arrive before the first
  // one is done.
  if (busy_) {
    QApplication::beep();
    return false;
  }
  show();
  setBusy(true);
  bool ok = false;
  // A crosstab is a filter table too, so it has to be recognised before the general case. Its
  // result is copied rather than counted again, and the labels come from the list behind it, not
  // from the crosstab itself.
  if (auto* other = qobject_cast<TCrosstab*>(&table)) {
    labelSource_ = other->SourceDataSet();
    ok = crosstab_->CopyFrom(*other);
    crosstab_->TitleModified = false;
    if (!ok) {
      // Cleared before the message, which waits for the user.
      setBusy(false);
      ui::messageBox(QStringLiteral("Cannot Create Crosstab"), crosstab_->LastError(), ui::MsgIcon::Error, ui::OK);
    } else {
      crosstab_->DefaultTitle(QStringLiteral("Chart"));
      applyDefaultChartSort(*crosstab_);
      setBusy(false);
    }
  } else {
    labelSource_ = &table;
    try {
      // The source is opened unsorted and without its filter switched on, since the crosstab reads
      // the rows in natural order and applies the conditions itself.
      tabSource_->Close();
      tabSource_->AssignTable(table);
      tabSource_->Sorts.clear();
      tabSource_->setSortOrFilter(false);
      crosstab_->setSortOrFilter(false);
      crosstab_->Sorts.clear();
      crosstab_->ResetVisibleColumns();
      tabSource_->Open();
      TFilterTable::CopyFieldLayout(*tabSource_, table, false);
    } catch (const std::exception&) {
      // A source that cannot be opened leaves the chart empty.
      setBusy(false);
      return false;
    }
    // Recompute returns false at once while busy_ is set, so the flag has to be off here.
    setBusy(false);
    ok = Recompute();
  }
  // A failed copy or count also comes through here, so the picture is drawn from whatever the
  // crosstab holds. The marks are cleared last because filling the tables may have set them, and a
  // chart just made should close without a question.
  settings_.ByRows = true;
  draw(true);
  modified_ = false;
  crosstab_->SetModified(false);
  tabSource_->SetModified(false);
  SetButtons();
  UpdateCaption();
  return ok;
}

bool TChartForm::Recompute() {
  if (busy_) return false;
  setBusy(true);
  // The title is painted before the long count starts. User input is held back, so no click can
  // start another command in between.
  chart_->setTitle(QStringLiteral("Creating Chart..."));
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  TCrosstab& x = *crosstab_;
  bool ok = false;
  try {
    x.ResetVisibleColumns();
    x.Close();
    // A failure arrives either as false with a text in LastError or as an exception; both end in
    // the same message and leave ok false.
    ok = x.Compute();
    if (!ok) {
      setBusy(false);
      ui::messageBox(QStringLiteral("Cannot Create Crosstab"), x.LastError(), ui::MsgIcon::Error, ui::OK);
    }
  } catch (const std::exception& e) {
    ok = false;
    setBusy(false);
    ui::messageBox(QStringLiteral("Cannot Create Crosstab"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  if (ok) {
    // Labels are taken again in case the list changed them. labelSource_ is null once that list is
    // gone, and copying the table onto itself is left out.
    if (labelSource_ && labelSource_ != tabSource_.get() && tabSource_->Active())
      TFilterTable::CopyFieldLayout(*tabSource_, *labelSource_, false);
    x.DefaultTitle(QStringLiteral("Chart"));
    UpdateCaption();
  }
  // The steps from here run after a failure too, so the picture and the buttons match what the
  // crosstab now holds.
  applyDefaultChartSort(x);
  setBusy(false);
  redraw();
  SetButtons();
  return ok;
}

void TChartForm::DrawByRows() { draw(true); }
void TChartForm::DrawByColumns() { draw(false); }

void TChartForm::redraw() { draw(settings_.ByRows); }

// The one place where data reaches the picture after construction. It also stores the direction,
// which redraw uses for later drawings.
void TChartForm::draw(bool byRows) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  settings_.ByRows = byRows;
  // By rows, the default sort comes first (without computing).
  if (byRows) applyDefaultChartSort(*crosstab_);
  TChartData d;
  try {
    d = chartDataOf(*crosstab_, settings_, byRows);
  } catch (const std::exception&) {
    // Data that cannot be converted gives an empty chart. Because the exception ends here, the
    // wait cursor is always taken back below.
    d = TChartData{};
  }
  chart_->draw(d, settings_);
  QApplication::restoreOverrideCursor();
  SetButtons();
}

// The direction in the incoming settings is ignored: they may be an older copy, taken before the
// user switched between rows and columns.
void TChartForm::ApplySettings(const TChartSettings& settings, bool markModified) {
  const bool byRows = settings_.ByRows;
  settings_ = settings;
  settings_.ByRows = byRows;
  if (markModified) modified_ = true;
  redraw();
}

// One title line per line of text, with empty lines at the end dropped: "Open\nLate\n\n" splits
// into four parts and keeps two. An empty text leaves no title lines.
void TChartForm::SetTitleText(const QString& text) {
  crosstab_->TitleLines = text.split(QLatin1Char('\n'));
  while (!crosstab_->TitleLines.isEmpty() && crosstab_->TitleLines.constLast().isEmpty()) crosstab_->TitleLines.removeLast();
  crosstab_->TitleModified = true;
  modified_ = true;
  redraw();
  UpdateCaption();
}

// ---- dialogs ----------------------------------------------------------------------------------------

TGraphProps* TChartForm::ShowChartProperties(bool modal) {
  // There is one dialog per chart. A second call brings the open one to the front and returns it,
  // whatever modal says.
  if (props_) {
    props_->raise();
    return props_;
  }
  props_ = new TGraphProps(*this);
  if (!modal) {
    props_->show();
    return props_;
  }
  // Disabling a widget can take its children along, so the dialog is enabled again by itself.
  setEnabled(false);
  props_->setEnabled(true);
  props_->exec();
  setEnabled(true);
  // Deleting the dialog also clears props_, so the next call builds a new one. The modal path
  // therefore has no dialog to return.
  delete props_.data();
  SetButtons();
  return nullptr;
}

void TChartForm::ShowDataProperties(int page) {
  if (!crosstab_->Active()) return;
  TDataPropForm::Open(this, QStringLiteral("Chart"), crosstab_.get(), 0, page, nullptr, nullptr, crosstab_.get());
}

void TChartForm::changeEvent(QEvent* e) {
  // Activating the chart window would cover an open properties dialog, so the dialog is raised
  // again.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && props_ && props_->isVisible()) props_->raise();
  TZephForm::changeEvent(e);
}

// ---- notices ----------------------------------------------------------------------------------------

bool TChartForm::event(QEvent* e) {
  if (e->type() == ui::WindowNoticeEvent::eventType()) {
    notice(static_cast<ui::WindowNoticeEvent*>(e)->code());
    return true;
  }
  return TZephForm::event(e);
}

void TChartForm::notice(int code) {
  // A hidden chart or one without a result does nothing. Codes 1 to 3 first set the crosstab's
  // sort-or-filter switch from its lists, on as soon as there is one sort or condition, and then
  // count again; 0 and 4 only count again.
  if (!isVisible() || !crosstab_->Active()) return;
  switch (code) {
    case 0:
    case 4: Recompute(); break;
    case 1:
    case 2:
    case 3:
      crosstab_->setSortOrFilter(!crosstab_->Sorts.isEmpty() || !crosstab_->FilterList().IsEmpty());
      Recompute();
      break;
    default: break;
  }
}

// ---- files ------------------------------------------------------------------------------------------

TChartForm* TChartForm::OpenFile(const QString& fileName, db::TTable* labelSource, QWidget* parent) {
  auto* w = new TChartForm(parent);
  // The file is read before the window is shown, so a bad file leaves only the message on the
  // screen.
  if (!w->readFile(fileName, labelSource)) {
    ui::messageBox(QStringLiteral("Cannot Open File"), QStringLiteral("Corrupt Chart File. \r\r") + fileName,
                   ui::MsgIcon::Error, ui::OK);
    delete w;
    return nullptr;
  }
  cascadeAndShow(*w);
  return w;
}

bool TChartForm::readFile(const QString& fileName, db::TTable* labelSource) {
  // A missing path or a folder is refused before anything changes. The name is stored before the
  // content is checked; OpenFile deletes the window when this returns false.
  if (!QFileInfo(fileName).isFile()) return false;
  fileName_ = fileName;
  UpdateCaption();
  labelSource_ = qobject_cast<TFilterTable*>(labelSource);
  setBusy(true);
  bool ok = false;
  try {
    TIniMemo memo(fileName);
    crosstab_->Close();
    crosstab_->TableName.clear();
    crosstab_->setSourceDataSet(tabSource_.get());
    crosstab_->ColumnsDataSet = lookups().TableOf(QStringLiteral("Priority"));
    // The chart test comes first, so the crosstab is not loaded from a file of another kind.
    ok = TChartSettings::isChartFile(memo) && crosstab_->IniOpen(&memo, labelSource);
    if (ok) {
      // Read into a copy, so an exception half-way leaves settings_ as it was.
      TChartSettings s = settings_;
      s.read(memo);
      settings_ = s;
    }
  } catch (const std::exception&) {
    ok = false;
  }
  setBusy(false);
  if (ok) {
    // A title from the file stands; the default is made only when the file brought none.
    if (crosstab_->TitleLines.isEmpty()) crosstab_->DefaultTitle(QStringLiteral("Chart"));
    applyDefaultChartSort(*crosstab_);
    redraw();
    UpdateCaption();
  }
  modified_ = false;
  crosstab_->SetModified(false);
  SetButtons();
  return ok;
}

void TChartForm::saveDialog() {
  QFileDialog dialog(this, QStringLiteral("Save Chart"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(QString::fromLatin1(kSaveTypes).split(QStringLiteral(";;")));
  dialog.setDefaultSuffix(QStringLiteral("zkc"));
  if (!fileName_.isEmpty()) dialog.selectFile(QFileInfo(fileName_).completeBaseName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveAs(dialog.selectedFiles().constFirst());
}

// saveDialog returns nothing, so the marks tell the outcome: after a cancelled dialog, or an
// export to another format, changes are still pending and the result is false.
bool TChartForm::Save() {
  if (!fileName_.isEmpty()) return SaveAs(fileName_);
  saveDialog();
  return !IsModified();
}

// Only the chart file becomes the window's file and clears the marks. The CSV and picture exports
// leave fileName_ and the unsaved state alone.
bool TChartForm::SaveAs(const QString& fileName) {
  const QString ext = extensionOf(fileName);
  if (ext == QLatin1String("zkc")) return writeChartFile(fileName);
  if (ext == QLatin1String("csv")) {
    try {
      saveTableCsv(*crosstab_, fileName);
      return true;
    } catch (const std::exception& e) {
      ui::messageBox(QStringLiteral("Save As"), errorText(e), ui::MsgIcon::Error, ui::OK);
      return false;
    }
  }
  if (ext == QLatin1String("png") || ext == QLatin1String("bmp") || ext == QLatin1String("svg")) {
    QString error;
    if (chart_->writeFile(fileName, &error)) return true;
    ui::messageBox(QStringLiteral("Save As"), error, ui::MsgIcon::Error, ui::OK);
    return false;
  }
  ui::messageBox(QStringLiteral("Save As"), QStringLiteral("Unknown file format"), ui::MsgIcon::Error, ui::OK);
  return false;
}

bool TChartForm::writeChartFile(const QString& fileName) {
  // Written in memory first and put in place in one step, so that a failed
  // save leaves the existing file as it was.
  bool ok = false;
  try {
    TIniMemo text;
    // The columns visible now are taken into the crosstab before IniSave writes it.
    crosstab_->CaptureVisibleColumns();
    if (crosstab_->IniSave(&text)) {
      settings_.write(text);
      TIniMemo file(fileName);
      file.replaceLines(text.lines());
      ok = QFileInfo(fileName).isFile();
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok) {
    // Done only after the file is in place, so a failed Save As keeps the old name and the
    // question on closing.
    fileName_ = fileName;
    UpdateCaption();
    crosstab_->SetModified(false);
    tabSource_->SetModified(false);
    modified_ = false;
  } else {
    ui::messageBox(QStringLiteral("Cannot Save Chart"), QStringLiteral("Unable to write Chart file: ") + fileName,
                   ui::MsgIcon::Error, ui::OK);
  }
  SetButtons();
  return ok;
}

bool TChartForm::Print(bool ask) {
  QString error;
  if (chart_->print(windowTitle(), this, ask, &error)) return true;
  // A false result without an error text ends quietly.
  if (!error.isEmpty()) ui::messageBox(QStringLiteral("Print"), error, ui::MsgIcon::Error, ui::OK);
  return false;
}

void TChartForm::CopyBitmap() { QApplication::clipboard()->setImage(chart_->toImage()); }

void TChartForm::CopySvg() {
  // The clipboard takes ownership of the data object, so it is not deleted here.
  auto* mime = new QMimeData;
  mime->setData(QStringLiteral("image/svg+xml"), chart_->toSvg());
  QApplication::clipboard()->setMimeData(mime);
}

// ---- closing ----------------------------------------------------------------------------------------

void TChartForm::closeEvent(QCloseEvent* e) {
  // Without a crosstab result there is nothing worth saving, and the window closes unasked.
  const bool ask = crosstab_->Active() && IsModified();
  switch (saveChangesQuestion(ask, QStringLiteral("Chart"), fileName_, true)) {
    case ui::Cancel: e->ignore(); return;
    case ui::Yes:
      // A save that fails or is cancelled keeps the window open, so the changes are not lost with
      // it.
      if (!Save()) {
        e->ignore();
        return;
      }
      break;
    default: break;
  }
  if (props_) props_->close();
  e->accept();
}

}  // namespace kesta::client
