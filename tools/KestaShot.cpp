// KestaShot: the picture of the client's main window in the README. It starts
// the client as the client starts (the splash window's start-up, the login,
// the main window on the user's tabs) on a server directory and saves the
// shown main window as a picture. Made for the offscreen platform with a
// scripted login; tools/screenshot.sh runs it on a fresh demo database.
//
//   KestaShot SERVER_DIRECTORY PICTURE.png
//
// Exit status: 0 saved; 1 the start-up or the login did not finish; 2 the
// window is not wholly on its screen; 3 the picture could not be written.
#include "client/data/WorkData.h"
#include "client/listwindow/TimForm.h"
#include "client/startup/AppState.h"
#include "client/startup/KestaApplication.h"
#include "client/startup/Login.h"
#include "client/startup/TSplashForm.h"
#include "platform/os/Terminator.h"
#include "platform/ui/ScreenPlace.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <memory>

using namespace kesta;
using namespace kesta::client;

namespace {

// Lets the window lay itself out and draw.
void settle(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  KestaApplication application(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "Usage: KestaShot SERVER_DIRECTORY PICTURE.png\n");
    return 1;
  }
  ui::keepWindowsOnScreen();
  try {
    auto splash = std::make_unique<TSplashForm>(QStringList{QStringLiteral("/P"), args.at(1), QStringLiteral("/Notimer")});
    splash->show();
    TWorkData workData;
    installChangeLogEnvironment();
    if (login(true) != LoginOutcome::LoggedIn) {
      std::fprintf(stderr, "KestaShot: nobody logged in\n");
      return 1;
    }
    int status = 0;
    {
      TTimForm form;
      if (!form.create()) {
        std::fprintf(stderr, "KestaShot: the main window could not be made\n");
        recordLogout();
        return 1;
      }
      form.show();
      splash->hide();
      settle(500);
      const QRect area = form.screen()->availableGeometry();
      const QRect frame = form.frameGeometry();
      if (!area.contains(frame)) {
        std::fprintf(stderr, "KestaShot: the window (%d,%d %dx%d) is not wholly on its screen (%dx%d)\n", frame.x(),
                     frame.y(), frame.width(), frame.height(), area.width(), area.height());
        status = 2;
      } else if (!form.grab().save(args.at(2))) {
        std::fprintf(stderr, "KestaShot: cannot write %s\n", qPrintable(args.at(2)));
        status = 3;
      }
    }
    recordLogout();
    os::setApplicationTerminating(true);
    return status;
  } catch (...) {
    handleException(std::current_exception());
    return 1;
  }
}
