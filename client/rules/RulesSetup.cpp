/*
 * Connects the rules and lookup registries to the user's permissions, the open-table helper and
 * the bad-value question, and keeps the rules current while the program runs. An invisible window
 * waits for the look-for-changes notice and asks the rules registry to check. A successful reload
 * is passed on to the detail and main windows; an ordinary failure is traced.
 */
#include "client/rules/RulesSetup.h"

#include "client/rules/BadValueForm.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "platform/os/Terminator.h"
#include "platform/msg/Trace.h"
#include "platform/msg/WindowNotice.h"

namespace kesta::client {

namespace {
constexpr int kNoticeLookForChanges = 6;
}

void installPermissionAccess() {
  setUserAccess({[] { return permission().level(); }, [] { return permission().anyRight(); },
                 [](const QString& table) {
                   try {
                     return permission().tableLevel(table);
                   } catch (const std::exception&) {
                     return 1;  // an unreadable level counts as Admin
                   }
                 }});
}

// Registration lasts as long as the object: the destructor takes the window out under the same
// role, so the notifier keeps no pointer to a destroyed widget.
TRulesWatcher::TRulesWatcher(TRuleControl& control, QWidget* parent) : QWidget(parent), control_(control) {
  setObjectName(QStringLiteral("RulesWatcher"));
  setAttribute(Qt::WA_DontShowOnScreen);
  hide();
  ui::WindowNotifier::registerWindow(QLatin1String(kRulesRole), this);
}

TRulesWatcher::~TRulesWatcher() { ui::WindowNotifier::unregisterWindow(QLatin1String(kRulesRole), this); }

bool TRulesWatcher::event(QEvent* e) {
  if (e->type() != ui::WindowNoticeEvent::eventType()) return QWidget::event(e);
  const auto* notice = static_cast<ui::WindowNoticeEvent*>(e);
  // Other notices count as handled and go no further.
  if (notice->code() != kNoticeLookForChanges) return true;
  try {
    if (control_.checkForChanges()) {
      ++reloads_;
      ui::WindowNotifier::send(QStringLiteral("detail"), kNoticeRulesChanged);
      ui::WindowNotifier::send(QStringLiteral("main"), kNoticeRulesChanged);
    }
  } catch (const os::ProgramHalted&) {
    // A program halt has to get past the general handler below, which would merely trace it.
    throw;
  } catch (const std::exception& ex) {
    ui::trace(QStringLiteral("Rules"), QString::fromUtf8(ex.what()));
  }
  return true;
}

TRulesWatcher* startRules(QWidget* parent) {
  installPermissionAccess();
  ruleControl().OpenRoutine = [](db::TTable& t) { return openTable(t); };
  lookups().OpenRoutine = [](db::TTable& t) { return openTable(t); };
  useBadValueForm(lookups(), parent);
  return new TRulesWatcher(ruleControl(), parent);
}

}  // namespace kesta::client
