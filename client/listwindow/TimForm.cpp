/*
 * Runs the program's main window: a grid that shows one view of `Log` at a time, chosen by a tab,
 * with the menus, toolbar and status bar that act on it. create() builds the widgets, opens `Log`
 * and loads the tabs, and ready_ then lets the commands work. TTabs owns the views; its signals
 * make the window attach the current view's data source to the grid. Long work runs in a counted
 * busy state. A scan handles events as it goes, so notices that arrive meanwhile are held until it
 * ends.
 */
#include "client/listwindow/TimForm.h"

#include "client/data/FilterTable.h"
#include "client/data/LogCalc.h"
#include "client/controls/FilterDBGrid.h"
#include "client/listwindow/ChartForm.h"
#include "client/listwindow/CrossTabForm.h"
#include "client/listwindow/DataPropForm.h"
#include "client/reports/PrintViewForm.h"
#include "client/reports/PrtImage.h"
#include "client/listwindow/FilterDefForm.h"
#include "client/listwindow/ListExport.h"
#include "client/listwindow/SearchDialog.h"
#include "client/listwindow/TabDisplayForm.h"
#include "client/listwindow/Tabs.h"
#include "client/preferences/BackupReminder.h"
#include "client/preferences/StartupWindows.h"
#include "client/preferences/WindowPlacement.h"
#include "client/startup/AppState.h"
#include "client/startup/CheckUpgrade.h"
#include "client/startup/Login.h"
#include "client/history/ChangeInfoForm.h"
#include "client/startup/MyAppUtils.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "platform/base/QtError.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TField.h"
#include "platform/engine/EngineError.h"
#include "platform/os/Clock.h"
#include "platform/os/Terminator.h"
#include "platform/ui/PrintService.h"
#include "platform/ui/ScreenPlace.h"
#include "platform/msg/Trace.h"
#include "platform/msg/WindowNotice.h"
#include "shared/SettingsRecords.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QKeyEvent>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <optional>

namespace kesta::client {

using db::FieldType;
using db::TField;

namespace {

// Name and pattern alternate, and the order of the five kinds counts: newSaveAsDialog() uses a
// filter's position here as the index of its suffix list and as the kind given to
// withKindExtension(). A kind added or moved here must be added or moved there too.
constexpr const char* kSaveAsFilter =
    "Lists (*.zkl)|*.zkl|CSV (Comma Separated Values) Files (*.csv)|*.csv|Text Files (*.txt)|*.txt|"
    "RTF Files (*.rtf)|*.rtf|HTML Files (*.htm;*.html)|*.htm;*.html";

// A filter of the form "Name|*.ext|..." as Qt's file dialogs take it: the
// patterns in brackets after the name, separated by blanks.
QStringList dialogFilters(const QString& filter) {
  // Walks the parts in pairs, so a trailing name without a pattern is dropped. "HTML Files
  // (*.htm;*.html)|*.htm;*.html" becomes "HTML Files (*.htm *.html)", because Qt separates
  // patterns by blanks.
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // A name that already holds a bracket keeps it and only its semicolons change, or the pattern
    // would appear twice. A bare "Lists" with "*.zkl" becomes "Lists (*.zkl)".
    if (name.contains(QLatin1Char('(')))
      name.replace(QLatin1Char(';'), QLatin1Char(' '));
    else
      name += QStringLiteral(" (") + patterns + QLatin1Char(')');
    out << name;
  }
  return out;
}

// Field kinds shown when no default column list applies: memo, binary and auto-increment fields
// stay hidden then. A list that names such a field still shows it, as that path of
// applyDefaultColumns() does not ask here.
bool gridKind(FieldType t) { return t != FieldType::Memo && t != FieldType::Binary && t != FieldType::AutoInc; }

}  // namespace

// The busy state: hourglass, the status bar's indicator, the window
// disabled; all three come back when the scope ends, also after an error.
class TTimForm::BusyScope {
 public:
  // Scopes may nest: a command's scope around a scan, which enters the busy state itself, gives
  // the window back only when the outer one ends.
  explicit BusyScope(TTimForm& form) : form_(form) { form_.enterBusy(); }
  ~BusyScope() { form_.leaveBusy(); }
  // A copy would leave the busy state a second time and enable the window too early.
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  TTimForm& form_;
};

// Watches the keyboard of the whole program while a scan runs (the window
// is disabled then): Esc cancels the scan.
class TTimForm::ScanCanceller : public QObject {
 public:
  // The form is the parent and so deletes the object; scanBegins() makes it once and installs the
  // same one for later scans.
  explicit ScanCanceller(TTimForm& form) : QObject(&form), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Qt offers a key first as ShortcutOverride; accepting that keeps a shortcut from taking Esc
    // and lets it come again as a key press. Only the press cancels, so one Esc asks for one
    // cancellation. Both events are swallowed while scanView_ is set; other keys pass on.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
      if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && form_.scanView_) {
        if (e->type() == QEvent::KeyPress) form_.scanView_->CancelScan();
        e->accept();
        return true;
      }
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  TTimForm& form_;
};

void TTimForm::enterBusy() {
  // Only the outermost entry changes anything, the inner ones just count. With a scan inside a
  // command's scope the depth goes 0, 1, 2 and the cursor is set once, which matters because Qt
  // stacks override cursors and each needs its own restore.
  if (busyDepth_++ > 0) return;
  busy_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  setMode(Mode::Busy);
  // The disabled window keeps keys and clicks from starting a command while a scan handles events;
  // lookForChanges() also gives up when it finds the window disabled.
  setEnabled(false);
}

void TTimForm::leaveBusy() {
  // Depth 2 to 1 keeps the busy state, 1 to 0 ends it. A call at depth 0 is ignored, so the
  // counter cannot go below zero.
  if (busyDepth_ == 0 || --busyDepth_ > 0) return;
  busy_ = false;
  setEnabled(true);
  setMode(Mode::Browse);
  QApplication::restoreOverrideCursor();
}

// ---- scans of the views ------------------------------------------------------------------------

void TTimForm::bindView(TFilterTable& view) {
  // The events are declared with the base type; the cast holds because these handlers are set here
  // on a TFilterTable. They also capture this window, so the views must be gone before it is,
  // which the destructor sees to.
  auto filterTable = [](db::TTable& t) -> TFilterTable& { return static_cast<TFilterTable&>(t); };
  view.BeforeScan = [this, filterTable](db::TTable& t) { scanBegins(filterTable(t)); };
  view.AfterScan = [this](db::TTable&) { scanEnds(); };
  view.OnPercentStart = [this, filterTable](db::TTable& t) { progressStart(filterTable(t)); };
  view.OnPercentChange = [this, filterTable](db::TTable& t) { progressChange(filterTable(t)); };
  view.OnPercentStop = [this](db::TTable&) { progressStop(); };
  view.OnSortorFilter = [this](db::TTable&) {
    updateStatus();
    updateCommands();
  };
}

// The busy state comes first, then scanView_, which tells the canceller what to cancel and makes
// notice() hold its codes. The key filter sits on the application and not on the window, because
// the window is disabled. scanEnds() must follow to undo each step.
void TTimForm::scanBegins(TFilterTable& view) {
  enterBusy();
  scanView_ = &view;
  // A resize during the scan must not read the view.
  grid_->BlockRefresh = true;
  if (!canceller_) canceller_ = new ScanCanceller(*this);
  qApp->installEventFilter(canceller_);
}

// Undoes scanBegins(), also after a cancelled scan. scanView_ is cleared before the held notices
// are queued, or notice() would hold them again. They are handled from the event loop and not
// here, because this runs inside the view's own scan, and a notice may reload that view or replace
// all tabs.
void TTimForm::scanEnds() {
  if (canceller_) qApp->removeEventFilter(canceller_);
  scanView_ = nullptr;
  grid_->BlockRefresh = false;
  progressStop();
  leaveBusy();
  if (!heldNotices_.isEmpty())
    QMetaObject::invokeMethod(
        this,
        [this] {
          // The list is emptied before the first code is handled: codes held by a scan that one of
          // these starts go into a fresh list and get their own queued call. If two calls are
          // queued, the second finds nothing to do.
          const QList<int> codes = std::exchange(heldNotices_, {});
          for (int code : codes) notice(code);
        },
        Qt::QueuedConnection);
}

void TTimForm::progressStart(TFilterTable& view) {
  // -1 means that nothing is shown yet, so the progressChange() call at the end draws at once,
  // even at 0 percent.
  shownPercent_ = -1;
  progressBeats_ = 0;
  progressTimer_.start();
  progressBar_->reset();
  progressLabel_->show();
  progressBar_->show();
  progressChange(view);
}

// Shown at the start, at the end and otherwise at most every tenth of a
// second; the window's events are handled then, so the bar is drawn and Esc
// is seen. (Drawing at every percent would cost a short scan half its time
// again.) The clock is looked at every 256 records.
void TTimForm::progressChange(TFilterTable& view) {
  const int percent = view.ScanPercent();
  // True for the first call and when 100 is first reached, so both ends are drawn whatever the
  // clock says. Once 100 is shown, further calls at 100 are throttled like the others.
  const bool edge = shownPercent_ < 0 || (percent == 100 && shownPercent_ != 100);
  if (!edge) {
    // The low eight bits are zero at 256, 512 and so on; the 255 calls between return without
    // reading the clock. Of 1000 throttled calls only numbers 256, 512 and 768 read it, and they
    // go on only when 100 ms have passed since the last drawing.
    if ((++progressBeats_ & 255) != 0) return;
    if (progressTimer_.elapsed() < 100) return;
  }
  progressTimer_.restart();
  // An unchanged percentage skips the widgets, but events are still handled below, so Esc works in
  // a long scan that stays at one percentage.
  if (percent != shownPercent_) {
    shownPercent_ = percent;
    progressLabel_->setText(QStringLiteral("Reading... %1%").arg(percent));
    progressBar_->setValue(percent);
  }
  // Runs the handlers of waiting events in the middle of the scan. The disabled window, scanView_
  // and BlockRefresh are there to keep these handlers off the view being read, so scanBegins() has
  // to set them first.
  QCoreApplication::processEvents();
}

void TTimForm::progressStop() {
  // A scan can come here twice, by OnPercentStop and by scanEnds(); the second call finds both
  // parts hidden and returns.
  if (!progressBar_->isVisible() && !progressLabel_->isVisible()) return;
  progressLabel_->hide();
  progressBar_->hide();
  progressLabel_->clear();
  shownPercent_ = -1;
}

// The parts are built by create(), which can report a failure. Registration under "main" brings
// the notices to event(); those that come before ready_ is set are dropped by notice().
TTimForm::TTimForm(QWidget* parent) : TZephForm(QString::fromLatin1(section::MainWindow), parent) {
  setObjectName(QStringLiteral("KestaView"));
  setWindowTitle(app().applicationTitle);
  ui::WindowNotifier::registerWindow(QStringLiteral("main"), this);
}

