#pragma once
// The splash window: shown while the client starts, it runs the settings
// start-up in its creation and stays the application's main window until
// the end. Its timer ticks every 15 seconds: once a minute (and once when it
// starts) it runs the shutdown check, and after each tick, unless a shutdown
// was found, it tells the main and detail windows to look for changes.

#include "shared/ShutdownWatch.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace kesta::client {

// The window notice code that asks a window to look for changes by others.
inline constexpr int kNoticeLookForChanges = 6;

class TSplashForm : public QWidget {
  Q_OBJECT
 public:
  // Runs the start-up: labels, command line, settings, hand-off, databases.
  explicit TSplashForm(const QStringList& arguments, QWidget* parent = nullptr);
  // Stops sending the table-opening status to the window.
  ~TSplashForm() override;

  QLabel* ProductLabel;
  QLabel* DescriptionLabel;
  QLabel* VersionLabel;
  QLabel* StatusLabel;
  QTimer* ShutdownTimer;

  // Starts the timer and runs one shutdown check at once.
  void startShutdownTimer();
  // One tick of the timer (public so tests can drive it).
  void ShutdownTimerTimer();
  const ShutdownWatch& shutdownWatch() const { return watch_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void FormCreate(const QStringList& arguments);
  void runShutdownCheck();
  ShutdownWatch watch_;
  QPoint dragOffset_;
};

// The interval of the timer: 15 000 ms, or KESTA_TIMER_INTERVAL_MS (a setting
// only tests use) for the real time between ticks; the counting stays in
// steps of 15 000.
int shutdownTimerInterval();

}  // namespace kesta::client
