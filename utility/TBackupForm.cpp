/*
 * Builds the window with its Backup, Compact/Repair and Shutdown pages, hands the user's edits and
 * clicks to the core, and as the core's view shows run state, progress and dates. page_ counts
 * from 1, and showPage() may refuse to change it. loading_ and changingPage_ mark changes made by
 * the code itself, so that handlers do not take them for the user's. FormCreate() must succeed
 * before the window is of use, since it starts the core and fills the controls. One timer drives
 * the unattended run, another keeps the shutdown status fresh.
 */
#include "utility/TBackupForm.h"

#include "platform/base/QtError.h"
#include "platform/os/Clock.h"
#include "platform/os/Launcher.h"
#include "platform/os/Paths.h"
#include "platform/ui/Help.h"
#include "platform/msg/MessageService.h"
#include "shared/TIniMemo.h"
#include "utility/BackupPath.h"
#include "utility/SingleInstance.h"
#include "utility/TTabFixForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kesta::utility {
namespace {

// Returns the pointer with its own type, so that a control can be created, named and assigned in
// one expression.
template <typename W>
W* named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QComboBox* hourList(const char* name) {
  auto* c = named(new QComboBox, name);
  // Position 0 is "01" and position 11 is "12", the order ShutdownPage::hourFromLists() counts on.
  for (int h = 1; h <= 12; ++h) c->addItem(QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')));
  return c;
}

QComboBox* minuteList(const char* name) {
  auto* c = named(new QComboBox, name);
  // Steps of five minutes: the position times 5 is the minute, so position 7 is 35.
  for (int m = 0; m < 60; m += 5) c->addItem(QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')));
  return c;
}

QComboBox* amPmList(const char* name) {
  auto* c = named(new QComboBox, name);
  // AM must come first, because SetTime() reads index 1 as PM.
  c->addItem(QLocale::system().amText());
  c->addItem(QLocale::system().pmText());
  return c;
}

// Indexed by page number minus 1.
constexpr int kHelpContexts[] = {318, 345, 113};

}  // namespace

TBackupForm::TBackupForm(AdminCore& core, QWidget* parent) : QMainWindow(parent), core_(core) {
  setObjectName(QStringLiteral("BackupForm"));
  setWindowTitle(QString::fromLatin1(kFormCaption));
  // The destructor takes this back through core_, so the core has to outlive the window.
  core_.setView(this);

  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  PageControl = named(new QTabWidget, "PageControl");
  BackupSheet = named(new QWidget, "BackupSheet");
  CompactSheet = named(new QWidget, "CompactSheet");
  ShutdownSheet = named(new QWidget, "ShutdownSheet");
  PageControl->addTab(BackupSheet, QStringLiteral("Backup"));
  PageControl->addTab(CompactSheet, QStringLiteral("Compact/Repair"));
  PageControl->addTab(ShutdownSheet, QStringLiteral("Shutdown"));
  outer->addWidget(PageControl);

  // Controls shared by the first two pages.
  SharedPanel = named(new QWidget, "SharedPanel");
  // The panel has no parent yet. placeSharedPanel() puts it into the page being shown and moves it
  // between the first two pages.
  auto* shared = new QFormLayout(SharedPanel);
  DatabaseEdit = named(new QLineEdit, "DatabaseEdit");
  DatabaseEdit->setReadOnly(true);
  StopOnErrorCheck = named(new QCheckBox(QStringLiteral(" S&top on Error")), "StopOnErrorCheck");
  TableList = named(new QListWidget, "TableList");
  LogFileEdit = named(new QLineEdit, "LogFileEdit");
  LogFileEdit->setReadOnly(true);
  ProgressBar = named(new QProgressBar, "ProgressBar");
  ProgressBar->setVisible(false);
  StatusLine = named(new QLabel, "StatusLine");
  shared->addRow(QStringLiteral("Database:"), DatabaseEdit);
  shared->addRow(QString(), StopOnErrorCheck);
  shared->addRow(QStringLiteral("Tables:"), TableList);
  shared->addRow(QStringLiteral("Log File:"), LogFileEdit);
  shared->addRow(ProgressBar);
  shared->addRow(StatusLine);

  // Backup page.
  auto* b = new QVBoxLayout(BackupSheet);
  auto* bf = new QFormLayout;
  LastBackupLabel = named(new QLabel, "LastBackupLabel");
  bf->addRow(QStringLiteral("Last Backup:"), LastBackupLabel);
  DestEdit = named(new QLineEdit, "DestEdit");
  BrowseDest = named(new QPushButton(QStringLiteral("...")), "BrowseDest");
  auto* destRow = new QHBoxLayout;
  destRow->addWidget(DestEdit);
  destRow->addWidget(BrowseDest);
  auto* destLabel = new QLabel(QStringLiteral("To &Directory:"));
  destLabel->setBuddy(DestEdit);
  bf->addRow(destLabel, destRow);
  DailyCheck = named(new QCheckBox(QStringLiteral(" &Add Day of Week to Backup Directory (Day1..Day7)")), "DailyCheck");
  bf->addRow(QString(), DailyCheck);
  b->addLayout(bf);

  // Compact/Repair page.
  auto* c = new QVBoxLayout(CompactSheet);
  auto* cf = new QFormLayout;
  LastCompactLabel = named(new QLabel, "LastCompactLabel");
  cf->addRow(QStringLiteral("Last Compact:"), LastCompactLabel);
  CompactCheck = named(new QCheckBox(QStringLiteral("Compact")), "CompactCheck");
  cf->addRow(QString(), CompactCheck);
  CompactNote = named(new QLabel(QStringLiteral("Checking 'Compact' compacts the tables and repairs table errors. Not "
                                                "checking 'Compact' performs a quick repair of table errors.")),
                      "CompactNote");
  CompactNote->setWordWrap(true);
  cf->addRow(CompactNote);
  c->addLayout(cf);

  // Shutdown page.
  auto* s = new QVBoxLayout(ShutdownSheet);
  ShutActive = named(new QCheckBox(QStringLiteral(" &Scheduled Shutdown")), "ShutActive");
  s->addWidget(ShutActive);
  auto* sf = new QFormLayout;
  DayComboBox = named(new QComboBox, "DayComboBox");
  // Eight entries whose position is the value stored in DisableDay, 0 to 7.
  for (int d = 0; d <= 7; ++d) DayComboBox->addItem(shutdownDayText(d));
  auto* dayLabel = new QLabel(QStringLiteral("Da&y:"));
  dayLabel->setBuddy(DayComboBox);
  sf->addRow(dayLabel, DayComboBox);
  DisableHour = hourList("DisableHour");
  DisableMin = minuteList("DisableMin");
  DisableAmPm = amPmList("DisableAmPm");
  EnableHour = hourList("EnableHour");
  EnableMin = minuteList("EnableMin");
  EnableAmPm = amPmList("EnableAmPm");
  auto timeRow = [](QComboBox* h, QComboBox* m, QComboBox* ap) {
    auto* r = new QHBoxLayout;
    r->addWidget(h);
    r->addWidget(m);
    r->addWidget(ap);
    r->addStretch();
    return r;
  };
  auto* disLabel = new QLabel(QStringLiteral("&Disable at:"));
  disLabel->setBuddy(DisableHour);
  sf->addRow(disLabel, timeRow(DisableHour, DisableMin, DisableAmPm));
  auto* resLabel = new QLabel(QStringLiteral("&Resume at:"));
  resLabel->setBuddy(EnableHour);
  sf->addRow(resLabel, timeRow(EnableHour, EnableMin, EnableAmPm));
  DurationPanel = named(new QLabel, "DurationPanel");
  sf->addRow(QStringLiteral("Duration:"), DurationPanel);
  s->addLayout(sf);
  ManualShutdown = named(new QCheckBox(QStringLiteral(" &Manual Shutdown")), "ManualShutdown");
  s->addWidget(ManualShutdown);
  ManualNote = named(new QLabel(ui::displayText(QStringLiteral(
                         "Checking Manual Shutdown disables Kesta indefinitely.\r\rUncheck the Manual Shutdown button "
                         "to enable Kesta."))),
                     "ManualNote");
  ManualNote->setWordWrap(true);
  s->addWidget(ManualNote);
  StatusGroup = named(new QGroupBox(QStringLiteral("Status")), "StatusGroup");
  auto* sg = new QHBoxLayout(StatusGroup);
  TrafficLight = named(new QLabel, "TrafficLight");
  TrafficLight->setFixedSize(36, 96);
  StatusText = named(new QLabel, "StatusText");
  StatusText->setWordWrap(true);
  sg->addWidget(TrafficLight);
  sg->addWidget(StatusText, 1);
  s->addWidget(StatusGroup);
  s->addStretch();

  // Button row.
  auto* buttons = new QHBoxLayout;
  CancelButton = named(new QPushButton(QStringLiteral("Cancel")), "CancelButton");
  ActionButton = named(new QPushButton(QStringLiteral("Backup")), "ActionButton");
  ShowLogButton = named(new QPushButton(QStringLiteral("Show Log")), "ShowLogButton");
  HelpButton = named(new QPushButton(QStringLiteral("Help")), "HelpButton");
  buttons->addStretch();
  for (QPushButton* p : {CancelButton, ActionButton, ShowLogButton, HelpButton}) buttons->addWidget(p);
  outer->addLayout(buttons);
  setCentralWidget(central);

  // The hidden table repair window with its Table Errors dialog.
  TabFixForm = new TTabFixForm(this);

  AutorunTimer = named(new QTimer(this), "AutorunTimer");
  // KESTA_PAUSE_SCALE (tests only) shortens the autorun timer's second.
  bool scaled = false;
  const double scale = qEnvironmentVariable("KESTA_PAUSE_SCALE").toDouble(&scaled);
  // A scale of 0.25 gives 250 ms, and a tiny one still gives 1 ms. An unset or unreadable value,
  // or one outside 0 to 1, leaves the full second.
  AutorunTimer->setInterval(scaled && scale > 0 && scale < 1 ? std::max(1, int(1000 * scale)) : 1000);
  PageTimer = named(new QTimer(this), "PageTimer");
  PageTimer->setInterval(1000);

  // When showPage() refuses, the tab bar has already moved, so it is put back to page_. That emits
  // currentChanged again, and changingPage_ keeps the second call from doing anything.
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int i) {
    if (changingPage_) return;
    if (!showPage(i + 1)) {
      changingPage_ = true;
      PageControl->setCurrentIndex(page_ - 1);
      changingPage_ = false;
    }
  });
  connect(ActionButton, &QPushButton::clicked, this, &TBackupForm::ActionButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TBackupForm::CancelButtonClick);
  connect(ShowLogButton, &QPushButton::clicked, this, &TBackupForm::ShowLogButtonClick);
  connect(HelpButton, &QPushButton::clicked, this, &TBackupForm::HelpButtonClick);
  connect(BrowseDest, &QPushButton::clicked, this, &TBackupForm::BrowseDestClick);
  // textEdited comes only from typing, not from setText(), so showing the core's own value in
  // backupFieldChanged() does not send it back to the core.
  connect(DestEdit, &QLineEdit::textEdited, this, [this](const QString& t) {
    core_.setBackupField(t);
    updateActionButton();
  });
  // toggled is also emitted by setChecked(), so loading_ is needed to keep FormCreate() from
  // calling setDaily() while it fills the box.
  connect(DailyCheck, &QCheckBox::toggled, this, [this](bool on) {
    if (!loading_) core_.setDaily(on);
  });
  connect(StopOnErrorCheck, &QCheckBox::toggled, this, [this](bool on) { core_.stopOnError = on; });
  // There is no loading_ test here: when FormCreate() checks the box, this handler brings
  // compactChecked into line with it.
  connect(CompactCheck, &QCheckBox::toggled, this, [this](bool on) {
    core_.compactChecked = on;
    updateActionButton();
  });
  connect(AutorunTimer, &QTimer::timeout, this, &TBackupForm::TimerTick);
  connect(PageTimer, &QTimer::timeout, this, [this] {
    // Flips lit_ and paints the new state in one step.
    if (blinking_) paintLight(lit_ = !lit_);
    // Every tenth tick, about every ten seconds, the record is read again so that changes made
    // elsewhere appear. This replaces current, which is why RefreshShutdownStatus() stops the
    // timer while edits are pending.
    if (++pageTicks_ % 10 == 0) LoadShutdown();
  });
  // Connected only after the lists were filled, because adding the first item already changes the
  // current index. Later changes made by showRecord() are held off by loading_.
  for (QComboBox* box : {DisableHour, DisableMin, DisableAmPm, EnableHour, EnableMin, EnableAmPm})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { SetTime(); });
  connect(DayComboBox, &QComboBox::currentIndexChanged, this, [this] { DayComboBoxChange(); });
  // clicked, unlike toggled, is not emitted by setChecked(), so only the user's action gets here.
  connect(ShutActive, &QCheckBox::clicked, this, [this] { ShutActiveClick(); });
  connect(ManualShutdown, &QCheckBox::clicked, this, [this] { ManualShutdownClick(); });
}

