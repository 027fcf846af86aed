#pragma once
// Trace lines for diagnostics and stop-now.

#include <QString>

namespace kesta::ui {

// Opens the trace window TTraceForm (the client does this for "/Trace").
void openTraceWindow();
// True while the trace window exists.
bool traceEnabled();
// Appends date and time, the category and the message, separated by tabs, to
// the trace window when it exists; does nothing otherwise.
void trace(const QString& category, const QString& message);

// Ends the program at once, unless the application is already terminating,
// in which case it returns and termination goes on.
void stopNow();

}  // namespace kesta::ui
