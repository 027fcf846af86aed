#pragma once
// TTraceForm: the trace window, a top-level window of its own that lists the
// trace lines.

#include <QDateTime>
#include <QWidget>

class QPlainTextEdit;

namespace kesta::ui {

// One trace line: the date and time in the system's short format, a tab, the
// category, a tab and the message.
QString traceLine(const QDateTime& when, const QString& category, const QString& message);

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

// The trace window while it exists, else nullptr.
TTraceForm* traceWindow();
// Destroys the trace window; trace() does nothing afterwards.
void closeTraceWindow();

}  // namespace kesta::ui
