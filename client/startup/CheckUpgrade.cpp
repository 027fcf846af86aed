/*
 * Decides whether an older database may be upgraded by this user and runs the upgrade dialog for
 * it. The needs found are copied into the dialog together with the tables, and the dialog's own
 * flag decides the result.
 */
#include "client/startup/CheckUpgrade.h"

#include "client/startup/AppState.h"
#include "client/startup/UpdateDBForm.h"
#include "platform/engine/TableDef.h"
#include "platform/msg/MessageService.h"

#include <algorithm>

namespace kesta::client {
namespace {

// The function-local static exists from first use, so a runner can be set at any time.
UpdateDBFormRunner& runner() {
  static UpdateDBFormRunner r;
  return r;
}

}  // namespace

UpdateDBFormRunner setUpdateDBFormRunner(UpdateDBFormRunner r) {
  UpdateDBFormRunner previous = std::move(runner());
  runner() = std::move(r);
  return previous;
}

int checkUpgrade(db::TTable* log, db::TTable* attachments, db::TTable* people, int userLevel) {
  const UpgradeNeeds needs = upgradeNeeds(log, attachments, people);
  if (!needs.any()) return UpgradeNotNeeded;
  // Level -1, nobody logged in, is also below the limit and is refused here.
  if (userLevel < kUpgradeLevel) {
    ui::messageBox(QStringLiteral("Upgrade Database"),
                   QStringLiteral("The database must be upgraded before it can be used.\r\r"
                                  "Only an administrator can upgrade the database. "
                                  "Ask your database administrator to log in and upgrade it, "
                                  "then start the program again."),
                   ui::MsgIcon::Error, ui::OK);
    return UpgradeCancelled;
  }
  TUpdateDBForm form;
  form.LogTable = log;
  form.AttachTable = attachments;
  form.PeopleTable = people;
  form.NeedAttachIndex = needs.attachIndex;
  form.NeedTargetDate = needs.targetDate;
  form.NeedTitleSize = needs.titleSize;
  form.NeedUserSettings = needs.userSettings;
  if (runner())
    runner()(form);
  else
    form.exec();
  // A dialog that ends in any way without setting UpgradeDone counts as cancelled.
  return form.UpgradeDone ? UpgradeCompleted : UpgradeCancelled;
}

}  // namespace kesta::client
