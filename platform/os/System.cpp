#include "platform/os/System.h"

#include "platform/os/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace kesta::os {

QString networkUserName() {
  // Asked of the system, never of the environment: the name decides the
  // automatic login.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
    return QString::fromLocal8Bit(pw->pw_name).toUpper();
  return QStringLiteral("USER") + QString::number(geteuid());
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

bool processAlive(qint64 pid) {
  if (pid <= 0) return false;
  if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
  // A process that has ended but not yet been reaped by its parent counts
  // as ended: it holds no files any more.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (stat.open(QIODevice::ReadOnly)) {
    const QByteArray line = stat.readAll();
    const int close = int(line.lastIndexOf(')'));
    if (close > 0 && close + 2 < line.size() && line.at(close + 2) == 'Z') return false;
  }
  return true;
}

bool waitForProcessEnd(qint64 pid, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (processAlive(pid)) {
    if (timer.elapsed() >= timeoutMs) return false;
    QThread::msleep(50);
  }
  return true;
}

qint64 currentProcessId() { return qint64(::getpid()); }

QString userConfigDirectory() {
  QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.config");
  return dir;
}

}  // namespace kesta::os
