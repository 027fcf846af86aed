/*
 * Shows a table in a grid, either a list or a crosstab counted from one, with the commands that
 * sort, filter, print, export and save it. crosstab_ exists only in the crosstab kind; tabSource_
 * holds the rows behind the window, and ShownTable() gives whichever of the two the grid displays.
 * The opening methods fill these tables and end in showTable, which connects the data to the grid;
 * Recompute disconnects it before counting and connects it again only on success. busy_ keeps
 * commands out while a crosstab is being made, and labelSource_ lends field labels as long as its
 * owner lives. Notices from the rest of the program come in through event() and lead to a recount,
 * a new scan or a refresh of single rows.
 */
#include "client/listwindow/CrossTabForm.h"

#include "client/controls/FilterDBGrid.h"
#include "client/data/Crosstab.h"
#include "client/data/CsvWriter.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/history/ChangeInfoForm.h"
#include "client/listwindow/ChartForm.h"
#include "client/listwindow/DataPropForm.h"
#include "client/listwindow/FilterDefForm.h"
#include "client/preferences/WindowPlacement.h"
#include "client/reports/PrintViewForm.h"
#include "client/reports/PrtImage.h"
#include "client/startup/AppState.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "platform/base/QtError.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TField.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/WindowNotice.h"
#include "platform/ui/FontChoice.h"
#include "shared/TIniMemo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesta::client {

using engine::FieldType;

namespace {

// openDialog splits this at ";;" and preselects entry 0 for a list and entry 1 for a crosstab, so
// the order of the first two matters.
const char* const kFileTypes = "Lists (*.zkl);;Crosstabs (*.zkx);;Charts (*.zkc);;Reports (*.zkr)";

// The types whose values cellConditions compares loosely instead of as exact text.
bool isDateTimeType(FieldType t) {
  return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime;
}

QString extensionOf(const QString& fileName) { return QFileInfo(fileName).suffix().toLower(); }

// A display label counts only when it differs from the bare field name. Otherwise, and for a field
// the table does not have, a readable label is made from the name.
QString fieldLabel(const TFilterTable& t, const QString& name) {
  const db::TField* f = t.FindField(name);
  if (f && !f->DisplayLabel.isEmpty() && f->DisplayLabel != f->FieldName()) return f->DisplayLabel;
  return TFilterTable::MakeDisplayLabel(name);
}

// An empty value gets no quotes, so a cell title ends in "is " rather than in a pair of empty
// quotes.
QString quoted(const QString& value) { return value.isEmpty() ? QString() : QLatin1Char('\'') + value + QLatin1Char('\''); }

}  // namespace

// Builds either kind of window. The order matters: tables first, then the grid with its stored
// look, then the menus, whose ticks read the grid's options and fitWidth_, and last the tool bar,
// which looks up the menu actions.
TCrossTabForm::TCrossTabForm(Kind kind, QWidget* parent)
    : TZephForm(kind == Kind::Crosstab ? QStringLiteral("Crosstab") : QStringLiteral("List"), parent), kind_(kind) {
  setObjectName(isCrosstab() ? QStringLiteral("CrossTabForm") : QStringLiteral("ListViewForm"));
  // A closed window deletes itself, so the places that open one with new do not keep it.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setWindowFlag(Qt::Window, true);
  setWindowTitle(kindName());
  tabSource_ = std::make_unique<TFilterTable>(this);
  tabSource_->setObjectName(QStringLiteral("TabSource"));
  tabSource_->DatabaseName = QStringLiteral("Log");
  tabSource_->TableName = QStringLiteral("Log");
  // In a list crosstab_ stays null, so testing the pointer and asking isCrosstab() come to the
  // same.
  if (isCrosstab()) {
    crosstab_ = std::make_unique<TCrosstab>(this);
    crosstab_->setObjectName(QStringLiteral("Crosstab"));
    crosstab_->setSourceDataSet(tabSource_.get());
    crosstab_->RowFieldName = QStringLiteral("_OWNER");
    crosstab_->setColumnFieldName(QStringLiteral("_PRIORITY"));
    crosstab_->BlankString = QStringLiteral("Blank");
    crosstab_->ColumnWidth = 6;
    crosstab_->ColumnsDataSet = lookups().TableOf(QStringLiteral("Priority"));
    // The crosstab reports its progress through the same widgets as the source table. Capturing
    // this is sound because the window owns both tables.
    crosstab_->OnPercentStart = [this](db::TTable& t) { progressStart(t); };
    crosstab_->OnPercentChange = [this](db::TTable& t) { progressChange(t); };
    crosstab_->OnPercentStop = [this](db::TTable&) { progressStop(); };
  }
  bindSource(*tabSource_);

  auto* centre = new QWidget(this);
  auto* box = new QVBoxLayout(centre);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  title_ = new QLabel(centre);
  title_->setObjectName(QStringLiteral("TitleFrame"));
  title_->setAlignment(Qt::AlignCenter);
  box->addWidget(title_);
  // "&Set Title" edits the title in place of the label.
  titleEdit_ = new QLineEdit(centre);
  titleEdit_->setObjectName(QStringLiteral("TitleEdit"));
  titleEdit_->setAlignment(Qt::AlignCenter);
  titleEdit_->setProperty("keepsFont", false);
  titleEdit_->hide();
  titleEdit_->installEventFilter(this);
  connect(titleEdit_, &QLineEdit::returnPressed, this, [this] { endTitleEdit(true); });
  connect(titleEdit_, &QLineEdit::editingFinished, this, [this] { endTitleEdit(true); });
  box->addWidget(titleEdit_);
  grid_ = new TFilterDBGrid(centre, QStringLiteral("Grid"));
  box->addWidget(grid_, 1);
  setCentralWidget(centre);
  // The link between grid and table. It stays empty until showTable names the table.
  dataSource_ = new db::TDataSource(this);

  progressLabel_ = new QLabel(this);
  progressLabel_->setObjectName(QStringLiteral("ProgressLabel"));
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QStringLiteral("ProgressGauge"));
  progressBar_->setMaximumWidth(150);
  statusPanel()->addWidget(progressLabel_);
  statusPanel()->addWidget(progressBar_);
  progressLabel_->hide();
  progressBar_->hide();

  // Read before the menus are built, since their ticks start from these values. Without a registry
  // the grid and fitWidth_ keep their defaults.
  if (app().registry) {
    grid_->IniOpen(*app().registry, settingsSection());
    fitWidth_ = app().registry->readBool(settingsSection(), QStringLiteral("FitPage"), true);
  }
  // Set after the stored look was read, so the options from here on win over stored ones.
  grid_->setOption(gridRowLines, true);
  grid_->setOption(gridColLines, true);
  if (isCrosstab()) {
    grid_->setOption(gridFixedCol, false);
    grid_->setSqueezeColumns(false);
  } else {
    grid_->setOption(gridFixedCol, true);
    grid_->setOption(GridUseMarker, true);
    grid_->OverDueFieldName = QStringLiteral("_OVERDUE");
    grid_->DiscussFieldName = QStringLiteral("_Discuss");
    grid_->FlagFieldName = QStringLiteral("_Flag");
    grid_->setSqueezeColumns(true);
    grid_->setMinimumHeaderHeight(22);
  }
  // The header's quick sort and filter menu on the right button.
  connect(grid_, &TFilterDBGrid::OnHeaderMouseDown, this,
          [this](QToolButton* b, Qt::MouseButton mb, Qt::KeyboardModifiers, QPoint, const QString& field) {
            // The menu opens just below the header button, or at the mouse pointer when the signal
            // brings no button.
            if (mb == Qt::RightButton)
              HeaderMenu(field, b ? b->mapToGlobal(QPoint(0, b->height())) : QCursor::pos());
          });
  // A row opens its cell list (crosstab) or its work request (a list of
  // the work requests).
  connect(grid_, &TFilterDBGrid::OnDblClick, this, [this] {
    if (isCrosstab()) OpenCellList();
    else OpenCurrentRequest();
  });
  connect(grid_, &TFilterDBGrid::OnKeyPress, this, [this](int key) {
    // Qt reports the main key and the one on the number pad as two different keys.
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
    if (isCrosstab()) OpenCellList();
    else OpenCurrentRequest();
  });

  // The tool bar finds its commands by object name and would stay without those buttons if it were
  // built first.
  buildMenus();
  buildToolBar();
  // Lets notices for "list" windows reach event(); the destructor removes the entry again.
  ui::WindowNotifier::registerWindow(QStringLiteral("list"), this);
  resize(isCrosstab() ? 400 : 600, 300);
}

