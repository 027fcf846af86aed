#pragma once
// TKestaComboEdit: a data-aware drop-down edit whose list comes from a lookup
// table (its first field, active values only, in index order) or from a list
// provider. Typing completes the text with the first list value that starts
// with it; the drop-down button is shown inside the right end while the edit
// has the focus and a list source is set (or always, when asked). While
// focused, a shared info button above the combo's right end is visible
// whenever the text is a known value of the list (an inactive value of the
// lookup table counts as known).
//
// TKestaDBComboEdit adds the process-wide list of lookup combos, in creation
// order, that the lookup checks walk.

#include "client/controls/KestaDBEdit.h"

#include <QStringList>
#include <functional>
#include <vector>

class QListWidget;
class QToolButton;

namespace kesta::client {

class TKestaComboEdit : public TKestaEditBase {
  Q_OBJECT
 public:
  explicit TKestaComboEdit(QWidget* parent = nullptr);
  ~TKestaComboEdit() override;

  // The lookup table that fills the list (not owned). It is opened on its
  // index "_ALL_IDX" when closed, read again when open.
  db::TTable* lookupTable() const { return lookupTable_; }
  void setLookupTable(db::TTable* table);
  // Replaces the lookup table as the source of the list values (the lookup
  // lists of the client plug in here). The known-value test then uses the
  // list only, unless knownValueTest is set too.
  using ListProvider = std::function<QStringList(TKestaComboEdit&)>;
  void setListProvider(ListProvider provider);
  bool hasListSource() const { return lookupTable_ || bool(provider_); }
  // An extra test for a text not in the list (called with the text as typed);
  // without one, a lookup table is searched for the text as an inactive value.
  std::function<bool(const QString&)> knownValueTest;

  // Fills the list now; true when a list source is set.
  bool fillList();
  QStringList items() const { return items_; }
  bool filled() const { return filled_; }
  bool focused() const { return focused_; }
  // The text is a value of the list (see above): false unless the combo has
  // the focus, the list is filled and the text is not empty.
  bool isKnownValue();

  // The shared info button (not owned; it is placed on the combo's parent).
  QAbstractButton* infoButton() const { return infoButton_; }
  void setInfoButton(QAbstractButton* button);
  // Keeps the drop-down button visible without the focus (generated panels).
  void setDropDownAlways(bool on);
  QToolButton* dropDownButton() const { return dropButton_; }

  // Drops the list down under the edit (fills it first).
  void dropDown();
  void closeUp();
  bool droppedDown() const;
  QListWidget* listWidget() const { return list_; }
  // The drop-down list's width: the widest value + a scroll bar + 8 when
  // that is more than the combo's width.
  int dropDownWidth() const { return dropWidth_; }

  // Runs when the list drops down, after it was filled.
  std::function<void()> OnDropDown;

  static constexpr int kDropDownRows = 20;
  static constexpr int kButtonSpace = 16;

 signals:
  void droppedDownSignal();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  int reservedRight() const override;

 private:
  void complete();
  void pick(const QString& value);
  void refreshInfoButton();
  void placeInfoButton();
  void refreshDropButton();

  db::TTable* lookupTable_ = nullptr;
  ListProvider provider_;
  QStringList items_;
  QStringList lowerItems_;  // sorted, without duplicates
  bool filled_ = false;
  bool focused_ = false;
  bool alwaysDrop_ = false;
  int dropWidth_ = 0;
  QPointer<QAbstractButton> infoButton_;
  QToolButton* dropButton_;
  QListWidget* list_;
  QString lastTyped_;
};

class TKestaDBComboEdit : public TKestaComboEdit {
  Q_OBJECT
 public:
  explicit TKestaDBComboEdit(QWidget* parent = nullptr);
  ~TKestaDBComboEdit() override;

  // Every lookup combo of the program, in creation order.
  static const std::vector<TKestaDBComboEdit*>& comboList();
  static int comboCount() { return int(comboList().size()); }
};

}  // namespace kesta::client