// The order matters: notices stop first, the settings are saved while grid and tabs still exist,
// then the windows with copies go, and then the views. The tables held by unique_ptr are destroyed
// after this body, so `Log` outlives the views.
TTimForm::~TTimForm() {
  ui::WindowNotifier::unregisterWindow(QStringLiteral("main"), this);
  saveWindowSettings();
  // The list and crosstab windows hold copies of the views: they close first.
  qDeleteAll(findChildren<TCrossTabForm*>(Qt::FindDirectChildrenOnly));
  // The views close before the `Log` table whose handlers they share.
  delete tabs_;
  // currentView() tests this pointer; a call during the rest of the teardown must get null and not
  // a deleted object.
  tabs_ = nullptr;
}

db::TTable& TTimForm::log() const { return *log_; }

TFilterTable* TTimForm::currentView() const { return tabs_ ? tabs_->currentView() : nullptr; }

// ---- creation ------------------------------------------------------------------------------------

bool TTimForm::create() {
  // Stops the program when the stage set in the application state is the one just reached: 1 and 2
  // lie before the window is built, 3 after `Log` is open, 4 after the tabs are loaded.
  auto halt = [](int stage) {
    if (app().haltStage == stage) {
      ui::trace(QStringLiteral("halt"), QStringLiteral("Halt stage %1").arg(stage));
      os::haltProgram(0);  // records the disconnection first
    }
  };
  // The field rules and the lookup lists join here when they are built.
  halt(1);
  halt(2);

  // The menus come first because buildToolBar() looks up their actions by name and leaves out the
  // button of an action it does not find.
  buildMenus();
  buildToolBar();
  buildStatusBar();
  buildCentre();
  connectBarItems(*this);
  restorePlacement(*this, settingsSection());
  {
    const TabStyle style = readTabStyle(*app().registry);
    tabStyle_ = style.style;
    tabLines_ = style.lines;
    tabWide_ = style.wide;
  }
  readDefaultColumns();
  // Covers everything from here to the end, the early returns included, so a start that fails
  // gives the cursor back too.
  BusyScope busy(*this);
  grid_->AttentionColor = QColor(0xFF, 0xFF, 0xD5);

  if (!openLog()) return false;
  halt(3);

  const int level = app().permission ? app().permission->level() : -1;
  // The level is -1 when there is no permission object. A result of 1 ends the start just as a
  // failed open does; other results let it go on.
  if (checkUpgrade(log_.get(), attachments_.get(), nullptr, level) == 1) return false;

  // Turns the list read above into the columns really set: names the table lacks drop out, and an
  // empty list becomes the columns shown. This and the widths must come before loadTabs(), because
  // the views follow the columns of `Log`.
  defaultColumns_ = applyDefaultColumns(*log_, defaultColumns_);
  setUpGrid();
  applyDefaultWidths();

  loadTabs();
  halt(4);
  // Set only now, so the signals raised while the tabs were loading have shown nothing. The first
  // display is therefore made by the showCurrentTab() call below.
  ready_ = true;
  app().mainWindowReady = true;
  showCurrentTab();
  updateCommands();
  return true;
}

void TTimForm::showStartupWindows() { client::showStartupWindows(this); }

// Sets up the tables the window keeps and opens only `Log`; false means that it could not be
// opened, and create() gives up. The result of the checkTableChanged() call at the end is dropped
// on purpose: the call sets the starting point, so that the first lookForChanges() sees only what
// changed after the open.
bool TTimForm::openLog() {
  log_ = std::make_unique<TFilterTable>();
  log_->setObjectName(QStringLiteral("TabLog"));
  log_->DatabaseName = app().logAlias;
  log_->TableName = app().table(QStringLiteral("Log"));
  log_->ReadOnly = true;
  log_->ScanOnOpen = false;
  log_->IDFieldName = QStringLiteral("_ID");
  changeTable_ = std::make_unique<db::TTable>();
  changeTable_->DatabaseName = app().logAlias;
  changeTable_->TableName = app().table(QStringLiteral("LogChg"));
  changeTable_->ReadOnly = true;
  // The tabs need the change log in the order of its change IDs, so the index must be set before
  // loadTabs() hands the table to them.
  changeTable_->setIndexName(QStringLiteral("_CHANGE_IDX"));
  // The relationships and attachments are bound (not opened) so that the
  // calculation context and the upgrade check know them.
  relations_ = std::make_unique<db::TTable>();
  relations_->setObjectName(QStringLiteral("TabRelate"));
  relations_->DatabaseName = app().logAlias;
  relations_->TableName = app().table(QStringLiteral("LogRel"));
  relations_->ReadOnly = true;
  attachments_ = std::make_unique<db::TTable>();
  attachments_->setObjectName(QStringLiteral("TabAttach"));
  attachments_->DatabaseName = app().logAlias;
  attachments_->TableName = app().table(QStringLiteral("LogAtt"));
  attachments_->ReadOnly = true;
  // Comes before the open because `Log` is opened with its calculated fields switched on, and the
  // context they are worked out in has to exist by then.
  utils_ = std::make_unique<TMyAppUtils>(this, attachments_.get(), log_.get(), relations_.get());
  log_->AutoCalcFields = true;
  try {
    if (!openTable(*log_)) return false;
  } catch (const engine::EngineError&) {
    return false;  // the open-table helper has reported it
  }
  log_->AutoCalcFields = false;
  // Changes by others are noticed through the file's data version.
  log_->checkTableChanged();
  return true;
}

// Collects the names of the user's default columns; a line is "name=width" or just "name", and the
// width is left to applyDefaultWidths(). When the settings hold no name, the program's own list is
// taken. Nothing is checked against the table yet; applyDefaultColumns() does that.
void TTimForm::readDefaultColumns() {
  defaultColumns_.clear();
  for (const QString& line : app().registry->readSectionLines(QString::fromLatin1(kDefaultColumnsSection))) {
    const QString name = line.section(QLatin1Char('='), 0, 0).trimmed();
    if (!name.isEmpty()) defaultColumns_ << name;
  }
  if (defaultColumns_.isEmpty()) defaultColumns_ = app().defaultColumns;
}

// Sets which fields of `Log` show and in which order, and returns their names. Entries that name
// no field, or one already taken, are dropped. For "_Title=200", "_ID", "_Title" the names are
// first _Title, _ID; then _ID moves to the front, giving _ID, _Title. Without a usable name the
// visible columns are chosen by field kind and the order stays as it is.
QStringList TTimForm::applyDefaultColumns(TFilterTable& log, const QStringList& list) {
  QStringList names;
  for (const QString& n : list)
    if (TField* f = log.FindField(n.section(QLatin1Char('='), 0, 0).trimmed()); f && !names.contains(f->FieldName()))
      names << f->FieldName();
  if (!names.isEmpty()) {
    // _ID goes to the front even when the list leaves it out, because currentRequestId() reads the
    // request's ID from its column in the grid.
    if (TField* id = log.FindField(QStringLiteral("_ID"))) {
      names.removeAll(id->FieldName());
      names.prepend(id->FieldName());
    }
    for (int i = 0; i < log.FieldCount(); ++i) log.Fields(i)->Visible = names.contains(log.Fields(i)->FieldName());
    // Works from the front: when name i takes place i, the places before it are already final, and
    // later moves do not disturb them.
    for (int i = 0; i < names.size(); ++i) log.MoveColumn(names[i], i);
    return names;
  }
  for (int i = 0; i < log.ColumnCount(); ++i) {
    TField* f = log.Columns(i);
    f->Visible = !f->Internal && gridKind(f->DataType());
    if (f->Visible) names << f->FieldName();
  }
  return names;
}

// Saves the visible columns of `Log` in their present order with their widths. The section is
// erased first, since a column hidden since the last save would otherwise stay in it and show
// again at the next start. A failure is only traced and the window keeps its columns.
void TTimForm::writeDefaultColumns() {
  QList<QPair<QString, QString>> values;
  for (int i = 0; i < log_->ColumnCount(); ++i) {
    TField* f = log_->Columns(i);
    if (f->Visible) values.append({f->FieldName(), QString::number(f->DisplayWidth)});
  }
  try {
    app().registry->eraseSection(QString::fromLatin1(kDefaultColumnsSection));
    app().registry->writeStrings(QString::fromLatin1(kDefaultColumnsSection), values);
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Settings"), errorText(e));
  }
}

// Sets widths in two passes, the later one winning: with 120 for a field in the system settings
// and "name=200" in the user's list the field ends at 200. Both passes skip names the table lacks
// and widths that are not above zero.
void TTimForm::applyDefaultWidths() {
  // The system settings' default widths of the table's fields
  // ("[Log:DefaultWidths]", name=width; other values are passed over).
  if (TIniMemo* sys = app().systemSettings.get()) {
    try {
      const QMap<QString, int> widths = TableMapper::defaultWidths(*sys, log_->TableName);
      for (auto it = widths.cbegin(); it != widths.cend(); ++it)
        if (TField* f = log_->FindField(it.key()); f && it.value() > 0) f->DisplayWidth = it.value();
    } catch (const std::exception& e) {
      ui::trace(QStringLiteral("Settings"), errorText(e));
    }
  }
  // Widths of the user's default-column list ("name=width") win over both.
  for (const QString& line : app().registry->readSectionLines(QString::fromLatin1(kDefaultColumnsSection))) {
    const QString name = line.section(QLatin1Char('='), 0, 0).trimmed();
    bool ok = false;
    // Empty text sets ok to false, so a plain "name" without a width keeps what the first pass or
    // the field itself has set.
    const int width = line.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
    if (TField* f = log_->FindField(name); f && ok && width > 0) f->DisplayWidth = width;
  }
}

