/*
 * Decides whether the user should be reminded of a database backup and runs the reminder dialog.
 * The interval comes from the registry settings and the age of the last backup from the system
 * settings; reminderDue weighs one against the other. The dialog can store a new interval and, on
 * Backup, leads to the database utility once it has closed. Failures while reading or storing are
 * traced instead of shown, so a reminder never stops the client with an error.
 */
#include "client/preferences/BackupReminder.h"

#include "client/preferences/ModalRun.h"
#include "client/startup/AppState.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "platform/base/QtError.h"
#include "platform/os/Clock.h"
#include "platform/msg/MessageService.h"
#include "platform/ui/ScreenPlace.h"
#include "platform/msg/Trace.h"
#include "shared/SettingsRecords.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace kesta::client {

namespace {

constexpr int kBackupPage = 1;

// Keeps a failure on record without bothering the user; the callers then go on with a fallback
// value.
void swallowed(const QString& what, const std::exception& e) {
  ui::trace(QStringLiteral("Backup Reminder"), what + QStringLiteral(": ") + errorText(e));
}

}  // namespace

// Returns 0, which means no reminders, when there is no registry or it cannot be read. The stored
// number is passed on unchecked and may lie outside the list of choices.
int reminderInterval() {
  TIniMemo* reg = app().registry.get();
  if (!reg) return 0;
  try {
    BackupReminderSetting r;
    r.read(*reg);
    return r.interval;
  } catch (const std::exception& e) {
    swallowed(QStringLiteral("Reminder interval"), e);
    return 0;
  }
}

// Returns the age in whole days, or -1 when it is unknown.
int backupAge() {
  TIniMemo* sys = app().systemSettings.get();
  if (!sys) return -1;
  try {
    // Reloaded so that a backup made from another workstation is seen.
    sys->refresh();
    DatabaseAdminInfo admin;
    admin.read(*sys);
    const double last = admin.lastBackup;
    // 0 means that no backup is recorded; infinite or undefined values would make the arithmetic
    // below meaningless.
    if (last == 0.0 || !std::isfinite(last)) return -1;
    // To the millisecond first: the stored text keeps 15 digits, so a backup
    // made a whole number of days ago must not come out a hair short.
    const double days = std::trunc(std::round((os::toDaySerial(os::now()) - last) * 86400000.0) / 86400000.0);
    // An age computed as 1.999999999999 days is rounded to 172800000 ms and gives 2, while 1.9
    // days gives 1. A backup dated less than a day ahead of the clock counts as 0 days old, one
    // dated further ahead as unknown.
    return days >= 0 ? static_cast<int>(days) : -1;
  } catch (const std::exception& e) {
    swallowed(QStringLiteral("Last backup"), e);
    return -1;
  }
}

// With an interval of 2, an age of 1 is not due but 2 is. An unknown age is due at any interval
// except 0.
bool reminderDue(int interval, int age) { return interval != 0 && (age < 0 || age >= interval); }

// Testing for -1 is enough, as backupAge returns no other negative number.
QString backupAgeText(int age) {
  if (age == -1) return QStringLiteral("The last backup date cannot be determined.");
  return QStringLiteral("Backup is ") + QString::number(age) + QStringLiteral(" day(s) old.");
}

// The position in the list is the interval in days, from 0 for "Never!" to 5, and it is stored as
// such. Moving or inserting entries would change the meaning of intervals already stored.
const QStringList& TBackReminder::choices() {
  static const QStringList c{QStringLiteral("Never!"),       QStringLiteral("Every Day"),
                             QStringLiteral("After 2 Days"), QStringLiteral("After 3 Days"),
                             QStringLiteral("After 4 Days"), QStringLiteral("After 5 Days")};
  return c;
}

