#pragma once
// TZephCondition: the outline in which users see and arrange the conditions
// of a filter or of a notification rule. Each line is one condition; its
// outline level is the condition's level (a deeper line refines the line
// above it: AND; a line at the same or a shallower level is an
// alternative: OR). The conditions shown are copies owned by the control;
// the window that shows it copies them back with SaveTo when the user
// accepts.
//
// Adding and editing go through the condition dialog, which the control
// reaches through `ConditionDialog` (the dialog belongs to the filter
// dialog's own module). Dropping a line on another makes it a refinement
// (AND) of that line.

#include "client/data/FilterList.h"

#include <QTreeWidget>
#include <functional>

namespace kesta::client {

// What the condition dialog is given and what it hands back.
struct ConditionDialogRequest {
  // A copy of the control's conditions, in line order.
  const TFilterList* conditions = nullptr;
  // The condition being edited (its position in `conditions`), or -1 for
  // a new condition on `fieldName`.
  int editedIndex = -1;
  QString fieldName;
  bool notifyMode = false;
  QString captionSuffix;
  // In: the condition the AND/OR choice starts on (-1: none).
  // Out: the condition chosen (-1: none) and whether the new or edited
  // condition refines it (AND) or is an alternative to it (OR).
  int anchorIndex = -1;
  bool andWith = true;
  // In: the edited condition or a fresh one on the field; out: the result.
  TFilteritem result;
};

class TZephCondition : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TZephCondition(QWidget* parent = nullptr);
  ~TZephCondition() override;

  // The data set whose fields may be used (labels of the lines).
  db::TTable* DataSet = nullptr;
  bool NotifyMode = false;
  bool Editable = true;
  QString CaptionSuffix;
  // Opens the condition dialog; true on OK.
  std::function<bool(ConditionDialogRequest&)> ConditionDialog;

  // Takes copies of the list's conditions, rebuilds the lines and selects
  // the last one.
  void LoadFrom(const TFilterList& list);
  // Clears the list and appends a copy of each line's condition, its level
  // being the line's outline level.
  void SaveTo(TFilterList& list) const;
  const TFilterList& Conditions() const { return conditions_; }

  // Edits condition (nullptr: a new condition on field) through the dialog;
  // position: the condition the AND/OR choice starts on for a new one (-1:
  // the last). True when the user accepted.
  bool EditCondition(TFilteritem* condition, const QString& field, int position);
  void EditSelected();
  void DeleteSelected();
  // Makes the condition of line a a refinement (AND) of the condition of
  // line b. Refused, with a message, when b lies inside a's own subtree.
  bool MoveUnder(int a, int b);

  int SelectedIndex() const;
  void SelectIndex(int index);
  // The text of every line, each preceded by (level - 1) blanks.
  QStringList Lines() const;

 signals:
  // A condition was added, changed, moved or deleted.
  void changed();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void rebuild(int select);
  int indexOfItem(const QTreeWidgetItem* item) const;
  TFilterList conditions_;
  std::vector<QTreeWidgetItem*> lineItems_;
};

}  // namespace kesta::client