// Notices are stopped first, then the grid's look is stored while the grid still exists.
TCrossTabForm::~TCrossTabForm() {
  ui::WindowNotifier::unregisterWindow(QStringLiteral("list"), this);
  if (app().registry) {
    try {
      grid_->IniSave(*app().registry, settingsSection());
      app().registry->writeBool(settingsSection(), QStringLiteral("FitPage"), fitWidth_);
    } catch (const std::exception&) {
      // The settings are a convenience; a window closes all the same.
    }
  }
  // The tables are members and are destroyed before the child widgets, so the grid outlives them
  // for a moment. It has to be cut off here, or it could reach for a table that is gone.
  grid_->setDatasource(nullptr);
  dataSource_->setDataSet(nullptr);
  if (crosstab_) crosstab_->DropTable();
}

QString TCrossTabForm::kindName() const { return isCrosstab() ? QStringLiteral("Crosstab") : QStringLiteral("List"); }

// The table that the grid, the title, the reports and the save question refer to. Code that needs
// the rows behind a crosstab has to use tabSource_ instead.
TFilterTable& TCrossTabForm::ShownTable() const {
  return crosstab_ ? static_cast<TFilterTable&>(*crosstab_) : *tabSource_;
}

QString TCrossTabForm::Title() const { return title_->text(); }

// Only the shown table is asked, which is why HeaderMenu carries the marks over from the source to
// the crosstab.
bool TCrossTabForm::IsModified() const { return ShownTable().IsModified(); }

// Clears the source too; a mark left there would be carried into the crosstab by the next use of
// the header menu.
void TCrossTabForm::clearModified() {
  ShownTable().SetModified(false);
  tabSource_->SetModified(false);
}

// ---- the window's parts ---------------------------------------------------------------------

void TCrossTabForm::buildMenus() {
  // The object name of each command is its key for updateCommands and buildToolBar. Lists and
  // crosstabs get different sets, so code that looks an action up has to cope with a missing one.
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  if (!isCrosstab()) {
    command(file, QStringLiteral("&New Work Request..."), QStringLiteral("NewRequest1"),
            QStringLiteral("New Work Request|Creates a new Work Request"), QKeySequence(QStringLiteral("Ctrl+N")),
            [this] { NewRequest(); });
    command(file, QStringLiteral("Open &Work Request..."), QStringLiteral("OpenRequest1"),
            QStringLiteral("Open Work Request|Opens the selected Work Request"), QKeySequence(QStringLiteral("Ctrl+W")),
            [this] { OpenCurrentRequest(); });
  }
  command(file, QStringLiteral("&View Detail..."), QStringLiteral("ViewDetail1"),
          isCrosstab() ? QStringLiteral("View Detail|Shows the Work Requests of the selected cell")
                       : QStringLiteral("View Detail|Shows the details of the selected Work Request"),
          QKeySequence(QStringLiteral("Ctrl+D")), [this] { DetailReport(false, drView); });
  command(file, QStringLiteral("View All Deta&il..."), QStringLiteral("ViewAllDetail1"),
          isCrosstab() ? QStringLiteral("View All Detail|Shows all rows of the crosstab")
                       : QStringLiteral("View All Detail|Shows the details of all Work Requests of the list"),
          {}, [this] { DetailReport(true, drView); });
  file->addSeparator();
  command(file, QStringLiteral("&Open..."), QStringLiteral("Open1"),
          QStringLiteral("Open File|Opens a List, Crosstab, Chart, or Report file"), {}, [this] { openDialog(); });
  QAction* save = command(file, QStringLiteral("&Save..."), QStringLiteral("Save1"),
                          QStringLiteral("Save|Saves the changes"), QKeySequence::Save, [this] { Save(); });
  command(file, QStringLiteral("Save &As..."), QStringLiteral("SaveAs1"), QStringLiteral("Save As|Saves to a new file"),
          {}, [this] { saveDialog(); });
  connect(file, &QMenu::aboutToShow, this, [this, save] {
    const TFilterTable& t = ShownTable();
    // Worked out each time the File menu opens; one of the four marks is enough to offer Save.
    save->setEnabled(t.SortModified || t.FilterModified || t.ColumnsModified || t.CrosstabModified);
  });
  file->addSeparator();
  // The grid report of the window's table (a crosstab's result or the list),
  // printed at once under the window's title.
  command(file, QStringLiteral("&Print Default Report"), QStringLiteral("PrintReport1"),
          QStringLiteral("Print|Prints the window's table"), {}, [this] {
            if (ShownTable().Active()) TPrtImage::ShowReport(ShownTable(), Title(), true, this);
          });
  if (!isCrosstab())
    command(file, QStringLiteral("P&rint Work Request"), QStringLiteral("PrintRequest1"),
            QStringLiteral("Print Work Request|Prints the selected Work Request"), {},
            [this] { DetailReport(false, drPrint); });
  command(file, QStringLiteral("Sen&d..."), QStringLiteral("Send1"), QStringLiteral("Send|Mails the window's table"),
          {}, [this] { Send(); });
  file->addSeparator();
  command(file, QStringLiteral("&Close"), QStringLiteral("Close1"), QStringLiteral("Close|Closes the window"), {},
          [this] { close(); });

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  command(view, QStringLiteral("&Refresh"), QStringLiteral("Refresh1"), QStringLiteral("Refresh|Reads the data again"),
          QKeySequence(Qt::Key_F5), [this] { RefreshWindow(); });
  if (!isCrosstab())
    command(view, QStringLiteral("Reloa&d"), QStringLiteral("Reload1"),
            QStringLiteral("Reload|Rereads all data and scans the list again"), {}, [this] { Reload(); });
  if (isCrosstab())
    command(view, QStringLiteral("Cell List"), QStringLiteral("CellList1"),
            QStringLiteral("Cell List|Lists the work requests of the selected cell"), {}, [this] { OpenCellList(); });

  QMenu* format = menuBar()->addMenu(QStringLiteral("F&ormat"));
  command(format, QStringLiteral("&Set Title"), QStringLiteral("SetTitle1"),
          QStringLiteral("Set Title|Edits the title of the window's table"), {}, [this] { EditTitle(); });
  command(format, QStringLiteral("&Font..."), QStringLiteral("Font1"), QStringLiteral("Font|Sets the grid's font"), {},
          [this] { ChooseFont(); });
  QAction* bold = command(format, QStringLiteral("&Bold Font"), QStringLiteral("BoldFont1"),
                          QStringLiteral("Bold Font|Shows the grid in a bold font"));
  // The grid's right-button menu: the row's commands and the grid's look.
  gridMenu_ = new QMenu(this);
  gridMenu_->setObjectName(QStringLiteral("GridPopup"));
  if (isCrosstab())
    command(gridMenu_, QStringLiteral("Cell List"), QStringLiteral("PopupCellList"), QStringLiteral("Cell List"), {},
            [this] { OpenCellList(); });
  else
    command(gridMenu_, QStringLiteral("Open..."), QStringLiteral("PopupOpen"), QStringLiteral("Details"), {},
            [this] { OpenCurrentRequest(); });
  command(gridMenu_, QStringLiteral("View Detail..."), QStringLiteral("PopupViewDetail"), QStringLiteral("View Detail"),
          {}, [this] { DetailReport(false, drView); });
  command(gridMenu_, QStringLiteral("View All Detail..."), QStringLiteral("PopupViewAll"),
          QStringLiteral("View All Detail"), {}, [this] { DetailReport(true, drView); });
  if (!isCrosstab())
    command(gridMenu_, QStringLiteral("Print..."), QStringLiteral("PopupPrint"), QStringLiteral("Print"), {},
            [this] { DetailReport(false, drPrint); });
  gridMenu_->addSeparator();
  command(gridMenu_, QStringLiteral("Font..."), QStringLiteral("PopupFont"), QStringLiteral("Font"), {},
          [this] { ChooseFont(); });
  QAction* bold2 = command(gridMenu_, QStringLiteral("Bold Font"), QStringLiteral("PopupBold"), QStringLiteral("Bold Font"));
  // The two bold commands have no handler of their own: this helper ties both to the grid.
  connectBoldItems(*this, {bold, bold2}, *grid_);
  // Connected after the helper, as slots run in the order of connection and Layout has to measure
  // the grid in its new font.
  connect(bold, &QAction::triggered, this, [this] { Layout(); });
  connect(bold2, &QAction::triggered, this, [this] { Layout(); });
  // Tied to its twin in the Format menu further down, once that one exists.
  QAction* fit2 = command(gridMenu_, QStringLiteral("Fit Width"), QStringLiteral("FitWidth2"), QStringLiteral("Fit Width"));
  fit2->setCheckable(true);
  gridMenu_->addSeparator();
  command(gridMenu_, QStringLiteral("Data Properties..."), QStringLiteral("PopupDataProperties"),
          QStringLiteral("Data Properties"), {}, [this] { ShowProperties(-1); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The right click may come after a change that selected no cell, so the commands are brought
    // up to date before the menu appears.
    updateCommands();
    gridMenu_->popup(grid_->mapToGlobal(at));
  });
  format->addSeparator();
  QAction* fit = command(format, QStringLiteral("Fit &Width"), QStringLiteral("FitWidth1"),
                         QStringLiteral("Fit Width|Sizes the window to the grid"));
  fit->setCheckable(true);
  // Set before the handler is connected, so the starting tick does not run Layout on a window
  // without data.
  fit->setChecked(fitWidth_);
  if (QAction* fit2 = findChild<QAction*>(QStringLiteral("FitWidth2"))) {
    // The twins show the same setting.
    fit2->setChecked(fitWidth_);
    // The two-way link cannot run in circles, because setChecked emits nothing when the state
    // stays the same. One handler on the Format menu's action therefore serves both.
    connect(fit2, &QAction::toggled, fit, &QAction::setChecked);
    connect(fit, &QAction::toggled, fit2, &QAction::setChecked);
  }
  connect(fit, &QAction::toggled, this, [this](bool on) {
    fitWidth_ = on;
    Layout();
  });
  QAction* rows = command(format, QStringLiteral("&Row Lines"), QStringLiteral("RowLines1"), QStringLiteral("Row Lines"));
  rows->setCheckable(true);
  rows->setChecked(grid_->hasOption(gridRowLines));
  connect(rows, &QAction::toggled, this, [this](bool on) {
    grid_->setOption(gridRowLines, on);
    Layout();
  });
  QAction* cols =
      command(format, QStringLiteral("&Column Lines"), QStringLiteral("ColLines1"), QStringLiteral("Column Lines"));
  cols->setCheckable(true);
  cols->setChecked(grid_->hasOption(gridColLines));
  connect(cols, &QAction::toggled, this, [this](bool on) {
    grid_->setOption(gridColLines, on);
    Layout();
  });
  QAction* autosize = command(format, QStringLiteral("&Autosize Columns"), QStringLiteral("AutoSize1"),
                              QStringLiteral("Size|Sizes the columns to their contents"));
  autosize->setCheckable(true);
  autosize->setChecked(grid_->SqueezeColumns());
  connect(autosize, &QAction::toggled, this, [this](bool on) {
    // The old widths were measured under the other rule, so they are discarded and the grid is
    // redrawn before Layout adds up the columns.
    grid_->setSqueezeColumns(on);
    grid_->ResetColumnWidths();
    grid_->Refresh();
    Layout();
  });

  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  if (!isCrosstab())
    command(tools, QStringLiteral("&Crosstab..."), QStringLiteral("Crosstab1"),
            QStringLiteral("Crosstab|Summarises the list in a crosstab"), {}, [this] { OpenCrosstab(); });
  command(tools, QStringLiteral("&Report..."), QStringLiteral("Report1"),
          QStringLiteral("Report|Designs a report of the window's table"), {}, [this] { ShowReportDesigner(); });
  command(tools, QStringLiteral("Char&t..."), QStringLiteral("Chart1"), QStringLiteral("Chart|Shows a chart of the window's table"),
          {}, [this] {
            // The chart becomes a sibling of this window, not its child, and stays open when this
            // one closes.
            if (ShownTable().Active()) (new TChartForm(parentWidget()))->ShowChart(ShownTable());
          });
  if (!isCrosstab()) {
    tools->addSeparator();
    command(tools, QStringLiteral("&Project Tree..."), QStringLiteral("ProjectTree1"),
            QStringLiteral("Project|Shows the related Work Requests"), {}, [this] {
              if (const QString id = CurrentRequestId(); !id.isEmpty() && canOpenWorkRequests()) openProjectTree(id);
            });
    command(tools, QStringLiteral("Change &History..."), QStringLiteral("ChangeHistory1"),
            QStringLiteral("Change History|Shows the changes of the Work Request"), {}, [this] {
              // Without a current row the ID is empty and the command does nothing.
              if (const QString id = CurrentRequestId(); !id.isEmpty()) TChangeInfoForm::ShowChangeHistory(id, true);
            });
  }
  tools->addSeparator();
  addToolsMenu(tools);

  QMenu* data = menuBar()->addMenu(QStringLiteral("&Data"));
  command(data, QStringLiteral("&Sort..."), QStringLiteral("Sort1"), QStringLiteral("Sort|Sets the sort order"), {},
          [this] { ShowProperties(TDataPropForm::SortsPage); });
  command(data, QStringLiteral("&Filter..."), QStringLiteral("Filter1"), QStringLiteral("Filter|Sets the filter"), {},
          [this] { ShowProperties(TDataPropForm::FiltersPage); });
  command(data, QStringLiteral("&Columns..."), QStringLiteral("Columns1"), QStringLiteral("Cols|Chooses the columns"),
          {}, [this] { ShowProperties(TDataPropForm::ColumnsPage); });
  command(data, QStringLiteral("&Records..."), QStringLiteral("Records1"),
          QStringLiteral("Recs|Selects the initial set of records"), {},
          [this] { ShowProperties(TDataPropForm::RecordsPage); });
  if (isCrosstab())
    command(data, QStringLiteral("&Table..."), QStringLiteral("Table1"),
            QStringLiteral("Table|Defines the crosstab's rows, columns and summary"), {},
            [this] { ShowProperties(TDataPropForm::TablePage); });
  addWindowMenu();
  addHelpMenu();
  connect(file, &QMenu::aboutToShow, this, &TCrossTabForm::updateCommands);
  // Selecting another cell can change what is possible, so the commands follow each selection as
  // well as each opening of the File menu.
  connect(grid_, &TFilterDBGrid::OnSelectCell, this, [this](int, int) { updateCommands(); });
  // Sets the starting state before the tool bar copies it into its buttons.
  updateCommands();
}

