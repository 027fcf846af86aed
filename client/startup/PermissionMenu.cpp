#include "client/startup/Permission.h"

#include <QAction>
#include <QWidget>

// The permission's part that touches a window's menu; the rest of the
// permission checker has no widget.

namespace kesta::client {

void TZephPermission::adminMenu(QWidget* window, bool enable) const {
  if (!window) return;
  const bool on = enable && level_ > 0;
  for (const char* name : {"DBUtility1", "BackupRem1"}) {
    if (QAction* a = window->findChild<QAction*>(QLatin1String(name))) a->setEnabled(on);
    else if (QWidget* w = window->findChild<QWidget*>(QLatin1String(name))) w->setEnabled(on);
  }
}

}  // namespace kesta::client
