/*
 * Decides by a lock on one file whether another copy runs, and passes the request to come forward
 * through a second file whose mere existence is the message.
 */
#include "utility/SingleInstance.h"

#include "platform/os/System.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <unistd.h>

namespace kesta::utility {

SingleInstance::SingleInstance() {
  const QString dir = os::userConfigDirectory() + QStringLiteral("/Zephlon/Kesta");
  QDir().mkpath(dir);
  lockFile_ = dir + QStringLiteral("/KestaAdm.lock");
  raiseFile_ = dir + QStringLiteral("/KestaAdm.raise");
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

bool SingleInstance::acquire() {
  if (fd_ >= 0) return true;
  const int fd = ::open(QFile::encodeName(lockFile_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no place for the lock: do not keep the utility from running
  struct flock fl {};
  // Start and length stay 0, which locks the whole file; F_OFD_SETLK fails at once instead of
  // waiting.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // A request left over from an earlier copy must not raise this one.
  QFile::remove(raiseFile_);
  return true;
}

void SingleInstance::requestRaise() {
  QFile f(raiseFile_);
  if (f.open(QIODevice::WriteOnly)) f.write("raise\n");
}

bool SingleInstance::takeRaiseRequest() {
  if (!QFile::exists(raiseFile_)) return false;
  QFile::remove(raiseFile_);
  return true;
}

}  // namespace kesta::utility