void TCrossTabForm::buildToolBar() {
  auto button = [this](const char* action, const QString& caption, QStyle::StandardPixmap icon) {
    QAction* a = findChild<QAction*>(QString::fromLatin1(action));
    // NewRequest1, CellList1, Table1 and others exist in one kind of window only; skipping a
    // missing action lets one list of buttons serve both kinds.
    if (!a) return;
    auto* b = new QAction(style()->standardIcon(icon), caption, this);
    b->setObjectName(QString::fromLatin1(action) + QStringLiteral("Button"));
    b->setToolTip(a->toolTip());
    // The signal below tells of later changes only, so the state at this moment is copied by hand.
    b->setEnabled(a->isEnabled());
    connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
    connect(b, &QAction::triggered, a, &QAction::trigger);
    toolPanel()->addAction(b);
  };
  button("NewRequest1", QStringLiteral("New"), QStyle::SP_FileIcon);
  button("OpenRequest1", QStringLiteral("View"), QStyle::SP_FileDialogContentsView);
  button("CellList1", QStringLiteral("Cell List"), QStyle::SP_FileDialogListView);
  button("ViewDetail1", QStringLiteral("Detail"), QStyle::SP_FileDialogInfoView);
  button("ProjectTree1", QStringLiteral("Project"), QStyle::SP_DirLinkIcon);
  button("Open1", QStringLiteral("Open"), QStyle::SP_DialogOpenButton);
  button("Save1", QStringLiteral("Save"), QStyle::SP_DialogSaveButton);
  button("PrintReport1", QStringLiteral("Print"), QStyle::SP_FileDialogDetailedView);
  button("Report1", QStringLiteral("Report"), QStyle::SP_FileDialogStart);
  toolPanel()->addSeparator();
  button("Sort1", QStringLiteral("Sort"), QStyle::SP_ArrowDown);
  button("Filter1", QStringLiteral("Filter"), QStyle::SP_FileDialogListView);
  button("Columns1", QStringLiteral("Cols"), QStyle::SP_FileDialogDetailedView);
  button("Records1", QStringLiteral("Recs"), QStyle::SP_DirIcon);
  button("Table1", QStringLiteral("Table"), QStyle::SP_FileDialogInfoView);
  button("Refresh1", QStringLiteral("Refresh"), QStyle::SP_BrowserReload);
  button("AutoSize1", QStringLiteral("Size"), QStyle::SP_TitleBarNormalButton);
  toolPanel()->addSeparator();
  // Moving in the grid.
  const auto move = [this](const char* name, const QString& hint, QStyle::StandardPixmap icon,
                           void (TFilterDBGrid::*step)()) {
    auto* a = new QAction(style()->standardIcon(icon), QString(), this);
    a->setObjectName(QString::fromLatin1(name));
    setHint(a, hint);
    connect(a, &QAction::triggered, this, [this, step] {
      // step is a pointer to one of the grid's moving methods, so one handler serves six buttons.
      // Moves are ignored while the table is closed or being filled.
      if (ShownTable().Active() && !busy_) (grid_->*step)();
    });
    toolPanel()->addAction(a);
  };
  move("FirstButton", QStringLiteral("First|Goes to the first record"), QStyle::SP_MediaSkipBackward,
       &TFilterDBGrid::GoTop);
  move("PriorPageButton", QStringLiteral("Prior Page|Goes back one page"), QStyle::SP_MediaSeekBackward,
       &TFilterDBGrid::PageUp);
  move("PriorButton", QStringLiteral("Prior|Goes to the prior record"), QStyle::SP_ArrowUp, &TFilterDBGrid::LineUp);
  move("NextButton", QStringLiteral("Next|Goes to the next record"), QStyle::SP_ArrowDown, &TFilterDBGrid::LineDown);
  move("NextPageButton", QStringLiteral("Next Page|Goes on one page"), QStyle::SP_MediaSeekForward,
       &TFilterDBGrid::PageDown);
  move("LastButton", QStringLiteral("Last|Goes to the last record"), QStyle::SP_MediaSkipForward,
       &TFilterDBGrid::GoBottom);
  toolPanel()->addSeparator();
  button("Crosstab1", QStringLiteral("Crosstab"), QStyle::SP_FileDialogDetailedView);
  button("Chart1", QStringLiteral("Chart"), QStyle::SP_ComputerIcon);
}

