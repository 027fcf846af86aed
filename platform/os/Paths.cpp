/*
 * Normalizes, resolves and tests file paths and creates directories. resolvePath() builds on the
 * slash conversion and the canonical form, while the network test asks the file system about the
 * nearest existing ancestor. forceDirectories() reports failure by throwing OsError; the tests
 * answer false.
 */
#include "platform/os/Paths.h"

#include "platform/os/OsError.h"

#include <QDir>
#include <QFileInfo>
#include <sys/vfs.h>

namespace kesta::os {
namespace {

// statfs f_type values of network and user-space file systems.
constexpr unsigned long kNetworkFsTypes[] = {
    0x6969UL,      // NFS
    0x517BUL,      // SMB
    0xFF534D42UL,  // CIFS
    0xFE534D42UL,  // SMB2
    0x65735546UL,  // FUSE
    0x01021997UL,  // 9P
    0x5346414FUL,  // AFS
    0x00C36400UL,  // Ceph
    0x73757245UL,  // Coda
    0x564CUL,      // NCP
};

}  // namespace

QString fromSettingsName(const QString& name) {
  QString n = name;
  n.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return n;
}

bool isNetworkPath(const QString& path) {
  if (path.isEmpty()) return false;
  QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // Walk up to the nearest part of the path that exists.
  while (!QFileInfo::exists(p)) {
    const QString parent = QFileInfo(p).path();
    // The root is its own parent, so the walk ends here at the latest.
    if (parent == p) return false;
    p = parent;
  }
  struct statfs st {};
  if (statfs(QFile::encodeName(p).constData(), &st) != 0) return false;
  // Going through a 32-bit unsigned value removes any sign extension, so 0xFF534D42 matches the
  // table even where f_type holds it as a negative number.
  const auto type = static_cast<unsigned long>(static_cast<unsigned int>(st.f_type));
  for (unsigned long t : kNetworkFsTypes)
    if (type == t) return true;
  return false;
}

QString universalName(const QString& path) {
  if (path.isEmpty()) return QString();
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const QString canonical = QFileInfo(clean).canonicalFilePath();
  // canonicalFilePath() is empty for a path that does not exist; the cleaned absolute path is then
  // returned with its links unresolved.
  return canonical.isEmpty() ? clean : canonical;
}

QString properCasePath(const QString& path) { return path; }

QString resolvePath(const QString& base, const QString& name) {
  // Converted first, so that "\data" counts as absolute. With base "/srv", the name "sub\a.txt"
  // gives "/srv/sub/a.txt"; a joined path is not cleaned, so ".." stays in it.
  const QString n = fromSettingsName(name);
  if (n.isEmpty()) return base;
  if (n.startsWith(QLatin1Char('/'))) return properCasePath(universalName(n));
  if (base.endsWith(QLatin1Char('/'))) return base + n;
  return base + QLatin1Char('/') + n;
}

bool directoryExists(const QString& path) {
  return !path.isEmpty() && QFileInfo(path).isDir();
}

bool pathExists(const QString& path, bool isDirectory) {
  if (path.isEmpty()) return false;
  const QFileInfo fi(path);
  // Anything that exists and is not a directory counts as a file.
  return isDirectory ? fi.isDir() : (fi.exists() && !fi.isDir());
}

void forceDirectories(const QString& path) {
  if (path.isEmpty()) throw OsError(QStringLiteral("Unable to create directory"));
  QString p = path;
  // With the slash left on, the parent of "/a/b/" would come out as "/a/b" itself.
  if (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  if (p.size() <= 1 || directoryExists(p)) return;
  const QString parent = QFileInfo(p).path();
  // Parents are made first: for "/a/b/c" with only "/a" present, the inner call makes "/a/b"
  // before "c" is tried. A parent of "." is the current directory and needs no work.
  if (parent != p && parent != QLatin1String(".")) forceDirectories(parent);
  // mkdir() also fails if another process has just made the directory, so the second test accepts
  // that case.
  if (!QDir().mkdir(p) && !directoryExists(p))
    throw OsError(QStringLiteral("Unable to create directory %1").arg(p));
}

QString cannotAccessText(const QString& path, bool isDirectory, const QString& applicationTitle) {
  return QStringLiteral("Cannot Access ") +
         (isDirectory ? QStringLiteral("directory") : QStringLiteral("file")) +
         QStringLiteral(" :") + QLatin1Char('\r') + path + QStringLiteral("\r\r") +
         QStringLiteral("Make sure that the path is correct and ") + QLatin1Char('\r') +
         QStringLiteral("that your server is available.") + QStringLiteral("\r\r") +
         applicationTitle + QStringLiteral(" cannot continue.");
}

}  // namespace kesta::os
