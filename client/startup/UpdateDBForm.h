#pragma once
// TUpdateDBForm: the "Upgrade Database" dialog. It tells the user that the
// database must be upgraded, offers a backup through the database utility
// first, and upgrades the tables of an older installation with
// TTableRebuilder: the work requests (wider title, target date), the
// attachments (primary index on request and attachment number) and the
// people (user settings memo).

#include "client/data/TargetDate.h"
#include "client/startup/TableRebuilder.h"
#include "platform/db/TTable.h"

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kesta::client {

// Starts the database utility on a page (1 backup) with an extra argument.
using DatabaseUtilityStarter = std::function<void(int tab, const QString& extra)>;
// Installs the starter the Backup button uses; without one the button is
// disabled. Returns the previous one.
DatabaseUtilityStarter setDatabaseUtilityStarter(DatabaseUtilityStarter starter);

class TUpdateDBForm : public QDialog {
  Q_OBJECT
 public:
  explicit TUpdateDBForm(QWidget* parent = nullptr);

  // The tables to upgrade (any may be null when it needs nothing).
  db::TTable* LogTable = nullptr;
  db::TTable* AttachTable = nullptr;
  db::TTable* PeopleTable = nullptr;
  // What the upgrade has to do; each is cleared once its step succeeded, so
  // that pressing Upgrade again after a failure only does what is left.
  bool NeedAttachIndex = false;
  bool NeedTargetDate = false;
  bool NeedTitleSize = false;
  bool NeedUserSettings = false;
  // True once every step succeeded.
  bool UpgradeDone = false;

  TTableRebuilder& rebuilder() { return *rebuilder_; }
  QPushButton* backupButton() const { return backup_; }
  QPushButton* upgradeButton() const { return upgrade_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* statusLabel() const { return status_; }
  QProgressBar* progressBar() const { return progress_; }

  // "2. Upgrade": runs the upgrade; true when every step succeeded (the
  // dialog is then accepted).
  bool upgrade();
  // "1. Backup": starts the database utility on its backup page.
  void backup();

 private:
  bool upgradeLog();
  bool upgradeAttachments();
  bool upgradePeople();
  void askMixedCaseTitles();
  bool rebuild(db::TTable& table);

  TTableRebuilder* rebuilder_;
  QLabel* status_;
  QProgressBar* progress_;
  QPushButton* backup_;
  QPushButton* upgrade_;
  QPushButton* cancel_;
};

}  // namespace kesta::client
