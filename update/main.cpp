// Kestaup: replaces the workstation's client with the newer one of the
// server directory and starts it again.
#include "platform/ui/DesktopServices.h"
#include "platform/ui/ScreenPlace.h"
#include "update/TUpdateClientForm.h"

#include <QApplication>
#include <csignal>

int main(int argc, char** argv) {
  // Started detached, a program may outlive the reader of the output it
  // inherited; writing there must not end it.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestaup"));
  kesta::ui::installDesktopServices();
  kesta::ui::keepWindowsOnScreen();
  kesta::update::TUpdateClientForm form;
  form.show();
  QApplication::processEvents();
  form.runUpdate(QApplication::arguments().mid(1));
  return 0;
}