// ---- work requests and detail reports ---------------------------------------------------------------

bool TCrossTabForm::ShowsWorkRequests() const {
  // True for a list whose table is the one configured as "Log". Commands that open or create a
  // request depend on this, since the first column of another table is no request ID.
  if (isCrosstab()) return false;
  const auto base = [](const QString& name) {
    // Folder, ending and case do not count: "data/LOG.DB" becomes "LOG", which equals "Log". The
    // three characters cut off are the ".db".
    QString n = QFileInfo(name).fileName();
    if (n.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive)) n.chop(3);
    return n;
  };
  return base(tabSource_->TableName).compare(base(app().table(QStringLiteral("Log"))), Qt::CaseInsensitive) == 0;
}

QString TCrossTabForm::CurrentRequestId() const {
  // The ID is read as text from the grid, not from the table's current record, so it belongs to
  // the row the user sees selected. No open table or no rows gives an empty string, which callers
  // take as nothing to do.
  if (!ShownTable().Active() || grid_->RowCount() == 0) return QString();
  // The ID column wherever the user moved it, else the first column (the
  // key of a list of another table, the row of a crosstab).
  if (!isCrosstab())
    for (int c = 0; c < grid_->ColCount(); ++c)
      if (const db::TField* f = FieldOfColumn(c); f && f->FieldName().compare(QStringLiteral("_ID"), Qt::CaseInsensitive) == 0)
        return grid_->Cell(c, grid_->Row()).trimmed();
  return grid_->Cell(0, grid_->Row()).trimmed();
}

void TCrossTabForm::OpenCurrentRequest() {
  // Asked again here although the menu is disabled in these cases, because a double click and the
  // Enter key arrive without passing the menu.
  if (busy_ || !ShowsWorkRequests() || !canOpenWorkRequests()) return;
  const QString id = CurrentRequestId();
  if (!id.isEmpty()) openWorkRequest(id, true, tabSource_.get());
}

void TCrossTabForm::NewRequest() {
  if (busy_ || !ShowsWorkRequests() || !canOpenWorkRequests()) return;
  // A negative permission level may not create requests; updateCommands applies the same test to
  // the menu item.
  if (!app().permission || app().permission->level() < 0) return;
  // The ID "-1" stands for a request that does not exist yet.
  openWorkRequest(QStringLiteral("-1"), true, tabSource_.get());
}

void TCrossTabForm::OpenCrosstab() {
  // The new window fills a source table of its own from this list, so it can be sorted and
  // filtered apart from it. This list also serves as its label source.
  if (busy_ || isCrosstab() || !tabSource_->Active()) return;
  (new TCrossTabForm(Kind::Crosstab, parentWidget()))->OpenCrosstabFor(*tabSource_);
}

// Reports on all rows, on the requests behind one crosstab cell, or on the selected row. The mode
// is passed on to OpenDetailReport and decides between viewing and printing; the empty key in the
// first two cases stands for every row of the table handed over.
void TCrossTabForm::DetailReport(bool all, int mode) {
  TFilterTable& t = ShownTable();
  if (busy_ || !t.Active() || grid_->RowCount() == 0) return;
  if (all) {
    OpenDetailReport(t, QString(), Title(), QString(), mode, dvPrintView, {}, this);
    return;
  }
  if (isCrosstab()) {
    // A cell's detail: the work requests counted in it.
    if (!crosstab_->SourceDataSet() || grid_->Row() < 0) return;
    // A table of its own, so finding the cell's requests moves neither the window's rows nor its
    // conditions.
    TFilterTable cell;
    const QString title = cellConditions(grid_->Col(), grid_->Row(), cell);
    try {
      cell.Open();
      if (labelSource_) TFilterTable::CopyFieldLayout(cell, *labelSource_, true);
      cell.SetTitle(title);
      // Switched on after opening, and only when the cell left conditions to apply.
      cell.setSortOrFilter(!cell.FilterList().IsEmpty());
    } catch (const std::exception& e) {
      ui::messageBox(QStringLiteral("Detail"), errorText(e), ui::MsgIcon::Error, ui::OK);
      return;
    }
    OpenDetailReport(cell, QString(), title, QString(), mode, dvPrintView, {}, this);
    return;
  }
  const QString key = CurrentRequestId();
  if (key.isEmpty()) return;
  // The bare ID is the title unless the request's own title can be found below.
  QString title = key;
  DetailEditHandler edit;
  if (ShowsWorkRequests()) {
    // The title: the request's ID, two blanks and its title.
    try {
      // A separate read-only table looks the title up, which leaves the current record of the list
      // where it is.
      db::TTable log;
      log.DatabaseName = app().logAlias;
      log.TableName = app().table(QStringLiteral("Log"));
      log.ReadOnly = true;
      log.AutoCalcFields = false;
      log.Open();
      // An ID that is not a number converts to 0. When the record is found, ID 1207 with the title
      // "Printer jam" gives "1207  Printer jam"; otherwise the title stays "1207".
      if (log.FindKey({engine::Value(static_cast<long long>(key.toLongLong()))}))
        title = key + QStringLiteral("  ") + log.FieldByName(app().field(QStringLiteral("_Title")))->AsString();
    } catch (const std::exception&) {
      // The report itself says when the request cannot be read.
    }
    // Only the viewer gets a way to open the request from the report. The handler may be called
    // after this window has closed, so it holds a guarded pointer and does nothing once that is
    // null.
    if (mode == drView)
      edit = [self = QPointer<TCrossTabForm>(this), key](db::TTable&) {
        if (self && canOpenWorkRequests()) openWorkRequest(key, true, self->tabSource_.get());
      };
  }
  OpenDetailReport(t, key, title, QString(), mode, dvPrintView, edit, this);
}

// Decides in one place which commands are possible. The tool bar follows by itself, as its buttons
// listen to the menu actions, and names that this kind of window lacks are skipped.
void TCrossTabForm::updateCommands() {
  // Commands that work on a row need an open table with at least one row and no count under way.
  const bool rows = ShownTable().Active() && grid_->RowCount() > 0 && !busy_;
  const bool requests = ShowsWorkRequests() && canOpenWorkRequests();
  const auto enable = [this](const char* name, bool on) {
    if (QAction* a = findChild<QAction*>(QString::fromLatin1(name))) a->setEnabled(on);
  };
  enable("NewRequest1", requests && app().permission && app().permission->level() >= 0);
  enable("OpenRequest1", requests && rows);
  enable("PrintRequest1", rows);
  for (const char* name : {"ViewDetail1", "ViewAllDetail1", "PopupViewDetail", "PopupViewAll", "PopupPrint",
                           "PopupCellList"})
    enable(name, rows);
  enable("PopupOpen", requests && rows);
  enable("ProjectTree1", rows && ShowsWorkRequests());
  enable("ChangeHistory1", rows && ShowsWorkRequests());
  enable("Crosstab1", !isCrosstab() && tabSource_->Active());
}

// ---- mail ------------------------------------------------------------------------------------------

void TCrossTabForm::Send() {
  TFilterTable& t = ShownTable();
  if (busy_ || !t.Active()) return;
  // Every row of the window's table as one report mail under the window's
  // title; a crosstab names the HTML template, as its rows are a table.
  OpenDetailReport(t, QString(), Title(), isCrosstab() ? QStringLiteral("Default.htm") : QString(), drMail,
                   dvPrintView, {}, this);
}