TBackupForm::~TBackupForm() { core_.setView(nullptr); }

bool TBackupForm::FormCreate(const QStringList& arguments) {
  // On false none of the controls has been filled and no timer started.
  if (!core_.start(arguments)) return false;
  loading_ = true;
  DatabaseEdit->setText(core_.databaseFolder);
  LogFileEdit->setText(core_.runLogFile);
  DestEdit->setText(core_.backupField);
  // A destination given by switch cannot be edited here; runStateChanged() keeps to the same rule
  // after a run.
  DestEdit->setReadOnly(core_.backupFromSwitch);
  if (core_.backupFromSwitch) DestEdit->setStyleSheet(QStringLiteral("background: #d4d0c8; color: gray;"));
  DailyCheck->setChecked(core_.daily);
  StopOnErrorCheck->setChecked(core_.stopOnError);
  CompactCheck->setChecked(!core_.repairOnly);
  // One row for each table in the order of core_.tables, so a row number is an index into that
  // list.
  for (const TableEntry& t : core_.tables)
    TableList->addItem((t.lookups ? QStringLiteral("Lookups: ") : QStringLiteral("Log: ")) + t.name);
  loading_ = false;
  datesChanged();
  // A start page outside 1 to 3 falls back to the Backup page.
  const int page = core_.startPage >= 1 && core_.startPage <= 3 ? core_.startPage : 1;
  changingPage_ = true;
  PageControl->setCurrentIndex(page - 1);
  changingPage_ = false;
  // No page counts as shown yet. Otherwise showPage() could find the page already current and
  // return before placing the shared panel and setting the buttons.
  page_ = 0;
  showPage(page);
  // The unattended run begins with the first tick and not here, so FormCreate() returns to its
  // caller first.
  if (core_.autorun) AutorunTimer->start();
  return true;
}