// Reads the grid's stored state first and then sets the options and pictures this window depends
// on, so that the stored state cannot switch them off. The check marks of the menu are taken from
// the result, which is why they come last.
void TTimForm::setUpGrid() {
  grid_->IniOpen(*app().registry, settingsSection());
  grid_->setOption(gridFixedCol, true);
  grid_->setOption(GridUseMarker, true);
  grid_->setOption(gridButtonsActive, true);
  grid_->OverDueFieldName = QStringLiteral("_OVERDUE");
  grid_->DiscussFieldName = QStringLiteral("_Discuss");
  grid_->FlagFieldName = QStringLiteral("_Flag");
  grid_->DiscussImageList = {TFilterDBGrid::discussPicture()};
  grid_->ClockImageList = {TFilterDBGrid::clockPicture()};
  grid_->FlagImageList = {TFilterDBGrid::flagPicture()};
  grid_->RecMarkImageList = {TFilterDBGrid::recordMarkerPicture()};
  grid_->FilterImage = TFilterDBGrid::filterPicture();
  grid_->HeaderButtonHint = QStringLiteral("Click to sort by this column, Shift-click to add it to the sort");
  readControlFont(settingsSection(), *grid_);
  // The Bold Font items show the grid's font; the title line follows it.
  const QList<QAction*> boldItems = {findChild<QAction*>(QStringLiteral("BoldFont1")),
                                     findChild<QAction*>(QStringLiteral("PopupBold"))};
  connectBoldItems(*this, boldItems, *grid_);
  // Connected after connectBoldItems(), because Qt calls the slots of a signal in the order of
  // their connection: the title line and the width have to be worked out from the font already
  // switched.
  for (QAction* a : boldItems)
    connect(a, &QAction::triggered, this, [this] {
      applyFonts();
      fitWidth();
    });
  fitWidth_ = app().registry->readBool(settingsSection(), QStringLiteral("FitPage"), true);
  auto check = [this](const char* name, bool on) {
    // setChecked() raises toggled but not triggered, so filling in the check marks does not run
    // the commands, which listen to triggered.
    if (auto* a = findChild<QAction*>(QString::fromLatin1(name))) a->setChecked(on);
  };
  check("RowLines1", grid_->hasOption(gridRowLines));
  check("ColLines1", grid_->hasOption(gridColLines));
  check("AutoSize1", grid_->SqueezeColumns());
  check("FitWidth1", fitWidth_);
  check("FitWidth2", fitWidth_);
  applyFonts();
}

// ---- the window's parts ------------------------------------------------------------------------

void TTimForm::buildMenus() {
  // The object names given here tie the window together: updateCommands(), buildToolBar(),
  // gridPopup() and the popup menu find the actions by them. A renamed action loses its enabling
  // and its button without any message, and the popup items that forward to a menu command need
  // that command to exist.
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  file->menuAction()->setStatusTip(QStringLiteral("Create, open, save, print, log in, or exit Kesta"));
  command(file, QStringLiteral("&New Work Request..."), QStringLiteral("NewRequest1"),
          QStringLiteral("New Work Request|Creates a new Work Request"), QKeySequence(QStringLiteral("Ctrl+N")),
          [this] { newRequest(); });
  command(file, QStringLiteral("Open &Work Request..."), QStringLiteral("OpenRequest1"),
          QStringLiteral("Open Work Request|Opens the selected Work Request"), QKeySequence(QStringLiteral("Ctrl+W")),
          [this] { openCurrentRequest(); });
  command(file, QStringLiteral("&View Detail..."), QStringLiteral("ViewDetail1"),
          QStringLiteral("View Detail|Shows the details of the selected Work Request"),
          QKeySequence(QStringLiteral("Ctrl+D")), [this] { detailReport(false, drView); });
  command(file, QStringLiteral("View All Deta&il..."), QStringLiteral("ViewAllDetail1"),
          QStringLiteral("View All Detail|Shows the details of all Work Requests of the tab"), {},
          [this] { detailReport(true, drView); });
  file->addSeparator();
  command(file, QStringLiteral("&Open..."), QStringLiteral("Open1"),
          QStringLiteral("Open File|Opens a List, Crosstab, Chart, or Report file"), QKeySequence(QStringLiteral("Ctrl+O")),
          [this] {
            QFileDialog dialog(this, QStringLiteral("Open"));
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setNameFilters({QStringLiteral("Lists (*.zkl)"), QStringLiteral("Crosstabs (*.zkx)"),
                                   QStringLiteral("Charts (*.zkc)"), QString::fromLatin1(kReportFileFilter)});
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
              openFile(dialog.selectedFiles().constFirst());
          });
  command(file, QStringLiteral("&Save As..."), QStringLiteral("SaveAs1"),
          QStringLiteral("Save List As|Save to a List, CSV (Comma delimited), or HTML file"),
          QKeySequence(QStringLiteral("Ctrl+S")), [this] { openSaveAs(); });
  file->addSeparator();
  command(file, QStringLiteral("Printer Set&up..."), QStringLiteral("PrinterSetup1"),
          QStringLiteral("Printer Setup|Selects the printer and its settings"), {},
          [this] { ui::PrintService::instance().setup(this); });
  command(file, QStringLiteral("P&rint Work Request"), QStringLiteral("PrintRequest1"),
          QStringLiteral("Print Work Request|Prints the selected Work Request"), {},
          [this] { detailReport(false, drPrint); });
  command(file, QStringLiteral("&Print Default Report"), QStringLiteral("PrintReport1"),
          QStringLiteral("Print|Prints the tab's default report"), QKeySequence(QStringLiteral("Ctrl+P")),
          [this] { showReport(true); });
  command(file, QStringLiteral("Sen&d..."), QStringLiteral("Send1"), QStringLiteral("Send|Mails the details of the tab"),
          {}, [this] { detailReport(true, drMail); });
  file->addSeparator();
  command(file, QStringLiteral("&Log In..."), QStringLiteral("LogIn1"), QStringLiteral("Log in as another user"),
          QKeySequence(QStringLiteral("Ctrl+L")), [this] { relogIn(); });
  file->addSeparator();
  command(file, QStringLiteral("E&xit"), QStringLiteral("Exit1"), QStringLiteral("Exit|Closes Kesta"),
          QKeySequence(QStringLiteral("Alt+F4")), [this] { close(); });

  addEditMenu();

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("View1"));
  view->menuAction()->setStatusTip(QStringLiteral("Change display options"));
  QAction* tb = command(view, QStringLiteral("&Toolbar"), QStringLiteral("ToolBar1"),
                        QStringLiteral("Shows or hides the toolbar"));
  tb->setCheckable(true);
  tb->setChecked(true);
  QAction* sb = command(view, QStringLiteral("Status &Bar"), QStringLiteral("StatusBar1"),
                        QStringLiteral("Shows or hides the status bar"));
  sb->setCheckable(true);
  sb->setChecked(true);
  QAction* large = command(view, QStringLiteral("&Large Buttons"), QStringLiteral("LargeButtons1"),
                           QStringLiteral("Large Buttons|Shows large or small toolbar buttons"));
  large->setCheckable(true);
  view->addSeparator();
  command(view, QStringLiteral("&Refresh"), QStringLiteral("Refresh1"),
          QStringLiteral("Refresh|Shows the changes made by others"), QKeySequence(Qt::Key_F5),
          [this] { refreshCurrent(); });
  command(view, QStringLiteral("Reloa&d"), QStringLiteral("Reload1"),
          QStringLiteral("Reload|Rereads all data and refreshes the current view"), {}, [this] { reloadCurrent(); });

  QMenu* format = menuBar()->addMenu(QStringLiteral("F&ormat"));
  format->setObjectName(QStringLiteral("Format1"));
  format->menuAction()->setStatusTip(QStringLiteral("Format data display settings"));
  command(format, QStringLiteral("&Font..."), QStringLiteral("Font1"), QStringLiteral("Font|Sets the list's font"), {},
          [this] { chooseFont(); });
  QAction* bold = command(format, QStringLiteral("&Bold Font"), QStringLiteral("BoldFont1"),
                          QStringLiteral("Bold Font|Shows the list in a bold font"));
  bold->setCheckable(true);
  format->addSeparator();
  auto gridToggle = [this, format](const QString& text, const QString& name, const QString& hint,
                                   std::function<void(bool)> apply) {
    QAction* a = command(format, text, name, hint);
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [apply = std::move(apply)](bool on) { apply(on); });
    return a;
  };
  gridToggle(QStringLiteral("&Row Lines"), QStringLiteral("RowLines1"), QStringLiteral("Shows lines between rows"),
             [this](bool on) {
               grid_->setOption(gridRowLines, on);
               grid_->Refresh();
             });
  gridToggle(QStringLiteral("&Column Lines"), QStringLiteral("ColLines1"),
             QStringLiteral("Shows lines between columns"), [this](bool on) {
               grid_->setOption(gridColLines, on);
               grid_->Refresh();
             });
  gridToggle(QStringLiteral("&Autosize Columns"), QStringLiteral("AutoSize1"),
             QStringLiteral("Size|Sizes the columns to their contents"), [this](bool on) {
               grid_->setSqueezeColumns(on);
               // The columns take their new widths before the redraw, and the window follows last,
               // because its width is computed from their total.
               grid_->ResetColumnWidths();
               grid_->Refresh();
               fitWidth();
             });
  gridToggle(QStringLiteral("Fit &Width"), QStringLiteral("FitWidth1"),
             QStringLiteral("Fit Width|Sizes the window to the width of the columns"), [this](bool on) {
               fitWidth_ = on;
               // Only the check mark of the twin is set here; its handler waits for triggered and
               // so does not answer back in a circle.
               if (auto* twin = findChild<QAction*>(QStringLiteral("FitWidth2"))) twin->setChecked(on);
               fitWidth();
             });

  QMenu* tabsMenu = menuBar()->addMenu(QStringLiteral("Ta&bs"));
  tabsMenu->setObjectName(QStringLiteral("Tabs1"));
  tabsMenu->menuAction()->setStatusTip(
      QStringLiteral("Added and remove tabs, refresh tabs, and change the tab display style"));
  command(tabsMenu, QStringLiteral("&New Tab..."), QStringLiteral("NewTab1"),
          QStringLiteral("New Tab|Adds a tab to the list window"), {}, [this] {
            if (tabs_->newTab(this)) afterTabsChanged();
          });
  command(tabsMenu, QStringLiteral("&Modify Tab..."), QStringLiteral("ModifyTab1"),
          QStringLiteral("Modify Tab|Changes the label, description or records of the tab"), {}, [this] {
            if (tabs_->modifyTab(this)) afterTabsChanged();
          });
  command(tabsMenu, QStringLiteral("&Delete Tab..."), QStringLiteral("DeleteTab1"),
          QStringLiteral("Delete Tab|Removes the current tab"), {}, [this] {
            if (tabs_->deleteTab(this)) afterTabsChanged();
          });
  tabsMenu->addSeparator();
  command(tabsMenu, QStringLiteral("&Set Title"), QStringLiteral("SetTitle1"),
          QStringLiteral("Set Title|Edits the title of the tab"), {}, [this] {
            // Opens the title line for typing. setTitleFromLine() takes the text on Enter or when
            // the line loses the focus, and makes the line read-only again.
            titleLine_->setReadOnly(false);
            titleLine_->setFocus();
            titleLine_->selectAll();
          });
  command(tabsMenu, QStringLiteral("Sa&ve Tab Settings"), QStringLiteral("SaveTabs1"),
          QStringLiteral("Save Tab Settings|Saves the tabs and their views"), {}, [this] {
            tabs_->save();
            updateCommands();
          });
  command(tabsMenu, QStringLiteral("Re&load Tabs"), QStringLiteral("ReloadTabs1"),
          QStringLiteral("Resets the tabs settings"), {}, [this] {
            // The display has to be renewed here, because loadTabs() takes the data source off the
            // grid and chooses no tab itself once the window is ready.
            loadTabs();
            showCurrentTab();
          });
  tabsMenu->addSeparator();
  command(tabsMenu, QStringLiteral("&Tab Display..."), QStringLiteral("TabDisplay1"),
          QStringLiteral("Tab Display|Changes the style of the tabs"), {}, [this] {
            // The callback applies a style while the dialog is still open, as a preview. The style
            // the dialog returns is applied last and so decides, whatever was tried in between.
            TabStyle style{tabStyle_, tabLines_, tabWide_};
            style = showTabDisplay(
                style,
                [this](const TabStyle& s) {
                  tabStyle_ = s.style;
                  tabLines_ = s.lines;
                  tabWide_ = s.wide;
                  applyTabStyle();
                },
                this);
            tabStyle_ = style.style;
            tabLines_ = style.lines;
            tabWide_ = style.wide;
            applyTabStyle();
          });
  // What is enabled depends on the views' own change marks, among other things, so it is worked
  // out afresh as either menu opens.
  connect(tabsMenu, &QMenu::aboutToShow, this, &TTimForm::updateCommands);
  connect(file, &QMenu::aboutToShow, this, &TTimForm::updateCommands);

  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  tools->menuAction()->setStatusTip(QStringLiteral("Open List, Crosstab, or Report from the current list"));
  command(tools, QStringLiteral("&List..."), QStringLiteral("List1"), QStringLiteral("List|Opens the tab as a list window"),
          {}, [this] {
            if (TFilterTable* v = currentView()) (new TListViewForm(this))->OpenListFor(*v, v->GetTitle());
          });
  command(tools, QStringLiteral("&Crosstab..."), QStringLiteral("Crosstab1"),
          QStringLiteral("Crosstab|Summarises the tab in a crosstab"), {}, [this] {
            if (TFilterTable* v = currentView()) (new TCrossTabForm(TCrossTabForm::Kind::Crosstab, this))->OpenCrosstabFor(*v);
          });
  command(tools, QStringLiteral("&Report..."), QStringLiteral("Report1"),
          QStringLiteral("Report|Designs a report of the tab"), {}, [this] { showReport(false); });
  command(tools, QStringLiteral("Char&t..."), QStringLiteral("Chart1"), QStringLiteral("Chart|Shows a chart of the tab"),
          {}, [this] {
            if (TFilterTable* v = currentView()) (new TChartForm(this))->ShowChart(*v);
          });
  tools->addSeparator();
  command(tools, QStringLiteral("&Project Tree..."), QStringLiteral("ProjectTree1"),
          QStringLiteral("Project|Shows the related Work Requests"), {}, [this] {
            if (const QString id = currentRequestId(); !id.isEmpty() && canOpenWorkRequests()) openProjectTree(id);
          });
  command(tools, QStringLiteral("Change &History..."), QStringLiteral("ChangeHistory1"),
          QStringLiteral("Change History|Shows the changes of the Work Request"), {}, [this] {
            if (const QString id = currentRequestId(); !id.isEmpty()) TChangeInfoForm::ShowChangeHistory(id, true);
          });
  tools->addSeparator();
  addToolsMenu(tools);

  QMenu* data = menuBar()->addMenu(QStringLiteral("&Data"));
  data->setObjectName(QStringLiteral("Data1"));
  data->menuAction()->setStatusTip(QStringLiteral("Change included items, order, or appearence of the data"));
  // The view properties window on the current tab, at the chosen page.
  const auto properties = [this](int page) {
    if (TFilterTable* v = currentView())
      TDataPropForm::Open(this, tabs_->label(tabs_->current()), v, TDataPropForm::FirstColumnFixed, page,
                          &defaultColumns_, tabs_);
  };
  command(data, QStringLiteral("&Sort..."), QStringLiteral("Sort1"), QStringLiteral("Sort|Sets the sort order"), {},
          [properties] { properties(TDataPropForm::SortsPage); });
  command(data, QStringLiteral("&Filter..."), QStringLiteral("Filter1"),
          QStringLiteral("Filter|Sets the filter conditions"), {},
          [properties] { properties(TDataPropForm::FiltersPage); });
  command(data, QStringLiteral("&Columns..."), QStringLiteral("Columns1"),
          QStringLiteral("Cols|Chooses the columns shown"), {}, [properties] { properties(TDataPropForm::ColumnsPage); });
  command(data, QStringLiteral("&Records..."), QStringLiteral("Records1"),
          QStringLiteral("Records|Selects the initial set of items before filters are applied"), {},
          [properties] { properties(TDataPropForm::RecordsPage); });
  data->addSeparator();
  command(data, QStringLiteral("&Find..."), QStringLiteral("Find1"),
          QStringLiteral("Find|Search for a work request with the specified text"), QKeySequence::Find,
          [this] { showSearchDialog(*this, false); });
  command(data, QStringLiteral("&Replace..."), QStringLiteral("Replace1"),
          QStringLiteral("Replace|Replaces text in the Work Requests of the list"), {},
          [this] { showSearchDialog(*this, true); });

  addAdminMenu();
  addWindowMenu();
  addHelpMenu();

  // The grid's right-button menu.
  gridMenu_ = new QMenu(this);
  gridMenu_->setObjectName(QStringLiteral("GridPopup"));
  command(gridMenu_, QStringLiteral("Open..."), QStringLiteral("PopupOpen"), QStringLiteral("Details"), {},
          [this] { openCurrentRequest(); });
  command(gridMenu_, QStringLiteral("View Detail..."), QStringLiteral("PopupViewDetail"),
          QStringLiteral("View Detail"), {}, [this] { detailReport(false, drView); });
  command(gridMenu_, QStringLiteral("View All Detail..."), QStringLiteral("PopupViewAll"),
          QStringLiteral("View All Detail"), {}, [this] { detailReport(true, drView); });
  command(gridMenu_, QStringLiteral("Print..."), QStringLiteral("PopupPrint"), QStringLiteral("Print"), {},
          [this] { detailReport(false, drPrint); });
  gridMenu_->addSeparator();
  command(gridMenu_, QStringLiteral("Font..."), QStringLiteral("PopupFont"), QStringLiteral("Font"), {},
          [this] { chooseFont(); });
  QAction* bold2 = command(gridMenu_, QStringLiteral("Bold Font"), QStringLiteral("PopupBold"),
                           QStringLiteral("Bold Font"));
  bold2->setCheckable(true);
  QAction* fit2 = command(gridMenu_, QStringLiteral("Fit Width"), QStringLiteral("FitWidth2"),
                          QStringLiteral("Fit Width"));
  fit2->setCheckable(true);
  connect(fit2, &QAction::triggered, this, [this](bool on) {
    // Passes the click to the Format menu's item, whose handler sets fitWidth_, this check mark
    // and the window's width. With both items checked, a click unchecks this one, trigger()
    // unchecks the twin, and the twin's handler sets this one to unchecked again, so the two
    // agree.
    if (auto* twin = findChild<QAction*>(QStringLiteral("FitWidth1"))) twin->trigger();
    else fitWidth_ = on;
  });
  gridMenu_->addSeparator();
  // This item and the next three forward to the Tabs menu, so each command has a single handler.
  // trigger() does nothing while the menu's action is disabled.
  command(gridMenu_, QStringLiteral("New Tab..."), QStringLiteral("PopupNewTab"), QStringLiteral("New Tab"), {},
          [this] { findChild<QAction*>(QStringLiteral("NewTab1"))->trigger(); });
  command(gridMenu_, QStringLiteral("Modify Tab..."), QStringLiteral("PopupModifyTab"), QStringLiteral("Modify Tab"),
          {}, [this] { findChild<QAction*>(QStringLiteral("ModifyTab1"))->trigger(); });
  command(gridMenu_, QStringLiteral("Delete Tab..."), QStringLiteral("PopupDeleteTab"), QStringLiteral("Delete Tab"),
          {}, [this] { findChild<QAction*>(QStringLiteral("DeleteTab1"))->trigger(); });
  command(gridMenu_, QStringLiteral("Tab Display..."), QStringLiteral("PopupTabDisplay"),
          QStringLiteral("Tab Display"), {}, [this] { findChild<QAction*>(QStringLiteral("TabDisplay1"))->trigger(); });
  command(gridMenu_, QStringLiteral("Data Properties..."), QStringLiteral("PopupDataProperties"),
          QStringLiteral("Data Properties"), {}, [properties] { properties(-1); });
}

