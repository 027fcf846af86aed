/*
 * Shows one request of the Log table at a time in a single window, and lets the user move through
 * a list and edit, create, duplicate or delete requests. The controls are bound to log_ through
 * dataLog_; its state changes set the window's mode and commands, and a change of record leads to
 * RefreshDisplay(). Writes go through editor_, which works on the same log_ and reports back
 * through afterChange(). The constructor builds widgets and table objects, then create() opens the
 * tables and sets ready_; until then notices and row following are ignored. Moves away from an
 * edited record first pass SaveButtonClick() or askSave().
 */
#include "client/detail/ProbForm.h"

#include "client/controls/CalendarForm.h"
#include "client/controls/KestaComboEdit.h"
#include "client/controls/KestaDBCheckBox.h"
#include "client/controls/KestaDBEdit.h"
#include "client/controls/KestaDBMemo.h"
#include "client/controls/KestaLabel.h"
#include "client/data/ChangeLog.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/data/RequestSave.h"
#include "client/data/Rules.h"
#include "client/data/WorkData.h"
#include "client/detail/DetailPages.h"
#include "client/detail/RelatedPage.h"
#include "client/detail/DetailParts.h"
#include "client/detail/AttachPanel.h"
#include "client/reports/PrintViewForm.h"
#include "client/rules/RuleBinding.h"
#include "client/preferences/WindowPlacement.h"
#include "client/startup/AppState.h"
#include "client/startup/Login.h"
#include "client/startup/OpenTable.h"
#include "client/startup/NotifySetup.h"
#include "client/startup/Permission.h"
#include "platform/db/TDataSource.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/base/QtError.h"
#include "platform/engine/EngineError.h"
#include "platform/os/Clock.h"
#include "platform/os/Terminator.h"
#include "shared/SettingsRecords.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/msg/WindowNotice.h"
#include "platform/ui/PrintService.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace kesta::client {

using detail::RelationKind;

namespace {

// The pointer goes null by itself when Qt destroys the window, so callers test it each time
// instead of keeping a copy.
QPointer<TProbForm>& theWindow() {
  static QPointer<TProbForm> w;
  return w;
}

// Codes of the window notices that notice() tells apart; they must agree with the values the
// senders use.
constexpr int kNoticeRulesSaved = 4;
constexpr int kNoticePermissions = 5;
constexpr int kNoticeLookForChanges = 6;
constexpr int kNoticeLookupChanged = 9;
constexpr int kNoticeOptions = 11;
// Key violation: another workstation took the ID first.
constexpr int kKeyViolation = 9729;
// How many IDs a new request tries before it gives up.
constexpr int kIdAttempts = 50;

// With no permission object both functions answer false, so the window opens read-only. The right
// to edit rules also decides who may delete requests, see setUpEditor() and updateCommands().
bool canEditRecords() { return app().permission && app().permission->has(right::EditRecords); }
bool canEditRules() { return app().permission && app().permission->has(right::EditRules); }

}  // namespace

// ---- the one window -------------------------------------------------------------------------------

TProbForm* TProbForm::instance() { return theWindow().data(); }

// Hands the base class three callbacks, so other windows can open or steer the detail window
// through TZephForm alone. The callbacks look the window up when they run and hold no pointer to
// it, so they stay valid after it is destroyed and built again.
void TProbForm::install() {
  TZephForm::setWorkRequestOpener([](const QString& id, bool front, TFilterTable* list) {
    ShowWorkRequest(id, nullptr, front, list);
  });
  // ShowWorkRequest() may return with another request still on display, for instance when the user
  // keeps an unfinished edit or the ID does not exist. The comparison below then leaves the tree
  // closed.
  TZephForm::setProjectTreeOpener([](const QString& id) {
    ShowWorkRequest(id, nullptr, true, nullptr);
    // The tree belongs to the detail window: only when it shows that request.
    if (TProbForm* w = theWindow(); w && QString::number(w->shownId()) == id.trimmed())
      if (TRelatedPage* related = relatedPageOf(*w)) related->ShowProjectTree(true);
  });
  TZephForm::setListFollower([](const QString& id, TFilterTable* list) {
    const auto wanted = detail::gotoId(id);
    if (TProbForm* w = theWindow(); w && wanted) w->followRow(*wanted, list);
  });
}

// Moves to the row selected in a list, but only if this window already follows that same list. An
// edit in progress refuses the move without a question. When the row cannot be found in the list,
// locateId() switches to the whole table and list_ becomes null, so later calls for that list
// return false until ShowWorkRequest() sets it again.
bool TProbForm::followRow(qint64 id, TFilterTable* list) {
  if (!ready_ || !isVisible() || !log_->Active() || !list || list != list_) return false;
  if (IsEditing(log_.get()) || mode() == Mode::Busy) return false;
  if (id == shownId()) return true;
  try {
    // ProgramHalted is caught first and thrown on, here and in the other handlers, so that the
    // general handler after it cannot swallow the end of the program. Other errors are only
    // traced; the return value tells whether the move worked.
    locateId(id);
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("DetailView"), errorText(e));
  }
  return shownId() == id;
}

// The settings are stored before the delete because the destructor does not store them.
void TProbForm::destroyInstance() {
  if (TProbForm* w = theWindow()) {
    w->storeSettings();
    delete w;
  }
}

