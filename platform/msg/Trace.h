#pragma once
// Trace lines for diagnostics and stop-now. The lines go to the trace window
// while one is open (platform/ui/TraceForm.h opens it); without one a trace
// call does nothing.

#include <QDateTime>
#include <QString>
#include <functional>

class QObject;

namespace kesta::ui {

// True while the trace window exists.
bool traceEnabled();
// Appends date and time, the category and the message, separated by tabs, to
// the trace window when it exists; does nothing otherwise. From another
// thread the line is made at once and added by the application's thread.
void trace(const QString& category, const QString& message);

// One trace line: the date and time in the system's short format, a tab, the
// category, a tab and the message.
QString traceLine(const QDateTime& when, const QString& category, const QString& message);

// The trace window registers itself here: while `window` exists, `append`
// receives each line on the application's thread. nullptr: no window.
void setTraceWindow(QObject* window, std::function<void(const QString& line)> append);

// Ends the program at once, unless the application is already terminating,
// in which case it returns and termination goes on.
void stopNow();

}  // namespace kesta::ui
