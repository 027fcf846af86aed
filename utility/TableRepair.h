#pragma once
// Check and repair of one table before it is compacted: its indexes are
// checked and the out-of-date ones regenerated; when that does not make
// them sound (or they were sound from the start) the table is verified, and
// a table with errors is rebuilt from its own structure. The rows a rebuild
// sets aside and the table as it was before go to a rescue directory of
// that run and that table, so that nothing of an earlier repair is ever
// overwritten. Messages go through the utility's log entry operation.

#include <QString>
#include <cstdint>

namespace kesta::engine {
class Database;
}

namespace kesta::utility {

class AdminCore;

// What check and repair answers.
namespace repair {
inline constexpr int Sound = 0;       // no error, or the indexes were regenerated
inline constexpr int Rebuilt = 2;     // the table had errors and was rebuilt
inline constexpr int Unrepaired = 3;  // the table cannot be repaired and was left as it is
}  // namespace repair

struct RepairReport {
  std::int64_t kept = 0;           // rows in the rebuilt table
  std::int64_t keyViolations = 0;  // rows set aside for a duplicate key
  std::int64_t problems = 0;       // rows or unreadable stretches set aside
  QString rescueDirectory;         // where they and the original went
};

// The rescue directory names of the tables of errorTable etc.
inline constexpr const char* kErrorTable = "_TUErr.db";
inline constexpr const char* kKeyViolationTable = "_TUKeyV.db";
inline constexpr const char* kProblemTable = "_TUProbs.db";

class TableRepair {
 public:
  explicit TableRepair(AdminCore& core) : core_(core) {}

  // Checks and repairs table name of db. rescueDir is this run's directory
  // for this table; it is made only when something is put into it. Engine
  // errors of verify and rebuild are raised with the step named.
  int checkAndRepair(engine::Database& db, const QString& name, const QString& rescueDir,
                     RepairReport* report = nullptr);

 private:
  // True when every index is up to date; logs each one that is not.
  bool indexesUpToDate(engine::Database& db, const QString& name, const QString& prefix);

  AdminCore& core_;
};

// The text that reports a rebuild: rows kept and set aside, and where.
QString repairedText(const QString& table, const RepairReport& r);

}  // namespace kesta::utility
