/*
 * Fills a two-column label and value grid with facts about the program, the database, the
 * connected users and the maintenance state. One grid and one button panel serve all four tabs:
 * pageChanged moves them onto the tab being shown, refreshes the system settings and has fillPage
 * clear the grid and run the fill method for that tab. The fill methods read the shared app()
 * state and append rows through addRow, so the order of the calls is the order on screen. The tab
 * order, the Page values and the help contexts must stay in step, because the tab index selects
 * all three.
 */
#include "client/preferences/AboutInfoForm.h"

#include "client/preferences/StartupWindows.h"
#include "client/startup/AppState.h"
#include "client/startup/Login.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "platform/db/TTable.h"
#include "platform/msg/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "platform/os/System.h"
#include "platform/os/Version.h"
#include "platform/ui/Help.h"
#include "shared/ShutdownInfo.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace kesta::client {

namespace {

// Indexed by the current tab, so the order follows the Page values: General, Database,
// ActiveUsers, Maintenance.
constexpr int kHelpContexts[] = {43, 42, 40, 418};

// Total and available physical memory in kilobytes from /proc/meminfo; the
// load is the share of the total that is not available.
struct MemoryStatus {
  // Both amounts stay 0 when the file cannot be read.
  qint64 totalKb = 0;
  qint64 availableKb = 0;
  // With 8000 KB in total and 6000 KB available the result is 2000 * 100 / 8000 = 25; the division
  // drops any fraction. The test for 0 avoids a division by zero after a failed read.
  int loadPercent() const {
    if (totalKb <= 0) return 0;
    return int((totalKb - availableKb) * 100 / totalKb);
  }
};

MemoryStatus memoryStatus() {
  MemoryStatus m;
  QFile f(QStringLiteral("/proc/meminfo"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return m;
  // -1 marks that no MemFree line was seen, which a true reading of 0 would not.
  qint64 freeKb = -1;
  // The file reports a size of 0: read it whole rather than testing atEnd.
  const QList<QByteArray> lines = f.readAll().split('\n');
  for (const QByteArray& line : lines) {
    // simplified() reduces each run of blanks to one, so "MemTotal:    8000 kB" splits into
    // "MemTotal:", "8000" and "kB". Lines with fewer than two parts, such as the empty one after
    // the last line break, are skipped.
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() < 2) continue;
    const qint64 kb = parts[1].toLongLong();
    if (parts[0] == "MemTotal:") m.totalKb = kb;
    else if (parts[0] == "MemAvailable:") m.availableKb = kb;
    else if (parts[0] == "MemFree:") freeKb = kb;
  }
  // Kernels without a MemAvailable line leave the amount at 0; free memory then stands in for it,
  // which gives a higher load because reclaimable caches count as used.
  if (m.availableKb == 0 && freeKb >= 0) m.availableKb = freeKb;
  return m;
}

QString dateTimeText(const QDateTime& dt) { return QLocale().toString(dt, QLocale::ShortFormat); }

// Two blanks before the hint text; a hint "short|long" shows its long part.
QString hintPanelText(const QString& hint) {
  // "Set Up People|Set up user registrations" shows "Set up user registrations"; without a bar the
  // whole text is used.
  const int bar = hint.indexOf(QLatin1Char('|'));
  return QStringLiteral("  ") + (bar >= 0 ? hint.mid(bar + 1) : hint);
}

// Shows the wait cursor for the lifetime of the object, so it is taken back on every way out of a
// function, exceptions included. Qt keeps override cursors on a stack and each set needs exactly
// one restore; a copy would restore twice, hence the deleted copy operations.
class CursorOverride {
 public:
  CursorOverride() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CursorOverride() { QApplication::restoreOverrideCursor(); }
  CursorOverride(const CursorOverride&) = delete;
  CursorOverride& operator=(const CursorOverride&) = delete;
};

}  // namespace

namespace {
// Holds the one opener shared by all windows. The static lives inside the function so that it
// exists on first use, even if another module installs its opener during program start.
std::function<void()>& peopleOpener() {
  static std::function<void()> opener;
  return opener;
}
}  // namespace

// Install the opener before a window is built: the constructor decides there and then whether the
// People button is enabled.
void TAboutInfoForm::setPeopleOpener(std::function<void()> opener) { peopleOpener() = std::move(opener); }

// Builds the four empty pages, then the grid and button panel they share, then the bottom row. The
// grid has no parent until the closing call of pageChanged places it on the General page.
TAboutInfoForm::TAboutInfoForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutInfoForm"));
  setWindowTitle(QStringLiteral("System Information"));
  setMinimumSize(545, 415);

  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  // The tabs are added in the order of the Page values, since the tab index is compared with them
  // throughout. Each page gets a QHBoxLayout, which pageChanged relies on.
  for (const char* caption : {" General ", " Database ", " Active Users", " Maintenance "}) {
    auto* page = new QWidget;
    auto* l = new QHBoxLayout(page);
    l->setContentsMargins(4, 4, 4, 4);
    PageControl->addTab(page, QString::fromLatin1(caption));
  }