// Two values of id are special: "-1" starts a new request and "0" leaves the request shown as it
// is. Another text is read as an ID. A window that is ready is reused; otherwise a new one is
// built. With bringToFront false an existing window changes its record but is neither shown nor
// raised.
void TProbForm::ShowWorkRequest(const QString& id, QAbstractButton* button, bool bringToFront, TFilterTable* list) {
  if (button) button->setDown(true);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The destructor lifts the button and restores the cursor on each way out, the early return and
  // exceptions included. Override cursors are stacked in Qt, so one missed restore would leave the
  // wait cursor on.
  struct Restore {
    QAbstractButton* button;
    ~Restore() {
      if (button) button->setDown(false);
      QApplication::restoreOverrideCursor();
    }
  } restore{button};
  TProbForm* w = theWindow();
  try {
    if (w && w->ready()) {
      // followList() closes the table, which would end an edit, so an edited request keeps its old
      // list.
      if (list && list != w->list_ && !IsEditing(w->log_.get())) w->followList(list);
      if (id == QStringLiteral("-1")) {
        w->NewRecord();
      } else if (id != QStringLiteral("0")) {
        const auto wanted = detail::gotoId(id);
        // The order matters: text that is no ID does nothing, the request already shown raises no
        // save question, and a refused askSave() keeps the current record.
        if (wanted && *wanted != w->shownId() && w->askSave()) w->locateId(*wanted);
      }
      if (bringToFront) {
        if (w->isMinimized()) w->showNormal();
        // The stored place is applied only to a hidden window, so one that is on the screen stays
        // where the user moved it.
        if (!w->isVisible()) {
          restorePlacement(*w, QString::fromLatin1(section::DetailWindow));
          w->show();
          w->pages_->setCurrentIndex(0);
          if (QWidget* title = w->controlOf(QStringLiteral("_TITLE"))) title->setFocus();
        }
        w->raise();
        w->activateWindow();
      }
      w->ApplyPermissions();
    } else {
      // A window that exists but is not ready was left behind by an exception in create(), which
      // skips the delete below. It is dropped here and built afresh.
      if (w) delete w;
      // Text that is no ID becomes 0, and create() then opens the window without looking for a
      // record.
      const qint64 start = id == QStringLiteral("-1") ? -1 : detail::gotoId(id).value_or(0);
      w = new TProbForm();
      // Set before create() runs, so code called during the creation already finds the window
      // through instance().
      theWindow() = w;
      if (!w->create(start, list)) {
        delete w;
        return;
      }
    }
    if (w->userPanel_) w->userPanel_->setText(app().login.fullName.isEmpty() ? app().login.userId : app().login.fullName);
    // Sets the mode outright from the table's state. This also ends a Busy mode over a browsing
    // table, which stateChanged() leaves alone. An insert is left out because its mode was set
    // when the new record was started.
    if (w->log_->State() != db::TDataSetState::Insert) w->setMode(IsEditing(w->log_.get()) ? Mode::Edit : Mode::Browse);
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Work Request"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
}

// ---- creation -------------------------------------------------------------------------------------

TProbForm::TProbForm(QWidget* parent) : TZephForm(QString::fromLatin1(section::DetailWindow), parent) {
  setObjectName(QStringLiteral("ProbForm"));
  // Reports sent to an application open through the attachments' helper.
  TPrintViewForm::setAppOpener(&OpenWithAssociatedApp);
  setWindowTitle(QStringLiteral("Work Request"));
  // The tables are only created here and opened in create(). The editor is given this very table
  // object, so log_ has to exist before editor_, and followList() reopens the same object rather
  // than replacing it.
  log_ = std::make_unique<TFilterTable>();
  log_->setObjectName(QStringLiteral("TabLog"));
  dataLog_ = new db::TDataSource(this);
  dataLog_->setObjectName(QStringLiteral("DataLog"));
  workData_ = std::make_unique<TWorkData>();
  editor_ = std::make_unique<TRequestEditor>(*workData_, *log_);
  // The menus come first because buildToolBar() looks up their actions by object name and uses the
  // pointers without a test.
  buildMenus();
  buildCentre();
  buildToolBar();
  userPanel_ = new QLabel(this);
  userPanel_->setObjectName(QStringLiteral("UserPanel"));
  statusPanel_->addPermanentWidget(userPanel_);
  statusText_ = new QLabel(this);
  statusText_->setObjectName(QStringLiteral("StatusText"));
  statusPanel_->addWidget(statusText_, 1);
  // Notices sent to the name "detail" now reach event(). The destructor takes the registration
  // back, or a later notice would go to a dead window.
  ui::WindowNotifier::registerWindow(QStringLiteral("detail"), this);
  connectDetailParts(*this);
}

TProbForm::~TProbForm() {
  // The window's members go before its base: a focus change while the
  // window closes must not reach the handlers that use them.
  onFocusMoved = nullptr;
  if (theWindow() == this) theWindow() = nullptr;
  ui::WindowNotifier::unregisterWindow(QStringLiteral("detail"), this);
  // An exception leaving a destructor ends the program, so a failing Cancel() is dropped here.
  try {
    if (log_ && IsEditing(log_.get())) log_->Cancel();
  } catch (...) {
  }
  // dataLog_ is a child object that Qt deletes in the base class, after the member log_ is gone.
  // Detached now, it cannot reach the destroyed table.
  dataLog_->setDataSet(nullptr);
}

// Returns false when the tables cannot be opened; the caller then deletes the window. The window
// is shown before the tables are opened, so the loading text stands in the status bar during that
// time.
bool TProbForm::create(qint64 startId, TFilterTable* list) {
  restorePlacement(*this, QString::fromLatin1(section::DetailWindow));
  statusText_->setText(QStringLiteral("Loading the Work Request..."));
  show();
  DetailViewSettings settings;
  if (app().registry) settings.read(*app().registry);
  // openTables() ends by following list_, so the list has to be set before it.
  list_ = list;
  if (!openTables()) return false;
  setUpEditor();
  installRequestPages(*this);
  setUpRecordWindow(log_.get(), nullptr, controlOf(QStringLiteral("_TITLE")));
  // Leaving an edit saves through the request editor, with its checks.
  onSaveRecord = [this] { return SaveButtonClick(); };
  // Taken before applyZoom() resizes the window.
  size100_ = size();
  // A stored scale that is not among the known steps is ignored and the window keeps its scale.
  if (detail::zoomSteps().contains(settings.zoomScale)) applyZoom(settings.zoomScale);
  setBoldFont(settings.boldFont);
  // The signals are connected after the table is attached, so attaching it does not run the
  // handlers on a half-built window. The calls at the end of create() bring the display up to date
  // instead.
  dataLog_->setDataSet(log_.get());
  connect(dataLog_, &db::TDataSource::stateChange, this, &TProbForm::stateChanged);
  // A null field means the record as a whole changed. Comparing the ID on display with shownId_
  // keeps repeated signals for the same request from redrawing everything. A change of _Approve_By
  // alone needs just the hints.
  connect(dataLog_, &db::TDataSource::dataChange, this, [this](db::TField* f) {
    if (!f && shownId() != shownId_) RefreshDisplay();
    if (f && f->FieldName().compare(QStringLiteral("_Approve_By"), Qt::CaseInsensitive) == 0) updatePersonHints();
  });
  ready_ = true;
  // The field rules of the Log table on the controls: labels, hints, case,
  // protection and required marks.
  binding_->Apply();
  // Applying the rules can change a control's base hint. The copies are taken afterwards because
  // updatePersonHints() builds its tool tips from baseHints_, not from the control.
  for (auto it = controls_.begin(); it != controls_.end(); ++it)
    if (TKestaDataControl* c = kestaDataControl(it.value()); c && !c->baseHint().isEmpty())
      baseHints_[it.key()] = c->baseHint();
  setUpCombos();
  ApplyPermissions();
  // If no new request can be started, the window still opens on the table as it is.
  if (startId == -1) {
    try {
      NewRecord();
    } catch (const os::ProgramHalted&) {
      throw;
    } catch (const std::exception&) {
    }
  } else if (startId > 0) {
    locateId(startId);
  }
  showAll();
  RefreshDisplay();
  pages_->setCurrentIndex(0);
  statusText_->clear();
  stateChanged();
  if (QWidget* title = controlOf(QStringLiteral("_TITLE"))) title->setFocus();
  return true;
}

// The request table is required, the People table is not: without it people_ is null and the hints
// show no names. An error other than an engine error passes through to ShowWorkRequest(), which
// shows it.
bool TProbForm::openTables() {
  // Who's who: the People table of the person hints.
  people_ = std::make_unique<db::TTable>();
  people_->setObjectName(QStringLiteral("TabPeople"));
  people_->DatabaseName = app().lookupsAlias;
  people_->TableName = app().table(QStringLiteral("People"));
  people_->ReadOnly = true;
  // The highest ID and the requests by ID.
  search_ = std::make_unique<db::TTable>();
  search_->setObjectName(QStringLiteral("TabSearch"));
  search_->DatabaseName = app().logAlias;
  search_->TableName = app().table(QStringLiteral("Log"));
  search_->ReadOnly = true;
  search_->AutoCalcFields = false;
  // Only set up here. followList() hands it to log_, which takes the changes made by others from
  // it.
  changeReader_ = std::make_unique<db::TTable>();
  changeReader_->DatabaseName = app().logAlias;
  changeReader_->TableName = app().table(QStringLiteral("LogChg"));
  changeReader_->ReadOnly = true;
  changeReader_->setIndexName(QStringLiteral("_CHANGE_IDX"));
  try {
    if (!openTable(*search_)) return false;
    if (!openTable(*people_)) people_.reset();
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const engine::EngineError&) {
    return false;
  }
  followList(list_);
  return log_->Active();
}

// Reopens log_ on the given list or, with null, on the whole table in ID order, and returns to the
// request that was shown. It must not be called during an edit, since the table is closed. If
// opening fails, log_ stays closed, which openTables() reports as failure.
void TProbForm::followList(TFilterTable* list) {
  const qint64 id = log_->Active() ? shownId() : 0;
  // The controls are cut off while the table is closed and set up again. Both failure exits below
  // have to enable the source too, or the controls would stay dead.
  dataLog_->setEnabled(false);
  log_->Close();
  list_ = list;
  if (list) {
    log_->AssignTable(*list);
  } else {
    // Everything an earlier list may have left in log_ is cleared: sort, range, filter and index.
    // A remaining range or filter would hide requests, and a remaining index would make FindKey()
    // in locateId() search by something other than the ID.
    log_->setSortOrFilter(false);
    log_->setRangeActive(false);
    log_->Ranges.clear();
    log_->Sorts.clear();
    log_->FilterList().Clear();
    log_->DatabaseName = app().logAlias;
    log_->TableName = app().table(QStringLiteral("Log"));
    log_->setIndexName(QString());
  }
  // Set after the branch above, so these values hold whichever way the table was assigned.
  log_->IDFieldName = QStringLiteral("_ID");
  log_->ChangeTable = changeReader_.get();
  log_->ChangeFieldName = QStringLiteral("_Change_Id");
  log_->ScanOnOpen = true;
  // The right is read at each opening; ApplyPermissions() looks after changes while the table is
  // open.
  log_->ReadOnly = !canEditRecords();
  // The values before the edit are kept for the check of protected fields at the save. Without
  // them the edit must not start, so it is broken off with Abort. An insert clears them, so that a
  // new request is not compared with the one edited before.
  log_->BeforeEdit = [this](db::TTable& t) {
    if (!workData_->SetOrigValues(t)) throw db::Abort();
  };
  log_->BeforeInsert = [this](db::TTable& t) { workData_->ClearOrigValues(t); };
  try {
    if (!openTable(*log_)) {
      dataLog_->setEnabled(true);
      return;
    }
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const engine::EngineError& e) {
    dataLog_->setEnabled(true);
    ui::trace(QStringLiteral("DetailView"), errorText(e));
    return;
  }
  // "_Target" shows the text of "_Target_Date" when the table has it and it
  // is not empty.
  if (db::TField* target = log_->FindField(QStringLiteral("_Target")))
    if (log_->FindField(QStringLiteral("_Target_Date")))
      target->OnGetText = [](const db::TField& f) {
        const db::TField* date = f.DataSet().FindField(QStringLiteral("_Target_Date"));
        return detail::targetShown(f.AsString(), date != nullptr, date ? date->DisplayText() : QString());
      };
  // Changes by others are read from the change log from here on.
  log_->checkTableChanged();
  dataLog_->setEnabled(true);
  // If the request is not in the new list, locateId() calls back here with null and list_ ends up
  // null. The second pass finds list_ null and cannot come round again, so the recursion stops
  // after one step.
  if (id > 0) locateId(id);
}

// ---- menus, bars, controls ---------------------------------------------------------------------------

void TProbForm::buildMenus() {
  // The object names in this method are keys: buildToolBar(), updateCommands() and applyZoom()
  // find the actions by them. A renamed action would lose its button or its enabling, so the names
  // have to be changed in all these places together.
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  QMenu* newMenu = file->addMenu(QStringLiteral("&New"));
  newMenu->setObjectName(QStringLiteral("New1"));
  command(newMenu, QStringLiteral("New Work &Request"), QStringLiteral("NewRequest1"),
          QStringLiteral("New Work Request|Creates a new Work Request"), QKeySequence(QStringLiteral("Ctrl+N")),
          [this] { NewRecord(); });
  newMenu->addSeparator();
  command(newMenu, QStringLiteral("New P&eer "), QStringLiteral("NewPeer1"),
          QStringLiteral("Creates a new child Work Request that is a peer of the current request"), {},
          [this] { NewRelated(RelationKind::Peer); })
      ->setData(0);
  command(newMenu, QStringLiteral("New &Child"), QStringLiteral("NewChild1"),
          QStringLiteral("Creates a new child Work Request that is a child of the current request"), {},
          [this] { NewRelated(RelationKind::Child); })
      ->setData(1);
  command(newMenu, QStringLiteral("New &Parent "), QStringLiteral("NewParent1"),
          QStringLiteral("Creates a new child Work Request that is a parent of the current request"), {},
          [this] { NewRelated(RelationKind::Parent); })
      ->setData(2);
  QMenu* dup = file->addMenu(QStringLiteral("D&uplicate"));
  dup->setObjectName(QStringLiteral("Duplicate0"));
  dup->menuAction()->setStatusTip(QStringLiteral("Creates a new copy of the Work Request with or without relationships"));
  command(dup, QStringLiteral("&Duplicate Work Request"), QStringLiteral("Duplicate1"),
          QStringLiteral("Creates a new copy of the Work Request"), {}, [this] { Duplicate(RelationKind::None); });
  command(dup, QStringLiteral("Duplicate as &Peer"), QStringLiteral("DuplicatePeer1"),
          QStringLiteral("Creates a new copy of the Work Request that is a peer"), {},
          [this] { Duplicate(RelationKind::Peer); });
  command(dup, QStringLiteral("Duplicate as &Child"), QStringLiteral("DuplicateChild1"),
          QStringLiteral("Creates a new copy of the Work Request that is a child"), {},
          [this] { Duplicate(RelationKind::Child); });
  command(dup, QStringLiteral("Duplicate as &Parent"), QStringLiteral("DuplicateParent1"),
          QStringLiteral("Creates a new copy of the Work Request that is a parent"), {},
          [this] { Duplicate(RelationKind::Parent); });
  file->addSeparator();
  command(file, QStringLiteral("&View Detail..."), QStringLiteral("ViewDetail1"),
          QStringLiteral("View Detail|Shows the details of the Work Request"), {}, [this] { detailReport(drView); });
  file->addSeparator();
  command(file, QStringLiteral("&Edit"), QStringLiteral("Edit2"), QStringLiteral("Edit|Edits this record"),
          QKeySequence(QStringLiteral("F2")), [this] { EditButtonClick(); });
  command(file, QStringLiteral("&Save"), QStringLiteral("Save1"), QStringLiteral("Save|Saves changes to this record"),
          QKeySequence(QStringLiteral("Ctrl+S")), [this] { SaveButtonClick(); });
  command(file, QStringLiteral("C&ancel"), QStringLiteral("Cancel1"),
          QStringLiteral("Cancel changes|Cancels changes to this record"), {}, [this] { CancelButtonClick(); });
  command(file, QStringLiteral("Dele&te"), QStringLiteral("Delete1"),
          QStringLiteral("Delete Work Request|Permanently deletes the Work Request (Restricted to System Users)"), {},
          [this] { Delete1Click(); });
  file->addSeparator();
  command(file, QStringLiteral("Printer Se&t&up..."), QStringLiteral("PrinterSetup1"),
          QStringLiteral("Printer Setup|Selects the printer and its settings"), {},
          [this] { ui::PrintService::instance().setup(this); });
  command(file, QStringLiteral("&Print"), QStringLiteral("Print1"), QStringLiteral("Print|Prints the Work Request"),
          QKeySequence(QStringLiteral("Ctrl+P")), [this] { detailReport(drPrint); });
  QMenu* send = file->addMenu(QStringLiteral("Sen&d To"));
  send->setObjectName(QStringLiteral("SendTo1"));
  command(send, QStringLiteral("&Application"), QStringLiteral("ToApplication1"),
          QStringLiteral("Sends the Work Request details to an application"), {},
          [this] { detailReport(drApplication); });
  command(send, QStringLiteral("&Clipboard"), QStringLiteral("ToClipboard1"),
          QStringLiteral("Copies the Work Request details to the clipboard"), {}, [this] { detailReport(drClipboard); });
  command(send, QStringLiteral("&File"), QStringLiteral("ToFile1"),
          QStringLiteral("Writes the Work Request details to a file"), {}, [this] { detailReport(drFile); });
  command(send, QStringLiteral("&Mail Recipient"), QStringLiteral("MailRecipient1"),
          QStringLiteral("Mail Work Request|Sends Work Request details to mail recipient(s)"), {},
          [this] { detailReport(drMail); });
  file->addSeparator();
  command(file, QStringLiteral("&Log In..."), QStringLiteral("Login1"), QStringLiteral("Log in as another user"), {},
          [this] { Login1Click(); });
  file->addSeparator();
  command(file, QStringLiteral("&Close"), QStringLiteral("Close1"), QStringLiteral("Closes the window"), {},
          [this] { close(); });

  QMenu* edit = addEditMenu();
  edit->addSeparator();
  unavailable(edit, QStringLiteral("&Find..."), QStringLiteral("Find1"),
              QStringLiteral("Find|Search for a record with the specified text"), QKeySequence::Find);
  // F3 and Shift+F3: the desktop's standard Find Next keys include Ctrl+G,
  // which is Goto here.
  unavailable(edit, QStringLiteral("Find &Next"), QStringLiteral("FindNext1"),
              QStringLiteral("Find Next|Search forward for the next matching record"),
              QKeySequence(QStringLiteral("F3")));
  unavailable(edit, QStringLiteral("Find &Prior"), QStringLiteral("FindPrior1"),
              QStringLiteral("Find Prior|Searches backward for the next matching record"),
              QKeySequence(QStringLiteral("Shift+F3")));
  unavailable(edit, QStringLiteral("&Replace..."), QStringLiteral("Replace1"),
              QStringLiteral("Replace|Replaces text in the Work Requests"));

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("View1"));
  auto* zoomGroup = new QActionGroup(this);
  const QStringList zoomTexts{QStringLiteral("&100%"), QStringLiteral("1&25%"), QStringLiteral("1&50%"),
                              QStringLiteral("1&75%")};
  // The percentage is taken from the caption and also forms the object name: "1&25%" gives 125 and
  // the action Zoom125. applyZoom() builds the same name to find the item it has to check.
  for (const QString& text : zoomTexts) {
    const int percent = detail::zoomOfCaption(text);
    QAction* a = command(view, text, QStringLiteral("Zoom%1").arg(percent),
                         QStringLiteral("Zooms the window to %1%").arg(percent), {},
                         [this, percent] { ZoomClick(percent); });
    a->setCheckable(true);
    a->setChecked(percent == 100);
    zoomGroup->addAction(a);
  }
  view->addSeparator();
  command(view, QStringLiteral("&Refresh"), QStringLiteral("Refresh1"), QStringLiteral("Refresh|Rereads the record"),
          QKeySequence(QStringLiteral("F5")), [this] { Refresh1Click(); });
  QAction* bold = command(view, QStringLiteral("&Bold Font"), QStringLiteral("BoldFont1"),
                          QStringLiteral("Shows the fields in bold font"));
  bold->setCheckable(true);
  // Both directions run through this signal: a click on the item, and setBoldFont() called from
  // code, which first sets the item.
  connect(bold, &QAction::toggled, this, [this](bool on) { setBoldFont(on); });

  QMenu* go = menuBar()->addMenu(QStringLiteral("&Go"));
  go->setObjectName(QStringLiteral("Go1"));
  command(go, QStringLiteral("&Goto"), QStringLiteral("Goto1"), QStringLiteral("Enter ID|Type Work Request ID and press enter"),
          QKeySequence(QStringLiteral("Ctrl+G")), [this] {
            // With the old text selected, the next digits typed replace it.
            gotoEdit_->setFocus();
            gotoEdit_->selectAll();
          });
  go->addSeparator();
  command(go, QStringLiteral("&First"), QStringLiteral("First1"), QStringLiteral("First Record|Move to the first record"),
          QKeySequence(QStringLiteral("Ctrl+Home")), [this] { First1Click(); });
  command(go, QStringLiteral("&Prior"), QStringLiteral("Prior1"), QStringLiteral("Prior Record|Move to the prior record"),
          QKeySequence(QStringLiteral("Ctrl+PgUp")), [this] { Previous1Click(); });
  command(go, QStringLiteral("&Next"), QStringLiteral("Next1"), QStringLiteral("Next Record|Move to the next record"),
          QKeySequence(QStringLiteral("Ctrl+PgDown")), [this] { Next1Click(); });
  command(go, QStringLiteral("&Last"), QStringLiteral("Last1"), QStringLiteral("Last Record|Move to the last record"),
          QKeySequence(QStringLiteral("Ctrl+End")), [this] { Last1Click(); });

  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  // Markers, the project tree, the history and the usage notes come with
  // their own windows.
  unavailable(tools, QStringLiteral("&Discuss..."), QStringLiteral("Discuss1"),
              QStringLiteral("Discuss Note|Add or clear a note for group discussion"));
  unavailable(tools, QStringLiteral("&Flags..."), QStringLiteral("Flags1"),
              QStringLiteral("Flag Note|Add or edit a note for specific \"Flagged\" people"));
  unavailable(tools, QStringLiteral("&Project Tree..."), QStringLiteral("ProjectTree1"),
              QStringLiteral("Open Project Tree|Opens tree view of related work requests"));
  unavailable(tools, QStringLiteral("Change &History..."), QStringLiteral("ChangeHistory1"),
              QStringLiteral("Open History|Shows the history of edits made to the work request"));
  unavailable(tools, QStringLiteral("Usage &Notes..."), QStringLiteral("Notes1"), QStringLiteral("Shows Usage Notes"));
  tools->addSeparator();
  addToolsMenu(tools);
  addAdminMenu();
  addWindowMenu();
  addHelpMenu();
}

