#pragma once
// The lookup list controls and the drop-down filling of lookup combos.
//
// fillLookupCombo fills a combo's list with the active values of a lookup
// table, widens the drop-down to the widest value and returns the
// lower-case sorted copy used by the info button. checkLookupCombo checks a
// combo's text against its list when the field is left or before a save.
//
// TKestaLookupList is an editable combo whose items come from a dataset's
// first field (optionally the active rows only, a blank first item, or the
// fixed items "Yes" and "No"); without a dataset it is a plain edit list
// that can remember what was typed. TKestaDBList is a one-column string grid
// whose cells are edited through an embedded TKestaLookupList.

#include "client/data/Lookups.h"

#include <QComboBox>
#include <QFlags>
#include <QTableWidget>
#include <memory>

namespace kesta::client {

// Fills the combo with the table's active values in index order; the list
// drops down at most 20 rows, wide enough for the widest value. Returns the
// values in lower case, sorted, without duplicates.
QStringList fillLookupCombo(QComboBox* combo, db::TTable& lookup);

// Checks the combo's text as the value of the field: the field takes the
// text, the registry decides (asking its question), the combo shows the
// stored spelling when accepted and drops its list open when the value is
// still unknown. An empty text is accepted.
int checkLookupCombo(TLookups& lookups, const TRules* rules, QComboBox* combo, db::TField& field);

enum TKestalookupOption {
  tloUseHistory = 1,   // remember typed values while no dataset is set
  tloAddBlank = 2,     // a blank first item
  tloActiveOnly = 4,   // only active values
  tloYesNo = 8,        // the fixed items "Yes" and "No"
};
Q_DECLARE_FLAGS(TKestalookupOptions, TKestalookupOption)

class TKestaLookupList : public QComboBox {
  Q_OBJECT
 public:
  explicit TKestaLookupList(QWidget* parent = nullptr);
  ~TKestaLookupList() override;

  TKestalookupOptions Options() const { return options_; }
  void setOptions(TKestalookupOptions options);
  db::TTable* DataSet() const { return dataSet_; }
  // Fills the items from the dataset (through a private read-only copy of
  // its table), or, with none, returns to the plain edit list.
  void setDataSet(db::TTable* dataset);
  QStringList history() const { return history_; }
  int maxTextLength() const;

 signals:
  void deactivated();
  // The text was changed by the user.
  void listChanged(const QString& text);

 protected:
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void reload();
  TKestalookupOptions options_;
  db::TTable* dataSet_ = nullptr;
  std::unique_ptr<TFilterTable> copy_;
  QStringList history_;
  bool historySaved_ = false;
};

enum TKestaDBListOption { dblAllowDuplicates = 1 };
Q_DECLARE_FLAGS(TKestaDBListOptions, TKestaDBListOption)

class TKestaDBList : public QTableWidget {
  Q_OBJECT
 public:
  explicit TKestaDBList(QWidget* parent = nullptr);

  TKestalookupOptions LookupOptions() const { return list_->Options(); }
  void setLookupOptions(TKestalookupOptions o) { list_->setOptions(o); }
  TKestaDBListOptions ListOptions = {};
  TKestaLookupList* list() const { return list_; }
  void setDataSet(db::TTable* dataset);

  // The non-empty cell texts, top to bottom.
  QStringList values() const;
  void setValues(const QStringList& values);

 protected:
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void placeList();
  void listTextChanged(const QString& text);
  TKestaLookupList* list_;
  bool placing_ = false;
};

}  // namespace kesta::client

Q_DECLARE_OPERATORS_FOR_FLAGS(kesta::client::TKestalookupOptions)
