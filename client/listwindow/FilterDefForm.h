#pragma once
// TFilterDefForm ("Filter"): edits one filter condition on one field: a list
// of values or a range, the matching flags, where the condition joins the
// existing ones (AND with / OR with another condition) and, for
// notification rules, whether the field must have changed. A simple mode
// (one value: the quick filter of a column header) and an advanced mode.
// The dialog works on a copy of the condition and hands that copy back; it
// never changes the list it is shown.

#include "client/controls/ZephCondition.h"
#include "client/data/FilterList.h"

#include <QDialog>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;

namespace kesta::client {

class TFilterTable;

class TFilterDefForm : public QDialog {
  Q_OBJECT
 public:
  // Known values of a field (the lookup list's values), or none.
  using LookupSource = std::function<QStringList(db::TTable& dataset, const QString& fieldName)>;

  explicit TFilterDefForm(QWidget* parent = nullptr);

  LookupSource lookupSource;
  QString captionSuffix;
  bool notifyMode = false;
  bool editable = true;

  // Prepares the dialog: the field (from the data set), the conditions it
  // joins, the edited condition (its index in `conditions`, or -1 and
  // nullptr for a new one) and, for a new one, the condition the AND/OR
  // choice starts on (position < 0: the last).
  void Setup(db::TTable& dataset, const QString& fieldName, const TFilterList& conditions, int editedIndex,
             const TFilteritem* condition, bool simple, int position);

  // OK's checks and the condition they make; false (the window stays
  // open) when a range value does not convert, after saying why.
  bool Accept();
  const TFilteritem& Result() const { return result_; }
  // The condition chosen in "FilterBox" (its index in the conditions, or
  // -1) and whether " &AND with:" is checked.
  int AnchorIndex() const;
  bool AndWith() const;

  bool Simple() const { return simple_; }
  void SetSimple(bool simple);

  // The controls, by the names the windows and tests use.
  QTableWidget* ValueList() const { return valueList_; }
  QComboBox* ValueBox() const { return valueBox_; }
  QComboBox* FilterBox() const { return filterBox_; }
  QLineEdit* StartEdit() const { return startEdit_; }
  QLineEdit* EndEdit() const { return endEdit_; }

  // The ZephCondition hook: the dialog for a request of the condition
  // outline, on the outline's data set; true on OK.
  static bool RunForOutline(ConditionDialogRequest& request, db::TTable& dataset, const LookupSource& lookups,
                            QWidget* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutForMode();
  void fillFilterBox(const TFilterList& conditions, int editedIndex, const TFilteritem* condition, int position);
  void showCondition(const TFilteritem& c);
  void updateEnabling();
  void updateRangeEnabling();
  bool checkValue(QLineEdit* edit);
  QStringList gridValues() const;

  db::TTable* dataset_ = nullptr;
  db::TField* field_ = nullptr;
  QString fieldName_;
  bool simple_ = false;
  TFilteritem result_;
  std::vector<int> filterBoxIndex_;  // FilterBox entry -> condition index (-1: empty entry)

  QFrame* changedPanel_;
  QRadioButton *matchChanged_, *matchCondition_, *matchAny_;
  QRadioButton* useList_;
  QTableWidget* valueList_;
  QLabel* valLabel_;
  QComboBox* valueBox_;
  QRadioButton* rangeButton_;
  QLabel *startLabel_, *endLabel_;
  QLineEdit *startEdit_, *endEdit_;
  QCheckBox *startExclude_, *endExclude_;
  QToolButton* dateButton_;
  QFrame *separator1_, *separator2_;
  QRadioButton *andButton_, *orButton_;
  QComboBox* filterBox_;
  QCheckBox *matchCase_, *wholeWord_, *matchNot_;
  QPushButton *ok_, *cancel_, *simpleButton_, *help_;
};

// The main window's quick filter (the header popup's "Add Filter"): the
// dialog in simple mode on the field, and the condition ANDed with the last
// one of the view's filter (unless the user chose otherwise). True when a
// condition was added; the caller scans the view again.
bool addQuickFilter(TFilterTable& view, const QString& fieldName, const TFilterDefForm::LookupSource& lookups,
                    QWidget* parent);

// The quick sort and filter menu of a list's column header ("Add Filter" or
// "Remove Filter", "Add Sort" or "Remove Sort" for the field), shown at
// `at`. The chosen change is made to the view's sorts or filter and its
// modified marker set; true when the view changed (the caller scans it
// again), false when nothing was chosen or the filter dialog was cancelled.
bool quickSortFilterMenu(TFilterTable& view, const QString& fieldName, const QPoint& at, QWidget* parent);

// The known values of a field from the lookup lists of the process.
QStringList lookupValuesOf(db::TTable& dataset, const QString& fieldName);

}  // namespace kesta::client