void TProbForm::buildToolBar() {
  // Makes a button that stands in for a menu action: it copies the action's hints, follows its
  // enabled state and triggers it. The command itself is written once, in the menu. The named
  // action has to exist, because the pointer is not tested.
  auto button = [this](const char* action, const QString& name, const QString& caption, QStyle::StandardPixmap icon) {
    QAction* a = findChild<QAction*>(QString::fromLatin1(action));
    auto* b = new QAction(style()->standardIcon(icon), caption, this);
    b->setObjectName(name);
    b->setToolTip(a->toolTip());
    b->setStatusTip(a->statusTip());
    b->setEnabled(a->isEnabled());
    // These three buttons show a state. Qt flips a checkable action before it sends triggered, so
    // the click handler puts back the value that updateCommands() stored in "down".
    b->setCheckable(name == QStringLiteral("Newbutton") || name == QStringLiteral("EditButton") ||
                    name == QStringLiteral("SaveButton"));
    // A menu action's enabled state is thus enough; updateCommands() need not set the buttons as
    // well.
    connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
    connect(b, &QAction::triggered, a, [a, b] {
      a->trigger();
      // The pressed state follows the table's state, not the click.
      if (b->isCheckable()) b->setChecked(b->property("down").toBool());
    });
    toolPanel_->addAction(b);
    return b;
  };
  button("NewRequest1", QStringLiteral("Newbutton"), QStringLiteral("New"), QStyle::SP_FileIcon);
  button("Edit2", QStringLiteral("EditButton"), QStringLiteral("Edit"), QStyle::SP_FileDialogDetailedView);
  button("Save1", QStringLiteral("SaveButton"), QStringLiteral("Save"), QStyle::SP_DialogSaveButton);
  button("Cancel1", QStringLiteral("CancelButton"), QStringLiteral("Cancel"), QStyle::SP_DialogCancelButton);
  toolPanel_->addSeparator();
  button("Print1", QStringLiteral("PrintButton"), QStringLiteral("Print"), QStyle::SP_FileDialogContentsView);
  button("MailRecipient1", QStringLiteral("MailButton"), QStringLiteral("Mail"), QStyle::SP_MessageBoxInformation);
  toolPanel_->addSeparator();
  button("First1", QStringLiteral("btnFirst"), QStringLiteral("First"), QStyle::SP_MediaSkipBackward);
  button("Prior1", QStringLiteral("BtnPrior"), QStringLiteral("Prior"), QStyle::SP_MediaSeekBackward);
  gotoEdit_ = new QLineEdit(this);
  gotoEdit_->setObjectName(QStringLiteral("GotoID"));
  gotoEdit_->setMaximumWidth(80);
  gotoEdit_->setToolTip(QStringLiteral("Enter ID"));
  gotoEdit_->setStatusTip(QStringLiteral("Type Work Request ID and press enter"));
  // The filter handles Enter, which goes to the ID, and the loss of focus, which empties the
  // field.
  gotoEdit_->installEventFilter(this);
  toolPanel_->addWidget(gotoEdit_);
  button("Next1", QStringLiteral("BtnNext"), QStringLiteral("Next"), QStyle::SP_MediaSeekForward);
  button("Last1", QStringLiteral("BtnLast"), QStringLiteral("Last"), QStyle::SP_MediaSkipForward);
  toolPanel_->addSeparator();
  button("Discuss1", QStringLiteral("DiscussBtn"), QStringLiteral("Discuss"), QStyle::SP_MessageBoxQuestion);
  button("Flags1", QStringLiteral("FlagButton"), QStringLiteral("Flag"), QStyle::SP_MessageBoxWarning);
  button("ProjectTree1", QStringLiteral("TreeButton"), QStringLiteral("Tree"), QStyle::SP_DirIcon);
  button("ChangeHistory1", QStringLiteral("ChangeButton"), QStringLiteral("History"), QStyle::SP_BrowserReload);
}

