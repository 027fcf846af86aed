#pragma once
// Results and options of the maintenance operations of a Database.

#include <cstdint>
#include <string>
#include <vector>

namespace kesta::engine {

enum class BatchMode { Copy, Append };

struct BatchMoveResult {
  std::int64_t moved = 0;          // rows written to the destination
  std::int64_t keyViolations = 0;  // rows skipped because their key was taken
};

struct IndexCheck {
  std::string index;  // "Primary" for the primary index
  bool upToDate = true;
  std::string problem;
};

struct VerifyError {
  int code = 0;
  int level = 0;  // the status this error alone gives the table
  std::string message;
};

// Status 0: clean. 1: index damage only (regenerating the indexes repairs
// it). 2: rows that break the definition or a key (rows can be read; a
// rebuild sets them aside). 3: parts of the file cannot be read (a rebuild
// salvages what can be read). 4: the file cannot be read as a table at all.
struct VerifyResult {
  int status = 0;
  std::vector<VerifyError> errors;
};

struct RebuildOptions {
  // Where the original file is kept (moved there unchanged). Required.
  std::string backupPath;
  // Tables that receive rows that break a unique key, and rows that cannot
  // be read or do not fit their fields. Empty: next to the backup, named
  // "<table>_KeyViol.db" and "<table>_Problems.db".
  std::string keyViolationPath;
  std::string problemPath;
};

struct RebuildResult {
  std::int64_t salvaged = 0;       // rows in the rebuilt table
  std::int64_t keyViolations = 0;  // rows set aside for a key
  std::int64_t problems = 0;       // rows (or unreadable stretches) set aside
};

}  // namespace kesta::engine
