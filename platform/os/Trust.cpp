#include "platform/os/Trust.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace kesta::os {

bool isTrustedProgramFile(const QString& path, QString* why) {
  auto refuse = [&](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  const QFileInfo fi(path);
  struct stat file {}, dir {};
  if (::stat(QFile::encodeName(fi.absoluteFilePath()).constData(), &file) != 0)
    return refuse(QStringLiteral("%1 cannot be read").arg(path));
  if (::stat(QFile::encodeName(fi.absolutePath()).constData(), &dir) != 0)
    return refuse(QStringLiteral("%1 cannot be read").arg(fi.absolutePath()));
  if (!S_ISREG(file.st_mode)) return refuse(QStringLiteral("%1 is not a regular file").arg(path));
  if (file.st_uid != 0 && file.st_uid != dir.st_uid)
    return refuse(QStringLiteral("%1 is owned by neither root nor the owner of its directory").arg(path));
  if (file.st_mode & (S_IWGRP | S_IWOTH))
    return refuse(QStringLiteral("%1 is writable by users other than its owner").arg(path));
  if ((dir.st_mode & (S_IWGRP | S_IWOTH)) && !(dir.st_mode & S_ISVTX))
    return refuse(QStringLiteral("%1 is writable by users other than its owner").arg(fi.absolutePath()));
  if (why) why->clear();
  return true;
}

}  // namespace kesta::os