void TProbForm::buildCentre() {
  auto* centre = new QWidget(this);
  centre->setObjectName(QStringLiteral("Centre"));
  auto* layout = new QVBoxLayout(centre);
  layout->setContentsMargins(6, 6, 6, 6);
  auto* fields = new QWidget(centre);
  fields->setObjectName(QStringLiteral("FieldPanel"));
  buildControls(fields);
  layout->addWidget(fields);
  pages_ = new QTabWidget(centre);
  pages_->setObjectName(QStringLiteral("PageControl"));
  // Builds a page with a bound memo and, below it, a read-only author and date. The tab is added
  // before the fields are bound because its index goes along with each field; the rule binding
  // gets it to know which page holds a control.
  auto memoPage = [this](const QString& name, const QString& title, const QString& memoField,
                         const QString& memoName, const QString& memoHint, const QString& authorField,
                         const QString& authorName, const QString& authorHint, const QString& dateField,
                         const QString& dateName, const QString& dateHint) {
    auto* page = new QWidget(pages_);
    page->setObjectName(name);
    auto* v = new QVBoxLayout(page);
    auto* memo = new TKestaDBMemo(page);
    memo->setObjectName(memoName);
    v->addWidget(memo, 1);
    auto* row = new QHBoxLayout();
    auto* author = new TKestaDBEdit(page);
    author->setObjectName(authorName);
    author->setReadOnly(true);
    auto* date = new TKestaDBEdit(page);
    date->setObjectName(dateName);
    date->setReadOnly(true);
    row->addWidget(author);
    row->addWidget(date);
    row->addStretch(1);
    v->addLayout(row);
    const int index = pages_->addTab(page, title);
    bindField(memo, memoField, nullptr, memoHint, false, index);
    bindField(author, authorField, nullptr, authorHint, true, index);
    bindField(date, dateField, nullptr, dateHint, false, index);
  };
  memoPage(QStringLiteral("DescriptionPage"), QStringLiteral("Description"), QStringLiteral("_Description"),
           QStringLiteral("Log_DESCRIPT"), QStringLiteral("Description"), QStringLiteral("_Desc_Author"),
           QStringLiteral("Log_Desc_Author"), QStringLiteral("Description Author"), QStringLiteral("_Desc_Date"),
           QStringLiteral("Log_UPDATED"), QStringLiteral("Description Written"));
  // Notes come with the notes page of their own.
  auto emptyPage = [this](const QString& name, const QString& title) {
    auto* page = new QWidget(pages_);
    page->setObjectName(name);
    pages_->addTab(page, title);
    pages_->setTabEnabled(pages_->count() - 1, false);
  };
  // The empty pages keep the tab order fixed: Description 0, Notes 1, Resolution 2, Related 3,
  // Attachments 4. The index stored with the Resolution fields is 2, so leaving a page out or
  // moving it here would point the rules at the wrong page.
  emptyPage(QStringLiteral("NotesPage"), QStringLiteral("Notes"));
  memoPage(QStringLiteral("ResolutionPage"), QStringLiteral("Resolution"), QStringLiteral("_Resolution"),
           QStringLiteral("Log_RESOLUTION"), QStringLiteral("Resolution"), QStringLiteral("_Res_Author"),
           QStringLiteral("Log_RES_UPDBY"), QStringLiteral("Resolution Author"), QStringLiteral("_Res_Update"),
           QStringLiteral("Log_RES_UPDATE"), QStringLiteral("Resolution Written"));
  emptyPage(QStringLiteral("RelatedPage"), QStringLiteral("Related"));
  emptyPage(QStringLiteral("AttachPage"), QStringLiteral("Attachments"));
  layout->addWidget(pages_, 1);
  setCentralWidget(centre);
}