// The instance is not owned and must stay valid as long as the window's timer runs. It is asked
// twice a second; showNormal() comes first because a minimized window would not appear by being
// raised.
void TBackupForm::watchSingleInstance(SingleInstance* instance) {
  instance_ = instance;
  auto* t = new QTimer(this);
  connect(t, &QTimer::timeout, this, [this] {
    if (instance_ && instance_->takeRaiseRequest()) {
      showNormal();
      raise();
      activateWindow();
    }
  });
  t->start(500);
}

int TBackupForm::shownPage() const { return page_; }

void TBackupForm::placeSharedPanel(int page) {
  QWidget* sheet = page == 2 ? CompactSheet : BackupSheet;
  // The Shutdown page does not use the panel; it stays hidden in the sheet that held it last.
  if (page != 1 && page != 2) {
    SharedPanel->setVisible(false);
    return;
  }
  if (SharedPanel->parentWidget() != sheet) {
    // setParent() hides a widget, so the setVisible(true) below is needed after each move.
    SharedPanel->setParent(sheet);
    static_cast<QVBoxLayout*>(sheet->layout())->addWidget(SharedPanel);
  }
  SharedPanel->setVisible(true);
}

// Answers false, with nothing changed, while a run is going on or when the Shutdown page has
// unapplied changes. Asking for the page already shown succeeds without reloading anything.
bool TBackupForm::showPage(int page) {
  if (page == page_) return true;
  if (core_.running()) return false;
  if (page_ == 3 && core_.shutdown.pendingChanges()) return false;
  // Set before the steps below, because updateActionButton() and RefreshShutdownStatus() choose
  // what to do by page_.
  page_ = page;
  // True only for calls that do not come from the tab bar; after a click on a tab the index
  // already matches.
  if (PageControl->currentIndex() != page - 1) {
    changingPage_ = true;
    PageControl->setCurrentIndex(page - 1);
    changingPage_ = false;
  }
  placeSharedPanel(page);
  // On the Shutdown page LoadShutdown() starts it again when nothing is pending.
  PageTimer->stop();
  if (page == 1 || page == 2) {
    core_.reloadDates();
    TableList->clearSelection();
  } else {
    LoadShutdown();
  }
  updateActionButton();
  return true;
}

