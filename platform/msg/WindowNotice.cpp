/*
 * Keeps a process-wide table from role names to windows and delivers notices to them as Qt events.
 * Sending and posting both start from windows(), which skips entries whose object is gone.
 */
#include "platform/msg/WindowNotice.h"

#include <QCoreApplication>
#include <QMap>

namespace kesta::ui {
namespace {
QMap<QString, QList<QPointer<QObject>>>& registry() {
  static QMap<QString, QList<QPointer<QObject>>> r;
  return r;
}
}  // namespace

QEvent::Type WindowNoticeEvent::eventType() {
  // The static registers the type once, on the first call, so all notices share one event type.
  static const int type = QEvent::registerEventType();
  return static_cast<QEvent::Type>(type);
}

void WindowNotifier::registerWindow(const QString& role, QObject* window) {
  auto& list = registry()[role];
  // Registering a window twice under a role leaves one entry, so a single send reaches it once.
  if (!list.contains(window)) list.append(window);
}

void WindowNotifier::unregisterWindow(const QString& role, QObject* window) {
  registry()[role].removeAll(window);
}

QList<QObject*> WindowNotifier::windows(const QString& role) {
  QList<QObject*> out;
  for (const QPointer<QObject>& w : registry().value(role))
    if (w) out.append(w.data());
  return out;
}

int WindowNotifier::send(const QString& role, int code, qint64 param) {
  int n = 0;
  for (QObject* w : windows(role)) {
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
  // A window registered under two of these roles receives the notice twice and is counted twice.
  for (const QString& role : dataWindowRoles()) n += send(role, code, param);
  return n;
}

void WindowNotifier::post(const QString& role, int code, qint64 param) {
  // postEvent() takes ownership of the event, so each window needs its own heap object, unlike the
  // stack event in send().
  for (QObject* w : windows(role)) QCoreApplication::postEvent(w, new WindowNoticeEvent(code, param));
}

}  // namespace kesta::ui