void TProbForm::buildControls(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(4);
  auto label = [&](const QString& controlName, const QString& text) {
    auto* l = new TKestaLabel(text, page);
    l->setObjectName(controlName + QStringLiteral("Label"));
    return l;
  };
  // One column of fields takes two grid columns, label and control. The title with column 1 and
  // span 2 has its label in grid column 2 and its control from column 3 over 2 * 2 - 1 = 3
  // columns, that is 3 to 5.
  auto place = [&](TKestaDataControl* control, const QString& field, const QString& caption, const QString& hint,
                   int row, int col, int span = 1, bool person = false) {
    TKestaLabel* l = label(control->widget()->objectName(), caption);
    grid->addWidget(l, row, col * 2, Qt::AlignRight);
    grid->addWidget(control->widget(), row, col * 2 + 1, 1, span * 2 - 1);
    bindField(control, field, l, hint, person);
  };
  auto edit = [&](const QString& name) {
    auto* e = new TKestaDBEdit(page);
    e->setObjectName(name);
    return e;
  };
  auto combo = [&](const QString& name) {
    auto* c = new TKestaDBComboEdit(page);
    c->setObjectName(name);
    return c;
  };
  idLabel_ = new QLabel(page);
  idLabel_->setObjectName(QStringLiteral("log_ID"));
  idLabel_->setAlignment(Qt::AlignCenter);
  idLabel_->setFrameShape(QFrame::Panel);
  idLabel_->setFrameShadow(QFrame::Sunken);
  idLabel_->setMinimumWidth(60);
  idLabel_->setToolTip(QStringLiteral("Item Identifier"));
  idLabel_->installEventFilter(this);
  grid->addWidget(label(QStringLiteral("log_ID"), QStringLiteral("ID")), 0, 0, Qt::AlignRight);
  grid->addWidget(idLabel_, 0, 1);
  // The ID is a plain label, not a bound control. It is entered in controls_ so that it can be
  // found by field name, but showAll() and writeControls() pass it by; RefreshDisplay() sets its
  // text.
  controls_.insert(QStringLiteral("_ID"), idLabel_);
  place(edit(QStringLiteral("Log_TITLE")), QStringLiteral("_Title"), QStringLiteral("Title"), QStringLiteral("Title"), 0,
        1, 2);
  place(combo(QStringLiteral("Log_REPORTEDBY")), QStringLiteral("_Author"), QStringLiteral("Author"),
        QStringLiteral("Author of Work Request"), 1, 0, 1, true);
  place(combo(QStringLiteral("Log_OWNER")), QStringLiteral("_OWNER"), QStringLiteral("Owner"),
        QStringLiteral("Person Responsible for Resolution"), 1, 1, 1, true);
  place(combo(QStringLiteral("Log_PARTNER")), QStringLiteral("_CO_OWNER"), QStringLiteral("Partner"),
        QStringLiteral("Person Assisting the Owner"), 1, 2, 1, true);
  place(combo(QStringLiteral("Log_CLOSE_BY")), QStringLiteral("_Closed_By"), QStringLiteral("Closer"),
        QStringLiteral("Person Responsible for Closure"), 2, 0, 1, true);
  place(combo(QStringLiteral("Log_STATUS")), QStringLiteral("_Status"), QStringLiteral("Status"),
        QStringLiteral("Current Status"), 2, 1);
  place(combo(QStringLiteral("Log_PRIORITY")), QStringLiteral("_Priority"), QStringLiteral("Priority"),
        QStringLiteral("Priority"), 2, 2);
  place(combo(QStringLiteral("Log_PRODUCT")), QStringLiteral("_Product"), QStringLiteral("Product"),
        QStringLiteral("Product Name"), 3, 0);
  TKestaDBComboEdit* target = combo(QStringLiteral("Log_TARGET"));
  target->setExtraButton(TCalendarForm::makeCalendarButton(target));
  place(target, QStringLiteral("_Target"), QStringLiteral("Target"), QStringLiteral("Target (Date, Product, or Milestone)"),
        3, 1);
  // A target typed as a date also sets "_Target_Date" and is written back in
  // the date format; any other target clears it.
  target->setTextWriter([](db::TField& f, const QString& text) {
    db::TField* date = f.DataSet().FindField(QStringLiteral("_Target_Date"));
    // A table without _Target_Date keeps the text just as it was typed.
    if (!date) {
      f.setAsString(text);
      return;
    }
    const detail::TargetEntry entry = detail::targetEntry(text);
    f.setAsString(entry.text);
    if (entry.date) date->setAsQDateTime(QDateTime(*entry.date, QTime(0, 0)));
    else date->Clear();
  });
  place(combo(QStringLiteral("Log_PROJECT")), QStringLiteral("_Project"), QStringLiteral("Project"),
        QStringLiteral("Meeting or Project Assignment"), 3, 2);
  place(combo(QStringLiteral("Log_RequestType")), QStringLiteral("_Req_Type"), QStringLiteral("Request Type"),
        QStringLiteral("Request Type"), 4, 0);
  place(combo(QStringLiteral("Log_CUSTOMER")), QStringLiteral("_Customer"), QStringLiteral("Customer"),
        QStringLiteral("Customer Name"), 4, 1);
  place(combo(QStringLiteral("Log_EXT_STATUS")), QStringLiteral("_Ext_Status"), QStringLiteral("Customer Status"),
        QStringLiteral("External Status"), 4, 2);
  place(edit(QStringLiteral("Log_EXT_ID")), QStringLiteral("_Ext_Ref_ID"), QStringLiteral("Customer Ref ID"),
        QStringLiteral("General Purpose Reference ID"), 5, 0);
  place(edit(QStringLiteral("Log_CHANGE_ORD")), QStringLiteral("_Int_Ref_ID"), QStringLiteral("Reference ID"),
        QStringLiteral("General Purpose Reference ID"), 5, 1);
  TKestaDBEdit* nextAction = edit(QStringLiteral("Log_INTERVENE"));
  nextAction->setExtraButton(TCalendarForm::makeCalendarButton(nextAction));
  // The filter turns the Up and Down keys in this field into date steps, see stepNextAction().
  nextAction->installEventFilter(this);
  connect(nextAction, &TKestaEditBase::doubleClicked, nextAction, [nextAction] { TCalendarForm::dropDown(nextAction); });
  place(nextAction, QStringLiteral("_Nxt_Action"), QStringLiteral("Next Action"), QStringLiteral("Next Action Date"), 5,
        2);
  // The tool tip set below is the fallback; updateDatesHint() replaces it with the request's
  // dates.
  TKestaDBEdit* daysOpen = edit(QStringLiteral("Log_Days_Open"));
  daysOpen->setReadOnly(true);
  daysOpen->setAlignment(Qt::AlignCenter);
  place(daysOpen, QStringLiteral("_Days_Open"), QStringLiteral("Days Open"), QStringLiteral("Days Open"), 6, 0);
  place(edit(QStringLiteral("Log_Est_Effort")), QStringLiteral("_Est_Effort"), QStringLiteral("Estimate"),
        QStringLiteral("Estimated Effort (hours)"), 6, 1);
  place(edit(QStringLiteral("Log_Act_Effort")), QStringLiteral("_Act_Effort"), QStringLiteral("Actual"),
        QStringLiteral("Actual Effort (hours)"), 6, 2);
  approved_ = new TKestaDBCheckBox(page);
  approved_->setText(QStringLiteral("Approved"));
  approved_->setObjectName(QStringLiteral("Log_APPROVED"));
  approved_->setValueChecked(QStringLiteral("1;Yes"));
  approved_->setValueUnchecked(QStringLiteral("0;No"));
  grid->addWidget(approved_, 7, 1, 1, 3);
  bindField(approved_, QStringLiteral("_Approved"), nullptr, QStringLiteral("Approved"));
  // A click writes the box's field at once; then who approved.
  connect(approved_, &QCheckBox::clicked, this, [this] { ApprovedClicked(); });
  // Stretches grid columns 1, 3 and 5, which hold the controls, so the labels keep their width
  // when the window grows.
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c * 2 + 1, 1);
}

// Ties a control to its field and enters it in the lists that the rest of the window works from. A
// control left out of dataControls_ would be neither refreshed by showAll() nor written by
// writeControls() before a save.
void TProbForm::bindField(TKestaDataControl* control, const QString& fieldName, TKestaLabel* label,
                          const QString& hint, bool person, int page) {
  control->setDataSource(dataLog_);
  control->setDataField(fieldName);
  if (label) control->setDisplayLabel(label);
  control->setBaseHint(hint);
  dataControls_.push_back(control);
  QWidget* w = control->widget();
  // The keys are in upper case, as controlOf() asks for them, so "_Title" and "_TITLE" find the
  // same control.
  const QString key = fieldName.toUpper();
  controls_.insert(key, w);
  baseHints_.insert(key, hint);
  // setUpEditor() reads the field name and the page back from these properties when it hands the
  // controls to the rule binding.
  w->setProperty(kFieldProperty, fieldName);
  w->setProperty("page", page);
  if (label) w->setProperty(kLabelProperty, label->objectName());
  if (person) personFields_ << fieldName;
  // The link can put the table into edit when the user types, so its state changes have to update
  // mode and commands too.
  connect(control->link(), &ui::TFieldLink::stateChanged, this, [this] { stateChanged(); });
}

// Connects the rules and the request editor to this window. binding_ is made here, so it has to
// run before create() applies the rules.
void TProbForm::setUpEditor() {
  TRules& r = rules();
  binding_ = new TRuleBinding(r, *log_, this, this);
  // The caption of the Approved box is left to updateApprovedCaption(), which adds the user to it.
  binding_->options = TRuleBinding::LeaveCheckBoxCaptions;
  for (TKestaDataControl* c : dataControls_) {
    QWidget* w = c->widget();
    // A negative page means that the control lies above the tabs, so no tab widget is passed for
    // it.
    const int page = w->property("page").toInt();
    binding_->addControl(w->property(kFieldProperty).toString(), w, c->displayLabel(), page >= 0 ? pages_ : nullptr,
                         page);
  }
  TRequestEditor& e = *editor_;
  // User and rights are passed as functions, so the editor sees a new log-in at its next call. The
  // alias and the caption below are plain values, taken once at creation.
  e.user.userName = [] { return app().login.userId; };
  e.user.isAdmin = [] { return app().permission && app().permission->level() >= 1; };
  e.user.defaultProject = [] { return app().login.defaultProject; };
  e.user.mayEditRecords = [] { return canEditRecords(); };
  e.user.mayDelete = [] { return canEditRules(); };
  e.user.lookupsAlias = app().lookupsAlias;
  e.user.errorCaption = app().applicationTitle;
  // The checks return true when the save may go on. CheckRequired() returns null when nothing is
  // missing, which is why the result is compared with null.
  e.checks.requiredFields = [this](db::TTable&) { return binding_->CheckRequired() == nullptr; };
  e.checks.lookupValues = [this](db::TTable& log) {
    // The first refused lookup value stops the save and its control gets the focus, so the user
    // stands on the field to correct.
    const std::optional<LookupRefusal> refused = lookups().CheckAll(&rules(), log);
    if (!refused) return true;
    if (QWidget* w = controlOf(refused->field)) w->setFocus();
    return false;
  };
  e.checks.protectedFields = [this](db::TTable& log, const OriginalValues& original) {
    return checkProtectedAndReport(rules(), log, original, log.State() == db::TDataSetState::Insert);
  };
  e.checks.isProtected = [this](const QString& field) { return rules().IsProtected(field); };
  e.checks.applyDefaults = [this](db::TTable& log) { rules().ApplyDefaults(log); };
  e.onStatus = [this](const QString& text) { statusText_->setText(text); };
  e.afterChange = [this] { afterChange(); };
  installNotificationCheck(e);
  // The required marks are brought up to date whenever the focus moves. The destructor clears this
  // callback first, since it uses binding_.
  onFocusMoved = [this](QWidget*, QWidget*) {
    if (binding_) binding_->ShowRequiredMarks();
  };
}

// The provider looks up field and list when it is called rather than once here, because
// followList() can reopen log_ on another list in between. It captures the field name by value for
// the same reason.
void TProbForm::setUpCombos() {
  // The drop-down lists come from the lookup lists serving the fields (the
  // program registers them with its main window).
  for (TKestaDataControl* c : dataControls_) {
    auto* combo = dynamic_cast<TKestaComboEdit*>(c);
    if (!combo) continue;
    const QString field = c->dataField();
    combo->setListProvider([this, field](TKestaComboEdit&) {
      db::TField* f = log_->Active() ? log_->FindField(field) : nullptr;
      TLookupItem* item = f ? lookups().TableForField(*f) : nullptr;
      if (!item || !item->table) return QStringList();
      try {
        // A lookup table is opened when its list is first needed. If that fails, or the table
        // cannot be read, the list is empty and the user can still use the field.
        if (!item->table->Active() && !openTable(*item->table)) return QStringList();
        return TLookups::ActiveValues(*item->table);
      } catch (const std::exception& e) {
        ui::trace(QStringLiteral("DetailView"), errorText(e));
        return QStringList();
      }
    });
  }
}

TRules& TProbForm::rules() const { return ruleControl().RulesFor(*log_); }

QString TProbForm::PendingRelationID() const { return editor_->PendingRelationID; }

RelationKind TProbForm::PendingRelationKind() const {
  // The stored kind counts only while a pending relation ID exists; without one the answer is
  // None, whatever number is left over.
  return editor_->PendingRelationID.isEmpty() ? RelationKind::None : RelationKind(editor_->PendingRelationKind);
}

// ---- display ------------------------------------------------------------------------------------------

QWidget* TProbForm::controlOf(const QString& fieldName) const { return controls_.value(fieldName.toUpper()); }

// Gives the text in the control, which may be ahead of the field until writeControls() has run. A
// field without a control gives an empty text.
QString TProbForm::textOf(const QString& fieldName) const {
  QWidget* w = controlOf(fieldName);
  if (TKestaDataControl* c = kestaDataControl(w)) return c->controlText();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return QString();
}