  InfoGrid = new QTableWidget(0, 2);
  InfoGrid->setObjectName(QStringLiteral("InfoGrid"));
  InfoGrid->horizontalHeader()->hide();
  InfoGrid->verticalHeader()->hide();
  InfoGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  InfoGrid->setShowGrid(false);
  InfoGrid->horizontalHeader()->setStretchLastSection(true);
  InfoGrid->setColumnWidth(0, 140);

  ButtonPanel = new QWidget;
  ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
  auto* bl = new QVBoxLayout(ButtonPanel);
  bl->setContentsMargins(0, 0, 0, 0);
  // Makes one button in the panel, stacked in the order of the calls. Auto default is off so that
  // a focused button does not take over the Enter key from OK.
  auto button = [&](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, ButtonPanel);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    bl->addWidget(b);
    return b;
  };
  RefreshButton = button("RefreshButton", QStringLiteral("Refresh"));
  PeopleButton = button("PeopleButton", QStringLiteral("People"));
  BackupButton = button("BackupButton", QStringLiteral("Backup"));
  CompactButton = button("CompactButton", QStringLiteral("Compact"));
  ShutdownButton = button("ShutdownButton", QStringLiteral("Shutdown"));
  bl->addStretch();
  HintPanel = new QLabel(ButtonPanel);
  HintPanel->setObjectName(QStringLiteral("HintPanel"));
  HintPanel->setWordWrap(true);
  HintPanel->setFrameShape(QFrame::StyledPanel);
  HintPanel->setMinimumHeight(60);
  HintPanel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  bl->addWidget(HintPanel);
  ButtonPanel->setFixedWidth(110);
  setHint(RefreshButton, QStringLiteral("Updates the display with the latest information"));
  setHint(PeopleButton, QStringLiteral("Set Up People|Set up user registrations"));
  setHint(ShutdownButton, QStringLiteral("Opens the Database Utility to set the system shutdown time"));
  PeopleButton->setEnabled(bool(peopleOpener()));
  // The opener is fetched again at the click and tested, because calling an empty std::function
  // would throw.
  connect(PeopleButton, &QPushButton::clicked, this, [] {
    if (const auto opener = peopleOpener()) opener();
  });

  connect(RefreshButton, &QPushButton::clicked, this, [this] { RefreshButtonClick(); });
  connect(BackupButton, &QPushButton::clicked, this, [] { startDatabaseUtility(1); });
  connect(CompactButton, &QPushButton::clicked, this, [] { startDatabaseUtility(2); });
  connect(ShutdownButton, &QPushButton::clicked, this, [] { startDatabaseUtility(3); });

  ReadmeButton = new QPushButton(QStringLiteral(" Show Readme"), this);
  ReadmeButton->setObjectName(QStringLiteral("ReadmeButton"));
  ReadmeButton->setAutoDefault(false);
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  HelpButton = new QPushButton(QStringLiteral("Help"), this);
  HelpButton->setObjectName(QStringLiteral("HelpButton"));
  HelpButton->setAutoDefault(false);
  connect(ReadmeButton, &QPushButton::clicked, this, [this] { showReadMe(parentWidget()); });
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  // The index is held within 0 to 3 so that it cannot reach outside the table; -1, Qt's value for
  // no current tab, becomes 0.
  connect(HelpButton, &QPushButton::clicked, this,
          [this] { ui::openHelp(kHelpContexts[qBound(0, PageControl->currentIndex(), 3)]); });

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(ReadmeButton);
  bottom->addStretch();
  bottom->addWidget(OKButton);
  bottom->addWidget(HelpButton);
  auto* main = new QVBoxLayout(this);
  main->addWidget(PageControl, 1);
  main->addLayout(bottom);

  resize(545, 415);
  // Connected only now because adding the first tab already emits currentChanged, at a time when
  // the grid and the panel do not exist yet. That signal has passed, so the first page is filled
  // by a direct call.
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) { pageChanged(index); });
  pageChanged(General);
}