// The age is handed in, so the dialog shows the same figure the caller based its decision on.
TBackReminder::TBackReminder(int age, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("BackReminder"));
  setWindowTitle(QStringLiteral("Backup Reminder!"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setModal(true);

  AgeLabel = new QLabel(backupAgeText(age));
  AgeLabel->setObjectName(QStringLiteral("AgeLabel"));
  QFont bold = AgeLabel->font();
  bold.setBold(true);
  AgeLabel->setFont(bold);
  QPalette maroon = AgeLabel->palette();
  maroon.setColor(QPalette::WindowText, QColor(128, 0, 0));
  AgeLabel->setPalette(maroon);

  QuestionLabel = new QLabel(QStringLiteral("Would you like to backup the database now?"));
  RemindLabel = new QLabel(QStringLiteral("Remind Me to Backup:"));
  RemindCombo = new QComboBox;
  RemindCombo->setObjectName(QStringLiteral("RemindCombo"));
  RemindCombo->addItems(choices());
  RemindCombo->setCurrentIndex(reminderInterval());  // an interval outside the list selects nothing
  RemindLabel->setBuddy(RemindCombo);

  BackupButton = new QPushButton(QStringLiteral("Backup"));
  OKButton = new QPushButton(QStringLiteral("OK"));
  CancelButton = new QPushButton(QStringLiteral("Cancel"));
  BackupButton->setDefault(true);
  connect(BackupButton, &QPushButton::clicked, this, &TBackReminder::BackupButtonClick);
  connect(OKButton, &QPushButton::clicked, this, &TBackReminder::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TBackReminder::CancelButtonClick);

  auto* remind = new QHBoxLayout;
  remind->addWidget(RemindLabel);
  remind->addWidget(RemindCombo, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BackupButton);
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(AgeLabel);
  layout->addWidget(QuestionLabel);
  layout->addLayout(remind);
  layout->addLayout(buttons);

  // The size must be final before the frame is measured for centring.
  adjustSize();
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    QRect place = ui::frameRect(*this);
    place.moveCenter(s->availableGeometry().center());
    ui::placeWindow(*this, place, s);
  }
}

void TBackReminder::storeInterval() {
  const int chosen = RemindCombo->currentIndex();
  TIniMemo* reg = app().registry.get();
  // With nothing selected the stored interval is left alone, so a value outside the list, such as
  // 10, survives unless the user picks another.
  if (chosen < 0 || !reg) return;
  try {
    BackupReminderSetting r;
    r.interval = chosen;
    r.write(*reg);
  } catch (const std::exception& e) {
    swallowed(QStringLiteral("Store interval"), e);
  }
}

// Stores the interval first; the utility itself is started by runReminder, which recognises the
// Yes result.
void TBackReminder::BackupButtonClick() {
  storeInterval();
  done(ui::Yes);
}

void TBackReminder::OKButtonClick() {
  storeInterval();
  done(ui::OK);
}

// Leaves the stored interval as it was, whatever the list shows.
void TBackReminder::CancelButtonClick() { done(ui::Cancel); }

namespace {
// Returns ui::Yes, ui::OK or ui::Cancel for the three buttons. The utility starts only after the
// modal run has ended.
int runReminder(int age, QWidget* parent) {
  TBackReminder dialog(age, parent);
  int result = runModal(dialog, ui::Cancel);
  if (result == QDialog::Rejected) result = ui::Cancel;  // closed by the frame or Escape
  if (result == ui::Yes) startDatabaseUtility(kBackupPage);
  return result;
}
}  // namespace

// Shows the dialog on request, without looking at the interval or the user's rights.
int showBackupReminder(QWidget* parent) { return runReminder(backupAge(), parent); }

// Shows the reminder only to users who may edit tables, and only when it is due. The interval is
// tested before the age because backupAge reloads the system settings, which is needless work when
// reminders are off.
void checkForReminder(QWidget* parent) {
  if (!app().registry || !app().systemSettings || !permission().has(right::EditTables)) return;
  const int interval = reminderInterval();
  if (interval == 0) return;  // never, or an interval that cannot be read
  const int age = backupAge();
  if (reminderDue(interval, age)) runReminder(age, parent);
}

}  // namespace kesta::client
