/*
 * Writes a backup set beside its destination and swaps it in whole, so a failed run leaves the
 * previous set in place. prepare() takes a lock and clears up after an interrupted run,
 * beginStaging() creates a hidden sibling directory, the copy functions fill it and commit()
 * exchanges it with the destination. A marker file inside the staging directory tells an
 * unfinished set from a finished one, and recovery decides by it. snapshotTable() copies one
 * SQLite table file while others may be writing to it, then checks the copy. Failures are thrown
 * as BackupError, and the destructor removes staging that was not committed.
 */
#include "utility/BackupSet.h"

#include "utility/FaultHooks.h"

#include "platform/engine/StorageFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace kesta::utility {
namespace {

namespace fs = std::filesystem;

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
QByteArray enc(const QString& p) { return QFile::encodeName(p); }
// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool exists(const QString& p) {
  struct stat st {};
  return ::lstat(enc(p).constData(), &st) == 0;
}

// Doubles embedded quotes, so a table named a"b becomes "a""b" and stays one SQL identifier.
QByteArray quoteIdent(const QString& name) {
  QString q = name;
  q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return (QLatin1Char('"') + q + QLatin1Char('"')).toUtf8();
}

// Owns a storage connection.
struct Db {
  sqlite3* db = nullptr;
  ~Db() {
    // A failed open usually still yields a handle, so it is closed here too. The v2 close also
    // accepts a connection with an unfinalized statement.
    if (db) sqlite3_close_v2(db);
  }
  QString error() const { return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"); }
};

[[noreturn]] void fail(const QString& what, const QString& why) { throw BackupError(what + QStringLiteral(": ") + why); }

void exec(Db& d, const char* sql, const QString& what) {
  char* msg = nullptr;
  if (sqlite3_exec(d.db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    const QString why = msg ? QString::fromUtf8(msg) : d.error();
    sqlite3_free(msg);
    fail(what, why);
  }
}

// Throws when the count cannot be read; the -1 does not reach a caller.
std::int64_t countRows(Db& d, const QString& table, const QString& what) {
  sqlite3_stmt* s = nullptr;
  const QByteArray sql = "SELECT count(*) FROM " + quoteIdent(table);
  if (sqlite3_prepare_v2(d.db, sql.constData(), -1, &s, nullptr) != SQLITE_OK) fail(what, d.error());
  const int rc = sqlite3_step(s);
  const std::int64_t n = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  if (rc != SQLITE_ROW) fail(what, d.error());
  return n;
}

void fsyncPath(const QString& path, bool directory) {
  const int fd = ::open(enc(path).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) fail(QStringLiteral("Cannot write ") + path, errnoText(errno));
  const int rc = ::fsync(fd);
  // Saved before close(), which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) fail(QStringLiteral("Cannot write ") + path, errnoText(err));
}

// Syncs directories, so that the new names are on disk. copyRegularFile and snapshotTable sync the
// contents of the files they write.
void fsyncTree(const QString& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(enc(dir).toStdString(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) fsyncPath(QFile::decodeName(it->path().c_str()), true);
  fsyncPath(dir, true);
}

void copyRegularFile(const QString& source, const QString& target) {
  const int in = ::open(enc(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(QStringLiteral("Cannot read ") + source, errnoText(errno));
  struct stat st {};
  ::fstat(in, &st);
  // Permission bits follow the source, less the umask; set-user-ID and similar bits are masked
  // off. An existing target is overwritten.
  const int out = ::open(enc(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    fail(QStringLiteral("Cannot write ") + target, errnoText(err));
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(in);
      ::close(out);
      fail(QStringLiteral("Cannot read ") + source, errnoText(err));
    }
    if (n == 0) break;
    // write() may take less than asked: if 40960 of 65536 bytes go out, the next turn starts at
    // offset 40960 with 24576 left.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = -1;
      // When the hook grants no budget, w stays -1 and the write is handled as a failed one.
      if (faults::takeWriteBudget(std::size_t(n - off))) w = ::write(out, buf + off, size_t(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        const int err = errno;
        ::close(in);
        ::close(out);
        fail(QStringLiteral("Cannot write ") + target, errnoText(err));
      }
      off += w;
    }
  }
  ::close(in);
  const int rc = ::fsync(out);
  const int err = errno;
  // close() comes first in the condition so that the descriptor is released even when fsync
  // failed.
  if (::close(out) != 0 || rc != 0) fail(QStringLiteral("Cannot write ") + target, errnoText(err ? err : errno));
}

}  // namespace

// An empty path is ignored and a missing one is no error. Failures are not reported, so callers
// carry on. Symbolic links inside the tree are removed, not followed.
void removeTree(const QString& path) {
  if (path.isEmpty()) return;
  std::error_code ec;
  fs::remove_all(enc(path).toStdString(), ec);
}

namespace {

// The table file as the storage library sees it: reads go through the
// library's own file handle, so no descriptor of ours is ever closed on the
// file (closing one would drop the library's locks on it).
struct SourceFile {
  // Belongs to the connection it was fetched from and is valid only while that connection is open.
  sqlite3_file* file = nullptr;
  std::int64_t size() const {
    sqlite3_int64 n = 0;
    return file->pMethods->xFileSize(file, &n) == SQLITE_OK ? n : -1;
  }
  bool read(std::int64_t offset, char* buf, int n) const {
    const int rc = file->pMethods->xRead(file, buf, n, offset);
    // A short read counts as success: SQLite fills the rest of the buffer with zeros. It happens
    // when the file shrinks during a pass, and a later pass compares again using the new size.
    return rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ;
  }
};

// Writes at an explicit offset, so a pass can rewrite single chunks in any place without moving a
// file position.
void writeAt(int fd, const char* data, std::size_t n, std::int64_t offset, const QString& target) {
  for (std::size_t off = 0; off < n;) {
    ssize_t w = -1;
    if (faults::takeWriteBudget(n - off)) w = ::pwrite(fd, data + off, n - off, offset + static_cast<std::int64_t>(off));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      const int err = errno;
      fail(QStringLiteral("Cannot write ") + target,
           err == ENOSPC ? QStringLiteral("the disk is full (") + errnoText(err) + QStringLiteral(")") : errnoText(err));
    }
    off += static_cast<std::size_t>(w);
  }
}

}  // namespace

// The table is copied without holding it: the whole file first, then what
// changed under the copy, pass after pass, and a last pass under the
// library's read lock that compares the copy with the file and mends what
// still differs. Saves of other users wait at most for that last
// comparison; a write that overtakes an open pass only means that its pages
// are copied again by the next one.
std::int64_t snapshotTable(const QString& sourceFile, const QString& tableName, const QString& destFile,
                           const CopyProgress& progress, const QString& crashPoint) {
  const QString what = QStringLiteral("Cannot copy table ") + tableName;
  Db src;
  const std::string dir = fs::path(enc(sourceFile).toStdString()).parent_path().string();
  // Opened for writing although no table data is changed here, because rolling back a leftover
  // journal needs write access.
  if (sqlite3_open_v2(enc(sourceFile).constData(), &src.db, SQLITE_OPEN_READWRITE,
                      engine::storageVfsFor(dir)) != SQLITE_OK)
    fail(what, src.error());
  // Clients commit one short transaction after another; a reader that waits
  // as long between tries as the default handler does may never find a gap.
  // Try again every millisecond, for up to a minute.
  sqlite3_busy_handler(
      src.db, [](void*, int tries) -> int {
        if (tries >= 60000) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
      },
      nullptr);
  // The first read rolls back what a crashed writer left in the journal.
  exec(src, "SELECT count(*) FROM sqlite_master", what);
  SourceFile in;
  if (sqlite3_file_control(src.db, "main", SQLITE_FCNTL_FILE_POINTER, &in.file) != SQLITE_OK || !in.file ||
      !in.file->pMethods)
    fail(what, src.error());

  // A stale journal beside the copy must go as well: SQLite could roll it back into the fresh copy
  // when the copy is opened for its check.
  for (const char* suffix : {"", "-journal"}) QFile::remove(destFile + QString::fromLatin1(suffix));
  const int out = ::open(enc(destFile).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) fail(QStringLiteral("Cannot write ") + destFile, errnoText(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{out};

  constexpr int kChunk = 1 << 16;
  std::vector<char> a(kChunk), b(kChunk);
  // One pass: copies the chunks of the file that differ from the copy;
  // returns how many bytes it wrote.
  auto pass = [&](bool first, bool report) -> std::int64_t {
    const std::int64_t size = in.size();
    if (size < 0) fail(what, QStringLiteral("the table file cannot be read"));
    std::int64_t written = 0;
    for (std::int64_t off = 0; off < size; off += kChunk) {
      // The last chunk may be shorter. A file of 150000 bytes is handled as 65536, 65536 and
      // 18928.
      const int n = static_cast<int>(std::min<std::int64_t>(kChunk, size - off));
      if (!in.read(off, a.data(), n)) fail(what, QStringLiteral("the table file cannot be read"));
      bool same = false;
      if (!first) {
        const ssize_t got = ::pread(out, b.data(), static_cast<std::size_t>(n), off);
        // If the source has grown past the end of the copy, pread returns fewer than n bytes and
        // the chunk is written.
        same = got == n && std::memcmp(a.data(), b.data(), static_cast<std::size_t>(n)) == 0;
      }
      if (!same) {
        writeAt(out, a.data(), static_cast<std::size_t>(n), off, destFile);
        written += n;
      }
      if (first && off == 0 && !crashPoint.isEmpty()) faults::crashPoint(crashPoint);
      if (report && progress) progress(off + n, size);
    }
    // Cuts off the tail left by an earlier pass when the source has become smaller since.
    if (::ftruncate(out, size) != 0) fail(QStringLiteral("Cannot write ") + destFile, errnoText(errno));
    return written;
  };

  pass(true, true);
  // Passes without the lock while they still find much to copy again.
  for (int i = 0; i < 4; ++i)
    if (pass(false, false) < 16 * kChunk) break;
  std::int64_t rows = 0;
  {
    // The last pass and the row count see one state of the table.
    exec(src, "BEGIN", what);
    try {
      // The count has to come before the pass. A plain BEGIN takes no lock; this first read takes
      // the shared lock, which then holds off changes to the file until COMMIT.
      rows = countRows(src, tableName, what);
      pass(false, false);
    } catch (...) {
      // Called directly rather than through exec(), so that a failing rollback cannot replace the
      // error being rethrown.
      sqlite3_exec(src.db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    exec(src, "COMMIT", what);
  }
  if (::fsync(out) != 0) fail(QStringLiteral("Cannot write ") + destFile, errnoText(errno));

  {
    Db dst;
    if (sqlite3_open_v2(enc(destFile).constData(), &dst.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      fail(what, dst.error());
    // Check the copy as it now stands in the file.
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(dst.db, "PRAGMA integrity_check", -1, &s, nullptr) != SQLITE_OK) fail(what, dst.error());
    QString verdict;
    // A sound database gives the single row "ok". Otherwise the first row names a problem, which
    // is enough to reject the copy.
    if (sqlite3_step(s) == SQLITE_ROW) verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    if (verdict != QLatin1String("ok"))
      fail(QStringLiteral("The copy of table ") + tableName + QStringLiteral(" failed its integrity check"),
           verdict.isEmpty() ? dst.error() : verdict);
    const std::int64_t copied = countRows(dst, tableName, what);
    if (copied != rows)
      throw BackupError(QStringLiteral("The copy of table %1 holds %2 rows; the table held %3 when it was copied.")
                            .arg(tableName)
                            .arg(copied)
                            .arg(rows));
  }
  // Reports the table as done even when the file was empty and the first pass had no chunk to
  // report.
  if (progress) progress(1, 1);
  return rows;
}

// Trailing slashes are dropped because sibling() needs a last path component; "/b/Day3/" would
// give an empty file name. A lone "/" is kept.
BackupSet::BackupSet(QString destination, QStringList memberNames)
    : dest_(std::move(destination)), members_(std::move(memberNames)) {
  while (dest_.size() > 1 && dest_.endsWith(QLatin1Char('/'))) dest_.chop(1);
}

BackupSet::~BackupSet() {
  // Staging is removed while the lock is still held. After the lock is released, another run could
  // be using the same staging name.
  if (!staging_.isEmpty()) removeTree(staging_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

// For "/b/Day3" and ".kesta-new" this gives "/b/.Day3.kesta-new". Staying in the same parent
// directory lets commit() rename instead of copy.
QString BackupSet::sibling(const char* suffix) const {
  const QFileInfo fi(dest_);
  return fi.path() + QStringLiteral("/.") + fi.fileName() + QString::fromLatin1(suffix);
}

// Must run before beginStaging(), which deletes whatever has the staging name. The parent
// directory has to exist already, as the lock file is created in it.
void BackupSet::prepare() {
  const QString lockPath = sibling(".kesta-lock");
  lockFd_ = ::open(enc(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd_ < 0) fail(QStringLiteral("Cannot lock ") + lockPath, errnoText(errno));
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // Does not wait: a held lock fails at once. The lock belongs to this open file description, so
  // it also conflicts with a second BackupSet in the same process, and it ends when lockFd_ is
  // closed.
  if (::fcntl(lockFd_, F_OFD_SETLK, &fl) != 0)
    throw BackupError(QStringLiteral("Another backup into ") + dest_ + QStringLiteral(" is running."));
  recover();
}

// Moves entries that are not backup members, such as a user's own files, from an old set into the
// current one. An entry whose name already exists in the destination is left behind.
void BackupSet::rescueForeign(const QString& from) {
  const QDir dir(from);
  for (const QString& e : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (members_.contains(e) || e == QLatin1String(kMarker)) continue;
    const QString target = dest_ + QLatin1Char('/') + e;
    if (!exists(target)) ::rename(enc(from + QLatin1Char('/') + e).constData(), enc(target).constData());
  }
}

// Runs under the lock. Example for the two-rename path: after a crash between the renames, the
// destination is missing, the staged set still has its marker and is removed, and the old set is
// then renamed back.
void BackupSet::recover() {
  const QString marker = dest_ + QLatin1Char('/') + QLatin1String(kMarker);
  // The new set was put in place; only its staging mark is left to remove.
  if (exists(marker)) ::unlink(enc(marker).constData());
  const QString staged = sibling(".kesta-new");
  if (exists(staged)) {
    if (exists(staged + QLatin1Char('/') + QLatin1String(kMarker))) {
      // A run that never finished: its set is incomplete.
      removeTree(staged);
    } else if (!exists(dest_)) {
      ::rename(enc(staged).constData(), enc(dest_).constData());
    } else {
      // The old set, exchanged out by a run that ended before removing it.
      rescueForeign(staged);
      removeTree(staged);
    }
  }
  const QString old = sibling(".kesta-old");
  if (exists(old)) {
    if (!exists(dest_)) {
      ::rename(enc(old).constData(), enc(dest_).constData());
    } else {
      rescueForeign(old);
      removeTree(old);
    }
  }
}

QString BackupSet::beginStaging() {
  staging_ = sibling(".kesta-new");
  removeTree(staging_);
  if (::mkdir(enc(staging_).constData(), 0755) != 0) {
    const QString s = staging_;
    staging_.clear();
    fail(QStringLiteral("Cannot create ") + s, errnoText(errno));
  }
  // The marker is created before anything is copied, so a run that stops at any later point leaves
  // a set that recover() recognises as unfinished.
  QFile m(staging_ + QLatin1Char('/') + QLatin1String(kMarker));
  if (!m.open(QIODevice::WriteOnly)) fail(QStringLiteral("Cannot create ") + m.fileName(), m.errorString());
  return staging_;
}

// Needs beginStaging() first, since the target path is built from staging_.
void BackupSet::copyFileIn(const QString& source, const QString& name) {
  copyRegularFile(source, staging_ + QLatin1Char('/') + name);
}

void BackupSet::copyTreeIn(const QString& source, const QString& name) {
  const QString target = staging_ + QLatin1Char('/') + name;
  std::function<void(const QString&, const QString&)> walk = [&](const QString& from, const QString& to) {
    if (::mkdir(enc(to).constData(), 0755) != 0 && errno != EEXIST) fail(QStringLiteral("Cannot create ") + to, errnoText(errno));
    const QDir dir(from);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
      // Links are skipped, which keeps the walk inside the source tree and free of link cycles.
      // Sockets, pipes and devices match neither branch below.
      if (fi.isSymLink()) continue;
      const QString dest = to + QLatin1Char('/') + fi.fileName();
      if (fi.isDir())
        walk(fi.filePath(), dest);
      else if (fi.isFile())
        copyRegularFile(fi.filePath(), dest);
    }
  };
  walk(source, target);
}

void BackupSet::commit() {
  if (staging_.isEmpty()) throw BackupError(QStringLiteral("Nothing is staged."));
  // The staged names must be on disk before the swap, or a power loss could leave the destination
  // pointing at an incomplete set.
  fsyncTree(staging_);
  const QString parent = QFileInfo(dest_).path();
  QString oldSet;
  if (exists(dest_)) {
    // The exchange is atomic: the destination name refers to either the old set or the new one,
    // with no moment in which it is missing.
    if (::renameat2(AT_FDCWD, enc(staging_).constData(), AT_FDCWD, enc(dest_).constData(), RENAME_EXCHANGE) == 0) {
      // After the exchange the staging name holds the old set.
      oldSet = staging_;
    } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      // A file system without the exchange: move the old set aside first.
      // A crash between the two renames is put right by the next run.
      oldSet = sibling(".kesta-old");
      if (::rename(enc(dest_).constData(), enc(oldSet).constData()) != 0)
        fail(QStringLiteral("Cannot replace ") + dest_, errnoText(errno));
      if (::rename(enc(staging_).constData(), enc(dest_).constData()) != 0) {
        // Saved because putting the old set back may change errno.
        const int err = errno;
        ::rename(enc(oldSet).constData(), enc(dest_).constData());
        fail(QStringLiteral("Cannot replace ") + dest_, errnoText(err));
      }
    } else if (errno == EXDEV) {
      fail(QStringLiteral("Cannot replace ") + dest_,
           QStringLiteral("the backup directory is a mount point; choose a directory inside it"));
    } else {
      fail(QStringLiteral("Cannot replace ") + dest_, errnoText(errno));
    }
  } else if (::rename(enc(staging_).constData(), enc(dest_).constData()) != 0) {
    fail(QStringLiteral("Cannot create ") + dest_, errnoText(errno));
  }
  // From here the staging name may hold the old set. Clearing the field keeps the destructor from
  // deleting it, should a sync below throw before the foreign files are moved out.
  staging_.clear();
  // Makes the swap durable before the marker is removed and the old set deleted.
  fsyncPath(parent, true);
  faults::crashPoint(QStringLiteral("swap"));
  ::unlink(enc(dest_ + QLatin1Char('/') + QLatin1String(kMarker)).constData());
  fsyncPath(dest_, true);
  if (!oldSet.isEmpty()) {
    // Foreign files are moved out first, since the next call deletes what remains in the old set.
    rescueForeign(oldSet);
    removeTree(oldSet);
  }
}

// Gives up the staged set and leaves the destination as it is. The lock is kept until the object
// is destroyed.
void BackupSet::discard() {
  removeTree(staging_);
  staging_.clear();
}

}  // namespace kesta::utility