// The full text is kept as a property of the button for eventFilter, while the tool tip gets only
// the part before the bar, or the whole text if there is no bar.
void TAboutInfoForm::setHint(QPushButton* button, const QString& hint) {
  button->setProperty("hint", hint);
  button->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
  button->installEventFilter(this);
}

// Shows the hint of the button under the mouse and clears it when the mouse leaves. The event goes
// on to the base class, so the button still reacts to it as usual.
bool TAboutInfoForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter) {
    const QString hint = watched->property("hint").toString();
    HintPanel->setText(hint.isEmpty() ? QString() : hintPanelText(hint));
  } else if (event->type() == QEvent::Leave) {
    HintPanel->clear();
  }
  return QDialog::eventFilter(watched, event);
}

// The tab control signals only a change of index. Asking for the page already shown would
// therefore do nothing, so pageChanged is called directly and the page is read afresh in both
// cases.
void TAboutInfoForm::showPage(Page page) {
  if (PageControl->currentIndex() == page)
    pageChanged(page);
  else
    PageControl->setCurrentIndex(page);
}

// Brings the shared widgets to the page, then reads the data. The index must belong to an existing
// tab, as the page is used without a test.
void TAboutInfoForm::pageChanged(int index) {
  CursorOverride cursor;
  QWidget* page = PageControl->widget(index);
  auto* layout = static_cast<QHBoxLayout*>(page->layout());
  // Adding the grid to this layout also takes it out of the layout of the page it was on.
  layout->addWidget(InfoGrid, 1);
  const bool buttons = index == ActiveUsers || index == Maintenance;
  if (buttons) layout->addWidget(ButtonPanel);
  // On pages without buttons the panel is parked, hidden, on the form itself. Changing the parent
  // hides a widget, so visibility has to be set after this line, and the grid is shown again for
  // the same reason.
  ButtonPanel->setParent(buttons ? page : this);
  ButtonPanel->setVisible(buttons);
  InfoGrid->show();
  // Must come before fillPage, which shows the maintenance data from these settings.
  if (app().systemSettings) app().systemSettings->refresh();
  fillPage();
  // Rights are looked up at each page change, so a new level takes effect at the next one. With no
  // permission object the three database utility buttons stay disabled; Refresh and People do not
  // depend on the level.
  const bool admin = app().permission && app().permission->level() > 0;
  BackupButton->setEnabled(admin);
  CompactButton->setEnabled(admin);
  ShutdownButton->setEnabled(admin);
}

void TAboutInfoForm::RefreshButtonClick() {
  CursorOverride cursor;
  if (app().systemSettings) app().systemSettings->refresh();
  fillPage();
}

void TAboutInfoForm::fillPage() {
  // Removes the rows and their items, so that nothing from the previous page or reading is left
  // over.
  InfoGrid->setRowCount(0);
  try {
    switch (PageControl->currentIndex()) {
      case General: fillGeneral(); break;
      case Database: fillDatabase(); break;
      case ActiveUsers: fillActiveUsers(); break;
      case Maintenance: fillMaintenance(); break;
      default: break;
    }
  } catch (const std::exception& e) {
    // What was read so far stays on the page.
    ui::trace(QStringLiteral("System Information"), QString::fromLocal8Bit(e.what()));
  }
}

