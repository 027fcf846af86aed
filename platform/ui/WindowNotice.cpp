/*
 * Maps role names to the windows registered under them and delivers notices, each a code with a
 * number, to the windows of a role. Both ways of delivery, at once or through the event queue,
 * take their targets from windows(), which leaves out destroyed widgets. The table is one
 * function-local static shared by the whole process.
 */
#include "platform/ui/WindowNotice.h"

#include <QCoreApplication>
#include <QMap>

namespace kesta::ui {
namespace {
QMap<QString, QList<QPointer<QWidget>>>& registry() {
  static QMap<QString, QList<QPointer<QWidget>>> r;
  return r;
}
}  // namespace

QEvent::Type WindowNoticeEvent::eventType() {
  static const int type = QEvent::registerEventType();
  return static_cast<QEvent::Type>(type);
}

void WindowNotifier::registerWindow(const QString& role, QWidget* window) {
  auto& list = registry()[role];
  if (!list.contains(window)) list.append(window);
}

void WindowNotifier::unregisterWindow(const QString& role, QWidget* window) {
  registry()[role].removeAll(window);
}

QList<QWidget*> WindowNotifier::windows(const QString& role) {
  QList<QWidget*> out;
  // A QPointer turns null when its widget is destroyed, so a window that did not unregister is
  // skipped here. value() gives an empty list for an unknown role without adding it.
  for (const QPointer<QWidget>& w : registry().value(role))
    if (w) out.append(w.data());
  return out;
}

int WindowNotifier::send(const QString& role, int code, qint64 param) {
  int n = 0;
  for (QWidget* w : windows(role)) {
    WindowNoticeEvent e(code, param);
    QCoreApplication::sendEvent(w, &e);
    ++n;
  }
  return n;
}

const QStringList& WindowNotifier::dataWindowRoles() {
  static const QStringList roles = {QStringLiteral("main"), QStringLiteral("list"), QStringLiteral("history")};
  return roles;
}

int WindowNotifier::notifyWindows(int code, qint64 param) {
  int n = 0;
  for (const QString& role : dataWindowRoles()) n += send(role, code, param);
  return n;
}

void WindowNotifier::post(const QString& role, int code, qint64 param) {
  // postEvent takes ownership of the event and deletes it after delivery, so each window needs its
  // own heap object; send() can use one on the stack because sendEvent returns only after
  // handling.
  for (QWidget* w : windows(role)) QCoreApplication::postEvent(w, new WindowNoticeEvent(code, param));
}

}  // namespace kesta::ui