void TBackupForm::updateActionButton() {
  const bool running = core_.running();
  switch (page_) {
    case 1: {
      ActionButton->setText(QStringLiteral("Backup"));
      const QString problem = core_.backupProblem();
      ActionButton->setEnabled(!running && problem.isEmpty());
      // The tooltip tells why the button is disabled; an empty problem clears it.
      ActionButton->setToolTip(problem);
      break;
    }
    case 2:
      // The caption depends on the Compact box, whose handler calls this method again after each
      // change.
      ActionButton->setText(core_.packOperation());
      ActionButton->setEnabled(!running);
      ActionButton->setToolTip(QString());
      break;
    default:
      ActionButton->setText(QStringLiteral("Apply"));
      ActionButton->setEnabled(core_.shutdown.pendingChanges());
      ActionButton->setToolTip(QString());
      break;
  }
  ShowLogButton->setEnabled(!running && !core_.runLogFile.isEmpty());
}

void TBackupForm::runStateChanged() {
  const bool running = core_.running();
  // CancelButtonClick() disables the button after one request, so it has to be enabled again for
  // the next run.
  CancelButton->setEnabled(true);
  DestEdit->setReadOnly(running || core_.backupFromSwitch);
  BrowseDest->setEnabled(!running);
  DailyCheck->setEnabled(!running);
  StopOnErrorCheck->setEnabled(!running);
  CompactCheck->setEnabled(!running);
  LogFileEdit->setText(core_.runLogFile);
  updateActionButton();
}

