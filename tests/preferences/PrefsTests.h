#pragma once
// The test classes of preferences_tests and what they share: a fresh client
// state on a temporary server directory and user registry, and a driver for
// the modal dialogs.

#include "client/startup/AppState.h"
#include "platform/os/Launcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace kesta::client::test {

std::unique_ptr<QObject> makePlacementTest();
std::unique_ptr<QObject> makeBackupReminderTest();
std::unique_ptr<QObject> makeStartupWindowsTest();

// A fresh process state: the server directory with an empty KestaSys.ini
// and an empty user registry, both in a temporary directory.
class PrefsEnvironment {
 public:
  PrefsEnvironment() {
    qputenv("XDG_CONFIG_HOME", (tmp.path() + "/config").toUtf8());
    qunsetenv("KESTA_MESSAGE_LOG");
    resetApp();
    app().serverPath = tmp.path();
    app().systemSettingsFile = tmp.path() + "/KestaSys.ini";
    QFile f(app().systemSettingsFile);
    f.open(QIODevice::WriteOnly);
    f.close();
    app().systemSettings = std::make_unique<TIniMemo>(app().systemSettingsFile);
    app().registry = std::make_unique<UserRegistry>();
  }
  ~PrefsEnvironment() { resetApp(); }
  PrefsEnvironment(const PrefsEnvironment&) = delete;
  PrefsEnvironment& operator=(const PrefsEnvironment&) = delete;

  QTemporaryDir tmp;
};

// Records the programs started instead of starting them.
class RecordingLauncher : public os::Launcher {
 public:
  struct Start {
    QString program;
    QStringList arguments;
    QString workingDirectory;
  };
  std::vector<Start> starts;
  QStringList documents;
  os::LaunchResult startProgram(const QString& p, const QStringList& a, const QString& w, os::ShowState) override {
    starts.push_back({p, a, w});
    return {true, 40};
  }
  os::LaunchResult openDocument(const QString& d) override {
    documents << d;
    return {true, 40};
  }
};

// While it lives, answers the first visible top-level window of type T with
// the action, once; a window still open after the time limit is closed by
// force, so no test blocks. Destroyed, it stops looking.
template <class T>
class DialogDriver {
 public:
  explicit DialogDriver(std::function<void(T*)> action, int limitMs = 5000) {
    clock_.start();
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, action, limitMs] {
      T* open = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) open = t;
      if (open && !found_) {
        found_ = true;
        action(open);
      } else if (open && clock_.elapsed() > limitMs) {
        forced_ = true;
        open->close();
      }
    });
    timer_.start();
  }
  bool found() const { return found_; }
  bool forced() const { return forced_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  bool found_ = false;
  bool forced_ = false;
};

}  // namespace kesta::client::test
