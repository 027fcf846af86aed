/*
 * Keeps the shutdown record twice, as edited and as last read, and derives the light, the status
 * text and the questions from how the two differ. load() makes them equal, edits touch only
 * current, and apply() writes current and loads again. status() changes nothing, so it can be
 * called after each edit.
 */
#include "utility/ShutdownPage.h"

#include "platform/os/Clock.h"
#include "platform/msg/MessageService.h"
#include "shared/TIniMemo.h"

#include <QLocale>

namespace kesta::utility {
namespace {

const QString kScheduledText = QStringLiteral(
    "Kesta is disabled due to a scheduled shutdown.\rYou must uncheck the Scheduled Shutdown box or\r"
    "change the shutdown period to enable Kesta.");

void info(const QString& caption, const QString& text) {
  ui::messageBox(caption, text, ui::MsgIcon::Information, ui::OK);
}

}  // namespace

QString activeUsersText(const UserCount& users) {
  if (!users.known)
    return QStringLiteral("The connected users cannot be counted: ") + users.error + QLatin1Char('\r');
  if (users.names.isEmpty()) return QStringLiteral("No network connections\r");
  const int n = int(users.names.size());
  QString t = QString::number(n) + (n == 1 ? QStringLiteral(" network connection: ") : QStringLiteral(" network connections: "));
  // Seven names give "7 network connections: " with the first five, separated by commas, and then
  // "...".
  t += users.names.mid(0, 5).join(QLatin1Char(','));
  if (n > 5) t += QStringLiteral("...");
  return t + QLatin1Char('\r');
}

void ShutdownPage::load(TIniMemo& settings) {
  ShutdownInfo r;
  // Read into a local record first: if read() throws, current and saved both keep their values.
  r.read(settings);
  current = r;
  saved = r;
}

void ShutdownPage::manualShutdownClick(bool checked, const QDateTime& now) {
  if (checked) {
    if (current.Shutdown && saved.Shutdown) {
      info(QStringLiteral("Kesta Is Disabled"), QStringLiteral("Kesta is already shutdown."));
      return;
    }
    current.Shutdown = true;
    // Checking the box again after an unapplied uncheck only returns to the saved state, so it
    // needs no message.
    if (!saved.Shutdown)
      info(QStringLiteral("Confirm Kesta Shutdown"), QStringLiteral("Kesta will be disabled when you apply this change."));
    return;
  }
  if (current.Shutdown || saved.Shutdown) {
    current.Shutdown = false;
    // Shutdown is already cleared in current here, so the test tells whether the schedule alone
    // would still keep Kesta disabled.
    if (saved.Shutdown)
      info(QStringLiteral("Confirm Kesta Enable"), current.scheduledInForce(now)
                                                      ? kScheduledText
                                                      : QStringLiteral("Kesta will be enabled when you apply this change."));
    return;
  }
  info(QStringLiteral("Kesta Is Enabled"), QStringLiteral("Kesta is currently enabled"));
}

ShutdownStatus ShutdownPage::status(const UserCount& users, const QDateTime& now) const {
  ShutdownStatus s;
  s.applyEnabled = pendingChanges();
  const QString u = activeUsersText(users);
  const bool connected = users.known && !users.names.isEmpty();
  s.durationEnabled = current.ShutdownActive;
  s.duration = current.ShutdownActive ? shutdownDurationText(current) : QStringLiteral(" Disabled");
  // The manual shutdown is tested before the schedule and wins when both apply. Red means that
  // current and saved agree on being down, yellow that applying would change the state, green that
  // neither record is down.
  if (current.Shutdown && saved.Shutdown) {
    s.light = Light::Red;
    s.blinking = connected;
    s.text = u + QStringLiteral("Kesta is shutdown.");
    // A time of 0.0 means that none was recorded.
    if (saved.ShutDownTime != 0.0)
      s.text += QStringLiteral("\rKesta was disabled at ") +
                QLocale::system().toString(os::fromDaySerial(saved.ShutDownTime), QLocale::ShortFormat) +
                QLatin1Char('.');
    s.text += QStringLiteral("\rUncheck the Manual Shutdown button to enable Kesta.");
  } else if (current.Shutdown) {
    s.light = Light::Yellow;
    s.text = u + QStringLiteral("\rKesta will be disabled when the changes are applied.");
  } else if (current.scheduledInForce(now)) {
    if (saved.scheduledInForce(now)) {
      s.light = Light::Red;
      s.blinking = connected;
      s.text = u + kScheduledText;
    } else {
      s.light = Light::Yellow;
      s.text = u + QStringLiteral("\rKesta will be disabled when the changes are applied.");
    }
  } else if (saved.Shutdown || saved.scheduledInForce(now)) {
    s.light = Light::Yellow;
    s.text = u + QStringLiteral("\rKesta will be enabled when the changes are applied.");
  } else {
    s.light = Light::Green;
    s.text = u + QStringLiteral("\rKesta is enabled and accessible by users.");
  }
  return s;
}

bool ShutdownPage::apply(TIniMemo& settings, const QDateTime& now) {
  // Each cause counts by itself: adding a manual shutdown while the schedule is already in force
  // asks again.
  const bool newlyDown = (current.Shutdown && !saved.Shutdown) ||
                         (current.scheduledInForce(now) && !saved.scheduledInForce(now));
  if (newlyDown &&
      ui::messageBox(QStringLiteral("Confirm Kesta Shutdown"),
                     QStringLiteral("Shutdown Kesta?\r\rActive copies of kesta will be terminated within 2 minutes."),
                     ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes)
    return false;
  // The time is set in a copy, so current still holds just the user's edits if write() throws.
  ShutdownInfo w = current;
  // A manual shutdown that was already in force keeps the time it began.
  w.ShutDownTime = !w.Shutdown ? 0.0 : (saved.Shutdown && saved.ShutDownTime != 0.0) ? saved.ShutDownTime : os::toDaySerial(now);
  w.write(settings);
  load(settings);
  return true;
}

int ShutdownPage::hourFromLists(int position, bool pm) {
  // Position 11 is 12 o'clock: it gives 0 for AM and stays 12 for PM. Position 2 gives 3 for AM
  // and 15 for PM.
  int h = position + 1;
  if (!pm && h == 12) h = 0;
  if (pm && h < 12) h += 12;
  return h;
}

int ShutdownPage::hourListPosition(int hour) {
  // The reverse: 15 is shown as 3 at position 2, while 0 and 12 are both shown as 12 at position
  // 11, and isPm() tells them apart.
  const int shown = hour > 12 ? hour - 12 : hour == 0 ? 12 : hour;
  return shown - 1;
}

}  // namespace kesta::utility
