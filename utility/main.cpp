// KestaAdm: the database utility. Backs the tables up, checks, repairs and
// compacts them, shuts the database down for the clients, and (from the
// command line) runs unattended.
//
// KESTA_NOW, when set to an ISO date and time, pins the clock; the
// whole-program tests use it to run on a chosen weekday.
#include "platform/os/Clock.h"
#include "platform/os/Terminator.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/ScreenPlace.h"
#include "utility/AdminCore.h"
#include "utility/SingleInstance.h"
#include "utility/TBackupForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <memory>

namespace {

kesta::utility::AdminCore* g_core = nullptr;

// Every exception that reaches the event loop goes to the engine error
// handler, which may end the program.
class UtilityApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      if (g_core && g_core->handleException(std::current_exception())) kesta::os::haltProgram(g_core->exitCode());
      return false;
    }
  }
};

bool haveScreen() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void pinClock() {
  const QString fixed = qEnvironmentVariable("KESTA_NOW");
  if (fixed.isEmpty()) return;
  const QDateTime at = QDateTime::fromString(fixed, Qt::ISODate);
  if (at.isValid()) kesta::os::setClock([at] { return at; });
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kesta::utility;
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const bool autorun = AdminCore::wantsAutorun(args);
  // An unattended run needs no screen: without one it runs without a window.
  const bool windowless = autorun && !haveScreen();
  std::unique_ptr<QCoreApplication> app;
  if (windowless)
    app = std::make_unique<QCoreApplication>(argc, argv);
  else
    app = std::make_unique<UtilityApplication>(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("KestaAdm"));
  pinClock();

  AdminCore core;
  g_core = &core;
  if (autorun && !AdminCore::wantsStopOnError(args)) installUnattendedMessages(core);
  if (!windowless) {
    kesta::ui::installDesktopServices();
    kesta::ui::keepWindowsOnScreen();
  }

  SingleInstance instance;
  if (!instance.acquire()) {
    instance.requestRaise();
    std::fprintf(stderr, "KestaAdm is already running; the running copy was brought to the front.\n");
    return autorun ? exitcode::AbortedOrRefused : 0;
  }

  int code = 0;
  if (windowless) {
    if (!core.start(args)) return core.exitCode();
    code = core.runUnattended();
  } else {
    QApplication::setApplicationDisplayName(QString::fromLatin1(kApplicationTitle));
    TBackupForm form(core);
    if (!form.FormCreate(args)) return core.exitCode();
    form.watchSingleInstance(&instance);
    form.show();
    code = QApplication::exec();
    if (autorun) code = core.autorunExitCode();
  }
  kesta::os::setApplicationTerminating(true);
  return code;
}
