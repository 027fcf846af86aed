/*
 * Shows trace lines in a read-only text window, of which at most one is held at a time.
 * openTraceWindow builds it on the first call and registers a callback through setTraceWindow that
 * appends each line it is given. Later calls show and raise the same window until it is deleted,
 * after which the next call builds a new one.
 */
#include "platform/ui/TraceForm.h"

#include "platform/ui/ScreenPlace.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextOption>
#include <QThread>
#include <QVBoxLayout>

namespace kesta::ui {

namespace {

// The QPointer turns null by itself when the window is deleted, so callers must test it before
// use.
QPointer<TTraceForm>& form() {
  static QPointer<TTraceForm> f;
  return f;
}

bool onGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

TTraceForm::TTraceForm() : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("TraceForm"));
  setWindowTitle(QStringLiteral("Trace"));
  list_ = new QPlainTextEdit(this);
  list_->setObjectName(QStringLiteral("TraceList"));
  list_->setReadOnly(true);
  list_->setLineWrapMode(QPlainTextEdit::NoWrap);
  list_->setUndoRedoEnabled(false);
  // A long session must not grow the window's memory without end.
  list_->setMaximumBlockCount(100000);

  // Tab stops after the widest date and time and after a category.
  const QFontMetricsF fm(list_->font());
  const qreal space = fm.horizontalAdvance(u'x');
  const QString widestTime = QLocale::system().toString(
      QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
  // With an x 7 pixels wide and a time of 100, the stops are at 114 and 226.
  const qreal first = fm.horizontalAdvance(widestTime) + 2 * space;
  const qreal second = first + 16 * space;
  QTextOption option = list_->document()->defaultTextOption();
  option.setTabs({QTextOption::Tab(first, QTextOption::LeftTab),
                  QTextOption::Tab(second, QTextOption::LeftTab)});
  list_->document()->setDefaultTextOption(option);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  resize(640, 300);
}

void TTraceForm::appendLine(const QString& line) {
  list_->appendPlainText(line);
  // Paints at once, so the line is visible even if the caller keeps the event loop busy.
  list_->viewport()->repaint();
}

QStringList TTraceForm::lines() const {
  QStringList out;
  // An empty document still has one block, which would otherwise come back as an empty line.
  if (list_->document()->isEmpty()) return out;
  for (QTextBlock b = list_->document()->firstBlock(); b.isValid(); b = b.next()) out << b.text();
  return out;
}

QList<qreal> TTraceForm::tabStops() const {
  QList<qreal> out;
  for (const QTextOption::Tab& t : list_->document()->defaultTextOption().tabs())
    out << t.position;
  return out;
}

TTraceForm* traceWindow() { return form().data(); }

void closeTraceWindow() { delete form().data(); }

void openTraceWindow() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !onGuiThread()) return;
  if (!form()) {
    form() = new TTraceForm();
    setTraceWindow(form(), [](const QString& line) {
      // Looks the window up on each call, so a line that comes after its deletion is dropped.
      if (TTraceForm* f = form().data()) f->appendLine(line);
    });
    if (QScreen* screen = QGuiApplication::primaryScreen())
      placeWindow(*form(), QRect(screen->availableGeometry().topLeft(), frameRect(*form()).size()), screen);
  }
  form()->show();
  form()->raise();
  // Lets the window appear before the caller goes on; other pending events run here too.
  QCoreApplication::processEvents();
}

}  // namespace kesta::ui