// ---- progress --------------------------------------------------------------------------------------

void TCrossTabForm::bindSource(TFilterTable& t) {
  // The captured window outlives the callbacks only for a table it owns, so a table with a longer
  // life should not be bound here.
  t.OnPercentStart = [this](db::TTable& tt) { progressStart(tt); };
  t.OnPercentChange = [this](db::TTable& tt) { progressChange(tt); };
  t.OnPercentStop = [this](db::TTable&) { progressStop(); };
}

void TCrossTabForm::progressStart(db::TTable& t) {
  // The callback hands over the base type and the cast is unchecked. It holds because both tables
  // bound in this class are filter tables.
  auto& ft = static_cast<TFilterTable&>(t);
  progressLabel_->setText(QStringLiteral("Reading..."));
  // The upper end is at least 1, since a progress bar with the range 0 to 0 shows a running
  // animation instead of a share.
  progressBar_->setRange(0, std::max(1, ft.ScanTotal));
  progressBar_->setValue(0);
  progressLabel_->show();
  progressBar_->show();
}

void TCrossTabForm::progressChange(db::TTable& t) {
  auto& ft = static_cast<TFilterTable&>(t);
  // Only every 256th record updates the bar, to keep the scan fast: 1000 records move it at 256,
  // 512 and 768.
  if ((ft.ScanCount & 255) != 0) return;
  // The scan may pass the total taken at the start, so the value is held at the maximum.
  progressBar_->setValue(std::min(ft.ScanCount, progressBar_->maximum()));
  // Repaints the bar during the scan. User input waits, but timers and notices can still arrive,
  // which is why the busy and enabled checks elsewhere are needed.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TCrossTabForm::progressStop() {
  progressLabel_->hide();
  progressBar_->hide();
}

// ---- opening -------------------------------------------------------------------------------------

