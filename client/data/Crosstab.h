#pragma once
// TCrosstab: the work requests of a source table summarised in a two-way
// table: one row per value of a row field, one column per value of a column
// field, and in each cell the count of the matching records or the sum,
// average, minimum or maximum of a summary field.
//
// The crosstab is itself a TFilterTable over a temporary table of the
// engine that it creates in the client's temporary directory and fills, so
// that the result is shown, sorted, filtered, printed and charted like any
// list. Compute walks the source once (its filter list selects the
// records), keeps the cells in memory and writes the result row by row.
//
// Result table: the row field keeps its name, type and size (a string field
// at least 5 characters and long enough for BlankString and TotalsRow);
// column i (counted from 0 in the column-value order) is named i + "_" +
// value (for a date column the value's day number), the empty value's
// column is named BlankString. Column fields hold integers for a count, and
// for any summary of an integer field but the average; otherwise
// floating-point numbers. An optional calculated totals column holds each
// row's total of the visible columns (count and sum only).

#include "client/data/FilterTable.h"
#include "client/data/TempTables.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kesta {
class TIniMemo;
}

namespace kesta::client {

enum XTabSummaryType { xtCount = 0, xtSum = 1, xtAverage = 2, xtMin = 3, xtMax = 4 };

enum XTabOption : unsigned { MakeAllColumns = 1, ColumnTotals = 2, RowTotals = 4 };
using XTabOptions = unsigned;

// A run that would need more columns than a table may have.
class ETooManyColumns : public db::DbError {
 public:
  using db::DbError::DbError;
};

class TCrosstab : public TFilterTable {
  Q_OBJECT
 public:
  static constexpr int kMaxColumns = 255;
  // The prefix of the temporary result tables' names.
  static QString tempPrefix() { return QStringLiteral("Xtb"); }

  explicit TCrosstab(QObject* parent = nullptr);
  ~TCrosstab() override;

  // ---- settings -----------------------------------------------------------------------
  // The work requests summarised; its filter list selects the records. By
  // default a table of the crosstab's own (OwnSource); nullptr goes back to
  // it.
  TFilterTable* SourceDataSet() const { return source_; }
  void setSourceDataSet(TFilterTable* source);
  TFilterTable& OwnSource() { return *ownSource_; }

  QString RowFieldName;
  QString ColumnFieldName() const { return columnFieldName_; }
  void setColumnFieldName(const QString& name);
  QString SummaryFieldName;  // not used for a count
  XTabSummaryType SummaryType = xtCount;
  XTabOptions Options() const { return options_; }
  void setOptions(XTabOptions options);
  bool hasOption(XTabOption o) const { return (options_ & o) != 0; }
  // The lookup table of possible column values (its first field), used with
  // MakeAllColumns. Not owned.
  db::TTable* ColumnsDataSet = nullptr;
  // Name of the calculated column of each row's total (count and sum only).
  QString TotalsColumn() const { return totalsColumn_; }
  void setTotalsColumn(const QString& name);
  // Name of the column-totals row (with ColumnTotals).
  QString TotalsRow() const { return totalsRow_; }
  void setTotalsRow(const QString& name);
  // The label of the empty value as row or column.
  QString BlankString = QStringLiteral("Blank");
  // With a summary other than a count, records whose summary field is empty
  // count as 0; otherwise they are left out.
  bool BlankAsZero = false;
  // The user's calculated-fields handler, called after the crosstab's own
  // totals calculation (the dataset's own event is the crosstab's).
  Event OnCalcFields;
  Event onOptionsChange;
  // The column display width the windows give (0: the field's own).
  int ColumnWidth = 0;

  // ---- the chosen visible columns ---------------------------------------------------------
  // The column values the user keeps, in the user's order (empty: all, in
  // value order). Emptied when the source, the column field, the totals
  // names or the options change.
  const QStringList& VisibleColumns() const { return chosen_; }
  void setVisibleColumns(const QStringList& values) { chosen_ = values; }
  void CaptureVisibleColumns();
  void ResetVisibleColumns() { chosen_.clear(); }

