#pragma once
// Starting the field rules and lookup lists in the client: the logged-in
// user's level and rights from the permission checker, the rules tables
// opened through the open-table helper, the bad-value question, and a
// watcher that reloads the rules at the look-for-changes tick when another
// workstation changed them.

#include "client/data/Lookups.h"
#include "client/data/Rules.h"

#include <QWidget>

namespace kesta::client {

// The user's level, rights and the lookup lists' access levels come from
// the permission checker.
void installPermissionAccess();

// Window role of the watcher; the look-for-changes tick sends notice 6 to it.
inline constexpr const char* kRulesRole = "rules";
inline constexpr int kNoticeRulesChanged = 4;

// An invisible window registered under kRulesRole: on notice 6 it asks the
// rules registry whether `Rules` or `RulesReq` changed and, when they did,
// sends notice 4 to the detail and main windows so that they apply the
// reloaded rules.
class TRulesWatcher : public QWidget {
  Q_OBJECT
 public:
  explicit TRulesWatcher(TRuleControl& control, QWidget* parent = nullptr);
  ~TRulesWatcher() override;
  int reloads() const { return reloads_; }

 protected:
  bool event(QEvent* e) override;

 private:
  TRuleControl& control_;
  int reloads_ = 0;
};

// All of the above for the process's registries: permission access, the
// open-table helper as open routine of the rules and lookup tables, the
// bad-value form, and the watcher (owned by the parent given).
TRulesWatcher* startRules(QWidget* parent = nullptr);

}  // namespace kesta::client
