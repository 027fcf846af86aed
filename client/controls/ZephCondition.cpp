/*
 * Shows a filter's conditions as a tree and lets the user edit, delete and drag them. The truth is
 * the flat list conditions_, where order and Level express the nesting; the tree items are only a
 * picture of it. Each change goes to the list first, through Place or Delete, and rebuild then
 * recreates all items and selects a line. lineItems_ holds the item of each condition at the same
 * index, which is how a selection or drop position becomes a list index. LoadFrom and SaveTo copy,
 * so the caller's list changes only on SaveTo.
 */
#include "client/controls/ZephCondition.h"

#include "platform/msg/MessageService.h"

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMouseEvent>

namespace kesta::client {

TZephCondition::TZephCondition(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("TZephCondition"));
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  // Branches cannot be folded by the user; rebuild expands them all.
  setItemsExpandable(false);
  setFrameShadow(QFrame::Sunken);
  setDragDropMode(QAbstractItemView::InternalMove);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

TZephCondition::~TZephCondition() = default;

void TZephCondition::LoadFrom(const TFilterList& list) {
  conditions_.Assign(list);
  conditions_.Bind(nullptr);
  // Selects the last condition; an empty list gives -1, which selects nothing.
  rebuild(conditions_.Count() - 1);
}

void TZephCondition::SaveTo(TFilterList& list) const {
  list.Clear();
  for (int i = 0; i < conditions_.Count(); ++i) list.InsertCopy(list.Count(), *conditions_.Items(i));
}

QStringList TZephCondition::Lines() const {
  QStringList out;
  for (int i = 0; i < conditions_.Count(); ++i) out << OutlineLine(conditions_, i, DataSet);
  return out;
}

// clear() deletes the items, so the pointers in lineItems_ must go with it. An item's parent is
// the nearest earlier one with a lower level: levels 1, 3, 2, 1 put the second and third under the
// first and the fourth at the top.
void TZephCondition::rebuild(int select) {
  clear();
  lineItems_.clear();
  std::vector<std::pair<int, QTreeWidgetItem*>> parents;  // (level, item) of the open ancestors
  for (int i = 0; i < conditions_.Count(); ++i) {
    const int level = conditions_.Items(i)->Level;
    while (!parents.empty() && parents.back().first >= level) parents.pop_back();
    auto* item = parents.empty() ? new QTreeWidgetItem(this) : new QTreeWidgetItem(parents.back().second);
    // Trimmed because the tree itself shows the depth; Lines() returns the same text untrimmed.
    item->setText(0, OutlineLine(conditions_, i, DataSet).trimmed());
    lineItems_.push_back(item);
    parents.emplace_back(level, item);
  }
  expandAll();
  SelectIndex(select);
}

int TZephCondition::indexOfItem(const QTreeWidgetItem* item) const {
  for (size_t i = 0; i < lineItems_.size(); ++i)
    if (lineItems_[i] == item) return int(i);
  return -1;
}

int TZephCondition::SelectedIndex() const { return indexOfItem(currentItem()); }

void TZephCondition::SelectIndex(int index) {
  if (index >= 0 && index < int(lineItems_.size()))
    setCurrentItem(lineItems_[size_t(index)]);
  else
    setCurrentItem(nullptr);
}

// Edits the given condition, or adds a new one when it is null. The dialog works on a copy of the
// list and on r.result, so cancelling changes nothing.
bool TZephCondition::EditCondition(TFilteritem* condition, const QString& field, int position) {
  if (!ConditionDialog) return false;
  ConditionDialogRequest r;
  TFilterList copy;
  copy.Assign(conditions_);
  r.conditions = &copy;
  r.notifyMode = NotifyMode;
  r.captionSuffix = CaptionSuffix;
  if (condition) {
    r.editedIndex = conditions_.IndexOf(condition);
    r.fieldName = condition->FieldName;
    r.result.assign(*condition);
    // The condition it is attached to: walking back, the first one not
    // deeper than it.
    r.anchorIndex = -1;
    r.andWith = true;
    // With levels 1, 2, 2, editing the third finds the second at an equal level, so andWith is
    // false; editing the second finds the first at a lower level, so it is true.
    for (int j = r.editedIndex - 1; j >= 0; --j) {
      if (conditions_.Items(j)->Level <= condition->Level) {
        r.anchorIndex = j;
        r.andWith = conditions_.Items(j)->Level < condition->Level;
        break;
      }
    }
  } else {
    r.fieldName = field;
    r.result.FieldName = field;
    r.anchorIndex = position < 0 ? conditions_.Count() - 1 : position;
    r.andWith = true;
  }
  if (!ConditionDialog(r)) return false;

  TFilteritem* target = condition;
  if (!target) target = new TFilteritem;
  const int level = target->Level;
  target->assign(r.result);
  // An existing condition keeps its level whatever the dialog's result holds, and a new one enters
  // at 1 before Place.
  target->Level = condition ? level : 1;
  emit changed();
  const TFilteritem* anchor =
      r.anchorIndex >= 0 && r.anchorIndex < conditions_.Count() ? conditions_.Items(r.anchorIndex) : nullptr;
  // The dialog may have changed the anchor, and a condition cannot be attached to itself.
  if (anchor == target) anchor = nullptr;
  const int at = Place(target, conditions_, anchor, r.andWith);
  rebuild(at);
  return true;
}

void TZephCondition::EditSelected() {
  const int i = SelectedIndex();
  if (i < 0) return;
  EditCondition(conditions_.Items(i), QString(), -1);
}

void TZephCondition::DeleteSelected() {
  const int i = SelectedIndex();
  if (i < 0) {
    QApplication::beep();
    return;
  }
  emit changed();
  conditions_.Delete(i);
  const int n = conditions_.Count();
  // Selects what moved into the gap, or the new last line: deleting index 2 of three single
  // conditions selects 1, and an emptied list gives -1.
  rebuild(i < n ? i : n - 1);
}

bool TZephCondition::MoveUnder(int a, int b) {
  if (a < 0 || a >= conditions_.Count() || b < 0 || b >= conditions_.Count()) return false;
  // SubtreeEnd is exclusive: for a = 1 and an end of 4, targets 1 to 3 are refused and 4 is
  // allowed.
  if (b >= a && b < conditions_.SubtreeEnd(a)) {
    ui::messageBox(QStringLiteral("Cannot move to sub item"), QStringLiteral("A item cannot be moved below itself."),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  emit changed();
  TFilteritem* item = conditions_.Items(a);
  const int at = Place(item, conditions_, conditions_.Items(b), true);
  rebuild(at);
  return true;
}

void TZephCondition::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidget::mouseDoubleClickEvent(event);
  if (Editable) EditSelected();
}

void TZephCondition::dropEvent(QDropEvent* event) {
  const int a = SelectedIndex();
  const int b = indexOfItem(itemAt(event->position().toPoint()));
  // The ignored action keeps the view from moving or removing rows itself; MoveUnder changes the
  // list and rebuild redraws it. A drop on empty space gives b = -1 and does nothing.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  if (!Editable || a < 0 || b < 0) return;
  MoveUnder(a, b);
}

}  // namespace kesta::client
