#pragma once
// Check upgrade: finds out from the table definitions (without opening the
// tables) whether the database is of an older installation, and then has it
// upgraded through the "Upgrade Database" dialog. Only a logged-in user of
// level 1 (administrator) or more may upgrade; anyone else is told that an
// administrator must do it.

#include "platform/db/TTable.h"

#include <functional>

namespace kesta::client {

class TUpdateDBForm;

// What an older database needs.
struct UpgradeNeeds {
  bool attachIndex = false;   // the attachments' primary index lacks "_Attach_ID"
  bool targetDate = false;    // Log has no "_Target_Date"
  bool titleSize = false;     // Log's "_Title" holds 40 characters
  bool userSettings = false;  // People has no "_Settings"
  bool any() const { return attachIndex || targetDate || titleSize || userSettings; }
};

// The needs of the given tables (any may be null). Reads the stored
// definitions; engine errors (a missing table) propagate.
UpgradeNeeds upgradeNeeds(db::TTable* log, db::TTable* attachments, db::TTable* people);

// The lowest permission level that may upgrade the database (administrator).
inline constexpr int kUpgradeLevel = 1;

// Result of checkUpgrade.
enum UpgradeResult { UpgradeNotNeeded = 0, UpgradeCancelled = 1, UpgradeCompleted = 2 };

// Checks the given tables (any may be null) and, when they need it, shows
// the "Upgrade Database" dialog modally. userLevel is the permission level
// of the logged-in user (-1 when nobody is logged in); below kUpgradeLevel
// the user is told that an administrator must upgrade and the result is
// UpgradeCancelled. Returns 0 when nothing needs doing, 1 when the upgrade
// was cancelled or refused (the caller ends the program), 2 when it
// completed.
int checkUpgrade(db::TTable* log, db::TTable* attachments, db::TTable* people, int userLevel);

// Runs the dialog in place of its modal loop (tests): the runner gets the
// prepared dialog and presses its buttons. Returns the previous runner.
using UpdateDBFormRunner = std::function<void(TUpdateDBForm&)>;
UpdateDBFormRunner setUpdateDBFormRunner(UpdateDBFormRunner runner);

}  // namespace kesta::client
