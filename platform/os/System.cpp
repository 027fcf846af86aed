#include "platform/os/System.h"

#include "platform/os/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <pwd.h>
#include <unistd.h>

namespace kesta::os {

QString networkUserName() {
  QString name;
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) name = QString::fromLocal8Bit(pw->pw_name);
  if (name.isEmpty()) name = qEnvironmentVariable("LOGNAME", qEnvironmentVariable("USER"));
  return name.toUpper();
}

QString temporaryDirectory() {
  QString dir = qEnvironmentVariable("TEMP");
  if (dir.isEmpty()) dir = qEnvironmentVariable("TMPDIR");
  if (dir.isEmpty()) dir = QStringLiteral("/tmp");
  while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
  if (!directoryExists(dir)) {
    try {
      forceDirectories(dir);
    } catch (...) {
      // The caller finds out when it uses the directory; /tmp is the last resort.
      if (!directoryExists(dir)) dir = QStringLiteral("/tmp");
    }
  }
  return dir;
}

QString programFilePath() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString programDirectory() {
  return QFileInfo(programFilePath()).absolutePath();
}

QString userConfigDirectory() {
  QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.config");
  return dir;
}

}  // namespace kesta::os
