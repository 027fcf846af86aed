#pragma once
// Temporary result tables of the client (crosstabs) in the temporary
// directory. Each has a name taken from an empty placeholder file made
// there with a unique name ("Xtb" and random characters, no extension);
// the table is the engine table of that name beside it. While its owner
// lives, the placeholder is held open with a lock on it, so that a client
// starting later can tell a table left behind by a crashed client (its
// placeholder unlocked, or gone) from one still in use, and remove only the
// former.

#include <QString>

namespace kesta::client {

class TempTableName {
 public:
  TempTableName() = default;
  ~TempTableName() { release(); }
  TempTableName(const TempTableName&) = delete;
  TempTableName& operator=(const TempTableName&) = delete;

  // Makes a new placeholder file with the prefix in the directory and holds
  // its lock. Throws std::runtime_error when the file cannot be made.
  void create(const QString& directory, const QString& prefix);
  bool isValid() const { return !name_.isEmpty(); }
  // The table name: the placeholder's file name without extension.
  const QString& name() const { return name_; }
  const QString& directory() const { return dir_; }
  // Lets go of the lock and deletes the placeholder (the table is the
  // caller's to delete first).
  void release();

 private:
  QString dir_;
  QString name_;
  int fd_ = -1;
};

// Removes the temporary tables with the prefix that crashed clients left in
// the directory: a table whose placeholder is gone or no longer locked, and
// such placeholders. Only names of the form TempTableName makes are looked
// at (the prefix and six letters or digits; a placeholder must be empty);
// tables still open elsewhere are left alone (the engine refuses to delete
// them). Returns the number of tables removed;
// errors are ignored.
int removeLeftoverTempTables(const QString& directory, const QString& prefix);

}  // namespace kesta::client
