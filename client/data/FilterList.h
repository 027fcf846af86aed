#pragma once
// Filters: an ordered list of conditions on fields, joined by an
// indentation level. A condition one level deeper than the one before it
// refines it (AND); a condition at the same or a shallower level is an
// alternative (OR). The same list is the filter of a list view (tested
// record by record while a filtering table scans) and the condition of a
// notification rule (which can also ask whether a field changed).
//
// The levels describe a tree: the children of a condition are the
// conditions that follow it at a deeper level, up to the next one that is
// not deeper. A condition holds when its own test holds and, when it has
// children, at least one child holds; the list holds when at least one
// top-level condition holds. So "A or (C and D)" holds whenever A does,
// and the conditions under a skipped alternative are skipped with it.

#include "platform/db/TTable.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kesta {
class TIniMemo;
}

namespace kesta::client {

class TFilterList;

// One condition. Its values are the strings of `Values`.
class TFilteritem {
 public:
  enum Kind : int { SingleValue = 0, ValueList = 1, Range = 2 };
  enum ChangedTest : int { NotChanged = 0, ChangedAndValue = 1, ChangedOnly = 2 };

  QStringList Values;
  QString FieldName;
  int Type = SingleValue;
  bool MatchCase = false;
  bool MatchWhole = false;
  bool MatchNot = false;
  int Changed = NotChanged;
  bool ExcludeStart = false;
  bool ExcludeEnd = false;
  int Level = 1;

  TFilterList* owner() const { return owner_; }
  // The field resolved by the list's Bind; nullptr when the table lacks it.
  db::TField* field() const { return field_; }

  // Copies the values, type, field name, flags, Changed and Level (not the
  // owner nor the field).
  void assign(const TFilteritem& other);
  bool sameCondition(const TFilteritem& other) const;

  QString value(int i) const { return i < Values.size() ? Values.at(i) : QString(); }
  QString rangeStart() const { return value(0); }
  QString rangeEnd() const { return value(1); }

 private:
  friend class TFilterList;
  TFilterList* owner_ = nullptr;
  db::TField* field_ = nullptr;
};

class TFilterList {
 public:
  TFilterList() = default;
  ~TFilterList();
  TFilterList(const TFilterList&) = delete;
  TFilterList& operator=(const TFilterList&) = delete;

  int Count() const { return int(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  TFilteritem* Items(int i) const { return items_.at(size_t(i)).get(); }
  int IndexOf(const TFilteritem* item) const;

  void Clear();
  // Remembers the table and resolves each condition's field by name.
  void Bind(db::TTable* table);
  db::TTable* BoundTable() const { return table_; }
  // The verdict for the bound table's current record; true for an empty
  // list. A condition whose field the table lacks never holds. An integer
  // or date range bound that cannot be read throws db::DbError.
  bool Evaluate() const;
  // One condition's own test against the current record (without its
  // children).
  bool Test(const TFilteritem& item) const;

  int IndexOfField(const QString& name) const;
  // Removes the first condition on the field; true when there was one.
  bool RemoveField(const QString& name);
  // Appends a condition one level deeper than the previous one (1 for the
  // first), so that conditions added one after another are ANDed.
  TFilteritem* AddValue(const QString& fieldName, const QString& value);
  TFilteritem* AddRange(const QString& fieldName, const QString& start, const QString& end);
  // Appends an empty condition (level 1); the caller sets its level.
  TFilteritem* AddItem();
  // Inserts a copy of item at position index; returns the copy.
  TFilteritem* InsertCopy(int index, const TFilteritem& item);
  // Takes a condition out of the list and hands it to the caller.
  std::unique_ptr<TFilteritem> Take(int index);
  // Inserts an existing condition at position index.
  TFilteritem* Insert(int index, std::unique_ptr<TFilteritem> item);
  // Removes and frees one condition; the conditions deeper than it that
  // follow it move up one level.
  void Delete(int index);
  void Assign(const TFilterList& other);
  // Sets tag bit 2 on the field of every bound condition.
  void MarkFields() const;
  // The names of the fields the conditions test.
  QStringList FieldNames() const;

  // Storage in a settings memo under the sections "Filters" and
  // "Filters.Detail", each preceded by name and ":" when a name is given.
  void Save(TIniMemo& memo, const QString& name) const;
  void Load(TIniMemo& memo, const QString& name);
  void Erase(TIniMemo& memo, const QString& name) const;
  static QString filtersSection(const QString& name);
  static QString detailSection(const QString& name);

  // The position just past the condition's descendants (the following
  // conditions deeper than it).
  int SubtreeEnd(int index) const;

 private:
  bool evaluateGroup(int& i, int parentLevel) const;
  int nextLevel() const;
  std::vector<std::unique_ptr<TFilteritem>> items_;
  db::TTable* table_ = nullptr;
};

// The condition as shown to users: "= 1 to 5 [Exclude Start, End]",
// "Not = Blank", " Changed", ...
QString Describe(const TFilteritem& item);

// Places a condition in a list (used after the condition dialog and by
// moving a condition under another): when the condition is in the list it
// is taken out with its descendants; with and (or an anchor that is not in
// the list) it goes right after the anchor one level deeper (first, at
// level 1, without an anchor); otherwise (OR) at the anchor's level after
// the anchor's descendants. Its descendants follow it again, their levels
// rebased on its new level. Returns its position.
int Place(TFilteritem* item, TFilterList& list, const TFilteritem* anchor, bool andWith);

// The text of the outline line of condition i: level - 1 blanks, then
// "\"" for the first line, "AND \"" after a condition of a lower level,
// else "OR \"", then the field's display label (its name when the field is
// unknown), "\" " and the description.
QString OutlineLine(const TFilterList& list, int i, const db::TTable* fields);

}  // namespace kesta::client