// Gives a menu command a button named after the action plus "Button". The button is an action of
// its own, with its own icon and caption, that triggers the menu's action and copies its enabled
// state, so updateCommands() has to know only the menu items. The moving buttons have no menu item
// and call the grid directly.
void TTimForm::buildToolBar() {
  auto button = [this](const char* action, const QString& caption, QStyle::StandardPixmap icon) {
    QAction* a = findChild<QAction*>(QString::fromLatin1(action));
    if (!a) return;
    auto* b = new QAction(style()->standardIcon(icon), caption, this);
    b->setObjectName(QString::fromLatin1(action) + QStringLiteral("Button"));
    b->setToolTip(a->toolTip());
    b->setStatusTip(a->statusTip());
    b->setEnabled(a->isEnabled());
    connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
    connect(b, &QAction::triggered, a, &QAction::trigger);
    toolPanel_->addAction(b);
  };
  button("NewRequest1", QStringLiteral("New"), QStyle::SP_FileIcon);
  button("OpenRequest1", QStringLiteral("View"), QStyle::SP_FileDialogContentsView);
  button("ViewDetail1", QStringLiteral("Detail"), QStyle::SP_FileDialogInfoView);
  button("Open1", QStringLiteral("Open"), QStyle::SP_DialogOpenButton);
  button("SaveAs1", QStringLiteral("Save"), QStyle::SP_DialogSaveButton);
  button("PrintReport1", QStringLiteral("Print"), QStyle::SP_FileDialogDetailedView);
  toolPanel_->addSeparator();
  button("Refresh1", QStringLiteral("Refresh"), QStyle::SP_BrowserReload);
  button("AutoSize1", QStringLiteral("Size"), QStyle::SP_ToolBarHorizontalExtensionButton);
  toolPanel_->addSeparator();
  button("Sort1", QStringLiteral("Sort"), QStyle::SP_ArrowDown);
  button("Filter1", QStringLiteral("Filter"), QStyle::SP_FileDialogListView);
  button("Columns1", QStringLiteral("Cols"), QStyle::SP_FileDialogDetailedView);
  button("Records1", QStringLiteral("Recs"), QStyle::SP_DirIcon);
  toolPanel_->addSeparator();
  button("List1", QStringLiteral("List"), QStyle::SP_FileDialogListView);
  button("Crosstab1", QStringLiteral("Crosstab"), QStyle::SP_FileDialogDetailedView);
  button("Report1", QStringLiteral("Report"), QStyle::SP_FileIcon);
  button("Chart1", QStringLiteral("Chart"), QStyle::SP_ComputerIcon);
  button("ProjectTree1", QStringLiteral("Project"), QStyle::SP_DirLinkIcon);
  toolPanel_->addSeparator();
  // Moving in the grid.
  auto move = [this](const QString& name, const QString& hint, QStyle::StandardPixmap icon,
                     void (TFilterDBGrid::*step)()) {
    auto* a = new QAction(style()->standardIcon(icon), QString(), this);
    a->setObjectName(name);
    setHint(a, hint);
    // The step is a pointer to a grid method, so the six buttons share this code; ready_ keeps
    // them idle until create() has finished.
    connect(a, &QAction::triggered, this, [this, step] {
      if (ready_) (grid_->*step)();
    });
    toolPanel_->addAction(a);
  };
  move(QStringLiteral("FirstButton"), QStringLiteral("First|Goes to the first record"), QStyle::SP_MediaSkipBackward,
       &TFilterDBGrid::GoTop);
  move(QStringLiteral("PriorPageButton"), QStringLiteral("Prior Page|Goes back one page"),
       QStyle::SP_MediaSeekBackward, &TFilterDBGrid::PageUp);
  move(QStringLiteral("PriorButton"), QStringLiteral("Prior|Goes to the prior record"), QStyle::SP_ArrowUp,
       &TFilterDBGrid::LineUp);
  move(QStringLiteral("NextButton"), QStringLiteral("Next|Goes to the next record"), QStyle::SP_ArrowDown,
       &TFilterDBGrid::LineDown);
  move(QStringLiteral("NextPageButton"), QStringLiteral("Next Page|Goes on one page"), QStyle::SP_MediaSeekForward,
       &TFilterDBGrid::PageDown);
  move(QStringLiteral("LastButton"), QStringLiteral("Last|Goes to the last record"), QStyle::SP_MediaSkipForward,
       &TFilterDBGrid::GoBottom);
}