void TBackupForm::setStatus(const QString& text) { StatusLine->setText(ui::displayText(text)); }

void TBackupForm::setProgress(qint64 value, qint64 maximum, bool visible) {
  ProgressBar->setVisible(visible);
  if (!visible) return;
  // The bar counts in int, so the 64-bit numbers are limited to 1 << 30 (1073741824) before they
  // are narrowed.
  ProgressBar->setRange(0, int(std::min<qint64>(maximum, 1 << 30)));
  ProgressBar->setValue(int(std::min<qint64>(value, 1 << 30)));
}

void TBackupForm::selectTable(int index) {
  if (index < 0) {
    TableList->clearSelection();
    return;
  }
  TableList->setCurrentRow(index);
}

void TBackupForm::backupFieldChanged() {
  DestEdit->setText(core_.backupField);
  updateActionButton();
}

void TBackupForm::datesChanged() {
  LastBackupLabel->setText(core_.lastBackupText());
  LastCompactLabel->setText(core_.lastCompactText());
}

// Delivers clicks and timer ticks in the middle of the caller's work. Handlers can therefore be
// entered during a run, and those that must not act then test core_.running().
void TBackupForm::processEvents() { QApplication::processEvents(); }

void TBackupForm::showTableErrors(const std::vector<engine::VerifyError>& errors) { TabFixForm->ShowErrors(errors); }

void TBackupForm::ActionButtonClick() {
  // A disabled button emits no click; the test covers direct calls of this method.
  if (!ActionButton->isEnabled()) return;
  if (page_ == 1) {
    core_.DoBackup();
  } else if (page_ == 2) {
    core_.DoPack();
  } else if (page_ == 3) {
    // The question in apply() lets timers go on. A tick that reloaded the record meanwhile would
    // replace the edits being confirmed. Both branches below end in RefreshShutdownStatus(), which
    // starts the timer again if nothing is pending.
    PageTimer->stop();
    if (core_.shutdown.apply(core_.settings(), os::now())) LoadShutdown();
    else RefreshShutdownStatus();
  }
}