// A closed table or a missing field gives an empty text, so callers need no test for tables
// without the field.
QString TProbForm::fieldText(db::TTable& t, const QString& name) {
  db::TField* f = t.Active() ? t.FindField(name) : nullptr;
  return f ? f->AsString() : QString();
}

// Returns 0 when no saved request is on display: table closed, insert under way or ID null. It
// reads the table now, while shownId_ holds the ID that RefreshDisplay() last drew; callers
// compare the two to see whether the record moved.
qint64 TProbForm::shownId() const {
  if (!log_->Active() || log_->State() == db::TDataSetState::Insert) return 0;
  db::TField* f = log_->FindField(QStringLiteral("_ID"));
  return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

// Passes the current record to the report in the given mode. A new request has no ID yet, so the
// report gets "0". Request 42 titled Test gives the title "42  Test", and the file text "Log42"
// when it goes to an application or the clipboard.
void TProbForm::detailReport(int mode) {
  if (!log_->Active() || log_->IsEmpty()) return;
  const bool inserting = log_->State() == db::TDataSetState::Insert;
  const QString id = inserting ? QString() : fieldText(*log_, QStringLiteral("_ID")).trimmed();
  const QString title =
      id + QStringLiteral("  ") + (inserting ? QStringLiteral("New Work Request") : fieldText(*log_, QStringLiteral("_Title")));
  // The report window's Edit brings this window up for editing.
  DetailEditHandler edit = [self = QPointer<TProbForm>(this)](db::TTable&) {
    if (!self) return;
    self->show();
    self->raise();
    self->activateWindow();
    self->EditButtonClick();
  };
  const QString fileText = mode == drApplication || mode == drClipboard ? QStringLiteral("Log") + id : QString();
  OpenDetailReport(*log_, id.isEmpty() ? QStringLiteral("0") : id, title, fileText, mode, dvPrintView, edit, this);
}

QString TProbForm::CaptionText() const {
  detail::CaptionState s;
  s.tableOpen = log_->Active();
  s.inserting = log_->State() == db::TDataSetState::Insert;
  s.idText = s.tableOpen ? fieldText(*log_, QStringLiteral("_ID")) : QString();
  s.pendingRelationId = editor_->PendingRelationID;
  s.pendingKind = PendingRelationKind();
  s.sourceTitle = editor_->PendingRelationTitle;
  return detail::captionText(s);
}

// Reads the field values into the controls again, which also drops text a control still holds
// after a cancel.
void TProbForm::showAll() {
  for (TKestaDataControl* c : dataControls_) c->link()->refresh();
}

void TProbForm::RefreshDisplay() {
  setWindowTitle(CaptionText());
  // Stored early, because the dataChange handler compares with it; signals raised further down
  // then do not start another redraw.
  shownId_ = shownId();
  if (idLabel_) idLabel_->setText(log_->State() == db::TDataSetState::Insert ? QString() : fieldText(*log_, QStringLiteral("_ID")));
  // The lookup values the request holds now may stay even when inactive.
  if (ready_ && log_->Active() && !IsEditing(log_.get())) lookups().RememberRecord(*log_);
  if (binding_) binding_->ShowRequiredMarks();
  updatePersonHints();
  updateApprovedCaption();
  updateDatesHint();
  updateCommands();
  refreshDetailParts(*this);
}

// Returns first and last name joined by a tab, which updatePersonHints() splits again. A user who
// is not found, or an error, is kept in the cache as an empty name, so the table is not searched
// again for each record. The cache is emptied at a log-in and at a permission notice.
QString TProbForm::fullName(const QString& userId) {
  if (userId.isEmpty() || !people_) return QString();
  const QString key = userId.toUpper();
  if (auto it = nameCache_.constFind(key); it != nameCache_.constEnd()) return *it;
  QString name;
  try {
    if (people_->FindKey({engine::Value(userId.toStdString())}))
      name = fieldText(*people_, QStringLiteral("_First_Name")) + QLatin1Char('\t') +
             fieldText(*people_, QStringLiteral("_Last_Name"));
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("DetailView"), errorText(e));
  }
  nameCache_.insert(key, name);
  return name;
}

void TProbForm::updatePersonHints() {
  if (!log_->Active()) return;
  auto hintOf = [this](const QString& base, const QString& userId) {
    const QString name = fullName(userId);
    return detail::personHint(base, name.section(QLatin1Char('\t'), 0, 0), name.section(QLatin1Char('\t'), 1));
  };
  for (const QString& field : personFields_)
    if (QWidget* w = controlOf(field)) w->setToolTip(hintOf(baseHints_.value(field.toUpper()), fieldText(*log_, field)));
  // The hint of the Approved box names the person in _Approve_By, since its own field holds just
  // yes or no. The other person fields contain the user ID themselves.
  if (approved_)
    approved_->setToolTip(hintOf(baseHints_.value(QStringLiteral("_APPROVED")),
                                 fieldText(*log_, QStringLiteral("_Approve_By"))));
}

// Lists the open, close and update dates that the table has, each with its display label or,
// without one, its field name. If that gives no text, the base hint is shown.
void TProbForm::updateDatesHint() {
  QWidget* days = controlOf(QStringLiteral("_Days_Open"));
  if (!days || !log_->Active()) return;
  QList<QPair<QString, QString>> lines;
  for (const char* name : {"_OPEN_DATE", "_CLOSE_DATE", "_UPDATED"})
    if (db::TField* f = log_->FindField(QString::fromLatin1(name)))
      lines.append({f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel, f->DisplayText()});
  const QString hint = detail::datesHint(lines);
  days->setToolTip(hint.isEmpty() ? baseHints_.value(QStringLiteral("_DAYS_OPEN")) : hint);
}

void TProbForm::updateApprovedCaption() {
  if (!approved_ || !log_->Active()) return;
  db::TField* f = log_->FindField(QStringLiteral("_Approved"));
  const QString label = f && !f->DisplayLabel.isEmpty() ? f->DisplayLabel : QStringLiteral("Approved");
  const QString by = fieldText(*log_, QStringLiteral("_Approve_By"));
  // With user ABC in _Approve_By the box reads "Approved ABC"; without one, just the label.
  approved_->setText(by.isEmpty() ? label : label + QLatin1Char(' ') + by);
}

// Brings the window's mode in line with the table. The tests on the present mode keep a mode from
// being entered twice, so it can be called after each step that might have changed the state. A
// Busy mode is kept while the table browses.
void TProbForm::stateChanged() {
  const db::TDataSetState s = log_->Active() ? log_->State() : db::TDataSetState::Inactive;
  if (s == db::TDataSetState::Browse && mode() != Mode::Busy && mode() != Mode::Browse) EnterViewMode();
  else if (s == db::TDataSetState::Edit && mode() != Mode::Edit) EnterEditMode();
  else if (s == db::TDataSetState::Insert && mode() != Mode::Insert) EnterInsertMode();
  updateCommands();
}

// findChild() searches the whole tree of objects, and updateCommands() runs often, so the result
// is kept. A cached action that was deleted turns null and is searched for again.
QAction* TProbForm::cachedAction(const char* name) {
  QPointer<QAction>& a = actionCache_[QByteArray(name)];
  if (!a) a = findChild<QAction*>(QString::fromLatin1(name));
  return a;
}

// Derives the enabled commands from the table's state and the user's rights. Related and duplicate
// requests need a saved record to start from, so they are off during an insert.
void TProbForm::updateCommands() {
  const db::TDataSetState s = log_->Active() ? log_->State() : db::TDataSetState::Inactive;
  const bool editing = s == db::TDataSetState::Edit || s == db::TDataSetState::Insert;
  const bool edit = canEditRecords();
  const bool any = log_->Active() && !log_->IsEmpty();
  // Actions marked "unavailable" are left alone here, so a change of state cannot enable a command
  // that has no function yet.
  auto set = [this](const char* name, bool on) {
    if (QAction* a = cachedAction(name); a && !a->property("unavailable").toBool()) a->setEnabled(on);
  };
  set("NewRequest1", edit);
  set("NewPeer1", edit && any && s != db::TDataSetState::Insert);
  set("NewChild1", edit && any && s != db::TDataSetState::Insert);
  set("NewParent1", edit && any && s != db::TDataSetState::Insert);
  for (const char* n : {"Duplicate1", "DuplicatePeer1", "DuplicateChild1", "DuplicateParent1"})
    set(n, edit && any && s != db::TDataSetState::Insert);
  set("Edit2", edit && any);
  set("Save1", edit && editing);
  set("Cancel1", edit && editing);
  set("Delete1", canEditRules() && any && s != db::TDataSetState::Insert);
  set("Refresh1", s == db::TDataSetState::Browse);
  // Stored as a property as well as checked, because a click flips the button and the tool bar
  // handler needs the true value to restore it.
  auto down = [this](const char* name, bool on) {
    if (QAction* b = cachedAction(name)) {
      b->setProperty("down", on);
      b->setChecked(on);
    }
  };
  down("Newbutton", s == db::TDataSetState::Insert);
  down("EditButton", s == db::TDataSetState::Edit);
  down("SaveButton", false);
  // The box is disabled outright when the right is missing, the table is read-only or the rules
  // protect the field.
  if (approved_ && binding_) approved_->setEnabled(edit && !log_->ReadOnly && !rules().IsProtected(QStringLiteral("_Approved")));
}

void TProbForm::ApplyPermissions() {
  const bool edit = canEditRecords();
  // ReadOnly equal to the right means the two disagree: true and true is a table closed to a user
  // who may edit. During an edit nothing is reopened, since closing the table would end the edit;
  // the next call makes up for it.
  if (log_->Active() && log_->ReadOnly == edit && !IsEditing(log_.get())) {
    // The table's read-only setting changes: closed, changed and opened again.
    const qint64 id = shownId();
    log_->DisableControls();
    log_->Close();
    log_->ReadOnly = !edit;
    bool opened = false;
    try {
      opened = openTable(*log_);
    } catch (const os::ProgramHalted&) {
      throw;
    } catch (const std::exception& e) {
      ui::trace(QStringLiteral("DetailView"), errorText(e));
    }
    log_->EnableControls();
    // Without its table the window has nothing to show, so it closes.
    if (!opened) {
      close();
      return;
    }
    if (id > 0) locateId(id);
  } else if (!log_->Active()) {
    log_->ReadOnly = !edit;
  }
  if (binding_) binding_->ApplyProtection();
  updateCommands();
}