void TTimForm::buildStatusBar() {
  auto panel = [this](const QString& name, int width) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setMinimumWidth(width);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    statusPanel_->addPermanentWidget(l);
    return l;
  };
  // Read progress of a scan, shown while it runs.
  progressLabel_ = new QLabel(this);
  progressLabel_->setObjectName(QStringLiteral("ProgressText"));
  // As wide as its widest text, so that a new percentage lays nothing out.
  progressLabel_->setMinimumWidth(progressLabel_->fontMetrics().horizontalAdvance(QStringLiteral("Reading... 100%")) + 8);
  progressLabel_->hide();
  statusPanel_->addWidget(progressLabel_);
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QStringLiteral("ProgressBar"));
  progressBar_->setRange(0, 100);
  progressBar_->setTextVisible(false);
  progressBar_->setMaximumWidth(160);
  progressBar_->hide();
  statusPanel_->addWidget(progressBar_);
  filterIndicator_ = panel(QStringLiteral("FilterIndicator"), 40);
  sortIndicator_ = panel(QStringLiteral("SortIndicator"), 40);
  recordSetLabel_ = panel(QStringLiteral("RecordSetPanel"), 120);
  userLabel_ = panel(QStringLiteral("UserPanel"), 120);
  countLabel_ = panel(QStringLiteral("CountPanel"), 90);
  // The mode indicator stays last.
  statusPanel_->removeWidget(modeLabel_);
  statusPanel_->addPermanentWidget(modeLabel_);
  // removeWidget() hides the label, so adding it again is not enough to make it visible.
  modeLabel_->show();
}

// Puts the tab bar and a page with the title line and the grid into one box layout. The bar is
// added first, so applyTabStyle() can put it on any side by changing only the layout's direction.
// The handlers ask for the current view each time they run and keep none, because tabs come and
// go.
void TTimForm::buildCentre() {
  auto* centre = new QWidget(this);
  centre->setObjectName(QStringLiteral("TabFrame"));
  tabLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, centre);
  // fitWidth() counts the left and right margins as 12 pixels, so a change here needs the same
  // change there.
  tabLayout_->setContentsMargins(6, 6, 6, 6);
  tabLayout_->setSpacing(0);
  tabBar_ = new TZephTabBar(centre);
  tabBar_->setObjectName(QStringLiteral("TabSet"));
  tabBar_->setExpanding(false);
  tabBar_->setDrawBase(true);
  auto* page = new QWidget(centre);
  page->setObjectName(QStringLiteral("TabPage"));
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 2, 0, 0);
  pageLayout->setSpacing(2);
  titleLine_ = new QLineEdit(page);
  titleLine_->setObjectName(QStringLiteral("TitleLine"));
  titleLine_->setReadOnly(true);
  titleLine_->setFrame(false);
  titleLine_->setAlignment(Qt::AlignCenter);
  // Its font follows the grid's (applyFonts); it is neither kept nor
  // switched by Bold Font.
  titleLine_->setProperty("keepsFont", false);
  // Enter in the title line takes the title (it never opens a request).
  connect(titleLine_, &QLineEdit::returnPressed, this, &TTimForm::setTitleFromLine);
  // Leaving the line takes the title too. After Enter Qt raises editingFinished as well, but by
  // then setTitleFromLine() has made the line read-only, so the title is not taken twice.
  connect(titleLine_, &QLineEdit::editingFinished, this, [this] {
    if (!titleLine_->isReadOnly()) setTitleFromLine();
  });
  grid_ = new TFilterDBGrid(page, QStringLiteral("FilterDBGrid"));
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this, &TTimForm::gridPopup);
  connect(grid_, &TFilterDBGrid::OnHeaderMouseDown, this,
          [this](QToolButton* b, Qt::MouseButton mb, Qt::KeyboardModifiers, QPoint, const QString& field) {
            headerMouseDown(b, mb, field);
          });
  connect(grid_, &TFilterDBGrid::AfterScan, this, [this] {
    updateStatus();
    updateCommands();
    fitWidth();
  });
  connect(grid_, &TFilterDBGrid::OnRowChanged, this, &TTimForm::updateStatus);
  // A click on a row: a browsing detail window opened from this tab follows.
  connect(grid_, &TFilterDBGrid::OnClick, this, [this] {
    const QString id = currentRequestId();
    if (!id.isEmpty()) listRowChosen(id, currentView());
  });
  // An open change history follows the selected request.
  connect(grid_, &TFilterDBGrid::OnRowChanged, this, [this] {
    if (const QString id = currentRequestId(); !id.isEmpty()) TChangeInfoForm::ShowChangeHistory(id, false);
  });
  // A double-click or Enter on a row opens its work request.
  connect(grid_, &TFilterDBGrid::OnDblClick, this, [this] { openCurrentRequest(); });
  connect(grid_, &TFilterDBGrid::OnKeyPress, this, [this](int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) openCurrentRequest();
  });
  // The marker columns: discussion, overdue and flag pictures in the header.
  connect(grid_, &TFilterDBGrid::BeforeDisplay, this, [this] {
    if (!currentView()) return;
    grid_->AddImageButton(TFilterDBGrid::discussPicture(), QStringLiteral("_Discuss"));
    grid_->AddImageButton(TFilterDBGrid::clockPicture(), QStringLiteral("_OVERDUE"));
    grid_->AddImageButton(TFilterDBGrid::flagPicture(), QStringLiteral("_Flag"));
  });
  pageLayout->addWidget(titleLine_);
  pageLayout->addWidget(grid_, 1);
  tabLayout_->addWidget(tabBar_);
  tabLayout_->addWidget(page, 1);
  setCentralWidget(centre);
  connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) {
    // Lets only a change to another tab through. Putting the bar back on tabs_->current() raises
    // the same signal and ends here, so the two resets below cannot go round in a circle.
    if (!ready_ || !tabs_ || index < 0 || index == tabs_->current()) return;
    if (busy_) {
      QApplication::beep();
      tabBar_->setCurrentIndex(tabs_->current());
      return;
    }
    BusyScope busy(*this);
    // When select() refuses or fails, the bar goes back to the tab that is still current in the
    // model. On success the model's currentChanged signal shows the new view.
    if (!tabs_->select(index)) tabBar_->setCurrentIndex(tabs_->current());
  });
}

void TTimForm::applyTabStyle() {
  TabStyle style{tabStyle_, tabLines_, tabWide_};
  tabBar_->setTabStyle(style);
  static const QBoxLayout::Direction directions[] = {QBoxLayout::TopToBottom, QBoxLayout::LeftToRight,
                                                     QBoxLayout::RightToLeft, QBoxLayout::BottomToTop,
                                                     QBoxLayout::TopToBottom};
  // The bar is the first item of the layout, so TopToBottom puts it above the page and RightToLeft
  // at its right. clamp() keeps a style outside 0 to 4 from reading past the table: 7 counts as 4,
  // which lies like 0.
  tabLayout_->setDirection(directions[std::clamp(tabStyle_, 0, 4)]);
  for (int i = 0; i < tabBar_->count() && tabs_; ++i) tabBar_->setTabLabel(i, tabs_->label(i));
  fitWidth();
}

// ---- tabs -------------------------------------------------------------------------------------------

void TTimForm::loadTabs() {
  // The model is made once and kept for later loads, or its signals would be connected again each
  // time. No user callback is set, so the tabs take the user logged in at the time of each load.
  if (!tabs_) {
    TabHost host;
    host.log = log_.get();
    host.changeTable = changeTable_.get();
    host.ready = [this] { return ready_; };
    // Asks looking_ and not busy_: the select() calls made inside a BusyScope, as in create() and
    // relogIn(), must not be refused. Only a running look for changes blocks the choice of a tab.
    host.busy = [this] { return looking_; };
    host.bindView = [this](TFilterTable& view) { bindView(view); };
    tabs_ = new TTabs(std::move(host), this);
    connect(tabs_, &TTabs::listChanged, this, &TTimForm::showTabs);
    connect(tabs_, &TTabs::currentChanged, this, [this](int) { showCurrentTab(); });
  }
  // Window updates are held while the tabs load.
  setUpdatesEnabled(false);
  // The load replaces the old views, so the grid has to let go of their data source first.
  grid_->setDatasource(nullptr);
  tabs_->load();
  setUpdatesEnabled(true);
  showTabs();
  // The first tab is chosen here only at the start; its signal then finds ready_ still false and
  // shows nothing, which create() makes up for. Later callers show the current tab themselves.
  if (!ready_ && tabs_->count() > 0) tabs_->select(0);
}

void TTimForm::showTabs() {
  // Without the block, removing and adding tabs would move the bar's current index, and the
  // handler in buildCentre() would select views in the middle of the rebuild. The index is set
  // from the model at the end.
  const QSignalBlocker block(tabBar_);
  while (tabBar_->count() > 0) tabBar_->removeTab(tabBar_->count() - 1);
  for (int i = 0; i < tabs_->count(); ++i) {
    tabBar_->addTab(QString());
    tabBar_->setTabLabel(i, tabs_->label(i));
    tabBar_->setTabToolTip(i, TZephForm::shortHint(tabs_->hint(i)));
  }
  if (tabs_->current() >= 0) tabBar_->setCurrentIndex(tabs_->current());
  applyTabStyle();
}