  // ---- the result -------------------------------------------------------------------------
  // Builds and fills the result table; false with LastError() on failure
  // (and after a cancel, with the previous result kept).
  bool Compute();
  // Asks a running Compute to stop (a percent handler calls it).
  void CancelCompute() {
    if (computing_) cancelRequested_ = true;
  }
  bool ComputeCancelled() const { return cancelled_; }
  QString LastError() const { return lastError_; }
  // Records counted by the last run.
  int CountedRecords() const { return counted_; }
  // The column (its place in ColumnValues) holding the largest cell value;
  // -1 when none.
  int LargestColumn() const { return largestColumn_; }
  // The column values of the last run, in column order.
  const QStringList& ColumnValues() const { return columnValues_; }
  // The column value a field of the result stands for (empty for the
  // blank column and for fields that are not value columns).
  QString ColumnValueOf(const db::TField& f) const;
  bool IsValueColumn(const db::TField& f) const;

  // ---- copies, texts, storage ---------------------------------------------------------------
  // A copy of another crosstab: its settings, its source's definition (opened
  // unsorted, labels copied), its columns data set and its result copied
  // into a temporary table of this crosstab's own; Compute when that fails.
  bool CopyFrom(TCrosstab& other);
  void AssignSettings(const TCrosstab& other, bool withSources);
  // "Count", or "Sum", "Average", "Minimum", "Maximum" + " of " + the
  // summary field's label.
  QString SummaryText() const;
  QString LayoutText() const;
  void DefaultTitle(const QString& suffix);
  static QString SummaryTypeName(XTabSummaryType type);
  // Writes the crosstab with its source and lookup views; false (with the
  // "Cannot Save Crosstab" message) when that fails.
  bool IniSave(TIniMemo* memo);
  // Reads what IniSave wrote and computes; false on failure.
  bool IniOpen(TIniMemo* memo, db::TTable* labelSource);
  // Closes and deletes the temporary table and its placeholder.
  void DropTable();

 private:
  struct Cell {
    qint64 count = 0;
    double total = 0, min = 0, max = 0;
    void add(double x) {
      if (count == 0) {
        total = min = max = x;
      } else {
        total += x;
        if (x < min) min = x;
        if (x > max) max = x;
      }
      ++count;
    }
  };
  struct Column {
    QString text;
    bool hasNumber = false;
    double number = 0;  // the typed value (number or day serial)
  };
  struct Row {
    QString text;         // the row's identity
    engine::Value value;  // what the row field stores
    std::vector<Cell> cells;
  };
  struct Walk;

  int addColumn(Walk& w, const QString& text, bool hasNumber, double number);
  void columnFromText(Walk& w, const QString& text);
  void computeRun();
  void writeResult(Walk& w);
  void openResult();
  void calcTotals();
  bool valueColumnIndex(const db::TField& f, int& index) const;
  QString fieldLabel(const QString& name) const;
  void applyOwnView(TIniMemo& memo);

  std::unique_ptr<TFilterTable> ownSource_;
  TFilterTable* source_ = nullptr;
  std::unique_ptr<TFilterTable> ownColumns_;  // a lookup view read by IniOpen
  QString columnFieldName_;
  QString totalsColumn_, totalsRow_;
  XTabOptions options_ = MakeAllColumns;
  QStringList chosen_;
  QStringList columnValues_;
  QString rowFieldLabel_;
  int rowFieldWidth_ = 0;
  bool rowYesNo_ = false;
  engine::FieldDef rowDef_;       // the source's row field
  bool summaryIsInteger_ = false;  // the summary field holds integers
  QString calcTotalsName_;  // the totals column defined on the dataset
  TempTableName temp_;
  QString lastError_;
  int counted_ = 0;
  int largestColumn_ = -1;
  bool computing_ = false;
  bool cancelRequested_ = false;
  bool cancelled_ = false;
};

}  // namespace kesta::client
