#pragma once
// The memo interface through which a settings memo reads and writes a memo
// field of a record. Memo fields implement it.

#include <QString>

namespace kesta {

class IniMemoField {
 public:
  virtual ~IniMemoField() = default;
  virtual QString memoText() const = 0;
  virtual void setMemoText(const QString& text) = 0;
  // Posts the record's pending edits, so the memo text is the stored one.
  virtual void postPendingEdits() {}
};

}  // namespace kesta
