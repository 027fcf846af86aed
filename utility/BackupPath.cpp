#include "utility/BackupPath.h"

#include "shared/ShutdownInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>

namespace kesta::utility {
namespace {

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool valid = false;
  bool operator==(const Identity& o) const { return valid && o.valid && dev == o.dev && ino == o.ino; }
};

Identity identityOf(const QString& path) {
  struct stat st {};
  Identity id;
  if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.valid = true;
  }
  return id;
}

// The identities of the path and of each of its existing parents, nearest
// first. A missing tail of the path is skipped.
QList<Identity> chainOf(const QString& path) {
  QList<Identity> out;
  QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  for (;;) {
    const Identity id = identityOf(p);
    if (id.valid) out.append(id);
    // Walk the parents of the resolved directory, so that ".." after a
    // symbolic link means what the file system means by it.
    const QString canon = QFileInfo(p).canonicalFilePath();
    const QString base = canon.isEmpty() ? p : canon;
    const QString parent = QFileInfo(base).path();
    if (parent == base || parent.isEmpty()) break;
    p = parent;
  }
  return out;
}

}  // namespace

QString backupBaseDirectory(const QString& field) {
  static const QRegularExpression re(QStringLiteral("^(.*)/Day[1-7]/?$"));
  const auto m = re.match(field);
  if (!m.hasMatch()) return field;
  const QString base = m.captured(1);
  return base.isEmpty() ? QStringLiteral("/") : base;
}

QString backupDirectoryFor(const QString& field, bool daily, const QDate& date) {
  QString base = backupBaseDirectory(field);
  if (!daily) return base;
  while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
  if (base == QLatin1String("/")) base.clear();
  return base + QStringLiteral("/Day") + QString::number(weekdayNumber(date));
}

QString destinationProblem(const QString& destination, const QStringList& liveDirectories,
                           const QStringList& databaseDirectories) {
  if (destination.trimmed().isEmpty()) return QStringLiteral("No backup directory is given.");
  // The directory is recorded in the system settings, one line per key.
  if (destination.contains(QLatin1Char('\r')) || destination.contains(QLatin1Char('\n')))
    return QStringLiteral("A backup directory cannot hold a line break.");
  const Identity dest = identityOf(destination);
  const QList<Identity> destChain = chainOf(destination);
  for (const QString& live : liveDirectories) {
    const Identity id = identityOf(live);
    if (!id.valid) continue;
    if (dest == id) return QStringLiteral("The backup directory is the database directory ") + live + QLatin1Char('.');
    if (dest.valid) {
      // The destination holds a live directory when it is one of its parents.
      const QList<Identity> liveChain = chainOf(live);
      for (const Identity& a : liveChain)
        if (a == dest)
          return QStringLiteral("The backup directory contains the database directory ") + live + QLatin1Char('.');
    }
  }
  for (const QString& db : databaseDirectories) {
    const Identity id = identityOf(db);
    for (const Identity& a : destChain)
      if (a == id)
        return QStringLiteral("The backup directory lies inside the database directory ") + db + QLatin1Char('.');
  }
  return QString();
}

}  // namespace kesta::utility
