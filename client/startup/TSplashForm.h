#pragma once
// The splash window: shown while the client starts, it runs the settings
// start-up in its creation and stays the application's main window until
// the end. Its timer ticks every 15 seconds: once a minute (and once when it
// starts) it runs the shutdown check, and after each tick, unless a shutdown
// was found, it tells the main and detail windows to look for changes.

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

  QLabel* ProductLabel;
  QLabel* DescriptionLabel;
  QLabel* VersionLabel;
  QLabel* StatusLabel;
  QTimer* ShutdownTimer;

  // The shutdown check run by the timer; true when a shutdown was found.
  std::function<bool()> shutdownCheck;
  // Starts the timer and runs one check at once.
  void startShutdownTimer();
  // One tick of the timer (public so tests can drive it).
  void ShutdownTimerTimer();
  // Milliseconds counted by the timer so far.
  qint64 elapsedTotal() const { return total_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void FormCreate(const QStringList& arguments);
  bool runShutdownCheck();
  qint64 total_ = 0;
  QPoint dragOffset_;
};

// The interval of the timer: 15 000 ms, or KESTA_TIMER_INTERVAL_MS (a setting
// only tests use) for the real time between ticks; the counting stays in
// steps of 15 000.
int shutdownTimerInterval();

}  // namespace kesta::client