void TTimForm::afterTabsChanged() {
  showTabs();
  showCurrentTab();
  updateCommands();
}

// Brings bar, grid, title and status in line with the model's current tab; it must follow a change
// of that tab or of its view. Without a tab the grid is detached and the title cleared. fitWidth()
// comes last, because it measures the columns of the view just attached.
void TTimForm::showCurrentTab() {
  if (!ready_ || !tabs_) return;
  TFilterTable* view = tabs_->currentView();
  {
    const QSignalBlocker block(tabBar_);
    tabBar_->setCurrentIndex(tabs_->current());
  }
  if (!view) {
    grid_->setDatasource(nullptr);
    updateTitle();
    return;
  }
  grid_->setDatasource(tabs_->source(tabs_->current()));
  grid_->Refresh();
  updateTitle();
  updateStatus();
  updateCommands();
  fitWidth();
}

// Shows the first line of the view's title and sets the window's caption. The line becomes
// read-only again, so a title still being typed is dropped, and not given to another tab, when the
// display changes.
void TTimForm::updateTitle() {
  TFilterTable* view = currentView();
  titleLine_->setText(view ? view->GetTitle().section(QLatin1Char('\n'), 0, 0) : QString());
  titleLine_->setReadOnly(true);
  setWindowTitle(captionFor(tabs_ && tabs_->current() >= 0 ? tabs_->label(tabs_->current()) : QString(),
                            app().applicationTitle));
}

// Cuts the label at its first " - " and puts the program's title after the rest. With the title
// "Kesta", "My Work - Open" gives "My Work - Kesta", while "Follow-up" keeps its hyphen, as only
// one between blanks counts. A label that is blank or starts with " - " gives the program's title
// alone.
QString TTimForm::captionFor(const QString& tabLabel, const QString& applicationTitle) {
  QString label = tabLabel;
  const qsizetype dash = label.indexOf(QStringLiteral(" - "));
  if (dash >= 0) label = label.left(dash);
  label = label.trimmed();
  return label.isEmpty() ? applicationTitle : label + QStringLiteral(" - ") + applicationTitle;
}

// The line becomes read-only before anything else, because Enter and the loss of focus can both
// lead here and the second call must return at once. An unchanged text is not passed on:
// setTitle() counts the view as changed, which would bring up the question to save the tabs for
// nothing.
void TTimForm::setTitleFromLine() {
  if (titleLine_->isReadOnly()) return;
  titleLine_->setReadOnly(true);
  if (!tabs_ || !currentView()) return;
  if (titleLine_->text() != currentView()->GetTitle().section(QLatin1Char('\n'), 0, 0)) {
    tabs_->setTitle(titleLine_->text());
    // The tab's tooltip is made from its description, which is the line just changed, so the tabs
    // are shown anew.
    showTabs();
    updateCommands();
  }
  grid_->setFocus();
}

// ---- status and commands ----------------------------------------------------------------------

void TTimForm::updateStatus() {
  TFilterTable* view = currentView();
  const bool filtered = view && !view->FilterList().IsEmpty();
  const bool sorted = view && !view->Sorts.isEmpty();
  filterIndicator_->setText(filtered ? QStringLiteral("Filter") : QString());
  sortIndicator_->setText(sorted ? QStringLiteral("Sort") : QString());
  recordSetLabel_->setText(view ? tabs_->recordSetName(TTabs::recordSetOf(*view)) : QString());
  userLabel_->setText(app().login.fullName.trimmed().isEmpty() ? app().login.userId : app().login.fullName);
  // The count stays 0 for a closed view and for one whose count cannot be read. Such an error
  // gives no message, since this runs at every change of row.
  int n = 0;
  if (view && view->Active()) {
    try {
      n = view->RecNum();
    } catch (const std::exception&) {
    }
  }
  countLabel_->setText(QString::number(n) + (n == 1 ? QStringLiteral(" Record") : QStringLiteral(" Records")));
}

// Works out the enabled states from the present state alone. Before create() has finished haveTabs
// is false, and then neither the tabs nor the grid are asked. A name without an action is passed
// over, and toolbar buttons follow their menu items.
void TTimForm::updateCommands() {
  auto enable = [this](const char* name, bool on) {
    if (auto* a = findChild<QAction*>(QString::fromLatin1(name))) a->setEnabled(on);
  };
  const bool haveTabs = ready_ && tabs_;
  enable("NewTab1", haveTabs && tabs_->canNew());
  enable("ModifyTab1", haveTabs && tabs_->canModify());
  enable("DeleteTab1", haveTabs && tabs_->canDelete());
  enable("ReloadTabs1", haveTabs && tabs_->canReload());
  enable("SaveTabs1", haveTabs && tabs_->canSave());
  enable("SetTitle1", haveTabs && tabs_->current() >= 0);
  enable("PopupNewTab", haveTabs && tabs_->canNew());
  enable("PopupModifyTab", haveTabs && tabs_->canModify());
  enable("PopupDeleteTab", haveTabs && tabs_->canDelete());
  enable("SaveAs1", haveTabs && currentView());
  enable("PrintReport1", haveTabs && currentView());
  enable("Report1", haveTabs && currentView());
  const bool detail = canOpenWorkRequests();
  const bool anyRow = haveTabs && currentView() && grid_->RowCount() > 0;
  // A new request needs no row, but a permission level of at least 0, so a missing permission
  // object disables the command. The commands below it work on rows that exist and therefore test
  // anyRow.
  enable("NewRequest1", detail && app().permission && app().permission->level() >= 0);
  enable("OpenRequest1", detail && anyRow);
  enable("PopupOpen", detail && anyRow);
  enable("ChangeHistory1", anyRow);
  enable("ProjectTree1", anyRow);
  for (const char* name : {"ViewDetail1", "ViewAllDetail1", "PrintRequest1", "PopupViewDetail", "PopupViewAll",
                           "PopupPrint"})
    enable(name, anyRow);
  refreshAdminMenu();
}

// ---- notices and changes by others ----------------------------------------------------------

bool TTimForm::event(QEvent* e) {
  if (e->type() == ui::WindowNoticeEvent::eventType()) {
    notice(static_cast<ui::WindowNoticeEvent*>(e)->code());
    return true;
  }
  return TZephForm::event(e);
}

// Does what the code of a notice asks. Codes that come before the start has finished are dropped.
// During a scan they are kept, each one once and in the order of first arrival: 6, 1, 6 is held as
// 6, 1. An error is traced without a message to the user; a halt of the program is passed on.
void TTimForm::notice(int code) {
  if (!ready_) return;
  // A scan lets the window's events through for its progress: notices wait
  // until it has ended.
  if (scanView_) {
    if (!heldNotices_.contains(code)) heldNotices_.append(code);
    return;
  }
  try {
    switch (code) {
      case 0:
        columnsChanged();
        break;
      case 1:
      case 2:
      case 3:
        columnsChanged();
        reloadCurrent();
        break;
      case 4:
        // The opposite direction of columnsChanged(): the layout of `Log` goes to the current view
        // only, and nothing is saved.
        if (TFilterTable* view = currentView()) TFilterTable::CopyFieldLayout(*view, *log_, false);
        grid_->Refresh();
        break;
      case 5:
        // The grid is emptied before the views it reads from are replaced.
        grid_->Clear();
        loadTabs();
        showCurrentTab();
        break;
      case 6:
        lookForChanges();
        break;
      case 7: {
        // A sort or filter on one of the four fields below was worked out with their earlier
        // values, so such a view is applied anew, which goes back to the first row. For other
        // views a refresh is enough, and it does not send the user to the top.
        TFilterTable* view = currentView();
        static const QStringList dueFields = {QStringLiteral("_DUE_DATE"), QStringLiteral("_DAYS_OVERDUE"),
                                              QStringLiteral("_DAYS_LEFT"), QStringLiteral("_OVERDUE")};
        bool usesDue = false;
        if (view)
          for (const QString& f : dueFields) usesDue = usesDue || view->HasSort(f) || view->HasFilter(f);
        if (usesDue) reloadCurrent();
        else refreshCurrent();
        break;
      }
      case 11:
        showTabs();
        break;
      case 13:
        // Only noted here; the next lookForChanges() closes and opens the table before it collects
        // changes.
        reopenChangeTable_ = true;
        break;
      default:
        break;
    }
  } catch (const os::ProgramHalted&) {
    // Caught ahead of the general handler, which would trace the halt like a common error and let
    // the program go on.
    throw;
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Notice"), errorText(e));
  }
}

// Carries a column change from the current view through `Log` to every open tab and then saves it
// as the user's default. The first step must stay first, because takeLogColumns() and
// writeDefaultColumns() both read `Log`. Closed tabs are left out; select() gives them the columns
// when it opens them.
void TTimForm::columnsChanged() {
  if (TFilterTable* view = currentView()) TFilterTable::CopyFieldLayout(*log_, *view, true);
  for (int i = 0; i < tabs_->count(); ++i)
    if (TFilterTable* v = tabs_->view(i); v && v->Active()) tabs_->takeLogColumns(*v);
  writeDefaultColumns();
  grid_->Refresh();
  fitWidth();
}

namespace {
// Changed requests applied to the tabs without the busy state.
constexpr qsizetype kQuietApplyLimit = 200;
}  // namespace

