/*
 * Guards a required path: it returns quietly when the path exists, and otherwise shows the box
 * before halting, since no code here runs after the halt.
 */
#include "shared/PathCheck.h"

#include "platform/os/Paths.h"
#include "platform/os/Terminator.h"
#include "platform/msg/MessageService.h"
#include "shared/AppInfo.h"

namespace kesta {

void checkPath(const QString& path, bool isDirectory) {
  if (os::pathExists(path, isDirectory)) return;
  ui::messageBox(QStringLiteral("Initialization Error"),
                 os::cannotAccessText(path, isDirectory, QString::fromLatin1(app::ApplicationTitle)),
                 ui::MsgIcon::Error, ui::OK);
  os::haltProgram(0);
}

}  // namespace kesta