// ---- moving ---------------------------------------------------------------------------------------------

bool TProbForm::locateId(qint64 id) {
  // Moves log_ to the request with this ID and redraws; returns false when it does not exist or
  // cannot be reached. How it gets there depends on how log_ is opened: a sorted or filtered list,
  // an index or range, or plain ID order. It asks nothing about an edit, so callers settle that
  // first.
  if (!log_->Active()) return false;
  // The record's place in the table, by its ID.
  if (!search_->FindKey({engine::Value(static_cast<long long>(id))})) return false;
  const db::TBookmark where = search_->db::TTable::GetBookmark();
  bool found = false;
  if (log_->SortOrFilter()) {
    try {
      found = log_->GotoFilterBookmark({where, -2});
    } catch (const std::exception&) {
      found = false;
    }
  } else if (!log_->Sorts.isEmpty() || log_->RangeActive() || !log_->IndexName().isEmpty()) {
    try {
      // The qualified name calls the plain table's version and passes by the one of TFilterTable,
      // since this bookmark comes from a plain table.
      log_->db::TTable::GotoBookmark(where);
      found = shownId() == id;
    } catch (const std::exception&) {
      found = false;
    }
  } else {
    found = log_->FindKey({engine::Value(static_cast<long long>(id))});
  }
  if (!found && list_) {
    // Not in the tab's list: the whole table in ID order.
    followList(nullptr);
    found = log_->FindKey({engine::Value(static_cast<long long>(id))});
  }
  if (found) {
    RefreshDisplay();
    pages_->setCurrentIndex(0);
  }
  return found;
}

TFilterTable* TProbForm::searchList() { return log_ && log_->Active() ? log_.get() : nullptr; }

// Finds the field whose control has the focus. The inner edit of a combined control counts too,
// hence the test for an ancestor. The name comes back in upper case, as it is kept in controls_,
// and is empty when the focus is elsewhere.
QString TProbForm::searchFieldName() const {
  const QWidget* focus = QApplication::focusWidget();
  if (!focus) return {};
  for (auto it = controls_.cbegin(); it != controls_.cend(); ++it)
    if (it.value() && (it.value() == focus || it.value()->isAncestorOf(focus))) return it.key();
  return {};
}

void TProbForm::showFoundRequest(qint64 id, const QString& field) {
  // The move comes before the choice of page because locateId() brings the first page forward.
  if (shownId() != id && !gotoId(id)) return;
  // The page that holds the searched field's control comes forward.
  QWidget* control = controls_.value(field.toUpper());
  for (int i = 0; control && i < pages_->count(); ++i)
    if (pages_->widget(i)->isAncestorOf(control)) {
      pages_->setCurrentIndex(i);
      break;
    }
}

// False has two meanings: the user stayed with the edit, or the ID was not found. gotoText() tells
// them apart by whether the table is still being edited.
bool TProbForm::gotoId(qint64 id) {
  if (!askSave()) return false;
  return locateId(id);
}

// Runs one step through the list. An edit is saved first without a question, unlike in askSave(),
// and if that fails the step is not made.
void TProbForm::navigate(const std::function<void()>& step) {
  if (!log_->Active()) return;
  if (IsEditing(log_.get()) && !SaveButtonClick()) return;
  try {
    step();
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Work Request"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  // At the end of the list the record stays the same, and then nothing is redrawn.
  if (shownId() != shownId_) {
    RefreshDisplay();
    pages_->setCurrentIndex(0);
  }
}

void TProbForm::First1Click() { navigate([this] { log_->First(); }); }
void TProbForm::Last1Click() { navigate([this] { log_->Last(); }); }
void TProbForm::Next1Click() {
  navigate([this] {
    log_->Next();
    // Eof is set when Next() found no further record; the beep tells the user that the list ends
    // here. Bof does the same for Previous1Click().
    if (log_->Eof()) QApplication::beep();
  });
}
void TProbForm::Previous1Click() {
  navigate([this] {
    log_->Prior();
    if (log_->Bof()) QApplication::beep();
  });
}

// Blank text is ignored. Text that is no ID and an ID that does not exist each bring a beep and a
// message, and the ID already shown is accepted without a move.
void TProbForm::gotoText(const QString& text) {
  if (text.trimmed().isEmpty()) return;
  const auto id = detail::gotoId(text);
  if (!id) {
    QApplication::beep();
    ui::messageBox(QStringLiteral("Not Found"), detail::notValidIdText(text), ui::MsgIcon::Error, ui::OK);
    gotoEdit_->clear();
    return;
  }
  if (*id != shownId() && !gotoId(*id)) {
    // While the edit is still on, the user refused to leave it, so a message that the ID was not
    // found would be wrong.
    if (!IsEditing(log_.get())) {
      QApplication::beep();
      ui::messageBox(QStringLiteral("Not Found"), detail::notFoundText(text), ui::MsgIcon::Error, ui::OK);
    }
  }
  gotoEdit_->clear();
  gotoEdit_->setFocus();
}

// Works only while browsing, so notices may call it at any time without disturbing an edit.
void TProbForm::Refresh1Click() {
  if (!log_->Active() || log_->State() != db::TDataSetState::Browse) return;
  const qint64 id = shownId();
  try {
    log_->Refresh();
    // The re-read can leave the table on another record, so the former ID is looked up again.
    if (id > 0 && shownId() != id) locateId(id);
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("DetailView"), errorText(e));
  }
  showAll();
  RefreshDisplay();
}

// ---- records ---------------------------------------------------------------------------------------------

void TProbForm::lockedMessage(const std::exception& e) {
  ui::messageBox(app().applicationTitle, errorText(e), ui::MsgIcon::Error, ui::OK);
}

// Brings the window back to viewing. It is the editor's callback and is also called after a save,
// cancel or delete, since SaveButtonClick() and CancelButtonClick() may have moved the record in
// between.
void TProbForm::afterChange() {
  EnterViewMode();
  showAll();
  RefreshDisplay();
}

void TProbForm::NewRecord() {
  // The first page comes forward and the title gets the focus, so typing can start at once. The
  // calls at the end also run after an error and show the state the table really has.
  pages_->setCurrentIndex(0);
  try {
    if (editor_->NewRecord())
      if (QWidget* title = controlOf(QStringLiteral("_TITLE"))) title->setFocus();
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    lockedMessage(e);
  }
  showAll();
  stateChanged();
  RefreshDisplay();
}

void TProbForm::NewRelated(RelationKind kind) {
  // The current request is the other end of the new relation, so one has to exist.
  if (!log_->Active() || log_->IsEmpty()) return;
  pages_->setCurrentIndex(0);
  editor_->NewRelated(int(kind));
  if (QWidget* title = controlOf(QStringLiteral("_TITLE"))) title->setFocus();
  showAll();
  stateChanged();
  RefreshDisplay();
}

void TProbForm::Duplicate(RelationKind kind) {
  if (!log_->Active() || log_->IsEmpty()) return;
  // Text still waiting in a control is written to its field first, so the copy contains what the
  // user sees.
  if (!writeControls()) return;
  pages_->setCurrentIndex(0);
  editor_->Duplicate(int(kind));
  showAll();
  stateChanged();
  RefreshDisplay();
}

void TProbForm::EditButtonClick() {
  if (!log_->Active() || IsEditing(log_.get())) return;
  if (log_->ReadOnly) {
    QApplication::beep();
    return;
  }
  editor_->Edit();
  // Called whether or not the edit began, so that mode and buttons match the table after a refusal
  // as well.
  stateChanged();
}

// Moves the text of the controls into the fields. The first control that refuses its text gets the
// focus and ends the run; callers then have to stop, since the fields are not complete.
bool TProbForm::writeControls() {
  for (TKestaDataControl* c : dataControls_)
    if (!c->updateRecord()) {
      c->widget()->setFocus();
      return false;
    }
  return true;
}

// True means the caller may go on, and that includes having nothing to save. False leaves the
// record in edit with the user's input. navigate(), the rules notice and the base class through
// onSaveRecord all save this way.
bool TProbForm::SaveButtonClick() {
  if (!log_->Active() || !IsEditing(log_.get())) return true;
  if (!writeControls()) return false;
  // Read before the save, which ends the insert state.
  const bool inserting = log_->State() == db::TDataSetState::Insert;
  if (!editor_->Save()) {
    stateChanged();
    return false;
  }
  const qint64 id = log_->FieldByName(QStringLiteral("_ID"))->AsLargeInt();
  // A new request, or a changed one in a sorted or filtered list, may belong in another place or
  // drop out of the list. The record is already saved by now, so an error here is only traced and
  // does not turn the save into a failure.
  if (inserting || log_->SortOrFilter()) {
    // The window's list takes the new or changed request where its order puts it.
    try {
      log_->UpdateRecord(id);
    } catch (const std::exception& e) {
      ui::trace(QStringLiteral("DetailView"), errorText(e));
    }
    // If the request is no longer in the list, this switches the window to the whole table, so the
    // saved request stays on display.
    if (shownId() != id) locateId(id);
  }
  afterChange();
  return true;
}

void TProbForm::CancelButtonClick() {
  if (!log_->Active() || !IsEditing(log_.get())) {
    QApplication::beep();
    return;
  }
  // Is 0 during an insert, so the lookup by this ID concerns a cancelled edit.
  const qint64 id = shownId();
  if (!editor_->Cancel()) return;
  // A cancelled new request shows the request shown before it.
  if (id > 0 && shownId() != id) locateId(id);
  afterChange();
}

