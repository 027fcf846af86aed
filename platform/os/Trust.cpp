/*
 * Judges a program file by the owner and permission bits of the file and its directories, and
 * starts it only when they pass. isTrustedProgramFile stops at the first check that fails and
 * gives that one as the reason. startTrustedProgram asks it before the launcher, so a refused path
 * never reaches startProgram.
 */
#include "platform/os/Trust.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace kesta::os {
namespace {

bool statOf(const QString& path, struct stat& st) {
  return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// Writable by others than its owner, and not sticky.
bool openDirectory(const struct stat& dir) {
  // In a sticky directory only root, the directory's owner or an entry's owner may rename or
  // remove that entry. Mode 0777 therefore counts as open and 1777 does not.
  return (dir.st_mode & (S_IWGRP | S_IWOTH)) && !(dir.st_mode & S_ISVTX);
}

}  // namespace

bool isTrustedProgramFile(const QString& path, QString* why) {
  auto refuse = [&](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  const QFileInfo named(path);
  // dir is filled twice when links are involved: first with the directory that holds the name,
  // then with the one the real file lies in. The owner comparison below relies on the second.
  struct stat file {}, dir {};
  // The directory that holds the name: whoever may write there may put
  // another file (or link) in its place.
  if (!statOf(named.absolutePath(), dir))
    return refuse(QStringLiteral("%1 cannot be read").arg(named.absolutePath()));
  if (openDirectory(dir))
    return refuse(QStringLiteral("%1 is writable by users other than its owner").arg(named.absolutePath()));
  // Also catches a link whose target is gone, since exists() follows links.
  if (!named.exists()) return refuse(QStringLiteral("%1 does not exist").arg(path));
  // The file itself, reached through any links, and the directory it is in.
  const QFileInfo real(named.canonicalFilePath());
  if (real.filePath().isEmpty() || !statOf(real.filePath(), file))
    return refuse(QStringLiteral("%1 cannot be read").arg(path));
  if (real.absolutePath() != named.absolutePath()) {
    if (!statOf(real.absolutePath(), dir))
      return refuse(QStringLiteral("%1 cannot be read").arg(real.absolutePath()));
    if (openDirectory(dir))
      return refuse(QStringLiteral("%1 is writable by users other than its owner").arg(real.absolutePath()));
  }
  if (!S_ISREG(file.st_mode)) return refuse(QStringLiteral("%1 is not a regular file").arg(path));
  if (file.st_uid != 0 && file.st_uid != dir.st_uid)
    return refuse(QStringLiteral("%1 is owned by neither root nor the owner of its directory").arg(path));
  if (file.st_mode & (S_IWGRP | S_IWOTH))
    return refuse(QStringLiteral("%1 is writable by users other than its owner").arg(path));
  if (why) why->clear();
  return true;
}

TrustedStart startTrustedProgram(const QString& program, const QStringList& arguments,
                                 const QString& workingDirectory, ShowState show) {
  TrustedStart r;
  if (!isTrustedProgramFile(program, &r.reason)) {
    r.refused = true;
    r.launch = {false, kUntrustedProgram};
    return r;
  }
  r.launch = launcher().startProgram(program, arguments, workingDirectory, show);
  return r;
}

}  // namespace kesta::os
