/*
 * Turns timer ticks into shutdown checks and carries out what a check decides. decide() holds the
 * rules and touches only the object's own state, while check() reads the settings, shows the box
 * and ends the program. The warned flag links one check to the next.
 */
#include "shared/ShutdownWatch.h"

#include "platform/os/Clock.h"
#include "platform/os/Terminator.h"
#include "platform/msg/MessageService.h"
#include "shared/TIniMemo.h"

namespace kesta {

bool ShutdownWatch::tick(int intervalMs) {
  totalMs_ += intervalMs;
  // Four ticks of 15000 make 60000 and a check is due. The test for a positive interval keeps
  // tick(0) from reporting one.
  return intervalMs > 0 && totalMs_ % kCheckIntervalMs == 0;
}

QString ShutdownWatch::warningText(bool scheduled, bool loggedIn) {
  QString t = scheduled ? QStringLiteral("Zephlon Kesta is shutdown due to a scheduled shutdown.")
                        : QStringLiteral("Zephlon Kesta is currently shutdown for administration.");
  if (loggedIn) t += QStringLiteral("\rKesta will shutdown in one minute.\r");
  t += QStringLiteral("\r\rContact your database administrator for more information.\r");
  return t;
}

ShutdownWatch::Decision ShutdownWatch::decide(const ShutdownInfo& read, const QDateTime& now, bool loggedIn) {
  Decision d;
  record_ = read;
  inForce_ = false;
  bool scheduled = false;
  if (record_.Shutdown) {
    inForce_ = true;
  } else if (record_.scheduledInForce(now)) {
    inForce_ = true;
    scheduled = true;
    // Changes only the copy in memory, after scheduledInForce() has been evaluated; the settings
    // file keeps its manual flag off.
    record_.Shutdown = true;
  }
  d.inForce = inForce_;
  if (inForce_) {
    if (warned_) {
      d.endNow = true;
    } else {
      warned_ = true;
      d.showWarning = true;
      d.text = warningText(scheduled, loggedIn);
      d.endAfterWarning = !loggedIn;
    }
  } else {
    // Once a check finds no shutdown, the next shutdown starts with a warning again.
    warned_ = false;
  }
  return d;
}

ShutdownWatch::Decision ShutdownWatch::check(TIniMemo& settings, bool loggedIn) {
  ShutdownInfo info;
  try {
    info.read(settings);
  } catch (const std::exception&) {
    info = ShutdownInfo();
  }
  const Decision d = decide(info, os::now(), loggedIn);
  if (d.endNow) os::haltProgram(0);
  if (d.showWarning)
    ui::messageBox(QStringLiteral("System Shutdown"), d.text, ui::MsgIcon::Information, ui::OK);
  if (d.endAfterWarning) os::haltProgram(0);
  return d;
}

}  // namespace kesta
