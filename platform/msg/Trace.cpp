/*
 * Routes diagnostic lines to one registered window and offers an immediate program stop. The
 * window and its append function sit in a single process-wide slot that setTraceWindow() replaces.
 * On the application's thread trace() delivers directly; on another thread it queues the delivery
 * to that thread.
 */
#include "platform/msg/Trace.h"

#include "platform/os/Clock.h"
#include "platform/os/Terminator.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QThread>

namespace kesta::ui {

namespace {

struct TraceWindow {
  QPointer<QObject> window;
  std::function<void(const QString&)> append;
};

TraceWindow& traceWindowSlot() {
  static TraceWindow w;
  return w;
}

bool onGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void deliver(const QString& line) {
  // The window is tested again here because a queued line can arrive after it was destroyed; the
  // QPointer is then null and the line is dropped.
  TraceWindow& w = traceWindowSlot();
  if (w.window && w.append) w.append(line);
}

}  // namespace

QString traceLine(const QDateTime& when, const QString& category, const QString& message) {
  return QLocale::system().toString(when, QLocale::ShortFormat) + u'\t' + category + u'\t' +
         message;
}

void setTraceWindow(QObject* window, std::function<void(const QString& line)> append) {
  TraceWindow& w = traceWindowSlot();
  w.window = window;
  w.append = window ? std::move(append) : nullptr;
}

bool traceEnabled() { return !traceWindowSlot().window.isNull(); }

void trace(const QString& category, const QString& message) {
  if (!onGuiThread()) {
    // From another thread the line is made now and added by the window's
    // thread.
    if (QCoreApplication* app = QCoreApplication::instance()) {
      // The time is that of the call, not of the later delivery. Whether a window is open is left
      // to deliver(), since the slot has no lock.
      const QString line = traceLine(os::now(), category, message);
      QMetaObject::invokeMethod(app, [line] { deliver(line); }, Qt::QueuedConnection);
    }
    return;
  }
  if (traceEnabled()) deliver(traceLine(os::now(), category, message));
}

void stopNow() {
  if (os::applicationTerminating()) return;
  os::haltProgram(0);
}

}  // namespace kesta::ui