void TBackupForm::CancelButtonClick() {
  if (!core_.running()) {
    close();
    return;
  }
  // The run is only asked to stop, so the window stays open, and the button stays disabled until
  // runStateChanged() reports a new state.
  CancelButton->setEnabled(false);
  core_.requestCancel();
}

void TBackupForm::ShowLogButtonClick() {
  if (!core_.runLogFile.isEmpty()) os::launcher().openDocument(core_.runLogFile);
}

// Page 3 takes index 2, and the clamp keeps a page_ of 0, before any page is shown, inside the
// array.
void TBackupForm::HelpButtonClick() { ui::openHelp(kHelpContexts[std::clamp(page_, 1, 3) - 1]); }

void TBackupForm::BrowseDestClick() {
  // The dialog starts from the base directory of the current field.
  core_.setBackupField(backupBaseDirectory(core_.backupField));
  const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Backup Directory"), core_.backupField,
                                                        QFileDialog::ShowDirsOnly);
  if (!dir.isEmpty()) core_.setBackupField(os::properCasePath(dir));
  // Also done after a cancelled dialog, because the first line has already replaced the field with
  // its base directory.
  core_.setDaily(core_.daily);
}

// Works in two rounds: the first tick does the run and starts the timer again, the next one ends
// the program with the run's exit code. The final state thus stays on screen for one interval.
void TBackupForm::TimerTick() {
  if (runFinished_) {
    AutorunTimer->stop();
    QCoreApplication::exit(core_.autorunExitCode());
    return;
  }
  if (core_.running()) return;
  // Stopped for the length of the run, so that no tick can enter this method again while events
  // are processed.
  AutorunTimer->stop();
  const bool enabled = core_.compact || core_.backupEnabled();
  // With neither a compaction nor a possible backup nothing is run, but the program still ends on
  // the next tick.
  if (enabled) core_.runUnattended();
  runFinished_ = true;
  AutorunTimer->start();
}

void TBackupForm::closeEvent(QCloseEvent* e) {
  if (core_.running()) {
    // Closing during a run counts as Cancel; the window stays and has to be closed again once the
    // run has ended.
    core_.requestCancel();
    e->ignore();
    return;
  }
  if (page_ == 3 && core_.shutdown.pendingChanges()) {
    // Leaving with unapplied changes would drop them without a word.
    e->ignore();
    return;
  }
  core_.runLog().close();
  e->accept();
}

// Shutdown page.

void TBackupForm::showRecord(const ShutdownInfo& r) {
  // Without this flag the first list set would call SetTime(), which reads all the lists at once
  // and would store half-updated values. For hour 15 the hour list goes to position 2 first, and
  // with AM still selected that would be stored as 3.
  loading_ = true;
  ShutActive->setChecked(r.ShutdownActive);
  DayComboBox->setCurrentIndex(std::clamp(r.DisableDay, 0, 7));
  DisableHour->setCurrentIndex(ShutdownPage::hourListPosition(r.DisableHour));
  DisableAmPm->setCurrentIndex(ShutdownPage::isPm(r.DisableHour) ? 1 : 0);
  // A minute between two steps shows the lower one: 37 / 5 is 7, shown as 35. The record keeps 37
  // until SetTime() next stores the lists.
  DisableMin->setCurrentIndex(r.DisableMin / 5);
  EnableHour->setCurrentIndex(ShutdownPage::hourListPosition(r.EnableHour));
  EnableAmPm->setCurrentIndex(ShutdownPage::isPm(r.EnableHour) ? 1 : 0);
  EnableMin->setCurrentIndex(r.EnableMin / 5);
  ManualShutdown->setChecked(r.Shutdown);
  for (QWidget* w : std::initializer_list<QWidget*>{DayComboBox, DisableHour, DisableMin, DisableAmPm, EnableHour,
                                                    EnableMin, EnableAmPm})
    w->setEnabled(r.ShutdownActive);
  loading_ = false;
}

void TBackupForm::LoadShutdown() {
  try {
    // Replaces current as well as saved, so unapplied edits are lost; it is meant for moments when
    // nothing is pending. If reading fails, both records stay as they were and are shown again
    // below.
    core_.shutdown.load(core_.settings());
  } catch (const std::exception& e) {
    StatusText->setText(QStringLiteral("The shutdown settings cannot be read: ") + errorText(e));
  }
  showRecord(core_.shutdown.current);
  RefreshShutdownStatus();
}