// The grid takes ownership of the new items. Called without arguments it adds a blank row as a
// spacer.
void TAboutInfoForm::addRow(const QString& label, const QString& value) {
  const int row = InfoGrid->rowCount();
  InfoGrid->insertRow(row);
  InfoGrid->setItem(row, 0, new QTableWidgetItem(label));
  InfoGrid->setItem(row, 1, new QTableWidgetItem(value));
}

// Looks only at the page now shown and compares the label exactly, colon included.
QString TAboutInfoForm::value(const QString& label) const {
  for (int r = 0; r < InfoGrid->rowCount(); ++r)
    if (InfoGrid->item(r, 0) && InfoGrid->item(r, 0)->text() == label)
      return InfoGrid->item(r, 1) ? InfoGrid->item(r, 1)->text() : QString();
  return QString();
}

void TAboutInfoForm::fillGeneral() {
  QString version;
  // Caught here rather than in fillPage, so that a missing version only puts the error text in its
  // own row and the rest of the page still follows.
  try {
    version = os::currentProgramVersion().file.toString();
  } catch (const os::VersionError& e) {
    version = e.message();
  }
  const QString program = os::programFilePath();
  addRow(QStringLiteral("Version:"), version);
  addRow(QStringLiteral("Application Date:"), dateTimeText(QFileInfo(program).lastModified()));
  addRow(QStringLiteral("Application Path:"), os::universalName(program));
  addRow(QStringLiteral("System File:"), os::universalName(app().systemSettingsFile));
  addRow();
  const MemoryStatus memory = memoryStatus();
  addRow(QStringLiteral("Memory Present:"), QLocale().toString(memory.totalKb) + QStringLiteral(" KB"));
  addRow(QStringLiteral("Memory in Use:"), QStringLiteral("%1 %").arg(memory.loadPercent()));
  addRow();
  addRow(QStringLiteral("User ID:"), app().login.userId);
  addRow(QStringLiteral("User Name:"), app().login.fullName);
  // These stand when there is no permission object: the row then reads "Guest (View only, cannot
  // edit)". Empty rights of a known group get the same wording.
  QString group = QStringLiteral("Guest");
  QString rights;
  if (app().permission) {
    group = app().permission->currentGroup();
    rights = app().permission->rightsText();
  }
  if (rights.isEmpty()) rights = QStringLiteral("View only, cannot edit");
  addRow(QStringLiteral("Access Level:"), group + QStringLiteral(" (") + rights + QLatin1Char(')'));
  // The name recorded at login comes first; the system is asked only when that is empty.
  const QString net = app().login.netUserName.isEmpty() ? os::networkUserName() : app().login.netUserName;
  addRow(QStringLiteral("Network ID:"), net);
  // "Default" covers every case not matched below, including type 3 without a file name.
  QString tabs = QStringLiteral("Default");
  if (app().login.profileType == 2)
    tabs = QStringLiteral("Private");
  else if (app().login.profileType == 3 && !app().login.profileFile.isEmpty())
    tabs = os::universalName(app().login.profileFile);
  addRow(QStringLiteral("Tab Settings:"), tabs);
}

void TAboutInfoForm::fillDatabase() {
  addRow(QStringLiteral("Network File Path:"), os::universalName(app().netFileDir));
  addRow(QStringLiteral("Engine Version:"),
         QStringLiteral("%1.%2").arg(app().engineVersion).arg(app().engineInterfaceLevel));
  addRow();
  addRow(QStringLiteral("Type:"), app().logDBaseTables ? QStringLiteral("DBASE Tables") : QStringLiteral("PARADOX Tables"));
  addRow(QStringLiteral("Log Path:"), os::universalName(app().logDirectory));
  addRow(QStringLiteral("Lookup Path:"), os::universalName(app().lookupsDirectory));
  addRow();
  // A directory set for the client wins over the temporary directory of the system.
  const QString temp = app().temporaryDirectory.isEmpty() ? os::temporaryDirectory() : app().temporaryDirectory;
  addRow(QStringLiteral("Private Directory:"), os::universalName(temp));
}

