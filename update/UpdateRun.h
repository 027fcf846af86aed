#pragma once
// The client update: waits for the client that started it to end, copies the
// newer client from the server directory (its own directory) into the
// workstation's program directory, and starts the client again; when it
// cannot, it starts the installation program from the server directory.

#include "platform/base/QtError.h"
#include "platform/os/Version.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace kesta::update {

class UpdateError : public QtError {
 public:
  using QtError::QtError;
};

// What the run shows and how it waits; the window supplies both.
struct UpdateView {
  // Shows the status text (and pauses one second, as the window does).
  std::function<void(const QString&)> showStatus;
  // Waits the given milliseconds (scaled for tests) while the window repaints.
  std::function<void(int)> pause;
};

// The factor by which the run's pauses are scaled: KESTA_PAUSE_SCALE, a
// setting only tests use (default 1).
double pauseScale();

// How long the run waits, after its first pause, for the client that
// started it to end.
inline constexpr int kClientExitWaitMs = 30000;

class UpdateRun {
 public:
  explicit UpdateRun(UpdateView view);

  // The directory the updater's own program file is in (the server
  // directory), with its trailing "/".
  void setSourceDirectory(const QString& dir);
  const QString& sourceDirectory() const { return source_; }
  void setArguments(const QStringList& arguments) { arguments_ = arguments; }
  const QString& localDirectory() const { return local_; }

  // The whole run, from the first status to the restart.
  void run();

  // Copies one program file from the source directory when its product
  // version is higher than the installed copy's. True when it was copied.
  bool CopyTheFile(const QString& name);
  // Starts the installation program of the source directory.
  void RunSetupProgram();

 private:
  bool parseCommandLine();
  void restartClient();

  UpdateView view_;
  QString source_;
  QString local_;
  QStringList arguments_;
  QStringList clientArguments_;
};

}  // namespace kesta::update