bool TCrossTabForm::OpenCrosstabFor(TFilterTable& table) {
  // A list window has no crosstab to fill, and one that is being filled cannot start over.
  if (busy_ || !crosstab_) {
    QApplication::beep();
    return false;
  }
  if (crosstab_->hasOption(MakeAllColumns)) {
    // The possible columns come from the column field's lookup table; one
    // that cannot be opened stops the open (its message was shown).
    db::TTable* columns = crosstab_->ColumnsDataSet;
    // When the column field has a lookup table, its values become the columns in place of the
    // table set before; a field without one keeps the earlier choice.
    if (db::TField* f = table.FindField(crosstab_->ColumnFieldName()))
      if (TLookupItem* item = lookups().TableForField(*f); item && item->table) columns = item->table;
    if (columns && !columns->Active() && !openTable(*columns)) return false;
    crosstab_->ColumnsDataSet = columns;
  }
  // Holds other commands off until the source is open. Both ways out of the block below clear it
  // again.
  busy_ = true;
  labelSource_ = &table;
  // The grid is cut off before the tables behind it are closed and opened again.
  grid_->setDatasource(nullptr);
  title_->clear();
  crosstab_->TitleModified = false;
  // Shown before the count, so the user can watch the progress bar.
  show();
  bool ok = false;
  try {
    tabSource_->Close();
    tabSource_->AssignTable(table);
    // Sorting the source would be wasted work, because the crosstab groups the rows itself and
    // also applies the source's conditions.
    tabSource_->Sorts.clear();
    tabSource_->setSortOrFilter(false);
    tabSource_->Open();
    TFilterTable::CopyFieldLayout(*tabSource_, table, false);
    crosstab_->setSortOrFilter(false);
    crosstab_->Sorts.clear();
    crosstab_->ResetVisibleColumns();
    // Recompute refuses to run while busy_ is set, so it is cleared just before the call.
    busy_ = false;
    ok = Recompute();
  } catch (const std::exception& e) {
    busy_ = false;
    ui::messageBox(QStringLiteral("Cannot Create Crosstab"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  // Opening is not a change by the user, so the new window can close without a question.
  clearModified();
  return ok;
}

bool TCrossTabForm::OpenListFor(TFilterTable& table, const QString& title) {
  if (busy_) {
    QApplication::beep();
    return false;
  }
  // In contrast to OpenCrosstabFor, the sorts and conditions taken from the table are kept,
  // because here they shape what the user sees.
  labelSource_ = &table;
  try {
    tabSource_->Close();
    tabSource_->AssignTable(table);
    tabSource_->Open();
    TFilterTable::CopyFieldLayout(*tabSource_, table, true);
    tabSource_->SetTitle(title);
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Open File"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return false;
  }
  title_->setText(title);
  // The grid is connected and sized before the window appears, so it comes up with its final
  // layout.
  showTable();
  clearModified();
  show();
  return true;
}

void TCrossTabForm::showTable() {
  // The table is named before the grid is connected, so the grid finds its columns at once. Layout
  // follows the refresh because it adds up column widths, and the commands come last because they
  // depend on the grid's row count.
  dataSource_->setDataSet(&ShownTable());
  grid_->setDatasource(dataSource_);
  grid_->Refresh();
  Layout();
  updateCommands();
}

bool TCrossTabForm::Recompute() {
  // Counts the crosstab again from tabSource_ and shows it; false for a list or while another
  // count runs. On failure a message appears and the grid stays disconnected until a later count
  // succeeds.
  if (!crosstab_ || busy_) return false;
  busy_ = true;
  TCrosstab& x = *crosstab_;
  // Takes the list's labels again before the default title is made. This is left out when the
  // title is the user's own, when the list has gone and labelSource_ is null, or when the source
  // would be copied onto itself.
  if (!x.TitleModified && labelSource_ && labelSource_ != tabSource_.get() && tabSource_->Active())
    TFilterTable::CopyFieldLayout(*tabSource_, *labelSource_, false);
  x.DefaultTitle(QStringLiteral("Crosstab"));
  // Counting closes and refills the table the grid shows, so the grid must not read from it
  // meanwhile. showTable connects both again.
  grid_->setDatasource(nullptr);
  dataSource_->setDataSet(nullptr);
  bool ok = false;
  // Events are still handled during the count, and the disabled window keeps clicks out.
  // OpenCellList and incrementalRefresh also ask isEnabled() and stay away.
  setEnabled(false);
  try {
    x.Close();
    x.ColumnWidth = 6;
    x.setSourceDataSet(tabSource_.get());
    // A layout taken from the list may hide the very fields the crosstab is made of, so row,
    // column and summary field are made visible again. A name is empty when that part is unused,
    // and it is then skipped.
    for (const QString& name : {x.RowFieldName, x.ColumnFieldName(), x.SummaryFieldName})
      if (db::TField* f = name.isEmpty() ? nullptr : tabSource_->FindField(name)) f->Visible = true;
    ok = x.Compute();
  } catch (const std::exception& e) {
    ok = false;
    ui::messageBox(QStringLiteral("Cannot Create Crosstab"), errorText(e), ui::MsgIcon::Error, ui::OK);
    busy_ = false;
    setEnabled(true);
    return false;
  }
  setEnabled(true);
  busy_ = false;
  // A false result is the second way a count can fail, with its reason in LastError instead of an
  // exception.
  if (!ok) {
    ui::messageBox(QStringLiteral("Cannot Create Crosstab"), x.LastError(), ui::MsgIcon::Error, ui::OK);
    title_->clear();
    return false;
  }
  title_->setText(x.GetTitle());
  showTable();
  return true;
}

void TCrossTabForm::RefreshWindow() {
  // The lookup values first: a crosstab with all possible columns and the
  // labels take the lists as they are now.
  reloadLookups();
  if (isCrosstab()) {
    // The user's choice of visible columns is stored before the count, so it survives the refresh.
    // Codes 2 and 3 in notice() discard it instead.
    if (crosstab_->Active()) crosstab_->CaptureVisibleColumns();
    Recompute();
  } else {
    try {
      // When the rows cannot be read again, the exception is passed over and the grid is drawn
      // with what the table holds.
      tabSource_->Refresh();
    } catch (const std::exception&) {
    }
    grid_->Refresh();
    Layout();
  }
}

// Sizes the title to the grid's font and the window to the grid. It has to run after each change
// of font, lines, columns or rows.
void TCrossTabForm::Layout() {
  QFont f = grid_->font();
  // The title is two points larger than the grid, and bold only up to 12 points: a grid at 8 gives
  // a bold 10, a grid at 11 a plain 13. A font sized in pixels reports -1 as its point size, hence
  // the lower limit of 1.
  f.setPointSize(std::max(1, f.pointSize()) + 2);
  f.setBold(f.pointSize() <= 10 + 2);
  title_->setFont(f);
  grid_->Display();
  if (fitWidth_ && grid_->ColCount() > 0) {
    int w = 0;
    for (int c = 0; c < grid_->ColCount(); ++c) w += grid_->ColWidth(c);
    // Adds the window frame and a margin to the columns: widths of 120, 80 and 100 with a frame of
    // 8 make 338. The result is never below 200, and an empty crosstab gets at least 400.
    w += frameGeometry().width() - width() + 30;
    if (isCrosstab() && ShownTable().Active() && ShownTable().IsEmpty()) w = std::max(w, 400);
    resize(std::max(w, 200), height());
  }
  if (isCrosstab()) {
    // A crosstab window also takes its height from its rows, held between 150 and 800: 90 becomes
    // 150 and 1200 becomes 800. A list keeps the height the user gave it.
    const int h = grid_->TotalHeight() + toolPanel()->sizeHint().height() + statusPanel()->sizeHint().height() +
                  title_->sizeHint().height() + menuBar()->sizeHint().height();
    resize(width(), std::min(std::max(h, 150), 800));
    // This selects the first row again, so each layout of a crosstab loses the current row.
    grid_->GoTop();
  }
}

// ---- the columns and cells --------------------------------------------------------------------

db::TField* TCrossTabForm::FieldOfColumn(int col) const {
  // Maps a grid column to its field by counting only fields that are visible and not internal:
  // with A, a hidden B and C, column 1 is C. The grid must show its columns by the same rule, or
  // commands act on the wrong field. Null for a closed table or a column out of range.
  TFilterTable& t = ShownTable();
  if (!t.Active() || col < 0) return nullptr;
  int n = 0;
  for (int i = 0; i < t.ColumnCount(); ++i) {
    db::TField* f = t.Columns(i);
    if (!f->Visible || f->Internal) continue;
    if (n++ == col) return f;
  }
  return nullptr;
}

TCrossTabForm* TCrossTabForm::OpenCellList() {
  // A disabled window is being counted, and its cells are about to change.
  if (!isEnabled()) {
    QApplication::beep();
    return nullptr;
  }
  return OpenCellList(grid_->Col(), grid_->Row());
}

TCrossTabForm* TCrossTabForm::OpenCellList(int col, int row) {
  if (!crosstab_ || !crosstab_->Active() || row < 0 || row >= grid_->RowCount()) {
    QApplication::beep();
    return nullptr;
  }
  // The conditions are written into the new window's own source table before it opens, so the list
  // never shows unfiltered rows.
  TCrossTabForm* list = new TListViewForm(parentWidget());
  TFilterTable& t = list->TabSource();
  const QString title = cellConditions(col, row, t);
  // The cell list takes its labels from the list behind the crosstab, not from the crosstab, and
  // follows that list from then on.
  list->labelSource_ = labelSource_;
  try {
    t.Open();
    if (labelSource_) TFilterTable::CopyFieldLayout(t, *labelSource_, true);
    t.SetTitle(title);
    // The switch comes on after opening and only when there are conditions; with it the selection
    // of the cell takes effect.
    t.setSortOrFilter(!t.FilterList().IsEmpty());
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cell List"), errorText(e), ui::MsgIcon::Error, ui::OK);
    list->close();
    return nullptr;
  }
  list->title_->setText(title);
  list->showTable();
  list->clearModified();
  list->show();
  return list;
}

QString TCrossTabForm::cellConditions(int col, int row, TFilterTable& t) const {
  // Prepares t to select the records counted in a cell and returns a title that says so, such as
  // "Owner is 'Sales' and Priority is '2'". The table is set up but not opened, which is left to
  // the caller. The source's conditions are cleared here and added again at the end, behind those
  // of the cell.
  TCrosstab& x = *crosstab_;
  TFilterTable& src = *x.SourceDataSet();
  t.AssignTable(src);
  t.Sorts.clear();
  t.setSortOrFilter(false);
  t.FilterList().Clear();

  TFilterList& conditions = t.FilterList();
  // A condition field = value; a text matches in case and as a whole, unless
  // it is empty or the field holds dates or times.
  const auto addValue = [&](const QString& field, const QString& value) {
    TFilteritem* item = conditions.AddValue(field, value);
    const db::TField* f = src.FindField(field);
    // Without a whole match the cell for "1" could also bring up records with "10".
    const bool exact = !value.isEmpty() && !(f && isDateTimeType(f->DataType()));
    item->MatchCase = exact;
    item->MatchWhole = exact;
    return item;
  };
  // The row.
  QString rowValue = grid_->Cell(0, row);
  // The grid shows records without a value under the blank text, so that text has to be turned
  // back into an empty value before it is used as a condition.
  if (rowValue == x.BlankString) rowValue.clear();
  QString title = fieldLabel(src, x.RowFieldName) + QStringLiteral(" is ") + quoted(rowValue);
  addValue(x.RowFieldName, rowValue);
  // The column, when a value column is chosen.
  const db::TField* cf = FieldOfColumn(col);
  // Column 0 names the row, and a column that is not a value column stands for no single value. A
  // click on either lists all records of the row.
  if (col > 0 && cf && x.IsValueColumn(*cf)) {
    const QString colValue = x.ColumnValueOf(*cf);
    title += QStringLiteral(" and ") + fieldLabel(src, x.ColumnFieldName()) + QStringLiteral(" is ") + quoted(colValue);
    addValue(x.ColumnFieldName(), colValue);
  }
  // The summary.
  if (x.SummaryType != xtCount) {
    const QString cell = grid_->Cell(col, row);
    if ((x.SummaryType == xtMin || x.SummaryType == xtMax) && !cell.isEmpty() && col > 0) {
      // A minimum or maximum is a value that some record really holds, so the range from the
      // cell's value to itself finds those records: a maximum of 17 selects 17 to 17.
      conditions.AddRange(x.SummaryFieldName, cell, cell);
      title += QStringLiteral(" and ") + fieldLabel(src, x.SummaryFieldName) + QStringLiteral(" is ") + cell;
    } else if (!x.BlankAsZero) {
      TFilteritem* item = conditions.AddValue(x.SummaryFieldName, QString());
      // An empty value together with MatchNot reads as "the field is not empty".
      item->MatchNot = true;
      item->MatchWhole = true;
    }
  }
  // The source's own conditions refine the cell.
  const int lastLevel = conditions.Count() > 0 ? conditions.Items(conditions.Count() - 1)->Level : 0;
  for (int i = 0; i < src.FilterList().Count(); ++i) {
    // Inserted at the end each time, so the source's order is kept.
    TFilteritem* copy = conditions.InsertCopy(conditions.Count(), *src.FilterList().Items(i));
    copy->Level += lastLevel;
  }
  return title;
}

// ---- title, font, reload, report, header menu -----------------------------------------------

void TCrossTabForm::EditTitle() {
  // A second call would overwrite what the user is typing.
  if (titleEdit_->isVisible()) return;
  titleEdit_->setFont(title_->font());
  titleEdit_->setText(title_->text());
  title_->hide();
  titleEdit_->show();
  titleEdit_->setFocus();
  titleEdit_->selectAll();
}

void TCrossTabForm::endTitleEdit(bool take) {
  // Enter and the focus leaving both end the edit; only the first counts.
  if (!titleEdit_->isVisible()) return;
  titleEdit_->hide();
  title_->show();
  // With Escape take is false, the typed text is dropped and the label still has the old title.
  if (take) SetTitle(titleEdit_->text());
  grid_->setFocus();
}

bool TCrossTabForm::eventFilter(QObject* watched, QEvent* e) {
  // The filter sees Escape before the edit field does, and returning true stops it from going any
  // further.
  if (watched == titleEdit_ && e->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
    endTitleEdit(false);
    return true;
  }
  return TZephForm::eventFilter(watched, e);
}

void TCrossTabForm::SetTitle(const QString& text) {
  TFilterTable& t = ShownTable();
  title_->setText(text);
  // The label is always updated, but the table only when the text differs. Leaving the editor
  // without a change therefore does not mark the title as the user's own, and default titles go on
  // being made.
  if (text == t.GetTitle()) return;
  t.SetTitle(text);
  t.TitleModified = true;
}

void TCrossTabForm::ChooseFont() {
  // A cancelled dialog returns no font, and the grid keeps the one it has.
  if (const auto font = ui::chooseFont(this, grid_->font())) SetGridFont(*font);
}

void TCrossTabForm::SetGridFont(const QFont& font) {
  grid_->setFont(font);
  if (auto* bold = findChild<QAction*>(QStringLiteral("BoldFont1"))) bold->setChecked(font.bold());
  // Widths measured in the old font no longer fit, so they are reset before the grid is redrawn
  // and the window sized.
  grid_->ResetColumnWidths();
  grid_->Refresh();
  Layout();
}

void TCrossTabForm::reloadLookups() {
  for (int i = 0; i < lookups().Count(); ++i) {
    TFilterTable* t = lookups().Item(i).table;
    // Lists that were never opened are read when first needed, so only open ones are refreshed.
    // Each has its own try block, so one failure does not stop the rest.
    if (!t || !t->Active()) continue;
    try {
      t->Refresh();
    } catch (const std::exception&) {
      // A list that cannot be read again keeps the values it had.
    }
  }
}

void TCrossTabForm::Reload() {
  // The lookup lists come first, so the new scan and the redraw work with their present values.
  reloadLookups();
  if (!tabSource_->Active()) return;
  try {
    // Applies sorts and conditions to the table anew, where RefreshWindow just refreshes it.
    tabSource_->Reapply();
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Reload"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  grid_->Refresh();
  Layout();
}

TPrtImage* TCrossTabForm::ShowReportDesigner() {
  if (!ShownTable().Active()) return nullptr;
  // The false opens the report for design; the print command in the File menu passes true for the
  // same table.
  return TPrtImage::ShowReport(ShownTable(), Title(), false, this);
}

void TCrossTabForm::HeaderMenu(const QString& fieldName, const QPoint& at) {
  if (fieldName.isEmpty() || !tabSource_->Active() || busy_) return;
  QString field = fieldName;
  // The menu always edits the sorts and conditions of tabSource_, even for a crosstab. marked is
  // the table whose marks answer the save question.
  TFilterTable* marked = tabSource_.get();
  if (isCrosstab()) {
    // The crosstab's first column shows the rows; every other column is a
    // value of the column field.
    const db::TField* first = FieldOfColumn(0);
    // The first column may be reported under its name in the result table or under the source's
    // row field, so both are accepted.
    const bool rowColumn = (first && first->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0) ||
                           fieldName.compare(crosstab_->RowFieldName, Qt::CaseInsensitive) == 0;
    // A value column has no field of that name in the source, so it is translated: a right click
    // on the heading of one priority offers the sort and filter of the column field itself.
    field = rowColumn ? crosstab_->RowFieldName : crosstab_->ColumnFieldName();
    marked = crosstab_.get();
  }
  // False means the menu changed nothing, so no new scan is needed.
  if (!quickSortFilterMenu(*tabSource_, field, at, this)) return;
  // The window's own table carries the markers the save question reads.
  if (marked != tabSource_.get()) {
    // Combined with the present mark, so an earlier change that is still unsaved is not forgotten.
    marked->SortModified = marked->SortModified || tabSource_->SortModified;
    marked->FilterModified = marked->FilterModified || tabSource_->FilterModified;
  }
  if (isCrosstab()) {
    // The crosstab reads its source in natural order and applies the
    // source's conditions itself.
    Recompute();
    return;
  }
  try {
    // The switch follows the lists: removing the last sort and the last condition turns it off
    // again.
    tabSource_->setSortOrFilter(!tabSource_->Sorts.isEmpty() || !tabSource_->FilterList().IsEmpty());
    tabSource_->Reapply();
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Refresh"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  grid_->GoTop();
  Layout();
}

// ---- the view properties -----------------------------------------------------------------------

void TCrossTabForm::ShowProperties(int page) {
  TFilterTable& t = ShownTable();
  if (!t.Active()) return;
  // The last argument is null for a list, which tells the dialog that there is no crosstab to
  // define.
  TDataPropForm::Open(this, Title(), &t, 0, page, nullptr, nullptr, crosstab_.get());
}

// ---- notices -----------------------------------------------------------------------------------

bool TCrossTabForm::event(QEvent* e) {
  if (e->type() == ui::WindowNoticeEvent::eventType()) {
    // The event type was compared just before, so the unchecked cast holds.
    notice(static_cast<ui::WindowNoticeEvent*>(e)->code());
    return true;
  }
  return TZephForm::event(e);
}

void TCrossTabForm::notice(int code) {
  // The codes differ in how much is done again: 10 copies a time, 6 takes in single changed
  // records, 1 to 3 scan a list again, and 4 and 7 refresh the whole window. Codes without a case
  // are ignored.
  switch (code) {
    case 0:
      // Widths are measured from scratch; a crosstab is then counted again as well, while a list
      // is only laid out anew.
      grid_->ResetColumnWidths();
      if (isCrosstab()) RefreshWindow();
      else Layout();
      break;
    case 1:
      if (isCrosstab()) {
        grid_->Refresh();
      } else {
        tabSource_->Reapply();
        Layout();
      }
      break;
    case 2:
    case 3:
      if (isCrosstab()) {
        // Here the stored choice of columns is dropped before the count, unlike in RefreshWindow,
        // so the columns are built up afresh.
        crosstab_->ResetVisibleColumns();
        Recompute();
      } else {
        tabSource_->Reapply();
        Layout();
      }
      break;
    case 4:
      // The labels are taken over first, as the title and the refresh that follow use them.
      if (labelSource_ && tabSource_->Active()) TFilterTable::CopyFieldLayout(*tabSource_, *labelSource_, false);
      if (isCrosstab()) crosstab_->DefaultTitle(QStringLiteral("Crosstab"));
      RefreshWindow();
      break;
    case 6:
      // A crosstab has no row that belongs to a single record, so it takes no part in this kind of
      // refresh.
      if (!isCrosstab()) incrementalRefresh();
      break;
    case 7:
      RefreshWindow();
      break;
    case 10:
      if (labelSource_) ShownTable().LastChangeTime = labelSource_->LastChangeTime;
      break;
    default:
      break;
  }
}

void TCrossTabForm::incrementalRefresh() {
  // Prevents a second run inside the first, and stays out while the window is disabled for a
  // count.
  if (refreshing_ || !isEnabled() || !tabSource_->Active()) return;
  refreshing_ = true;
  try {
    QList<qint64> ids;
    // The result and the list are separate answers: a change without IDs calls for a redraw but
    // leaves nothing to apply.
    const bool changed = tabSource_->CollectChanges(ids);
    if (changed && !ids.isEmpty()) {
      // The grid takes no input while its rows are being exchanged. An exception leads to the
      // catch block, which enables it again.
      grid_->setEnabled(false);
      tabSource_->ApplyChanges(ids);
      grid_->setEnabled(true);
    }
    // A list with neither sort nor filter is also redrawn when its table changed later than the
    // grid was last displayed.
    if (changed || (!tabSource_->SortOrFilter() && tabSource_->LastChangeTime > grid_->LastDisplayTime)) grid_->Refresh();
  } catch (const std::exception&) {
    grid_->setEnabled(true);
  }
  // Reached after an exception too, so one failed refresh does not block the following ones.
  refreshing_ = false;
}

// ---- files -------------------------------------------------------------------------------------

void TCrossTabForm::openDialog() {
  QFileDialog dialog(this, QStringLiteral("Open"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(QString::fromLatin1(kFileTypes).split(QStringLiteral(";;")));
  // Starts with the filter for this window's own kind, although the other kinds can be opened as
  // well.
  dialog.selectNameFilter(dialog.nameFilters().at(isCrosstab() ? 1 : 0));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString fileName = dialog.selectedFiles().constFirst();
  // A report needs an open table to work on and so goes through this window; the other kinds open
  // in windows of their own.
  if (extensionOf(fileName) == QLatin1String("zkr")) {
    OpenReportFile(fileName);
    return;
  }
  OpenFile(fileName, labelSource_, parentWidget());
}

TPrtImage* TCrossTabForm::OpenReportFile(const QString& fileName) {
  // A report opens in the report designer, which reads its list or
  // crosstab with the labels and handlers of the window's table.
  if (busy_ || !ShownTable().Active()) return nullptr;
  TPrtImage* report = TPrtImage::ShowReport(ShownTable(), Title(), false, this);
  // The designer is made first and then reads the file; when that fails it is removed again, so no
  // empty designer stays behind.
  if (report && !report->OpenReport(fileName)) {
    delete report;
    return nullptr;
  }
  return report;
}

TCrossTabForm* TCrossTabForm::OpenFile(const QString& fileName, db::TTable* labelSource, QWidget* parent) {
  // Apart from reports, the content and not the extension decides which window opens. A null
  // result does not always mean failure, since charts return null as well.
  const QString ext = extensionOf(fileName);
  if (ext == QLatin1String("zkr")) {
    ui::messageBox(QStringLiteral("Cannot Open File"),
                   QStringLiteral("Reports are opened from the main window's Tools menu.\r\r") + fileName,
                   ui::MsgIcon::Error, ui::OK);
    return nullptr;
  }
  bool crosstab = false;
  bool chart = false;
  {
    // The block ends the life of this reader before the chosen window reads the file for itself.
    TIniMemo memo(fileName);
    try {
      // The exception is caught right below and leaves both flags false. A missing file is then
      // tried as a list, openSettingsFile refuses it, and the user sees the "Corrupt ListView
      // File" message.
      if (!QFileInfo::exists(fileName)) throw std::runtime_error("missing");
      chart = TChartSettings::isChartFile(memo);
      // Both keys are required; a file with only one of them is treated as a list.
      crosstab = memo.valueExists(QStringLiteral("Crosstab"), QStringLiteral("RowField")) &&
                 memo.valueExists(QStringLiteral("Crosstab"), QStringLiteral("ColField"));
    } catch (const std::exception&) {
    }
  }
  if (chart) {
    TChartForm::OpenFile(fileName, labelSource, parent);
    // A chart is no TCrossTabForm, so there is no window to return even when it opened.
    return nullptr;
  }
  TCrossTabForm* w = crosstab ? new TCrossTabForm(Kind::Crosstab, parent) : new TListViewForm(parent);
  if (!w->openSettingsFile(fileName, labelSource)) {
    ui::messageBox(QStringLiteral("Cannot Open File"),
                   (crosstab ? QStringLiteral("Corrupt Crosstab File. \r\r") : QStringLiteral("Corrupt ListView File. \r\r")) +
                       QStringLiteral("\r") + fileName,
                   ui::MsgIcon::Error, ui::OK);
    delete w;
    return nullptr;
  }
  return w;
}

bool TCrossTabForm::openSettingsFile(const QString& fileName, db::TTable* labelSource) {
  // Loads a settings file into a new window and shows it; on false the caller deletes the window.
  // Nothing is shown until the file has been accepted.
  if (!QFileInfo(fileName).isFile()) return false;
  // A label source of another type becomes null here, and later label copies are then left out.
  labelSource_ = qobject_cast<TFilterTable*>(labelSource);
  try {
    TIniMemo memo(fileName);
    if (isCrosstab()) {
      if (!crosstab_->IniOpen(&memo, labelSource)) return false;
      if (crosstab_->GetTitle().isEmpty()) crosstab_->DefaultTitle(QStringLiteral("Crosstab"));
    } else {
      if (!memo.sectionExists(QStringLiteral("Table"))) return false;
      if (!tabSource_->IniOpen(&memo, QString(), labelSource, 1)) return false;
      tabSource_->Open();
      if (labelSource) TFilterTable::CopyFieldLayout(*tabSource_, *labelSource, false);
      // A list stored without sorts and conditions is shown straight, without the extra scan.
      tabSource_->setSortOrFilter(!tabSource_->Sorts.isEmpty() || !tabSource_->FilterList().IsEmpty());
    }
  } catch (const std::exception&) {
    return false;
  }
  // Stored only after a successful load, so a failed window never holds the name of a file it
  // could not read.
  fileName_ = fileName;
  clearModified();
  // A file without a title of its own is headed by its file name.
  title_->setText(ShownTable().GetTitle().isEmpty() ? QFileInfo(fileName).fileName() : ShownTable().GetTitle());
  setWindowTitle(kindName() + QStringLiteral(" - ") + QFileInfo(fileName).fileName());
  show();
  showTable();
  return true;
}

void TCrossTabForm::saveDialog() {
  QFileDialog dialog(this, QStringLiteral("Save As"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const QString csv = QStringLiteral("CSV (Comma Separated Values) Files (*.csv)");
  const QString html = QStringLiteral("HTML Files (*.htm *.html)");
  // A crosstab is a table of numbers: no text or RTF detail export.
  const QStringList filters =
      isCrosstab() ? QStringList{QStringLiteral("Crosstabs (*.zkx)"), csv, html}
                   : QStringList{QStringLiteral("Lists (*.zkl)"), csv, QStringLiteral("Text Files (*.txt)"),
                                 QStringLiteral("RTF Files (*.rtf)"), html};
  // The entries must stand in the same order as the filters above, because the handler below uses
  // one index for both.
  const QStringList suffixes = isCrosstab()
                                   ? QStringList{QStringLiteral("zkx"), QStringLiteral("csv"), QStringLiteral("htm")}
                                   : QStringList{QStringLiteral("zkl"), QStringLiteral("csv"), QStringLiteral("txt"),
                                                 QStringLiteral("rtf"), QStringLiteral("htm")};
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(suffixes.constFirst());
  // Choosing another filter changes the ending that is added to a name typed without one: the CSV
  // filter has index 1 and gives "csv". The lists are captured by value.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters, suffixes](const QString& filter) {
    const qsizetype index = filters.indexOf(filter);
    if (index >= 0) dialog.setDefaultSuffix(suffixes.at(index));
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveAs(dialog.selectedFiles().constFirst());
}

bool TCrossTabForm::Save() {
  if (!fileName_.isEmpty()) return SaveAs(fileName_);
  saveDialog();
  // The dialog returns no result, so a cancelled save shows in the marks. They also stay set after
  // an export, and closeEvent then keeps the window open.
  return !IsModified();
}

bool TCrossTabForm::SaveAs(const QString& fileName) {
  // Writes by the extension: CSV from the shown table, HTML, text and RTF through a detail report,
  // and otherwise the window's own settings file. Only the last becomes the window's file and
  // clears the marks.
  const QString ext = extensionOf(fileName);
  TFilterTable& t = ShownTable();
  if (ext == QLatin1String("csv")) {
    try {
      // Override cursors are stacked, so each way out has to restore the cursor exactly once.
      QApplication::setOverrideCursor(Qt::WaitCursor);
      saveTableCsv(t, fileName);
      QApplication::restoreOverrideCursor();
      grid_->Refresh();
      return true;
    } catch (const std::exception& e) {
      QApplication::restoreOverrideCursor();
      grid_->Refresh();
      ui::messageBox(QStringLiteral("Save As"), errorText(e), ui::MsgIcon::Error, ui::OK);
      return false;
    }
  }
  const bool html = ext == QLatin1String("htm") || ext == QLatin1String("html");
  // Text and RTF are offered for lists only; for a crosstab these endings fall through to "Unknown
  // file format".
  if (html || (!isCrosstab() && (ext == QLatin1String("txt") || ext == QLatin1String("rtf")))) {
    // Every row through the report template of the file's type (a
    // crosstab through the table template), under the window's title.
    const QFileInfo before(fileName);
    // The report gives no result back, so success is read from the file: it must exist and either
    // be new or carry another time of change than before.
    const QDateTime was = before.exists() ? before.lastModified() : QDateTime();
    OpenDetailReport(t, QString(), Title(), fileName, drFile, dvPrintView, {}, this);
    const QFileInfo after(fileName);
    return after.exists() && (!was.isValid() || after.lastModified() != was);
  }
  // Each kind of window writes only its own settings format, so a crosstab cannot be stored under
  // a list's ending or the other way round.
  if (ext != (isCrosstab() ? QLatin1String("zkx") : QLatin1String("zkl"))) {
    ui::messageBox(QStringLiteral("Save As"), QStringLiteral("Unknown file format"), ui::MsgIcon::Error, ui::OK);
    return false;
  }
  // The settings are collected in memory and the file is replaced in one
  // step: a failed save leaves an existing file as it was, and nothing of
  // an older file's sections stays behind.
  TIniMemo text;
  try {
    if (isCrosstab()) {
      // Takes the columns visible now into the crosstab, so the file stores the view as it stands.
      crosstab_->CaptureVisibleColumns();
      if (!crosstab_->IniSave(&text)) return false;
    } else {
      const unsigned options = tabSource_->IniOptions;
      tabSource_->IniOptions = 0;
      tabSource_->IniSave(&text, QString());
      tabSource_->IniOptions = options;
    }
    TIniMemo file(fileName);
    file.replaceLines(text.lines());
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Save As"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return false;
  }
  // Reached only after the file was replaced, so a failed save keeps the old name, the old caption
  // and the unsaved marks.
  fileName_ = fileName;
  clearModified();
  setWindowTitle(kindName() + QStringLiteral(" - ") + QFileInfo(fileName).fileName());
  return true;
}

// ---- closing -----------------------------------------------------------------------------------

void TCrossTabForm::closeEvent(QCloseEvent* e) {
  // Cancel and a save that did not succeed keep the window open. Any other answer lets it close,
  // and unsaved changes go with it, since closing deletes the window.
  switch (saveChangesQuestion(IsModified(), kindName(), fileName_, true)) {
    case ui::Cancel:
      e->ignore();
      return;
    case ui::Yes:
      if (!Save()) {
        e->ignore();
        return;
      }
      break;
    default:
      break;
  }
  e->accept();
}

}  // namespace kesta::client