void TAboutInfoForm::fillActiveUsers() {
  db::TTable log;
  log.DatabaseName = app().logAlias;
  log.TableName = app().table(QStringLiteral("Log"));
  QStringList users;
  // If the log table does not open, the list stays empty and the page shows 0 users.
  if (openTable(log)) users = connectedUsers(log);
  addRow(QStringLiteral("Connected Users:"), QString::number(users.size()));
  addRow();
  // A heading made from an ordinary row, with a row of dashes below it; on this page value("User
  // ID:") therefore returns "Network ID:".
  addRow(QStringLiteral("User ID:"), QStringLiteral("Network ID:"));
  addRow(QStringLiteral("-"), QStringLiteral("-"));
  for (const QString& entry : users) {
    // An entry "KIM=KIMW" gives the two columns "KIM" and "KIMW". value() returns an empty text
    // for a missing part, so an entry without "=" is fine.
    const QStringList parts = entry.split(QLatin1Char('='));
    addRow(parts.value(0), parts.value(1));
  }
}

// Adds two rows, the date and the age in words. A day serial of 0 means that the work was never
// done.
void TAboutInfoForm::addMaintenanceRows(const QString& name, double when) {
  addRow(QStringLiteral("Last ") + name + QLatin1Char(':'), when == 0 ? QString() : dateTimeText(os::fromDaySerial(when)));
  if (when == 0) {
    addRow(QString(), QStringLiteral("No ") + name + QStringLiteral(" has been completed"));
  } else {
    // Day serials count days with the time as a fraction: 45000.25 now less 44998.5 then is 1.75,
    // shown as 1 day.
    const int age = int(std::floor(os::toDaySerial(os::now()) - when));
    addRow(QString(), name + QStringLiteral(" is ") + QString::number(age) + QStringLiteral(" day(s) old"));
  }
}

void TAboutInfoForm::fillMaintenance() {
  // Without system settings the page stays empty.
  if (!app().systemSettings) return;
  TIniMemo& settings = *app().systemSettings;
  const QString section = QString::fromLatin1(kDatabaseAdminSection);
  ShutdownInfo shutdown;
  shutdown.read(settings);
  addRow(QStringLiteral("Backup Path:"), settings.readString(section, QStringLiteral("BackupPath")));
  addMaintenanceRows(QStringLiteral("Backup"), settings.readDate(section, QStringLiteral("LastBackup")));
  addRow();
  addMaintenanceRows(QStringLiteral("Compact"), settings.readDate(section, QStringLiteral("LastCompact")));
  addRow();
  // Both branches add the same three labels, so the layout of the page does not depend on the
  // setting.
  if (shutdown.ShutdownActive) {
    addRow(QStringLiteral("Shutdown Day:"), shutdownDayText(shutdown.DisableDay));
    addRow(QStringLiteral("Shutdown Time:"), shutdownTimeText(shutdown.startTime()) + QStringLiteral("  to  ") +
                                                 shutdownTimeText(shutdown.endTime()));
    addRow(QStringLiteral("Shutdown Duration:"), shutdownDurationText(shutdown));
  } else {
    addRow(QStringLiteral("Shutdown Day:"), QStringLiteral("Disabled"));
    addRow(QStringLiteral("Shutdown Time:"), QStringLiteral("Disabled"));
    addRow(QStringLiteral("Shutdown Duration:"), QStringLiteral("Disabled"));
  }
  addRow();
}

// The form deletes itself on closing, so the returned pointer must not be used after that. Its
// General page is already filled by the constructor.
TAboutInfoForm* showAboutInfo(QWidget* parent) {
  auto* form = new TAboutInfoForm(parent);
  form->setAttribute(Qt::WA_DeleteOnClose);
  // Sets the top left corner so that the middles meet: on an available area of 1920 by 1080 at the
  // origin, a form of 545 by 415 goes to 959 - 272 = 687 and 539 - 207 = 332.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    form->move(screen->availableGeometry().center() - form->rect().center());
  form->show();
  return form;
}

}  // namespace kesta::client
