#include "client/data/TempTables.h"

#include "platform/db/TTable.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace kesta::client {

namespace {

// An open-file-description lock: held for as long as the descriptor is
// open, gone with the process however it ends.
bool lockWhole(int fd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 0;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

}  // namespace

void TempTableName::create(const QString& directory, const QString& prefix) {
  release();
  QDir().mkpath(directory);
  QByteArray path = QFile::encodeName(QDir(directory).filePath(prefix + QStringLiteral("XXXXXX")));
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(("Cannot create a temporary file in " + directory).toStdString());
  if (!lockWhole(fd)) {
    ::close(fd);
    ::unlink(path.constData());
    throw std::runtime_error(("Cannot lock the temporary file " + QFile::decodeName(path)).toStdString());
  }
  fd_ = fd;
  dir_ = directory;
  name_ = QFileInfo(QFile::decodeName(path)).fileName();
}

void TempTableName::release() {
  if (name_.isEmpty()) return;
  QFile::remove(QDir(dir_).filePath(name_));
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_.clear();
}

int removeLeftoverTempTables(const QString& directory, const QString& prefix) {
  QDir dir(directory);
  if (directory.isEmpty() || !dir.exists()) return 0;
  int removed = 0;
  // Only names made by TempTableName: the prefix and six letters or digits
  // (an empty placeholder), or that and ".db" (its table).
  const QRegularExpression ours(QStringLiteral("^") + QRegularExpression::escape(prefix) +
                                QStringLiteral("[A-Za-z0-9]{6}(\\.db)?$"));
  const QStringList files = dir.entryList({prefix + QLatin1Char('*')}, QDir::Files);
  QStringList tables;
  for (const QString& f : files) {
    if (!ours.match(f).hasMatch()) continue;
    if (f.endsWith(QLatin1String(".db"))) {
      tables << f.left(f.size() - 3);
      continue;
    }
    if (QFileInfo(dir.filePath(f)).size() != 0) continue;
    // A placeholder: in use while someone holds its lock.
    const int fd = ::open(QFile::encodeName(dir.filePath(f)).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    const bool free = lockWhole(fd);
    if (free) {
      // Nobody owns it: its table (if any) goes first, then the placeholder.
      bool tableGone = true;
      if (QFileInfo::exists(dir.filePath(f + QStringLiteral(".db")))) {
        try {
          db::session().database(directory.toStdString()).deleteTable(f.toStdString());
          ++removed;
        } catch (const std::exception&) {
          tableGone = false;
        }
      }
      if (tableGone) QFile::remove(dir.filePath(f));
    }
    ::close(fd);
  }
  // Tables without a placeholder: their owner is gone (a live owner keeps
  // its placeholder). The engine still refuses one that is open.
  for (const QString& t : tables) {
    if (QFileInfo::exists(dir.filePath(t))) continue;
    if (!QFileInfo::exists(dir.filePath(t + QStringLiteral(".db")))) continue;  // removed above
    try {
      db::session().database(directory.toStdString()).deleteTable(t.toStdString());
      ++removed;
    } catch (const std::exception&) {
    }
  }
  return removed;
}

}  // namespace kesta::client