void TProbForm::Delete1Click() {
  if (!log_->Active() || log_->IsEmpty()) return;
  if (IsEditing(log_.get())) {
    QApplication::beep();
    return;
  }
  if (!editor_->Delete()) return;
  afterChange();
}

// Asks before the record is left; true means the caller may move or close. The controls are
// written first, so the question concerns the values on the screen, and refused input keeps the
// edit.
bool TProbForm::askSave() {
  if (!log_->Active() || !IsEditing(log_.get())) return true;
  if (!writeControls()) return false;
  // Cancel keeps the edit as it is; Yes saved it, No dropped it.
  if (!editor_->CloseQuery()) return false;
  afterChange();
  return true;
}

void TProbForm::Login1Click() {
  // The main window's log-in asks its own questions and every window's
  // (this one's save question among them), then tells this window.
  for (QObject* main : ui::WindowNotifier::windows(QStringLiteral("main")))
    if (auto* a = main->findChild<QAction*>(QStringLiteral("LogIn1"))) {
      a->trigger();
      return;
    }
  // A request being edited is saved (or not) before another user logs in.
  if (!windowsAllowUserChange()) return;
  if (!relogin()) return;
  // Without a main window nobody sends the permission notice, so this window takes the same steps
  // that notice() takes for kNoticePermissions.
  nameCache_.clear();
  ApplyPermissions();
  if (userPanel_) userPanel_->setText(app().login.fullName.isEmpty() ? app().login.userId : app().login.fullName);
  Refresh1Click();
}

// ---- next action, approved ----------------------------------------------------------------------------------

void TProbForm::IncDate() { stepNextAction(true); }

void TProbForm::DecDate() { stepNextAction(false); }

// Moves the next action date with the Up and Down keys and puts the record into edit if needed. An
// empty date is passed on as no value, and today's date goes along, so the step functions decide
// where to start. They answer with a beep, a new date or neither.
void TProbForm::stepNextAction(bool up) {
  if (!log_->Active() || log_->ReadOnly) return;
  if (!IsEditing(log_.get()) && !editor_->Edit()) return;
  try {
    db::TField* f = log_->FieldByName(QStringLiteral("_Nxt_Action"));
    std::optional<QDate> current;
    if (!f->IsNull()) current = f->AsQDateTime().date();
    const QDate today = os::now().date();
    const detail::DateStep step = up ? detail::nextActionUp(current, today) : detail::nextActionDown(current, today);
    if (step.beep) QApplication::beep();
    else if (step.date) f->setAsQDateTime(QDateTime(*step.date, QTime(0, 0)));
  } catch (const db::Abort&) {
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    lockedMessage(e);
  }
  stateChanged();
}

void TProbForm::ApprovedClicked() {
  if (!log_->Active() || log_->ReadOnly || !approved_) return;
  if (!IsEditing(log_.get())) return;  // the link refused the edit
  try {
    // Checking the box enters the logged-in user, unchecking clears the name, so _Approve_By never
    // keeps a person for a request that is not approved by this click.
    const bool on = approved_->isChecked();
    db::TField* by = log_->FieldByName(QStringLiteral("_Approve_By"));
    if (on) by->setAsString(app().login.userId);
    else by->Clear();
  } catch (const std::exception& e) {
    lockedMessage(e);
  }
  updateApprovedCaption();
  updatePersonHints();
}

// ---- zoom, font --------------------------------------------------------------------------------------------------

void TProbForm::applyZoom(int percent) {
  // Scales font and window to a percentage. A value of zero or less is refused, as it would give
  // no usable font and would later be a divisor.
  if (percent <= 0) return;
  const int old = zoom_;
  QFont f = font();
  // The size starts from the application's font, not the present one, so repeated zooming does not
  // add up: 9 points at 150% are 13.5. A font set in pixels reports a negative point size, and 9
  // stands in for it.
  const qreal base = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 9;
  f.setPointSizeF(base * percent / 100.0);
  centralWidget()->setFont(f);
  // The window grows by the ratio of new to old: 800 wide at 100% becomes 1200 at 150%, and from
  // there 1000 at 125%.
  if (old != percent) resize(width() * percent / old, height() * percent / old);
  zoom_ = percent;
  // The item is checked here too because the scale can come from the stored settings. Setting the
  // check mark does not send triggered, so ZoomClick() is not called again.
  for (QAction* a : findChildren<QAction*>())
    if (a->objectName().startsWith(QStringLiteral("Zoom"))) a->setChecked(a->objectName() == QStringLiteral("Zoom%1").arg(percent));
  // The fields' share grows with the zoom while the bars add their own height: at 150% it is 179 *
  // 150 / 100 = 268 plus the two bars.
  setMinimumHeight(179 * percent / 100 + toolPanel_->sizeHint().height() + statusPanel_->sizeHint().height());
}

void TProbForm::ZoomClick(int percent) { applyZoom(percent); }

void TProbForm::setBoldFont(bool on) {
  if (auto* a = findChild<QAction*>(QStringLiteral("BoldFont1")); a && a->isChecked() != on) {
    a->setChecked(on);  // comes back here through toggled
    return;
  }
  // Reached once the menu item agrees with the wanted state, so item and controls cannot differ.
  for (QWidget* w : controls_) {
    QFont f = w->font();
    f.setBold(on);
    w->setFont(f);
  }
}

bool TProbForm::boldFont() const {
  auto* a = findChild<QAction*>(QStringLiteral("BoldFont1"));
  return a && a->isChecked();
}

void TProbForm::storeSettings() {
  // A window that never got ready has not taken over the stored settings yet, and writing its
  // values would overwrite them.
  if (!ready_ || !app().registry) return;
  try {
    DetailViewSettings s;
    s.zoomScale = zoom_;
    s.boldFont = boldFont();
    s.lastProb = int(shownId_);
    s.write(*app().registry);
    // The place at 100%: the height divided back.
    const QSize kept = size();
    if (zoom_ != 100) resize(width(), height() * 100 / zoom_);
    savePlacement(*this, QString::fromLatin1(section::DetailWindow));
    if (zoom_ != 100) resize(kept);
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Settings"), errorText(e));
  }
}

// ---- notices, keys, closing -----------------------------------------------------------------------------------

bool TProbForm::event(QEvent* e) {
  if (e->type() == ui::WindowNoticeEvent::eventType()) {
    auto* n = static_cast<ui::WindowNoticeEvent*>(e);
    notice(n->code(), n->param());
    return true;
  }
  return TZephForm::event(e);
}

void TProbForm::notice(int code, qint64 param) {
  (void)param;
  // Until create() has set ready_, the rule binding and the tables may be missing.
  if (!ready_) return;
  try {
    switch (code) {
      case kNoticeRulesSaved:
        // Changed rules: a pending edit is saved, then the rules are read
        // again and applied.
        setUpdatesEnabled(false);
        // The save comes before the rules are unloaded, so the edit is checked by the rules it was
        // made under. Applying the binding then calls for the rules anew, and the base hints are
        // copied again as in create().
        if (IsEditing(log_.get())) SaveButtonClick();
        rules().setUnloaded();
        binding_->Apply();
        for (auto it = controls_.begin(); it != controls_.end(); ++it)
          if (TKestaDataControl* c = kestaDataControl(it.value()); c && !c->baseHint().isEmpty())
            baseHints_[it.key()] = c->baseHint();
        RefreshDisplay();
        setUpdatesEnabled(true);
        break;
      case kNoticePermissions:
        nameCache_.clear();
        ApplyPermissions();
        if (userPanel_)
          userPanel_->setText(app().login.fullName.isEmpty() ? app().login.userId : app().login.fullName);
        Refresh1Click();
        break;
      case kNoticeLookForChanges:
        // The tests run from left to right, so the table is not asked about changes during an
        // edit; a later notice in browse state asks then.
        if (log_->Active() && log_->State() == db::TDataSetState::Browse && log_->checkTableChanged()) {
          log_->LastScanTime = os::toDaySerial(os::now());
          bool dropped = false;
          // Re-reading the record would refresh a control under its open list, so an open
          // drop-down list holds it back.
          for (TKestaComboEdit* c : findChildren<TKestaComboEdit*>())
            if (c->droppedDown()) dropped = true;
          if (!dropped) Refresh1Click();
        }
        break;
      case kNoticeLookupChanged:
        Refresh1Click();
        break;
      case kNoticeOptions:
        break;
      default:
        break;
    }
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Notice"), errorText(e));
  }
}

void TProbForm::keyPressEvent(QKeyEvent* e) { TZephForm::keyPressEvent(e); }

bool TProbForm::eventFilter(QObject* watched, QEvent* e) {
  // Watches three controls: the ID entry, the ID label and the next action date. Returning true
  // keeps the key or click from the control itself.
  if (watched == gotoEdit_) {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        // text() returns a copy, so it stays whole when a message box takes the focus and the
        // FocusOut branch empties the field.
        gotoText(gotoEdit_->text());
        return true;  // the key is consumed
      }
    } else if (e->type() == QEvent::FocusOut) {
      gotoEdit_->clear();
    }
  } else if (watched == idLabel_ && e->type() == QEvent::MouseButtonPress) {
    // The label cannot be edited, so a click on it leads to the title.
    if (QWidget* title = controlOf(QStringLiteral("_TITLE"))) title->setFocus();
    return true;
  } else if (watched == controlOf(QStringLiteral("_Nxt_Action")) && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Up) {
      IncDate();
      return true;
    }
    if (k->key() == Qt::Key_Down) {
      DecDate();
      return true;
    }
  }
  return TZephForm::eventFilter(watched, e);
}

void TProbForm::closeEvent(QCloseEvent* e) {
  if (log_->Active() && IsEditing(log_.get())) {
    // Comes to the front so that the save question appears with the request it is about. If the
    // user keeps the edit, ignoring the event keeps the window open and no settings are stored.
    raise();
    if (!askSave()) {
      e->ignore();
      return;
    }
  }
  // Size and zoom are stored while the window still has them; ShowWorkRequest() restores the place
  // when it shows the hidden window again.
  storeSettings();
  e->accept();
}

}  // namespace kesta::client