void TBackupForm::paintLight(bool lit) {
  QPixmap pm(36, 96);
  pm.fill(Qt::darkGray);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor on[] = {QColor(230, 0, 0), QColor(240, 200, 0), QColor(0, 190, 0)};
  // In the order of the colours above, from the top lamp down.
  const Light order[] = {Light::Red, Light::Yellow, Light::Green};
  for (int i = 0; i < 3; ++i) {
    // Only a blinking red lamp obeys lit; a steady red, yellow or green one is painted on in
    // either phase.
    const bool shows = order[i] == light_ && (lit || order[i] != Light::Red || !blinking_);
    p.setBrush(shows ? on[i] : QColor(60, 60, 60));
    // The lamps are 24 high with tops at 4, 34 and 64, so the last one ends at 88 of the 96
    // pixels.
    p.drawEllipse(QRect(6, 4 + i * 30, 24, 24));
  }
  // Painting has to end before the pixmap is handed to the label.
  p.end();
  TrafficLight->setPixmap(pm);
  TrafficLight->setToolTip(light_ == Light::Red ? QStringLiteral("TRAFRED")
                           : light_ == Light::Yellow ? QStringLiteral("TRAFYEL")
                                                     : QStringLiteral("TRAFGRN"));
}

void TBackupForm::RefreshShutdownStatus() {
  const ShutdownStatus st = core_.shutdown.status(core_.countUsers(), os::now());
  light_ = st.light;
  blinking_ = st.blinking;
  // Each refresh starts the blinking again from its lit phase.
  lit_ = true;
  paintLight(true);
  StatusText->setText(ui::displayText(st.text));
  DurationPanel->setText(st.duration);
  DurationPanel->setEnabled(st.durationEnabled);
  DurationPanel->setStyleSheet(st.durationEnabled ? QString() : QStringLiteral("color: gray;"));
  // On the other pages the button belongs to Backup or to the pack operation and must not be
  // changed here.
  if (page_ == 3) {
    ActionButton->setEnabled(st.applyEnabled);
    // The timer's periodic reload would throw away pending edits, so it runs only while there are
    // none. An active timer is left alone, because start() would begin its second anew.
    if (st.applyEnabled)
      PageTimer->stop();
    else if (!PageTimer->isActive())
      PageTimer->start();
  }
}

void TBackupForm::SetTime() {
  if (loading_) return;
  ShutdownInfo& c = core_.shutdown.current;
  // An hour needs its list and the AM/PM list together, so any change reads them all again:
  // position 2 with PM gives 15.
  c.DisableHour = ShutdownPage::hourFromLists(DisableHour->currentIndex(), DisableAmPm->currentIndex() == 1);
  c.DisableMin = DisableMin->currentIndex() * 5;
  c.EnableHour = ShutdownPage::hourFromLists(EnableHour->currentIndex(), EnableAmPm->currentIndex() == 1);
  c.EnableMin = EnableMin->currentIndex() * 5;
  RefreshShutdownStatus();
}

void TBackupForm::DayComboBoxChange() {
  if (loading_) return;
  core_.shutdown.current.DisableDay = DayComboBox->currentIndex();
  RefreshShutdownStatus();
}

void TBackupForm::ShutActiveClick() {
  if (loading_) return;
  core_.shutdown.current.ShutdownActive = ShutActive->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{DayComboBox, DisableHour, DisableMin, DisableAmPm, EnableHour,
                                                    EnableMin, EnableAmPm})
    w->setEnabled(ShutActive->isChecked());
  // Stores the times shown in the lists and refreshes the status, so no separate refresh is
  // needed.
  SetTime();
}

void TBackupForm::ManualShutdownClick() {
  if (loading_) return;
  core_.shutdown.manualShutdownClick(ManualShutdown->isChecked(), os::now());
  loading_ = true;
  // The box follows the record and not the click, since current is what apply() writes.
  ManualShutdown->setChecked(core_.shutdown.current.Shutdown);
  loading_ = false;
  RefreshShutdownStatus();
}

}  // namespace kesta::utility
