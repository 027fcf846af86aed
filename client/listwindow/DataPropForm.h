#pragma once
// TDataPropForm ("Data Properties - " + the view's title): how a list view is
// built, in one window: its sort keys, its filter conditions, the columns
// shown and their order, and the record set it starts from. One window serves
// the client; it is not modal and edits the view of whichever window opened
// it last. Changes reach the view only through Apply or OK; the owning
// window is then told by a window notice what changed (0 columns only, 1
// sorts, 3 filter or record set, 2 the crosstab) and reloads. For a crosstab
// the Table page chooses its rows, columns and summary.

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace kesta::client {

class TCrosstab;
class TFilterTable;
class TTabs;
class TZephCondition;

class TDataPropForm : public QDialog {
  Q_OBJECT
 public:
  // Option bits.
  static constexpr int FirstColumnFixed = 1;
  static constexpr int NoSortsOrColumns = 4;
  enum Page { SortsPage = 0, FiltersPage = 1, ColumnsPage = 2, RecordsPage = 3, TablePage = 4 };

  // The one window: created when missing; when it shows changes of another
  // view, asks first whether to save them. page -1 keeps the current page.
  static TDataPropForm* Open(QWidget* owner, const QString& title, TFilterTable* table, int options, int page,
                             const QStringList* defaultColumns, TTabs* tabs, TCrosstab* crosstab = nullptr);
  static TDataPropForm* instance();
  ~TDataPropForm() override;

  // Apply: true when something was applied.
  bool Apply();
  bool Changed() const {
    return sortChanged_ || filterChanged_ || columnsChanged_ || recordSetChanged_ || crosstabChanged_;
  }
  // The notice code the last Apply sent (-1: none).
  int LastNotice() const { return lastNotice_; }

  // Page commands (the buttons call them; tests too).
  void AddSort(const QString& field);
  void RemoveSort(int line);
  void ClearSorts();
  QStringList SortLines() const;
  void AddColumn(const QString& field);
  void RemoveColumn(int row);
  void ClearColumns();
  void AddAllColumns();
  void DefaultColumns();
  void MoveColumn(int row, int delta);
  QStringList ShownColumns() const;  // field names
  void ChooseRecordSet(int set);
  TZephCondition* Conditions() const { return conditions_; }
  QTabWidget* Pages() const { return pages_; }
  QString DescriptionText() const;
  // The Table page (a crosstab's definition): its lists and boxes.
  QComboBox* RowFieldList() const { return rowField_; }
  QComboBox* ColumnFieldList() const { return colField_; }
  QComboBox* FunctionList() const { return function_; }
  QComboBox* SummaryFieldList() const { return summaryField_; }
  QCheckBox* IncludeAllColumns() const { return includeAll_; }
  QCheckBox* BlanksAsZeros() const { return blanksAsZero_; }
  QPushButton* ApplyButton() const { return apply_; }
  // Row and column fields differ and a summary other than a count has its field.
  bool CrosstabValid() const;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  explicit TDataPropForm(QWidget* owner);
  void fill();
  void relabelSorts();
  void updateEnabling();
  QString labelOf(const QString& field) const;
  void fillAvailable(QListWidget* list, const QStringList& except, bool memos, TFilterTable* from = nullptr);
  bool eligible(const QString& field, bool memos, TFilterTable* from = nullptr) const;
  // The table whose filter the Filters page edits: a crosstab's source, else the view.
  TFilterTable* filterTable() const;
  void fillTablePage();
  void tableChoiceChanged(bool fieldChoice);
  bool crosstabDiffers() const;
  bool columnHasLookup() const;
  bool applyCrosstab();

  QPointer<QWidget> owner_;
  QPointer<TFilterTable> table_;
  TTabs* tabs_ = nullptr;
  QString title_;
  int options_ = 0;
  QStringList defaultColumns_;
  bool hasDefaults_ = false;
  int recordSetFilled_ = -1;
  QPointer<TCrosstab> crosstab_;
  bool sortChanged_ = false, filterChanged_ = false, columnsChanged_ = false, recordSetChanged_ = false;
  bool crosstabChanged_ = false;
  bool filling_ = false, applying_ = false;
  int lastNotice_ = -1;

  QTabWidget* pages_;
  QListWidget *sortAvailable_, *sortList_;
  QListWidget* filterAvailable_;
  TZephCondition* conditions_;
  QListWidget *columnAvailable_, *columnList_;
  QListWidget* recordSets_;
  QLabel* description_;
  QPushButton *ok_, *cancel_, *apply_, *help_;
  QPushButton *addSort_, *removeSort_, *clearSorts_;
  QPushButton *addFilter_, *modifyFilter_, *removeFilter_, *clearFilters_;
  QPushButton *addColumn_, *removeColumn_, *addAll_, *clearColumns_, *default_, *up_, *down_;
  QComboBox *rowField_, *colField_, *function_, *summaryField_;
  QCheckBox *includeAll_, *blanksAsZero_;
  QStringList sortFields_;  // the fields of the sort lines
};

}  // namespace kesta::client