// Takes over changes made to requests since the last look. Each open view first collects the IDs
// of its changed requests, then the views apply them, and the grid is redrawn only if the current
// view had changes or is older than the table. Returns at once while a look is already running or
// the window is disabled, as it is during a scan.
void TTimForm::lookForChanges() {
  if (!ready_ || looking_ || !isEnabled() || !tabs_) return;
  looking_ = true;
  // Clears looking_ on every way out, also after an exception. Left set, it would stop all later
  // looks and make the tabs refuse to be selected.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{looking_};
  try {
    if (reopenChangeTable_) {
      reopenChangeTable_ = false;
      changeTable_->Close();
      changeTable_->Open();
    }
    // The engine tells whether `Log` changed since the last look; that
    // stamps the change time on the table and every tab.
    if (log_->checkTableChanged()) {
      // One time for the table and every tab, open or not; plainStale below compares it with the
      // time of the grid's last display.
      const double now = os::toDaySerial(os::now());
      log_->LastChangeTime = now;
      for (int i = 0; i < tabs_->count(); ++i)
        if (TFilterTable* v = tabs_->view(i)) v->LastChangeTime = now;
    }
    // Filled from all views before any of them is applied, because the total decides whether the
    // busy state is shown.
    std::vector<std::pair<TFilterTable*, QList<qint64>>> changed;
    for (int i = 0; i < tabs_->count(); ++i) {
      TFilterTable* v = tabs_->view(i);
      if (!v || !v->Active()) continue;
      QList<qint64> ids;
      if (v->CollectChanges(ids)) changed.emplace_back(v, std::move(ids));
    }
    bool displayChanged = false;
    TFilterTable* current = currentView();
    // Points into `changed`, which gets no further entries after this, so the address stays valid.
    // It is set only when the current view's requests kept their places, and then allows just
    // their rows to be read again.
    const QList<qint64>* currentIds = nullptr;
    if (!changed.empty()) {
      // A few changed requests (a save on this or another workstation) are
      // applied at once; only a long apply shows the busy state, whose
      // disabling and enabling of every control costs more than the apply.
      qsizetype total = 0;
      // Requests count once for each tab that reports them: 70 changed requests in three tabs make
      // 210, which is over the limit of 200 and shows the busy state; in two tabs they make 140
      // and are applied without it.
      for (const auto& entry : changed) total += entry.second.size();
      std::optional<BusyScope> busy;
      if (total > kQuietApplyLimit) {
        busy.emplace(*this);
        grid_->setEnabled(false);
      }
      try {
        for (auto& [v, ids] : changed) {
          const bool listChanged = v->ApplyChanges(ids);
          if (v == current) {
            displayChanged = true;
            if (v->LastApplyInPlace()) currentIds = &ids;
          }
          (void)listChanged;
        }
      } catch (...) {
        // The grid may have been disabled above and must come back before the error goes on; the
        // busy scope ends by itself.
        grid_->setEnabled(true);
        throw;
      }
      grid_->setEnabled(true);
    }
    // For a view with neither sort nor filter a change time later than the grid's last display is
    // reason enough to read it again, even when it collected no ID.
    const bool plainStale = current && !current->SortOrFilter() && current->LastChangeTime > grid_->LastDisplayTime;
    if (displayChanged || plainStale) {
      if (plainStale) current->Refresh();
      // Comes before the rows are read, so that their calculated fields are worked out from fresh
      // side tables.
      if (utils_) utils_->calc().refreshSideTables();
      // Changed requests that kept their places: only their rows are read
      // again; otherwise the page is read anew.
      if (plainStale || !currentIds || !grid_->RefreshRecords(*currentIds)) grid_->Refresh();
    }
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    // The grid stays usable; the next tick tries again.
    grid_->setEnabled(true);
    ui::trace(QStringLiteral("Look for changes"), errorText(e));
  }
  updateStatus();
  updateCommands();
}

