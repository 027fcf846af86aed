#pragma once
// Window notices: the private message through which the client's windows
// keep each other up to date. A notice carries a code and a parameter and is
// delivered to windows registered under a role ("main", "detail", ...). A
// window is any QObject here, so that the data code can send notices without
// a widget.

#include <QEvent>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kesta::ui {

class WindowNoticeEvent : public QEvent {
 public:
  WindowNoticeEvent(int code, qint64 param) : QEvent(eventType()), code_(code), param_(param) {}
  static QEvent::Type eventType();
  int code() const { return code_; }
  qint64 param() const { return param_; }

 private:
  int code_;
  qint64 param_;
};

class WindowNotifier {
 public:
  // Registers a window under a role; it leaves the role when destroyed.
  static void registerWindow(const QString& role, QObject* window);
  static void unregisterWindow(const QString& role, QObject* window);
  static QList<QObject*> windows(const QString& role);
  // Sends the notice to every window of the role at once (synchronously).
  // Returns the number of windows that received it.
  static int send(const QString& role, int code, qint64 param = 0);
  // Posts it to be delivered by the event loop.
  static void post(const QString& role, int code, qint64 param = 0);
  // The roles whose windows hear what changed in the data: the main window
  // ("main"), the list windows ("list") and the change history windows
  // ("history").
  static const QStringList& dataWindowRoles();
  // Sends the notice at once to every open window of those roles; returns
  // how many received it.
  static int notifyWindows(int code, qint64 param = 0);
};

}  // namespace kesta::ui
