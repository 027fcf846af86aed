#pragma once
// The client's application object: its exception handler turns any error
// that reaches the event loop (or the start-up) into a message.

#include <QApplication>
#include <exception>

namespace kesta::client {

class KestaApplication : public QApplication {
  Q_OBJECT
 public:
  KestaApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // The application-wide handlers: once the main window is ready the splash
  // window is hidden (idle), an activated application with no visible active
  // window shows the main window (activation), a status tip goes to the
  // active window's status bar (hint), and a tool tip shows the long hint
  // under the short one when the user wants long hints (show-hint).
  void installHandlers(QWidget* splash);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onIdle();
  void onActivation(Qt::ApplicationState state);
  QWidget* splash_ = nullptr;
  class QTimer* idle_ = nullptr;
};

// When hints show: after the mouse has rested on a control for showAfterMs;
// the next one at once while a hint is up (for hideAfterMs after a hint
// showed, moving to another control shows its hint without the wait); each
// stays for hideAfterMs.
struct HintTiming {
  int showAfterMs = 400;
  int hideAfterMs = 10000;
};
const HintTiming& hintTiming();
// Makes the application's hints keep that timing (its style's tool-tip
// delays; the show-hint handler shows each hint for hideAfterMs).
void applyHintTiming();

// The text a tool tip shows: the short hint, and the long one below it when
// long hints are on and the two differ.
QString showHintText(const QString& shortHint, const QString& longHint, bool longHints);

// The application exception handler: an engine that cannot be used offers
// the installation and ends the program; any other error is shown, and the
// program ends when the main window has not completed its creation.
void handleException(std::exception_ptr error);

}  // namespace kesta::client