// Shows the present data without applying sorts and filters again: a view without them is
// refreshed, a sorted or filtered one keeps its list and only has its rows read anew. The grid is
// not sent to the top, unlike in reloadCurrent().
void TTimForm::refreshCurrent() {
  if (!ready_) return;
  BusyScope busy(*this);
  try {
    if (TFilterTable* v = currentView(); v && !v->SortOrFilter()) v->Refresh();
    if (utils_) utils_->calc().refreshSideTables();
    grid_->Refresh();
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Refresh"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  updateStatus();
}

// Applies the view's sorts and filters again, which can mean a full scan. The side tables are
// refreshed first, because sorts and filters may use fields calculated from them. The grid goes to
// the top, as the row selected before may have moved or dropped out.
void TTimForm::reloadCurrent() {
  if (!ready_) return;
  TFilterTable* v = currentView();
  if (!v) return;
  BusyScope busy(*this);
  try {
    if (utils_) utils_->calc().refreshSideTables();
    v->Reapply();
    grid_->GoTop();
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Reload"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  updateStatus();
  fitWidth();
}

// ---- header popup, grid popup ------------------------------------------------------------------

void TTimForm::headerMouseDown(QToolButton* button, Qt::MouseButton mouseButton, const QString& fieldName) {
  TFilterTable* view = currentView();
  if (mouseButton != Qt::RightButton || !view || fieldName.isEmpty()) return;
  // A cancelled scan leaves the tab as it was: its sorts and filters too.
  const QStringList sortsBefore = view->Sorts;
  // The snapshot has to be taken before the menu opens, since the menu changes the sorts and
  // filters of the view itself.
  TFilterList filtersBefore;
  filtersBefore.Assign(view->FilterList());
  const bool sortBefore = view->SortModified, filterBefore = view->FilterModified;
  if (!quickSortFilterMenu(*view, fieldName, button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos(),
                           this))
    return;
  BusyScope busy(*this);
  try {
    view->Reapply();
    const bool scanned = !view->Sorts.isEmpty() || !view->FilterList().IsEmpty();
    // A cancelled scan comes back from Reapply() without an exception, so the view is asked, and
    // only if it has a sort or filter to scan for. After a cancel the old sorts, filters and both
    // modified marks return, so the tab does not count as changed by the attempt. Otherwise the
    // grid starts at the top of the new order.
    if (scanned && view->ScanCancelled()) {
      view->Sorts = sortsBefore;
      view->FilterList().Assign(filtersBefore);
      view->SortModified = sortBefore;
      view->FilterModified = filterBefore;
      grid_->Refresh();
    } else {
      grid_->GoTop();
    }
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Refresh"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  updateStatus();
  updateCommands();
}

// The ID on the grid's selected row, or an empty string without a tab or a row, which the callers
// take as nothing to do. The column is found by the field name on the header buttons, because
// columns can be moved; if _ID is not among them, the first column is read.
QString TTimForm::currentRequestId() const {
  if (!ready_ || !currentView() || grid_->RowCount() <= 0) return QString();
  for (int c = 0; c < grid_->ColCount(); ++c)
    if (QToolButton* b = grid_->HeaderButton(c);
        b && b->property("field").toString().compare(QStringLiteral("_ID"), Qt::CaseInsensitive) == 0)
      return grid_->Cell(c, grid_->Row()).trimmed();
  return grid_->Cell(0, grid_->Row()).trimmed();
}

void TTimForm::openCurrentRequest() {
  const QString id = currentRequestId();
  if (id.isEmpty() || !canOpenWorkRequests()) return;
  lastDetailId_ = id.toLongLong();
  openWorkRequest(id, true, currentView());
}

void TTimForm::newRequest() {
  if (!ready_ || !canOpenWorkRequests()) return;
  // "-1" in place of an ID asks for a request that does not exist yet.
  openWorkRequest(QStringLiteral("-1"), true, currentView());
}

// With a row selected, its first cell goes into three captions, as in "Open 1234..."; without one
// they read "Open..." and so on. The enabled states are worked out first, because this menu is not
// among those that do so when they open.
void TTimForm::gridPopup(const QPoint& at) {
  updateCommands();
  const bool any = currentView() && grid_->RowCount() > 0;
  const QString row = any ? grid_->Cell(0, grid_->Row()) : QString();
  auto caption = [&](const char* name, const QString& word) {
    if (auto* a = findChild<QAction*>(QString::fromLatin1(name)))
      a->setText(any ? word + QLatin1Char(' ') + row + QStringLiteral("...") : word + QStringLiteral("..."));
  };
  caption("PopupOpen", QStringLiteral("Open"));
  caption("PopupViewDetail", QStringLiteral("View Detail"));
  caption("PopupPrint", QStringLiteral("Print"));
  gridMenu_->popup(grid_->mapToGlobal(at));
}

// ---- detail reports ------------------------------------------------------------------------------

void TTimForm::detailReport(bool all, int mode) {
  TFilterTable* view = currentView();
  if (!ready_ || !view) return;
  // The whole tab is reported by passing an empty ID; no edit handler goes along, as there is no
  // single request to open.
  if (all) {
    const QString title = view->GetTitle().isEmpty() ? tabs_->label(tabs_->current()) : view->GetTitle();
    OpenDetailReport(*view, QString(), title, QString(), mode, dvPrintView, {}, this);
    return;
  }
  const QString id = currentRequestId();
  if (id.isEmpty()) return;
  // The title: the request's ID, two blanks and its title.
  QString requestTitle;
  // A table of its own does the lookup, so the view in the grid keeps its place. Calculated fields
  // are off because only the title is read. If the ID is not found, the title stays empty and the
  // report opens all the same.
  try {
    db::TTable t;
    t.DatabaseName = app().logAlias;
    t.TableName = app().table(QStringLiteral("Log"));
    t.ReadOnly = true;
    t.AutoCalcFields = false;
    t.Open();
    if (t.FindKey({engine::Value(static_cast<long long>(id.toLongLong()))}))
      requestTitle = t.FieldByName(app().field(QStringLiteral("_Title")))->AsString();
  } catch (const std::exception&) {
    // The report itself says when the request cannot be read.
  }
  // Only a report shown on screen gets a way back to its request. The handler may run after this
  // window has gone, hence the guarded pointer, and permission to open requests is asked again at
  // that time.
  DetailEditHandler edit;
  if (mode == drView)
    edit = [self = QPointer<TTimForm>(this), id](db::TTable&) {
      if (self && canOpenWorkRequests()) openWorkRequest(id, true, self->currentView());
    };
  OpenDetailReport(*view, id, id + QStringLiteral("  ") + requestTitle, QString(), mode, dvPrintView, edit, this);
}

// ---- grid report -----------------------------------------------------------------------------------

void TTimForm::showReport(bool printNow) {
  TFilterTable* view = currentView();
  if (!ready_ || !view) return;
  // The report designer edits its view in the view properties window.
  const QPointer<TTimForm> self(this);
  // The opener is set on the class and not on one report, so it can still be called after this
  // window has closed; the guarded pointer then passes no tabs.
  TPrtImage::setPropertiesOpener([self](QWidget* owner, const QString& title, TFilterTable* table, int page) {
    TDataPropForm::Open(owner, title, table, 0, page, nullptr, self ? self->tabs_ : nullptr);
  });
  const QString title = view->GetTitle().isEmpty() ? tabs_->label(tabs_->current()) : view->GetTitle();
  TPrtImage::ShowReport(*view, title, printNow, this);
}

// ---- Save As -------------------------------------------------------------------------------------------

std::unique_ptr<QFileDialog> TTimForm::newSaveAsDialog(QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Save As"));
  // Qt's own dialog, whose typed file name can be followed (a desktop's
  // native dialog keeps it to itself).
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setNameFilters(dialogFilters(QString::fromLatin1(kSaveAsFilter)));
  dialog->setDefaultSuffix(QStringLiteral("zkl"));
  QFileDialog* d = dialog.get();
  // Keeps the default suffix and the typed name in step with the chosen type. The position in
  // nameFilters() is the index into suffixes, so choosing the second type sets "csv". A filter
  // that is not found gives -1 and changes nothing.
  connect(d, &QFileDialog::filterSelected, d, [d](const QString& filter) {
    const int index = int(d->nameFilters().indexOf(filter));
    static const char* suffixes[] = {"zkl", "csv", "txt", "rtf", "htm"};
    if (index < 0 || index >= 5) return;
    d->setDefaultSuffix(QString::fromLatin1(suffixes[index]));
    // The name typed so far takes the type's extension.
    if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); name && !name->text().isEmpty())
      name->setText(withKindExtension(name->text(), index));
  });
  return dialog;
}

void TTimForm::openSaveAs() {
  if (!currentView()) return;
  const std::unique_ptr<QFileDialog> dialog = newSaveAsDialog(this);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
  saveAs(dialog->selectedFiles().constFirst());
}

// The file's name alone decides the format. CSV is written from the view directly; text, RTF and
// HTML go through the detail report, after which the result is whether the file exists. An unknown
// extension gives a message and false.
bool TTimForm::saveAs(const QString& fileName) {
  TFilterTable* view = currentView();
  if (!view) return false;
  switch (listFileKind(fileName)) {
    case ListFileKind::Csv:
      try {
        // The export works on the very view the grid shows, so the grid must not read it
        // meanwhile. The normal way and the failing one both lift the block and redraw, or the
        // grid would stay frozen.
        grid_->BlockRefresh = true;
        saveCsv(*view, fileName);
        grid_->BlockRefresh = false;
        grid_->Refresh();
        return true;
      } catch (const std::exception& e) {
        grid_->BlockRefresh = false;
        grid_->Refresh();
        ui::messageBox(QStringLiteral("Save As"), errorText(e), ui::MsgIcon::Error, ui::OK);
        return false;
      }
    case ListFileKind::Text:
    case ListFileKind::Rtf:
    case ListFileKind::Html: {
      // Every request of the tab through the template of the file's type.
      const QString title = view->GetTitle().isEmpty() ? tabs_->label(tabs_->current()) : view->GetTitle();
      OpenDetailReport(*view, QString(), title, fileName, drFile, dvPrintView, {}, this);
      return QFileInfo::exists(fileName);
    }
    case ListFileKind::List:
      // Written by the list window.
      ui::messageBox(QStringLiteral("Save As"),
                     QStringLiteral("This file type cannot be saved yet; save the list as CSV."),
                     ui::MsgIcon::Warning, ui::OK);
      return false;
    case ListFileKind::Unknown:
      break;
  }
  ui::messageBox(QStringLiteral("Save As"), QStringLiteral("Unknown file format"), ui::MsgIcon::Error, ui::OK);
  return false;
}

// ---- fonts, width ------------------------------------------------------------------------------------

void TTimForm::chooseFont() {
  bool ok = false;
  const QFont f = QFontDialog::getFont(&ok, grid_->font(), this, QStringLiteral("Font"));
  if (ok) setGridFont(f);
}

// The title line and the window's width depend on the grid's font, so whoever changes it must go
// through here or do both steps itself, as the Bold Font handlers do.
void TTimForm::setGridFont(const QFont& font) {
  grid_->setFont(font);
  for (const char* name : {"BoldFont1", "PopupBold"})
    if (auto* a = findChild<QAction*>(QString::fromLatin1(name))) a->setChecked(font.bold());
  applyFonts();
  fitWidth();
}

void TTimForm::applyFonts() {
  // The title line: the grid font two points larger, bold below 11 points
  // (14 on screens under 100 pixels per inch).
  QFont t = grid_->font();
  // A font set in pixels reports a point size of -1 and counts as 8. A grid font of 10 gives 12:
  // bold on a 96 dpi screen, where the limit is 14, but not at 120 dpi, where it is 11.
  const qreal size = (t.pointSizeF() > 0 ? t.pointSizeF() : 8) + 2;
  t.setPointSizeF(size);
  const QScreen* screen = this->screen();
  const qreal boldBelow = screen && screen->logicalDotsPerInch() < 100 ? 14 : 11;
  t.setBold(size < boldBelow);
  titleLine_->setFont(t);
}

// Makes the window as wide as its columns, the grid's frame, the tab area and its own borders
// need. It does nothing with the option off, before the start has finished, or while the window is
// maximized or full screen.
void TTimForm::fitWidth() {
  if (!fitWidth_ || !ready_ || isMaximized() || isFullScreen()) return;
  // The left and right margins of the layout, 6 pixels each; tabs above or below the page add no
  // width.
  int tabArea = 12;
  if (tabStyle_ == TabsLeft || tabStyle_ == TabsRight) {
    const QRect tab = tabBar_->count() > 0 ? tabBar_->tabRect(0) : QRect(0, 0, 1, 1);
    // Tabs at the side stand in columns, the last one perhaps part full, so the number is rounded
    // up. A bar 400 high with tabs of 30 holds 13 to a column; 20 tabs need (20 + 12) / 13 = 2
    // columns, and at 90 wide they take 2 * 90 + 12 = 192. The inner max() prevents a division by
    // zero, the outer one keeps the divisor of the next line above zero.
    const int perColumn = std::max(1, tabBar_->height() / std::max(1, tab.height()));
    const int columns = (tabBar_->count() + perColumn - 1) / perColumn;
    tabArea = columns * tab.width() + 12;
  }
  const int frame = 2 * grid_->contentsMargins().left() + 2;
  const int wanted = grid_->TotalWidth() + frame + tabArea;
  // What the window adds around its centre; a window that has not been
  // shown yet lays itself out first.
  if (layout()) layout()->activate();
  // A window 800 wide around a centre of 796 has 4 extra. If 600 are wanted, the right edge below
  // moves by 600 + 4 - 800 = -196, for a width of 604.
  const int extra = width() - centralWidget()->width();
  // The window grows or shrinks at its right edge and stays wholly on its
  // screen: narrower than the screen, moved left when it would pass it.
  const QRect place = ui::frameRect(*this);
  ui::placeWindow(*this, place.adjusted(0, 0, wanted + extra - width(), 0), ui::screenFor(place));
}

void TTimForm::resizeEvent(QResizeEvent* e) { TZephForm::resizeEvent(e); }

// ---- log in, closing --------------------------------------------------------------------------------

void TTimForm::relogIn() {
  if (!ready_) return;
  // Asked before the login, while the tabs can still be saved for the user they belong to;
  // afterwards save() would go by the new user's profile. Cancel leaves user and tabs as they are.
  if (tabs_->question() == ui::Cancel) return;
  if (!windowsAllowUserChange()) return;
  const QString before = app().login.userId;
  if (!relogin()) return;
  // The other windows take the new user's permissions.
  ui::WindowNotifier::send(QStringLiteral("detail"), 5);
  BusyScope busy(*this);
  grid_->Clear();
  loadTabs();
  // Once ready_ is set loadTabs() chooses no tab, so another user is put on the first tab here;
  // for the same user the model's state after the load stands.
  if (app().login.userId != before && tabs_->count() > 0) tabs_->select(0);
  showCurrentTab();
  updateStatus();
  updateCommands();
}

// False keeps the program running, though windows closed before the refusal stay closed. closing_
// is set once everything has agreed, so a further close event does not ask again, even while the
// reminder is shown.
bool TTimForm::confirmClose() {
  // Other windows of the client close first; one that stays open (its
  // save question was cancelled) keeps the program running.
  for (QWidget* w : clientWindows())
    if (w != this && !w->close()) return false;
  if (tabs_ && ready_ && tabs_->question() == ui::Cancel) return false;
  closing_ = true;
  if (app().permission && app().permission->has(right::EditTables)) checkForReminder(this);
  return true;
}

// An ignored event leaves the window open. Otherwise the settings are written while the window
// still has its place on the screen; the destructor's later call finds them saved and returns.
void TTimForm::closeEvent(QCloseEvent* e) {
  if (!closing_ && !confirmClose()) {
    e->ignore();
    return;
  }
  saveWindowSettings();
  e->accept();
  // Closing the main window ends the program.
  QApplication::quit();
}

// Saves once, although closeEvent() and the destructor both call it. The mark is set before the
// writing, so an error is traced and not met again in the destructor. Nothing is written before
// ready_, or a start that failed halfway would replace the stored settings with values never set
// up.
void TTimForm::saveWindowSettings() {
  if (settingsSaved_ || !ready_ || !app().registry) return;
  settingsSaved_ = true;
  try {
    grid_->IniSave(*app().registry, settingsSection());
    app().registry->writeBool(settingsSection(), QStringLiteral("FitPage"), fitWidth_);
    saveControlFont(settingsSection(), *grid_);
    writeTabStyle(*app().registry, TabStyle{tabStyle_, tabLines_, tabWide_});
    savePlacement(*this, settingsSection());
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Settings"), errorText(e));
  }
}

// The field of the grid's current column; empty when there is no current column or its header has
// no button.
QString TTimForm::searchFieldName() const {
  if (QToolButton* b = grid_->Col() >= 0 ? grid_->HeaderButton(grid_->Col()) : nullptr)
    return b->property("field").toString();
  return {};
}

void TTimForm::showFoundRequest(qint64 id, const QString&) {
  TFilterTable* v = currentView();
  if (!v || !v->Active()) return;
  const QString key = QString::number(id);
  if (v->SortOrFilter()) {
    // Entries count from 0 and record numbers from 1, so entry 4 is record 5. A request that the
    // filter leaves out matches no entry, and the view stays where it was.
    for (int i = 0; i < v->EntryCount(); ++i)
      if (v->EntryRecordKey(i) == key) {
        v->setRecNo(i + 1);
        break;
      }
  } else {
    // Without a sort or filter the records are read one after another from the first. Controls are
    // disabled so that the grid does not follow each step, and enabled again before ShowCurrent().
    // An ID that is not there leaves the view at its end.
    db::TField* f = v->IDField() ? v->IDField() : v->Fields(0);
    v->DisableControls();
    for (v->First(); !v->Eof() && f->AsLargeInt() != id;) v->Next();
    v->EnableControls();
  }
  grid_->ShowCurrent();
}

// Null means that nothing was opened; a report gives it without an active current view, as it
// needs one to work on. The extension is compared without regard to case, so "A.ZKR" is a report
// too.
QWidget* TTimForm::openFile(const QString& fileName) {
  // A report opens in the report designer on the current tab; lists,
  // crosstabs and charts in a window of their own.
  if (QFileInfo(fileName).suffix().compare(QLatin1String("zkr"), Qt::CaseInsensitive) == 0) {
    TFilterTable* v = currentView();
    if (!v || !v->Active()) return nullptr;
    TPrtImage* report = TPrtImage::ShowReport(*v, v->GetTitle(), false, this);
    // The designer window exists before the file is read, so when the reading fails it is deleted
    // here and no empty designer stays behind.
    if (report && !report->OpenReport(fileName)) {
      delete report;
      return nullptr;
    }
    return report;
  }
  return TCrossTabForm::OpenFile(fileName, log_.get(), this);
}

}  // namespace kesta::client
