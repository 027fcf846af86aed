#pragma once
// A backup set in its directory, replaced as a whole. A run builds the new
// set in a staging directory beside the destination, checks every table it
// copied, and only then exchanges the staging directory with the
// destination in one rename; until that moment the previous set is
// untouched. Whatever an interrupted run left behind is finished or removed
// by the next run. Entries of the destination that are not part of a set
// (other files the administrator keeps there) are carried over to the new
// set.

#include "platform/base/QtError.h"
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace kesta::utility {

class BackupError : public QtError {
 public:
  using QtError::QtError;
};

// Progress of a copy: pages (or bytes) done and the total. Answers false to
// stop the copy.
using CopyProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// Copies one table file as one consistent snapshot: a read transaction on
// the source keeps writers from committing while its pages are copied (they
// wait, as for any reader), the number of rows is counted inside the same
// transaction, and the copy is then checked: integrity check passed and the
// same number of rows. The data table is the one named tableName. Returns
// the number of rows. Throws BackupError.
std::int64_t snapshotTable(const QString& sourceFile, const QString& tableName, const QString& destFile,
                           const CopyProgress& progress, const QString& crashPoint = QString());

class BackupSet {
 public:
  // destination: the canonical absolute directory of the set. memberNames:
  // the entries a set consists of (anything else in the destination belongs
  // to the administrator and is kept).
  BackupSet(QString destination, QStringList memberNames);
  ~BackupSet();
  BackupSet(const BackupSet&) = delete;
  BackupSet& operator=(const BackupSet&) = delete;

  // Takes the lock of the destination (one run at a time per destination)
  // and puts right what an interrupted run left. Throws BackupError.
  void prepare();
  // Creates a fresh staging directory; throws BackupError.
  QString beginStaging();
  const QString& stagingPath() const { return staging_; }

  // Copies a file or a directory tree into the staging directory under the
  // name given, through the write budget; regular files and directories
  // only (symbolic links are not followed). Throws BackupError.
  void copyFileIn(const QString& source, const QString& name);
  void copyTreeIn(const QString& source, const QString& name);

  // Makes the staged set durable and puts it in place of the old one.
  void commit();
  // Removes the staging directory; the old set stays as it was.
  void discard();

  static constexpr const char* kMarker = ".kesta-staging";

 private:
  void recover();
  void rescueForeign(const QString& from);
  QString sibling(const char* suffix) const;

  QString dest_;
  QStringList members_;
  QString staging_;
  int lockFd_ = -1;
};

// Removes a directory tree without following symbolic links.
void removeTree(const QString& path);

}  // namespace kesta::utility
