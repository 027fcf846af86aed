#pragma once
// TBatchMove copies the records of a source dataset, in the order and
// selection its navigation gives, into a destination table: Copy makes the
// destination anew with the source's stored fields, Append adds to an
// existing table. Fields are matched by name. The whole move is one write
// transaction of the destination's database.

#include "platform/db/TTable.h"

namespace kesta::db {

enum class TBatchMode { Copy, Append };

class TBatchMove {
 public:
  TTable* Source = nullptr;
  TTable* Destination = nullptr;
  TBatchMode Mode = TBatchMode::Append;
  // Stop at the first key violation instead of counting and skipping it.
  bool AbortOnKeyViol = false;

  void Execute();
  qint64 MovedCount() const { return moved_; }
  qint64 KeyViolCount() const { return keyViolations_; }

 private:
  qint64 moved_ = 0;
  qint64 keyViolations_ = 0;
};

}  // namespace kesta::db
