/*
 * Appends single lines to text files through raw descriptors, either over one kept between open()
 * and close() or, in append(), over one opened just for that entry. Both ways use the same two
 * helpers, so flags and line format agree.
 */
#include "utility/RunLog.h"

#include "platform/os/Clock.h"

#include <QFile>
#include <QLocale>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kesta::utility {
namespace {

int openAppend(const QString& file) {
  // O_APPEND moves each write to the current end of the file, so entries of two processes do not
  // overwrite each other.
  return ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

bool writeLine(int fd, const QString& text, bool stamp) {
  const QByteArray line = ((stamp ? RunLog::stamp() : QString()) + text + QLatin1Char('\n')).toUtf8();
  const char* p = line.constData();
  qsizetype left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write goes on with the bytes still left.
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

QString RunLog::stamp() {
  return QLocale::system().toString(os::now(), QLocale::ShortFormat).leftJustified(25, QLatin1Char(' '));
}

bool RunLog::open(const QString& file) {
  close();
  if (file.isEmpty()) return false;
  fd_ = openAppend(file);
  if (fd_ < 0) return false;
  // Set only on success, and close() leaves it alone.
  file_ = file;
  return true;
}

void RunLog::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RunLog::write(const QString& text, bool stamp) { return fd_ >= 0 && writeLine(fd_, text, stamp); }

bool RunLog::append(const QString& file, const QString& text, bool stamp) {
  if (file.isEmpty()) return false;
  const int fd = openAppend(file);
  if (fd < 0) return false;
  const bool ok = writeLine(fd, text, stamp);
  ::close(fd);
  return ok;
}

}  // namespace kesta::utility
