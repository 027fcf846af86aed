/*
 * Keeps the client running through errors and handles the hints and window activation for the
 * whole application. Events pass through notify, which hands exceptions to the common handler
 * instead of letting them unwind the event loop. An event filter on the application object
 * rewrites tool tips and forwards status tips. The splash window and the activation handler both
 * depend on mainWindowReady in the application state, and so does the decision whether an error
 * ends the program.
 */
#include "client/startup/KestaApplication.h"

#include "client/startup/AppState.h"
#include "client/startup/Startup.h"
#include "platform/base/QtError.h"
#include "platform/db/DbError.h"
#include "platform/engine/EngineError.h"
#include "platform/os/Terminator.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "shared/DbHelpers.h"
#include "shared/TIniMemo.h"
#include "platform/msg/WindowNotice.h"

#include <QHelpEvent>
#include <QMainWindow>
#include <QProxyStyle>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolTip>

namespace kesta::client {

KestaApplication::KestaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

namespace {

// The application's style with the hint timing: a hint wakes up after the
// show delay; for as long as a hint may stay up, moving to another control
// shows its hint at once.
class HintTimingStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    // Qt asks the style for both delays, so answering here covers the tool tips of all widgets;
    // other hints go to the wrapped style.
    if (hint == SH_ToolTip_WakeUpDelay) return hintTiming().showAfterMs;
    if (hint == SH_ToolTip_FallAsleepDelay) return hintTiming().hideAfterMs;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

}  // namespace

const HintTiming& hintTiming() {
  static const HintTiming timing;
  return timing;
}

void applyHintTiming() {
  // A second call finds the proxy in place and leaves it, so proxies are not stacked on each
  // other.
  if (!qApp || dynamic_cast<HintTimingStyle*>(QApplication::style())) return;
  // The proxy takes over the style in use.
  QApplication::setStyle(new HintTimingStyle(QApplication::style()->name()));
}

// The comparison ignores case: "Save" with the long hint "SAVE" shows just "Save", while "Save"
// with "Store the record" shows both on two lines.
QString showHintText(const QString& shortHint, const QString& longHint, bool longHints) {
  if (longHints && !longHint.isEmpty() && longHint.compare(shortHint, Qt::CaseInsensitive) != 0)
    return shortHint + QStringLiteral("\r\n") + longHint;
  return shortHint;
}

void KestaApplication::installHandlers(QWidget* splash) {
  splash_ = splash;
  // A filter on the application object sees events before the objects they are meant for, which
  // lets one handler serve all windows.
  installEventFilter(this);
  idle_ = new QTimer(this);
  // The timer polls ten times a second until the main window is ready, then stops for good.
  idle_->setInterval(100);
  connect(idle_, &QTimer::timeout, this, &KestaApplication::onIdle);
  idle_->start();
  connect(this, &QGuiApplication::applicationStateChanged, this, &KestaApplication::onActivation);
}

void KestaApplication::onIdle() {
  if (!app().mainWindowReady) return;
  if (splash_) {
    splash_->hide();
    const QRect screen = splash_->screen() ? splash_->screen()->geometry() : QRect();
    // The hidden splash is also moved just below the bottom edge of its screen.
    splash_->move(splash_->x(), screen.bottom() + 1);
  }
  idle_->stop();  // the handler removes itself
}

void KestaApplication::onActivation(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive || !app().mainWindowReady) return;
  try {
    QWidget* active = activeWindow();
    // A visible active window just gets the focus back. Otherwise the windows registered as "main"
    // are shown, so that the user has something to work with.
    if (active && active->isVisible()) {
      active->setFocus();
      return;
    }
    for (QObject* o : ui::WindowNotifier::windows(QStringLiteral("main")))
      if (auto* w = qobject_cast<QWidget*>(o)) w->show();
  } catch (...) {
    // Failures here are passed over.
  }
}

bool KestaApplication::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && !w->toolTip().isEmpty()) {
      const QString text = showHintText(w->toolTip(), w->statusTip(), app().longHints);
      auto* he = static_cast<QHelpEvent*>(event);
      QToolTip::showText(he->globalPos(), ui::displayText(text), w, QRect(), hintTiming().hideAfterMs);
      // Returning true keeps the widget from showing its own tool tip over this one.
      return true;
    }
  } else if (event->type() == QEvent::StatusTip) {
    // The hint goes to the status bar of the active window when it has one.
    auto* tip = static_cast<QStatusTipEvent*>(event);
    // A main window that is itself the receiver is left out, because QMainWindow shows status tips
    // in its own status bar.
    if (auto* main = qobject_cast<QMainWindow*>(activeWindow()); main && main != watched && main->statusBar()) {
      main->statusBar()->showMessage(tip->tip());
    }
  }
  return QApplication::eventFilter(watched, event);
}

// Qt does not support exceptions travelling through its event loop, so they are caught around each
// delivery. Only a program halt is let through; after other errors the event counts as not handled
// and the loop goes on.
bool KestaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const db::Abort&) {
    return false;  // a silent stop
  } catch (...) {
    handleException(std::current_exception());
    return false;
  }
}

void handleException(std::exception_ptr error) {
  AppState& a = app();
  try {
    // Rethrowing sorts the stored exception by type. The specific handlers must stay ahead of
    // std::exception, or a derived type would end up in the general one.
    std::rethrow_exception(error);
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const db::Abort&) {
    return;
  } catch (const engine::EngineError& e) {
    if (engineMissing(e.code())) {
      const ui::MsgButton b = ui::messageBox(
          QStringLiteral("Database Engine Error"),
          errorText(e) + QStringLiteral("\r\r") +
              QStringLiteral("You must install the Zephlon Kesta Client software to continue.\r\r"
                             "Would you like to install the Zephlon Kesta Client software now?\r\r"),
          ui::MsgIcon::Error, ui::Yes | ui::No);
      if (b == ui::Yes) {
        ui::trace(QStringLiteral("DBError"), QStringLiteral("%1 Database engine error").arg(e.code(), 0, 16));
        runSetup();
      }
      ui::messageBox(a.applicationTitle + QStringLiteral(" Closing"), QStringLiteral("  The program cannot continue."),
                     ui::MsgIcon::Error, ui::OK);
      os::haltProgram(0);
    }
    ui::messageBox(a.applicationTitle, errorText(e), ui::MsgIcon::Error, ui::OK);
  } catch (const std::exception& e) {
    ui::messageBox(a.applicationTitle, errorText(e), ui::MsgIcon::Error, ui::OK);
  } catch (...) {
    ui::messageBox(a.applicationTitle, QStringLiteral("Unknown error"), ui::MsgIcon::Error, ui::OK);
  }
  // Reached after an error was shown. Before the main window is ready there is nothing to return
  // to, so the program ends with code 1. A silent Abort has already returned above and does not
  // end it.
  if (!a.mainWindowReady) os::haltProgram(1);
}

}  // namespace kesta::client
