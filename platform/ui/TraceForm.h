#pragma once
// TTraceForm: the trace window, a top-level window of its own that lists the
// trace lines (platform/msg/Trace.h makes them).

#include "platform/msg/Trace.h"

#include <QWidget>

class QPlainTextEdit;

namespace kesta::ui {

class TTraceForm : public QWidget {
  Q_OBJECT
 public:
  // Top-level, without a parent, so that it has its own taskbar entry.
  TTraceForm();

  void appendLine(const QString& line);
  QStringList lines() const;
  QPlainTextEdit* list() const { return list_; }
  // The two tab stops, in pixels: after the date and time, after the category.
  QList<qreal> tabStops() const;

 private:
  QPlainTextEdit* list_;
};

// Opens the trace window (the client does this for "/Trace"); from then on
// trace() lines go to it.
void openTraceWindow();
// The trace window while it exists, else nullptr.
TTraceForm* traceWindow();
// Destroys the trace window; trace() does nothing afterwards.
void closeTraceWindow();

}  // namespace kesta::ui
