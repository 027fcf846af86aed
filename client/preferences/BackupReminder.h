#pragma once
// The backup reminder: when a user who may edit tables closes the main
// window, the client reminds that user to back the database up once the
// last backup (recorded by the database utility in [Database Admin]
// LastBackup of the system settings) is as old as the interval the user
// chose (registry Database Admin\Reminder, days, 0 never, default 1).

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace kesta::client {

// The reminder interval of the user (default 1); -1 when it cannot be read.
int reminderInterval();
// Whole days since the last backup, truncated; -1 when no backup is known or
// the date cannot be read. The system settings are reloaded from disk first.
int backupAge();
// Whether the reminder is shown for an interval and a backup age.
bool reminderDue(int interval, int age);

// The dialog "Backup Reminder!". Its result is Yes (Backup), OK or Cancel
// as the message service's buttons.
class TBackReminder : public QDialog {
  Q_OBJECT
 public:
  // The six interval choices; the list index is the stored value.
  static const QStringList& choices();

  explicit TBackReminder(int age, QWidget* parent = nullptr);

  QLabel* AgeLabel;
  QLabel* QuestionLabel;
  QLabel* RemindLabel;
  QComboBox* RemindCombo;
  QPushButton* BackupButton;
  QPushButton* OKButton;
  QPushButton* CancelButton;

  void BackupButtonClick();
  void OKButtonClick();
  void CancelButtonClick();

 private:
  void storeInterval();
};

// The text of the age label.
QString backupAgeText(int age);

// Shows the reminder dialog (the Admin menu's "&Backup Reminder..." and the
// check below); on Backup starts the database utility on its backup page.
// Returns the dialog's result (ui::Yes, ui::OK or ui::Cancel).
int showBackupReminder(QWidget* parent = nullptr);

// The check run when the main window closes, for a user with the edit-tables
// right: shows the reminder when it is due. Failures are swallowed.
void checkForReminder(QWidget* parent = nullptr);

}  // namespace kesta::client
