/*
 * Shows the upgrade dialog and rebuilds up to three tables, one after the other, through a single
 * shared TTableRebuilder. The caller sets the table pointers and the Need flags before the upgrade
 * starts. Each step installs its own hooks on the rebuilder, which describe how the new table
 * differs from the old one, and then calls rebuild(), which runs them and takes them off again.
 * The first step that fails stops the rest and leaves the dialog open for another try.
 */
#include "client/startup/UpdateDBForm.h"

#include "client/startup/AppState.h"
#include "client/startup/MyAppUtils.h"
#include "platform/engine/TableDef.h"
#include "platform/msg/MessageService.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kesta::client {
namespace {

// One starter serves the whole program; it is created empty on first use, so it can be installed
// before any dialog exists.
DatabaseUtilityStarter& starter() {
  static DatabaseUtilityStarter s;
  return s;
}

using engine::FieldDef;
using engine::FieldType;
using engine::IndexDef;
using engine::sameName;

}  // namespace

DatabaseUtilityStarter setDatabaseUtilityStarter(DatabaseUtilityStarter s) {
  DatabaseUtilityStarter previous = std::move(starter());
  // Dialogs already open keep their Backup button as it is until an upgrade attempt ends, when the
  // button's state is read again.
  starter() = std::move(s);
  return previous;
}

TUpdateDBForm::TUpdateDBForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("UpdateDBForm"));
  setWindowTitle(QStringLiteral("Upgrade Database"));
  setModal(true);

  auto* message = new QLabel(QStringLiteral("The database must be upgraded."), this);
  message->setObjectName(QStringLiteral("MessageLabel"));
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  auto* steps = new QLabel(QStringLiteral("First make a backup of the database with \"1. Backup\".\n"
                                          "Then press \"2. Upgrade\" to upgrade the tables."),
                           this);
  steps->setObjectName(QStringLiteral("StepsLabel"));

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar"));
  // Hidden until a rebuild knows its record count; the rebuilder shows the bar and hides it again
  // when it finishes.
  progress_->hide();
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("StatusLabel"));

  backup_ = new QPushButton(QStringLiteral("1. &Backup"), this);
  backup_->setObjectName(QStringLiteral("BackupBtn"));
  backup_->setEnabled(static_cast<bool>(starter()));
  upgrade_ = new QPushButton(QStringLiteral("2. &Upgrade"), this);
  upgrade_->setObjectName(QStringLiteral("UpgradeBtn"));
  cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel_->setObjectName(QStringLiteral("CancelBtn"));
  upgrade_->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(backup_);
  buttons->addWidget(upgrade_);
  buttons->addStretch();
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message);
  layout->addWidget(steps);
  layout->addWidget(progress_);
  layout->addWidget(status_);
  layout->addLayout(buttons);

  // Owned by the dialog and used for all the tables, so its progress and status land in the same
  // two widgets.
  rebuilder_ = new TTableRebuilder(this);
  rebuilder_->ProgressBar = progress_;
  rebuilder_->StatusLabel = status_;

  connect(backup_, &QPushButton::clicked, this, [this] { backup(); });
  connect(upgrade_, &QPushButton::clicked, this, [this] { upgrade(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TUpdateDBForm::backup() {
  // Page 1 is the backup page. The call reports nothing back, and upgrade() does not look at
  // whether a backup was made.
  if (starter()) starter()(1, QString());
}

bool TUpdateDBForm::upgrade() {
  // The buttons stay off while tables are being swapped, so a click can neither start a second
  // rebuild nor cancel this one halfway.
  backup_->setEnabled(false);
  upgrade_->setEnabled(false);
  cancel_->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool ok = true;
  // Both needs concern the same table, so one rebuild serves them. If this step succeeds and the
  // attachments then fail, the next press finds both flags cleared and starts with the
  // attachments.
  if (ok && (NeedTargetDate || NeedTitleSize)) ok = upgradeLog();
  if (ok && NeedAttachIndex) ok = upgradeAttachments();
  if (ok && NeedUserSettings) ok = upgradePeople();
  QApplication::restoreOverrideCursor();
  backup_->setEnabled(static_cast<bool>(starter()));
  upgrade_->setEnabled(true);
  cancel_->setEnabled(true);
  // A failed rebuild has already shown its own message, so nothing more is said here.
  if (!ok) return false;
  UpgradeDone = true;
  ui::messageBox(QStringLiteral("Update Complete"), QStringLiteral("The table upgrade completed successfully."),
                 ui::MsgIcon::Information, ui::OK);
  accept();
  return true;
}

bool TUpdateDBForm::rebuild(db::TTable& table) {
  TTableRebuilder& r = *rebuilder_;
  r.Table = &table;
  const bool ok = r.Rebuild();
  // The rebuilder is shared, so a hook left in place would also act on the next table. Each step
  // must therefore set its hooks anew before calling this, also on a second try.
  r.OnCreateField = nullptr;
  r.OnAfterCreateField = nullptr;
  r.OnIndexCreate = nullptr;
  r.OnCopyRecord = nullptr;
  return ok;
}

// Looks for the rule of the log's title field and offers to lift its letter-case setting. Needs
// LogTable, whose database also holds the Rules table; upgradeLog() checks the pointer first.
void TUpdateDBForm::askMixedCaseTitles() {
  // Errors here are passed over: the question is only a recommendation.
  try {
    // The title field may go by another name in this installation, so the rule is looked up under
    // the name the start-up state gives.
    const QString titleField = app().field(QStringLiteral("_Title"));
    db::TTable rules;
    rules.DatabaseName = LogTable->DatabaseName;
    rules.TableName = QStringLiteral("Rules");
    rules.TableType = db::TTableType::Paradox;
    rules.ReadOnly = false;
    TMyAppUtils::prepareSharedTable(rules);
    rules.Open();
    for (rules.First(); !rules.Eof(); rules.Next()) {
      if (rules.FieldByName(QStringLiteral("TableName"))->AsString().compare(QLatin1String("LOG"), Qt::CaseInsensitive) != 0 ||
          rules.FieldByName(QStringLiteral("FieldName"))->AsString().compare(titleField, Qt::CaseInsensitive) != 0)
        continue;
      db::TField* charCase = rules.FieldByName(QStringLiteral("CharCase"));
      // Null or 0 means there is no case setting to lift, so there is nothing to ask. A Yes below
      // leaves null here, so a repeated upgrade does not ask again.
      if (charCase->IsNull() || charCase->AsInteger() == 0) break;
      const ui::MsgButton answer = ui::messageBox(
          QStringLiteral("Use Mixed Case"),
          QStringLiteral("The Title field has been increased to 60 characters.\r"
                         "It is recommended that you use mixed case for titles.\r\r"
                         "Would you like to use mixed case titles?\r\r"),
          ui::MsgIcon::Question, ui::Yes | ui::No);
      if (answer == ui::Yes) {
        rules.Edit();
        charCase->Clear();
        rules.Post();
      }
      break;
    }
  } catch (...) {
  }
}

// A missing table counts as done, so the later steps still run.
bool TUpdateDBForm::upgradeLog() {
  if (!LogTable) return true;
  askMixedCaseTitles();
  TTableRebuilder& r = *rebuilder_;
  const QString titleField = app().field(QStringLiteral("_Title"));
  r.OnCreateField = [titleField](TTableRebuilder&, const FieldDef& old, FieldDef& def) {
    // Only a text field of exactly 40 characters is widened. Returning false makes the rebuilder
    // keep the old definition, so a title that is already 60 stays as it is when only the target
    // date is due.
    if (!sameName(old.name, titleField.toStdString()) || old.type != FieldType::String || old.size != 40) return false;
    def = FieldDef{old.name, old.type, 60, old.required};
    return true;
  };
  // Position already points behind the field just placed. If _Target is the third field, position
  // is 4: the date goes in at index 3 and position becomes 5, so the next old field lands after
  // it. Without the increment that field would slip in between the two. A table that already has
  // the date field is left alone, which avoids a duplicate.
  r.OnAfterCreateField = [](TTableRebuilder& rb, const FieldDef& old, std::vector<FieldDef>& defs, int& position) {
    if (!sameName(old.name, "_Target") || rb.oldDefinition().fieldIndex("_Target_Date") >= 0) return;
    const size_t at = std::min(size_t(position - 1), defs.size());
    defs.insert(defs.begin() + std::ptrdiff_t(at), FieldDef{"_Target_Date", FieldType::Date, 0, false});
    ++position;
  };
  // Runs after the old values are copied but before the record is posted, so both changes are
  // saved with it. The date field gets the day alone, at midnight, while the text is written again
  // from the full date and time. Text that cannot be read as a date stays unchanged and leaves the
  // date field empty.
  r.OnCopyRecord = [](TTableRebuilder&, db::TTable&, db::TTable& newTable) {
    db::TField* target = newTable.FindField(QStringLiteral("_Target"));
    db::TField* targetDate = newTable.FindField(QStringLiteral("_Target_Date"));
    if (!target || !targetDate) return;
    const QDateTime dt = readTargetDate(target->AsString());
    if (!dt.isValid()) {
      targetDate->Clear();
      return;
    }
    targetDate->setAsQDateTime(QDateTime(dt.date(), QTime(0, 0)));
    target->setAsString(dateTimeText(dt));
  };
  if (!rebuild(*LogTable)) return false;
  NeedTargetDate = false;
  NeedTitleSize = false;
  return true;
}

bool TUpdateDBForm::upgradeAttachments() {
  if (!AttachTable) return true;
  rebuilder_->OnIndexCreate = [](TTableRebuilder&, std::vector<IndexDef>& indexes) {
    // Replaces the whole list, so none of the old indexes is carried over. With both fields in the
    // key, attachments 1 and 2 of request 7 have the separate keys (7,1) and (7,2). upgradeNeeds()
    // looks for _Attach_ID in the primary index, so the rebuilt table no longer asks for this
    // step.
    indexes = {IndexDef{"", true, true, false, {"_ID", "_Attach_ID"}}};
  };
  if (!rebuild(*AttachTable)) return false;
  NeedAttachIndex = false;
  return true;
}

bool TUpdateDBForm::upgradePeople() {
  if (!PeopleTable) return true;
  // Places _Settings directly behind _Profile_Info, with the same position counting as in
  // upgradeLog(). The old table has no such field and no copy hook is set, so the rebuild writes
  // no settings for the people already there.
  rebuilder_->OnAfterCreateField = [](TTableRebuilder& rb, const FieldDef& old, std::vector<FieldDef>& defs,
                                      int& position) {
    if (!sameName(old.name, "_Profile_Info") || rb.oldDefinition().fieldIndex("_Settings") >= 0) return;
    const size_t at = std::min(size_t(position - 1), defs.size());
    defs.insert(defs.begin() + std::ptrdiff_t(at), FieldDef{"_Settings", FieldType::Memo, 0, false});
    ++position;
  };
  if (!rebuild(*PeopleTable)) return false;
  NeedUserSettings = false;
  return true;
}

}  // namespace kesta::client
