/*
 * Groups the records of a source table by a row field and a column field, and writes a temporary
 * table with one record per row value and one field per column value. Compute guards computeRun,
 * which scans the source into a Walk; writeResult then orders the columns and fills the table, and
 * openResult opens it and lays it out. columnValues_ must stay in step with the result's fields,
 * since value column i is field i + 1. chosen_ carries the columns the user shows into the next
 * run. CopyFrom and IniOpen fall back on or end in the same Compute.
 */
#include "client/data/Crosstab.h"

#include "client/data/LogCalc.h"
#include "platform/base/QtError.h"
#include "platform/db/TBatchMove.h"
#include "platform/engine/Database.h"
#include "platform/msg/MessageService.h"
#include "platform/os/Clock.h"
#include "platform/os/System.h"
#include "platform/os/Terminator.h"
#include "shared/TIniMemo.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>

namespace kesta::client {

using db::TField;
using engine::FieldType;
using engine::Value;

namespace {

// The crosstab's own settings stand in the first section; the other two names prefix the saved
// views of the source and of the columns data set. Saved files are found again by these texts.
const QString kSection = QStringLiteral("Crosstab");
const QString kSourceView = QStringLiteral("Crosstab_Source");
const QString kLookupView = QStringLiteral("Crosstab_Lookup");

// The window that owns the crosstab (its parent) takes no input while it
// computes; reached through its "enabled" property, so no widget is needed.
bool ownerEnabled(const QObject* owner) {
  // Null or an object without the property counts as not enabled, so the clean-up after a run does
  // not enable it either.
  return owner && owner->metaObject()->indexOfProperty("enabled") >= 0 && owner->property("enabled").toBool();
}
void setOwnerEnabled(QObject* owner, bool enabled) {
  // Setting a property that the class does not declare would make Qt add a dynamic one, hence the
  // test.
  if (owner && owner->metaObject()->indexOfProperty("enabled") >= 0) owner->setProperty("enabled", enabled);
}

bool isDateType(FieldType t) { return t == FieldType::Date || t == FieldType::DateTime; }
bool isNumberType(FieldType t) {
  return engine::isIntegerType(t) || t == FieldType::Float || t == FieldType::Currency || t == FieldType::BCD;
}

// The text a value makes as a row or column: for a date or date-time its
// date part in the short date format, else what the field shows.
QString valueText(const TField& f) {
  // A null value and an empty text both give the empty text, so they fall into the same row or
  // column.
  if (f.IsNull()) return QString();
  // Leaving out the time puts 09:00 and 17:00 of one day into the same row or column.
  if (isDateType(f.DataType())) return QLocale().toString(f.AsQDateTime().date(), QLocale::ShortFormat);
  return f.DisplayText();
}

// A date text read back as a day number; nullopt when it is not a date.
std::optional<double> dayOfText(const QString& text) {
  const QLocale loc;
  QDate d = loc.toDate(text.trimmed(), QLocale::ShortFormat);
  // The ISO form is the second try, so 2024-03-01 can be read whatever the locale's short format
  // is.
  if (!d.isValid()) d = QDate::fromString(text.trimmed(), Qt::ISODate);
  if (!d.isValid()) return std::nullopt;
  return os::toDaySerial(d);
}

// A field name the engine accepts: no control characters or quotes, at
// most 64 bytes of UTF-8 (cut on a character boundary).
QString safeFieldName(QString name) {
  for (QChar& c : name)
    if (c.unicode() < 0x20 || c == QLatin1Char('"') || c.unicode() == 0x7f) c = QLatin1Char('_');
  while (name.toUtf8().size() > 64) name.chop(1);
  return name;
}

// Runs a clean-up when the scope ends, also by an exception.
struct Finally {
  std::function<void()> f;
  ~Finally() {
    // An exception that leaves a destructor while another one is unwinding ends the program, so
    // errors of the clean-up are dropped here.
    try {
      f();
    } catch (...) {
    }
  }
};

}  // namespace

// What one run collects: the column values (in the order first seen), the
// rows with their cells (a cell per column value), and the totals row.
struct TCrosstab::Walk {
  // Cells are indexed by the order in which column values were first seen; the sorted order exists
  // only in writeResult. rowIndex maps a row's text to its place in rows in the same way.
  FieldType columnType = FieldType::String;
  std::vector<Column> columns;
  QHash<QString, int> exact, folded;  // column text -> index
  std::vector<Row> rows;
  QHash<QString, int> rowIndex;
  Row totals;
  bool hasTotals = false;
};

TCrosstab::TCrosstab(QObject* parent) : TFilterTable(parent), ownSource_(std::make_unique<TFilterTable>()) {
  // Until a caller sets a source, source_ points at the crosstab's own table. It is not left null
  // anywhere, so the other methods use it without a test.
  source_ = ownSource_.get();
  // The totals are calculated before the crosstab's own OnCalcFields handler runs, so the handler
  // can already read the row's total.
  TTable::OnCalcFields = [this](db::TTable&) {
    calcTotals();
    if (OnCalcFields) OnCalcFields(*this);
  };
}

TCrosstab::~TCrosstab() {
  try {
    // The result is a temporary table of this object and goes away with it; a failure must not
    // leave the destructor.
    DropTable();
  } catch (...) {
  }
}

// ---- settings -----------------------------------------------------------------------------------

void TCrosstab::setSourceDataSet(TFilterTable* source) {
  // A source passed in is not owned and has to outlive its use here; null goes back to the own
  // table. The chosen column values came from the former source, so they are forgotten.
  source_ = source ? source : ownSource_.get();
  chosen_.clear();
}

void TCrosstab::setColumnFieldName(const QString& name) {
  columnFieldName_ = name;
  // Another column field has other values, so the earlier choice of visible columns no longer
  // applies and the next run shows them all.
  chosen_.clear();
}

void TCrosstab::setTotalsColumn(const QString& name) {
  totalsColumn_ = name;
  chosen_.clear();
}

void TCrosstab::setTotalsRow(const QString& name) {
  totalsRow_ = name;
  chosen_.clear();
}

void TCrosstab::setOptions(XTabOptions options) {
  // Setting the same options again keeps the chosen columns and raises no event.
  if (options == options_) return;
  options_ = options;
  chosen_.clear();
  if (onOptionsChange) onOptionsChange(*this);
}

// ---- columns of the result ------------------------------------------------------------------------

bool TCrosstab::valueColumnIndex(const TField& f, int& index) const {
  // Value columns are the stored fields 1 to n of this very table; the row field is field 0 and
  // the totals column is calculated. Field 3 therefore belongs to columnValues_ entry 2.
  if (&f.DataSet() != this || f.Calculated() || f.Index() < 1 || f.Index() > columnValues_.size()) return false;
  index = f.Index() - 1;
  return true;
}

bool TCrosstab::IsValueColumn(const TField& f) const {
  int i;
  return valueColumnIndex(f, i);
}

QString TCrosstab::ColumnValueOf(const TField& f) const {
  int i;
  return valueColumnIndex(f, i) ? columnValues_.at(i) : QString();
}

// Records the visible value columns by their value, not by field name, because the names contain
// the column's place and can change with the next run. The list follows the order on screen, which
// openResult restores.
void TCrosstab::CaptureVisibleColumns() {
  chosen_.clear();
  // An empty choice means that all columns are shown, so a closed crosstab captures no
  // restriction.
  if (!Active()) return;
  for (int i = 0; i < ColumnCount(); ++i) {
    const TField* f = Columns(i);
    if (f->Visible && IsValueColumn(*f)) chosen_ << ColumnValueOf(*f);
  }
}

// ---- compute ------------------------------------------------------------------------------------------

int TCrosstab::addColumn(Walk& w, const QString& text, bool hasNumber, double number) {
  // The exact text is looked up first, which spares the case folding for values already met.
  if (auto it = w.exact.constFind(text); it != w.exact.constEnd()) return *it;
  // A value is the same column as one that differs only in case.
  const QString key = text.toCaseFolded();
  if (auto it = w.folded.constFind(key); it != w.folded.constEnd()) {
    // The other spelling is remembered too. If "Open" came first, "OPEN" gets the same index, and
    // the column keeps the text and number of "Open".
    w.exact.insert(text, *it);
    return *it;
  }
  const int index = int(w.columns.size());
  w.columns.push_back({text, hasNumber, number});
  w.exact.insert(text, index);
  w.folded.insert(key, index);
  return index;
}

// A possible column value given as text (the columns data set's): read as
// the column field's kind of value; what cannot be read counts as 0 (or
// the empty date).
void TCrosstab::columnFromText(Walk& w, const QString& text) {
  // The empty value has no number, so it becomes the blank column and not a column for 0.
  if (text.isEmpty()) {
    addColumn(w, text, false, 0);
    return;
  }
  if (isDateType(w.columnType)) {
    const auto d = dayOfText(text);
    addColumn(w, text, true, d.value_or(0));
  } else if (isNumberType(w.columnType) || w.columnType == FieldType::Time) {
    bool ok = false;
    double v = QLocale().toDouble(text.trimmed(), &ok);
    // The user's number format is tried first, then the plain one with a decimal point, so "2.5"
    // is also read where the locale writes "2,5".
    if (!ok) v = QLocale::c().toDouble(text.trimmed(), &ok);
    addColumn(w, text, true, ok ? v : 0);
  } else {
    addColumn(w, text, false, 0);
  }
}

bool TCrosstab::Compute() {
  // The scan calls event handlers, and one of them could ask for another run; that call returns
  // false and leaves the running one alone. lastError_ is not changed by it.
  if (computing_) return false;
  lastError_.clear();
  cancelled_ = false;
  // A cancel request left from before must not stop this run at its first record.
  cancelRequested_ = false;
  computing_ = true;
  try {
    computeRun();
  } catch (const os::ProgramHalted&) {
    // The end of the program must pass through and not turn into an error text, but the guard is
    // cleared first.
    computing_ = false;
    throw;
  } catch (const std::exception& e) {
    lastError_ = errorText(e);
    // The result is judged by whether lastError_ is empty, so an exception without a text needs
    // one here; otherwise the failure would be returned as success.
    if (lastError_.isEmpty()) lastError_ = QStringLiteral("The crosstab could not be computed.");
  }
  computing_ = false;
  cancelRequested_ = false;
  // False covers a cancelled run as well; cancelled_ tells the two apart.
  return lastError_.isEmpty();
}

void TCrosstab::computeRun() {
  TFilterTable* src = source_;
  if (!src->Active()) throw db::DbError(QStringLiteral("Inactive source table"));

  QObject* owner = parent();
  const bool ownerWasEnabled = ownerEnabled(owner);
  setOwnerEnabled(owner, false);
  // The source's own progress handlers are set aside, so that the scan reports to the crosstab's
  // handlers, and are put back at the end.
  const Event savedStart = src->OnPercentStart, savedStop = src->OnPercentStop, savedChange = src->OnPercentChange;
  src->OnPercentStart = OnPercentStart;
  src->OnPercentStop = OnPercentStop;
  src->OnPercentChange = OnPercentChange;
  std::optional<FilterBookmark> mark;
  try {
    // The bookmark is a convenience: if the source cannot give one, the run goes on and the
    // source's position is not restored.
    mark = src->GetFilterBookmark();
  } catch (const std::exception&) {
  }
  std::vector<TField*> tagged;
  bool controlsDisabled = false;
  // Captures by reference, so it sees the fields tagged and the controls disabled further down. It
  // is declared after mark, tagged and controlsDisabled and so runs while they still exist, on
  // success, on error and on cancel.
  Finally restore{[&] {
    for (TField* f : tagged) f->Tag &= ~db::tag::CrosstabField;
    src->Scanning = false;
    src->OnPercentStart = savedStart;
    src->OnPercentStop = savedStop;
    src->OnPercentChange = savedChange;
    if (controlsDisabled) src->EnableControls();
    if (mark && src->Active()) src->GotoFilterBookmark(*mark);
    if (ownerWasEnabled) setOwnerEnabled(owner, true);
  }};

  // Sorting and filtering of the source are switched off; the scan applies the source's filter
  // itself, record by record.
  src->setSortOrFilter(false);
  src->FilterList().Bind(src);
  // Checks a field for the column or row role: a name must be given, the field must exist, and
  // memo-like fields are refused.
  const auto required = [&](const QString& name, const char* what) {
    if (name.trimmed().isEmpty()) throw db::DbError(QStringLiteral("No %1 field is chosen.").arg(QLatin1String(what)));
    TField* f = src->FieldByName(name);
    if (f->IsBlob())
      throw db::DbError(QStringLiteral("The field %1 cannot be used as the %2 field.").arg(f->FieldName(), QLatin1String(what)));
    return f;
  };
  // A count needs no summary field, so a missing one is an error only for the other summary types.
  TField* summary = SummaryFieldName.trimmed().isEmpty() ? nullptr : src->FindField(SummaryFieldName);
  if (SummaryType != xtCount) {
    if (!summary) {
      if (SummaryFieldName.trimmed().isEmpty())
        throw db::DbError(QStringLiteral("No summary field is chosen for the %1.").arg(SummaryTypeName(SummaryType).toLower()));
      src->FieldByName(SummaryFieldName);  // throws the field's "not found"
    }
    // Dates and times are accepted with the numbers because they are read through AsFloat too, for
    // example for a minimum or maximum.
    if (!isNumberType(summary->DataType()) && !isDateType(summary->DataType()) && summary->DataType() != FieldType::Time)
      throw db::DbError(QStringLiteral("The field %1 holds no numbers to summarise.").arg(summary->FieldName()));
  }
  TField* column = required(columnFieldName_, "column");
  TField* row = required(RowFieldName, "row");
  // One field may fill several roles, such as row and summary; it is tagged and listed once.
  for (TField* f : {summary, column, row})
    if (f && std::find(tagged.begin(), tagged.end(), f) == tagged.end()) {
      f->Tag |= db::tag::CrosstabField;
      tagged.push_back(f);
    }

  // One pass over the source in its natural order.
  Walk w;
  w.columnType = column->DataType();
  const bool count = SummaryType == xtCount;
  // The totals row needs both the option and a name, since the name becomes its text in the row
  // field.
  const bool totalsRow = hasOption(ColumnTotals) && !totalsRow_.isEmpty();
  const bool rowIsText = row->DataType() == FieldType::String;
  const bool columnHasNumber = isNumberType(column->DataType()) || column->DataType() == FieldType::Time;
  int counted = 0;
  {
    std::optional<LogCalc::ScanScope> calcScope;
    // Holds the fields that the loop and the source's filter read. The cursor is narrowed to the
    // stored ones among them below, so a field newly used in the loop has to be added here.
    QStringList needed{row->FieldName(), column->FieldName()};
    if (summary) needed << summary->FieldName();
    needed += src->FilterList().FieldNames();
    if (LogCalc* calc = LogCalc::of(*src)) calcScope.emplace(*calc, *src, needed);
    std::vector<int> readFields;
    for (const QString& n : needed)
      if (TField* f = src->FindField(n); f && !f->Calculated()) readFields.push_back(f->Index());
    std::optional<engine::ReadFieldsScope> narrow;
    if (src->cursor()) narrow.emplace(*src->cursor(), readFields);
    src->DisableControls();
    // Set only after the controls were disabled, so the clean-up enables them exactly when that
    // happened.
    controlsDisabled = true;
    src->ScanTotal = src->RecordCount();
    src->Scanning = true;
    const bool filtering = !src->FilterList().IsEmpty();
    for (src->First(); !src->Eof(); src->Next()) {
      if (cancelRequested_) break;
      if (filtering && !src->FilterList().Evaluate()) continue;
      double x = 1;
      if (!count) {
        if (summary->IsNull()) {
          // A blank summary value skips the whole record before a row or column is made for it.
          // With BlankAsZero it enters as 0, which can lower an average or a minimum.
          if (!BlankAsZero) continue;
          x = 0;
        } else {
          x = summary->AsFloat();
        }
      }
      ++counted;
      // The column.
      int c;
      if (column->IsNull())
        c = addColumn(w, QString(), false, 0);
      else if (isDateType(column->DataType()))
        c = addColumn(w, valueText(*column), true, std::floor(column->AsFloat()));
      else
        c = addColumn(w, valueText(*column), columnHasNumber, columnHasNumber ? column->AsFloat() : 0);
      // The row: its text is its identity; the row field stores the value
      // (the date part of a date), an empty text one BlankString.
      QString rowText = valueText(*row);
      // From here a blank text and a text equal to BlankString are the same row.
      if (rowIsText && rowText.isEmpty()) rowText = BlankString;
      // Rows are matched by their exact text; the case folding of addColumn does not apply to
      // them.
      auto it = w.rowIndex.constFind(rowText);
      int r;
      if (it == w.rowIndex.constEnd()) {
        Row nr;
        nr.text = rowText;
        if (rowIsText)
          nr.value = Value(rowText.toStdString());
        else if (!row->IsNull())
          nr.value = isDateType(row->DataType()) ? Value(std::floor(row->AsFloat())) : row->Value();
        r = int(w.rows.size());
        w.rows.push_back(std::move(nr));
        w.rowIndex.insert(rowText, r);
      } else {
        r = *it;
      }
      Row& target = w.rows[size_t(r)];
      // The cell list grows only up to the highest column this row has met, so rows differ in
      // length and a missing cell has to be treated as empty.
      if (target.cells.size() <= size_t(c)) target.cells.resize(size_t(c) + 1);
      target.cells[size_t(c)].add(x);
      if (totalsRow) {
        if (w.totals.cells.size() <= size_t(c)) w.totals.cells.resize(size_t(c) + 1);
        // Adds the source value itself and not a finished cell, so the totals row of an average is
        // the average over all its records. Values 2 and 4 in one row and 9 in another give 5, not
        // 6.
        w.totals.cells[size_t(c)].add(x);
        // Stays false when no record was counted, so an empty source gets no totals row.
        w.hasTotals = true;
      }
      if (os::applicationTerminating()) os::haltProgram(0);
    }
    if (src->Scanning) {
      // Stopped before the end: the progress ends here.
      src->Scanning = false;
      if (src->OnPercentStop) src->OnPercentStop(*src);
    }
  }
  if (cancelRequested_) {
    // The check stands after the scan block, so the scopes of the scan have ended. writeResult has
    // not run yet, and the previous result is untouched.
    cancelled_ = true;
    throw db::DbError(QStringLiteral("The crosstab was cancelled."));
  }
  // Only a complete scan updates the count; after a cancel the old number still belongs to the old
  // result.
  counted_ = counted;

  // Every possible column value, even when no record has it: the column is
  // made, but no cell (so no row of zeros appears for it).
  if (hasOption(MakeAllColumns) && ColumnsDataSet) {
    if (!ColumnsDataSet->Active()) ColumnsDataSet->Open();
    if (ColumnsDataSet->FieldCount() > 0) {
      TField* first = ColumnsDataSet->Fields(0);
      // Only the first field of the columns data set is used. Values already seen in the scan find
      // their column again through addColumn, and new ones are added behind it.
      for (ColumnsDataSet->First(); !ColumnsDataSet->Eof(); ColumnsDataSet->Next()) columnFromText(w, valueText(*first));
    }
    // The blank column is part of the full set even when no record has an empty value.
    addColumn(w, QString(), false, 0);
  }

  // Row labels, sizes and translations come from the source's row field.
  rowFieldLabel_ = fieldLabel(row->FieldName());
  rowFieldWidth_ = isDateType(row->DataType()) || row->DataType() == FieldType::Time ? 15 : row->DisplayWidth;
  Translations.clear();
  // Only translations of the row field are taken over, recognised by the name before the first
  // "=".
  for (const QString& t : src->Translations)
    if (t.section(QLatin1Char('='), 0, 0).compare(row->FieldName(), Qt::CaseInsensitive) == 0) Translations << t;
  rowYesNo_ = row->DisplayYesNo;
  // Kept as a member together with the label and width, because CopyFrom hands them on without a
  // new scan.
  rowDef_ = {row->FieldName().toStdString(), row->DataType(), row->Size(), false};
  summaryIsInteger_ = summary && engine::isIntegerType(summary->DataType());
  writeResult(w);
}

void TCrosstab::writeResult(Walk& w) {
  // Columns in the order of their typed values: the empty value first, then
  // numbers and dates by value, texts by their case-folded text.
  const int n = int(w.columns.size());
  // Checked before anything is closed or deleted, so the previous result survives when there are
  // too many columns.
  if (n > kMaxColumns)
    throw ETooManyColumns(QStringLiteral("Maximum of 255 columns exceeded. Attempted to create %1 columns.").arg(n));
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[size_t(i)] = i;
  // The folded texts are made once, since the comparison below needs them many times.
  std::vector<QString> folded(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) folded[size_t(i)] = w.columns[size_t(i)].text.toCaseFolded();
  // Numbers come before texts without one, and equal numbers are ordered by text. Sorting by value
  // puts 9 before 10, which a comparison of texts would reverse.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const Column& x = w.columns[size_t(a)];
    const Column& y = w.columns[size_t(b)];
    const bool xb = x.text.isEmpty(), yb = y.text.isEmpty();
    if (xb != yb) return xb;
    if (x.hasNumber != y.hasNumber) return x.hasNumber;
    if (x.hasNumber && x.number != y.number) return x.number < y.number;
    return folded[size_t(a)] < folded[size_t(b)];
  });
  // The inverse of order. For values seen as B, C, A, order is 2, 0, 1 and place is 1, 2, 0, so
  // the cells of B go to field 1 + 1.
  std::vector<int> place(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) place[size_t(order[size_t(i)])] = i;

  const bool count = SummaryType == xtCount;
  // Counts are whole numbers, averages are not; sum, minimum and maximum stay whole only when the
  // summary field itself is an integer type.
  const bool floatCells = SummaryType == xtAverage || (!count && !summaryIsInteger_);
  const bool dBase = TableType == db::TTableType::DBase;

  // The definition: the row field, then one field per column value.
  engine::TableDef def;
  engine::FieldDef rowField = rowDef_;
  const bool rowIsText = rowField.type == FieldType::String;
  // The row values are written explicitly, so the result needs a plain integer field and not one
  // that numbers its records itself.
  if (rowField.type == FieldType::AutoInc) rowField.type = FieldType::Integer;
  if (rowIsText) {
    // The field must also hold the texts added here. A source field of size 3 with the totals row
    // name "Totals" and a shorter BlankString gets size 6.
    int size = std::max({rowField.size, 5, int(BlankString.size()), hasOption(ColumnTotals) ? int(totalsRow_.size()) : 0});
    rowField.size = std::min(size, 4096);
  }
  def.fields.push_back(rowField);
  // Field names are compared in upper case, and the row field's name is taken from the start.
  std::set<std::string> used{engine::upperName(rowField.name)};
  QStringList values;
  const bool dateColumns = isDateType(w.columnType);
  for (int i = 0; i < n; ++i) {
    const Column& c = w.columns[size_t(order[size_t(i)])];
    values << c.text;
    QString name;
    if (c.text.isEmpty()) {
      name = safeFieldName(BlankString);
    } else {
      // Dates enter the name as a day number, which has no separators and does not depend on the
      // locale. Serial 45292 at place 2 gives "2_45292", or "Z2_45292" for dBase, where names are
      // cut to 10 characters.
      const QString part = dateColumns ? QString::number(qint64(std::floor(c.number))) : c.text;
      name = dBase ? (QLatin1Char('Z') + QString::number(i) + QLatin1Char('_') + part).left(10)
                   : QString::number(i) + QLatin1Char('_') + part;
      name = safeFieldName(name);
    }
    // Reached when the name is empty or already used, for example when BlankString equals the row
    // field's name. The place alone then names the field, such as "2_".
    if (name.isEmpty() || !used.insert(engine::upperName(name.toStdString())).second) {
      name = (dBase ? QStringLiteral("Z") : QString()) + QString::number(i) + QLatin1Char('_');
      used.insert(engine::upperName(name.toStdString()));
    }
    def.fields.push_back({name.toStdString(), floatCells ? FieldType::Float : FieldType::Integer, 0, false});
  }
  // Totals across a row make sense for counts and sums only; adding up averages, minimums or
  // maximums would give no useful figure. The column is calculated later and not stored, so only
  // its name is checked here.
  const bool totalsColumn = !totalsColumn_.isEmpty() && (count || SummaryType == xtSum);
  if (totalsColumn && used.count(engine::upperName(totalsColumn_.toStdString())))
    throw db::DbError(QStringLiteral("The totals column name \"%1\" is also the name of a column.").arg(totalsColumn_));
  // The index types correspond to the index chosen before the table is created: "RowIndex" for
  // dBase, the unnamed one for the others.
  if (dBase)
    def.indexes.push_back({"RowIndex", false, false, false, {rowField.name}});
  else
    def.indexes.push_back({"", true, true, false, {rowField.name}});
  // The totals row is stored as an ordinary record, so its name must fit the row field's type and
  // must not equal a real row. Both checks come before the old result is closed.
  if (w.hasTotals) {
    if (!rowIsText) throw db::DbError(QStringLiteral("A totals row needs a row field that holds text."));
    if (w.rowIndex.contains(totalsRow_))
      throw db::DbError(QStringLiteral("The totals row name \"%1\" is also a value of the row field.").arg(totalsRow_));
  }

  // From here on the previous result is gone; a failure leaves no table.
  Close();
  ReadOnly = false;
  try {
    engine::Database* db = nullptr;
    for (int attempt = 0;; ++attempt) {
      // A name from an earlier run is used again; a new one is made only at first or after a
      // release.
      if (!temp_.isValid()) temp_.create(os::temporaryDirectory(), tempPrefix());
      DatabaseName = temp_.directory();
      TableName = temp_.name();
      db = &db::session().database(DatabaseName.toStdString());
      const QString file = QDir(DatabaseName).filePath(TableName + QStringLiteral(".db"));
      if (QFileInfo::exists(file)) {
        db->deleteTable(TableName.toStdString());  // the previous result
        break;
      }
      // A table whose name differs only in case is somebody else's.
      if (!db->tableExists(TableName.toStdString()) || attempt >= 5) break;
      temp_.release();
    }
    if (dBase) setIndexName(QStringLiteral("RowIndex"));
    else setIndexName(QString());
    db->createTable(TableName.toStdString(), def, false);

    // A negative value means that no cell has been written; the first written cell is therefore
    // taken even when it is below zero.
    largestColumn_ = -1;
    double largest = 0;
    {
      auto cursor = db->openTable(TableName.toStdString());
      // All rows go into one transaction, so an error in between commits none of them. The block
      // also ends the cursor before openResult opens the table.
      engine::WriteTransaction tx(*db);
      // Writes one record. The cells come in the order first seen and are placed by place; the row
      // order is left to the index.
      const auto writeRow = [&](const Row& r, const Value& rowValue) {
        cursor->append();
        cursor->setValue(0, rowValue);
        for (size_t c = 0; c < r.cells.size(); ++c) {
          const Cell& cell = r.cells[c];
          // A combination that no record has stays null, so the user can tell it from a sum of 0.
          if (cell.count == 0) continue;
          double v = 0;
          switch (SummaryType) {
            case xtCount: v = double(cell.count); break;
            case xtSum: v = cell.total; break;
            case xtAverage: v = cell.count ? cell.total / double(cell.count) : 0; break;
            case xtMin: v = cell.min; break;
            case xtMax: v = cell.max; break;
          }
          const int at = place[c];
          // The first column to reach the largest value keeps it on a tie. The cells of the totals
          // row are compared as well.
          if (largestColumn_ < 0 || v > largest) {
            largest = v;
            largestColumn_ = at;
          }
          // Field 0 holds the row value, so place 0 is written to field 1. Whole-number results
          // were summed as doubles and are rounded back here.
          cursor->setValue(1 + at, floatCells ? Value(v) : Value(static_cast<long long>(std::llround(v))));
        }
        cursor->post();
      };
      for (const Row& r : w.rows) writeRow(r, r.value);
      if (w.hasTotals) writeRow(w.totals, Value(totalsRow_.toStdString()));
      tx.commit();
    }
    // openResult finds the value of each field through this list, so it has to be set before the
    // call.
    columnValues_ = values;
    openResult();
  } catch (...) {
    try {
      // A failure while removing the half-made table is swallowed, so the caller gets the error
      // that caused it.
      DropTable();
    } catch (...) {
    }
    columnValues_.clear();
    throw;
  }
}

// Opens the filled result table with its totals column, sorts and filter,
// and gives the fields their labels, widths, visibility and order.
void TCrosstab::openResult() {
  // The calculated field of the last run has to go first; its name or type may differ now, and
  // without a totals column none may remain.
  if (!calcTotalsName_.isEmpty()) removeCalculatedField(calcTotalsName_);
  calcTotalsName_.clear();
  const bool count = SummaryType == xtCount;
  if (!totalsColumn_.isEmpty() && (count || SummaryType == xtSum)) {
    addCalculatedField(totalsColumn_, count || summaryIsInteger_ ? FieldType::Integer : FieldType::Float);
    calcTotalsName_ = totalsColumn_;
  }
  // The crosstab's own sorts and filter, not those of the source, decide whether the opened result
  // is sorted or filtered.
  setSortOrFilter(!Sorts.isEmpty() || !FilterList().IsEmpty());
  TFilterTable::Open();

  TField* rowField = Fields(0);
  rowField->DisplayLabel = rowFieldLabel_;
  if (rowFieldWidth_ > 0) rowField->DisplayWidth = rowFieldWidth_;
  rowField->DisplayYesNo = rowYesNo_;
  rowField->Visible = true;
  // One slot per chosen value, in the user's order. A slot stays null when this run has no such
  // value and is skipped later.
  std::vector<TField*> chosenOrder(size_t(chosen_.size()), nullptr);
  std::vector<TField*> rest;
  for (int i = 1; i < FieldCount(); ++i) {
    TField* f = Fields(i);
    int index;
    if (!valueColumnIndex(*f, index)) continue;
    const QString value = columnValues_.at(index);
    f->DisplayLabel = value.isEmpty() ? BlankString : value;
    if (ColumnWidth > 0) f->DisplayWidth = ColumnWidth;
    f->Alignment = Qt::AlignRight;
    int at = -1;
    for (int k = 0; k < chosen_.size(); ++k)
      if (chosen_.at(k).compare(value, Qt::CaseInsensitive) == 0) {
        at = k;
        break;
      }
    // With a choice, a value that is new in this run starts out hidden; without one, every value
    // column is visible.
    f->Visible = chosen_.isEmpty() || at >= 0;
    if (at >= 0 && !chosenOrder[size_t(at)])
      chosenOrder[size_t(at)] = f;
    else
      rest.push_back(f);
  }
  // The row field first, the chosen columns in the user's order, the other
  // columns in value order, the totals column last.
  int pos = 0;
  // With values A, B, C and the choice B, A, the order becomes row field, B, A, then the hidden C
  // and last the totals column. The fields' own numbering in the loop above is read before these
  // moves.
  MoveColumn(rowField->FieldName(), pos++);
  for (TField* f : chosenOrder)
    if (f) MoveColumn(f->FieldName(), pos++);
  for (TField* f : rest) MoveColumn(f->FieldName(), pos++);
  if (TField* t = calcTotalsName_.isEmpty() ? nullptr : FindField(calcTotalsName_)) {
    t->DisplayLabel = calcTotalsName_;
    t->Visible = true;
    t->Alignment = Qt::AlignRight;
    if (ColumnWidth > 0) t->DisplayWidth = ColumnWidth;
    MoveColumn(t->FieldName(), ColumnCount() - 1);
  }
  First();
}

// Each row's total: the sum of the visible columns after the first, the
// totals column itself left out; a value that cannot be read counts 0.
void TCrosstab::calcTotals() {
  // Without a calculated totals column there is nothing to fill.
  if (calcTotalsName_.isEmpty()) return;
  TField* total = FindField(calcTotalsName_);
  if (!total || !total->Calculated()) return;
  double sum = 0;
  for (int i = 1; i < ColumnCount(); ++i) {
    TField* f = Columns(i);
    // Only what is shown is added, so hiding a column lowers the total: 3, 5 and 4 give 12, and 7
    // with the 5 hidden. The index test leaves out the row field even when it was moved from the
    // first place.
    if (f == total || !f->Visible || f->Calculated() || f->Index() == 0) continue;
    try {
      if (!f->IsNull()) sum += f->AsFloat();
    } catch (const std::exception&) {
    }
  }
  // The value has to match the type openResult gave the field: whole for counts and integer sums,
  // floating otherwise.
  total->setValue(total->DataType() == FieldType::Float ? Value(sum) : Value(static_cast<long long>(std::llround(sum))));
}

void TCrosstab::DropTable() {
  // Closing first makes sure the table is not held open by this object while it is deleted.
  Close();
  if (temp_.isValid()) {
    try {
      engine::Database& db = db::session().database(temp_.directory().toStdString());
      if (QFileInfo::exists(QDir(temp_.directory()).filePath(temp_.name() + QStringLiteral(".db"))))
        db.deleteTable(temp_.name().toStdString());
    } catch (const std::exception&) {
    }
    // The name is released even if the table could not be deleted, so the next run starts with a
    // new one.
    temp_.release();
  }
  TableName.clear();
}

// ---- copies ----------------------------------------------------------------------------------------

void TCrosstab::AssignSettings(const TCrosstab& other, bool withSources) {
  TitleLines = other.TitleLines;
  RowFieldName = other.RowFieldName;
  columnFieldName_ = other.columnFieldName_;
  SummaryFieldName = other.SummaryFieldName;
  SummaryType = other.SummaryType;
  totalsColumn_ = other.totalsColumn_;
  totalsRow_ = other.totalsRow_;
  const bool optionsChanged = options_ != other.options_;
  options_ = other.options_;
  // The chosen columns are not part of the settings; CopyFrom sets them again afterwards.
  chosen_.clear();
  if (withSources) {
    // When the other crosstab uses its own table, that definition is copied into ours, because the
    // other's table ends with its owner. A source that came from outside is shared by pointer.
    source_ = other.source_ == other.ownSource_.get() ? ownSource_.get() : other.source_;
    if (source_ == ownSource_.get() && other.source_ == other.ownSource_.get()) ownSource_->AssignTable(*other.ownSource_);
    ColumnsDataSet = other.ColumnsDataSet;
  }
  // Raised last, so a handler sees all settings in their new state.
  if (optionsChanged && onOptionsChange) onOptionsChange(*this);
}

// Tries to copy the finished result table, which saves a new scan, and computes from the copied
// source when that fails. Only a source that cannot be opened makes it give up at once, with the
// reason in lastError_.
bool TCrosstab::CopyFrom(TCrosstab& other) {
  AssignSettings(other, false);
  BlankString = other.BlankString;
  BlankAsZero = other.BlankAsZero;
  ColumnWidth = other.ColumnWidth;
  ColumnsDataSet = other.ColumnsDataSet;
  lastError_.clear();
  try {
    // The source: the other's definition in a table of our own, unsorted.
    ownSource_->AssignTable(*other.source_);
    ownSource_->Sorts.clear();
    ownSource_->setSortOrFilter(false);
    ownSource_->Open();
    TFilterTable::CopyFieldLayout(*ownSource_, *other.source_, false);
    // Set only after the own table was opened and labelled; Compute needs an active source if the
    // copy below fails.
    source_ = ownSource_.get();
  } catch (const std::exception& e) {
    lastError_ = errorText(e);
    return false;
  }
  Sorts = other.Sorts;
  FilterList().Assign(other.FilterList());
  chosen_ = other.chosen_;
  try {
    // Thrown only to reach the handler below, which computes the result instead.
    if (!other.Active() || !other.temp_.isValid()) throw db::DbError(QStringLiteral("No result to copy"));
    DropTable();
    temp_.create(os::temporaryDirectory(), tempPrefix());
    DatabaseName = temp_.directory();
    TableName = temp_.name();
    TableType = other.TableType;
    setIndexName(other.IndexName());
    ReadOnly = false;
    db::TTable from;
    from.DatabaseName = other.DatabaseName;
    from.TableName = other.TableName;
    from.ReadOnly = true;
    // The totals column is calculated and not stored, and openResult adds it to the copy again.
    from.AutoCalcFields = false;
    db::TTable to;
    to.DatabaseName = DatabaseName;
    to.TableName = TableName;
    db::TBatchMove move;
    move.Source = &from;
    move.Destination = &to;
    move.Mode = db::TBatchMode::Copy;
    move.AbortOnKeyViol = true;
    move.Execute();
    // Both helper tables are closed before openResult opens the new table through this object.
    to.Close();
    from.Close();
    // openResult depends on these values, which a normal run would have set in computeRun and
    // writeResult.
    columnValues_ = other.columnValues_;
    counted_ = other.counted_;
    largestColumn_ = other.largestColumn_;
    rowFieldLabel_ = other.rowFieldLabel_;
    rowFieldWidth_ = other.rowFieldWidth_;
    rowYesNo_ = other.rowYesNo_;
    rowDef_ = other.rowDef_;
    summaryIsInteger_ = other.summaryIsInteger_;
    Translations = other.Translations;
    openResult();
    return true;
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception&) {
    try {
      DropTable();
    } catch (...) {
    }
    // The settings, sorts, filter and chosen columns were copied before, so the computed result
    // gets the same layout.
    return Compute();
  }
}

// ---- texts -------------------------------------------------------------------------------------------

QString TCrosstab::SummaryTypeName(XTabSummaryType type) {
  switch (type) {
    case xtCount: return QStringLiteral("Count");
    case xtSum: return QStringLiteral("Sum");
    case xtAverage: return QStringLiteral("Average");
    case xtMin: return QStringLiteral("Minimum");
    case xtMax: return QStringLiteral("Maximum");
  }
  return QString();
}

// A source field's label; a field without one of its own (its label is its
// name) gets a readable one made from the name.
QString TCrosstab::fieldLabel(const QString& name) const {
  if (const TField* f = source_->FindField(name);
      f && !f->DisplayLabel.isEmpty() && f->DisplayLabel != f->FieldName())
    return f->DisplayLabel;
  return MakeDisplayLabel(name);
}

QString TCrosstab::SummaryText() const {
  if (SummaryType == xtCount) return QStringLiteral("Count");
  // For a sum over a field labelled Hours this gives "Sum of Hours".
  return SummaryTypeName(SummaryType) + QStringLiteral(" of ") + fieldLabel(SummaryFieldName);
}

QString TCrosstab::LayoutText() const {
  QString text = fieldLabel(RowFieldName) + QStringLiteral(" by ") + fieldLabel(columnFieldName_);
  // A count is left unmentioned: "Status by Priority", but "Status by Priority with Sum of Hours".
  if (SummaryType != xtCount) text += QStringLiteral(" with ") + SummaryText();
  return text;
}

void TCrosstab::DefaultTitle(const QString& suffix) {
  // A title the user has changed is not overwritten.
  if (!TitleModified) SetTitle(LayoutText() + QLatin1Char(' ') + suffix);
}

// ---- storage -----------------------------------------------------------------------------------------

bool TCrosstab::IniSave(TIniMemo* memo) {
  try {
    if (!memo) throw db::DbError(QStringLiteral("Null ini file pointer."));
    // Starting from an erased section keeps settings of an earlier save from remaining in it.
    memo->eraseSection(kSection);
    source_->IniSave(memo, kSourceView);
    if (hasOption(MakeAllColumns) && ColumnsDataSet) {
      // Only a TFilterTable can write itself as a view, so another kind of table is first assigned
      // to a temporary one.
      if (auto* view = dynamic_cast<TFilterTable*>(ColumnsDataSet)) {
        view->IniSave(memo, kLookupView);
      } else {
        TFilterTable copy;
        copy.AssignTable(*ColumnsDataSet);
        copy.IniSave(memo, kLookupView);
      }
    }
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    memo->writeStrings(kSection, {{QStringLiteral("ColField"), columnFieldName_},
                                  {QStringLiteral("RowField"), RowFieldName},
                                  {QStringLiteral("SummaryType"), QString::number(int(SummaryType))},
                                  {QStringLiteral("SummaryField"), SummaryFieldName},
                                  {QStringLiteral("TotalsColumn"), totalsColumn_},
                                  {QStringLiteral("TotalsRow"), totalsRow_},
                                  {QStringLiteral("MakeAllColumns"), flag(hasOption(MakeAllColumns))},
                                  {QStringLiteral("RowTotals"), flag(hasOption(RowTotals))},
                                  {QStringLiteral("ColumnTotals"), flag(hasOption(ColumnTotals))}});
    // The crosstab's own layout, filter, sorts and title are saved without a name prefix;
    // applyOwnView reads them from those unprefixed sections.
    TFilterTable::IniSave(memo, QString());
    return true;
  } catch (const std::exception&) {
    ui::messageBox(QStringLiteral("Cannot Save Crosstab"), QStringLiteral("Unable to save Crosstab information."),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
}

bool TCrosstab::IniOpen(TIniMemo* memo, db::TTable* labelSource) {
  if (!memo) return false;
  try {
    TFilterTable* src = source_;
    if (!src->IniOpen(memo, kSourceView, nullptr, 0)) throw db::DbError(QStringLiteral("source"));
    // The crosstab needs an unsorted source, so sorts saved with the view are dropped; its filter
    // stays and is used by the scan.
    src->Sorts.clear();
    src->setSortOrFilter(false);
    src->Open();
    // Labels are taken over before the run, because the row label and summary texts come from the
    // source's fields.
    if (labelSource) CopyFieldLayout(*src, *labelSource, false);
    columnFieldName_ = memo->readString(kSection, QStringLiteral("ColField"));
    RowFieldName = memo->readString(kSection, QStringLiteral("RowField"));
    SummaryFieldName = memo->readString(kSection, QStringLiteral("SummaryField"));
    totalsColumn_ = memo->readString(kSection, QStringLiteral("TotalsColumn"));
    totalsRow_ = memo->readString(kSection, QStringLiteral("TotalsRow"));
    // A number outside 0 to 4 is pulled into range before the cast, so that it matches a known
    // summary type; a missing one means count.
    SummaryType = XTabSummaryType(std::clamp(memo->readInteger(kSection, QStringLiteral("SummaryType"), 0), 0, 4));
    XTabOptions options = 0;
    // A missing key switches the option on, for all three options.
    if (memo->readBool(kSection, QStringLiteral("MakeAllColumns"), true)) options |= MakeAllColumns;
    if (memo->readBool(kSection, QStringLiteral("RowTotals"), true)) options |= RowTotals;
    if (memo->readBool(kSection, QStringLiteral("ColumnTotals"), true)) options |= ColumnTotals;
    setOptions(options);
    if (hasOption(MakeAllColumns) && memo->sectionExists(kLookupView + QStringLiteral(":Table"))) {
      auto* view = dynamic_cast<TFilterTable*>(ColumnsDataSet);
      // An existing columns data set of the right kind is loaded again; otherwise the crosstab
      // makes and owns one.
      if (!view) {
        ownColumns_ = std::make_unique<TFilterTable>();
        view = ownColumns_.get();
      }
      if (!view->IniOpen(memo, kLookupView, nullptr, 2)) throw db::DbError(QStringLiteral("lookup"));
      ColumnsDataSet = view;
    }
    // The saved filter and sorts name columns of the result, which exist only after Compute. Until
    // then the result has to open without them.
    FilterList().Clear();
    Sorts.clear();
    chosen_.clear();
    Close();
    // No message box here: the caller finds the reason in lastError_.
    if (!Compute()) return false;
    applyOwnView(*memo);
    // The restored layout becomes the choice, so the next Compute keeps the same columns and
    // order.
    CaptureVisibleColumns();
    return true;
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception&) {
    ui::messageBox(QStringLiteral("Cannot Open Crosstab"), QStringLiteral("Unable to open Crosstab: ") + memo->fileName(),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
}

// The crosstab's own unnamed view (its result table is a new one each run,
// so the view's table is not opened): the column layout, filter, sorts and
// title, then the sorting and filtering they ask for.
void TCrosstab::applyOwnView(TIniMemo& memo) {
  if (!(IniOptions & excludeFields) && Active()) {
    int place = 0;
    for (const QString& key : memo.readSectionKeys(QStringLiteral("Fields"))) {
      TField* f = FindField(key);
      // A saved column that this result does not have is passed over and uses up no place.
      if (!f) continue;
      const QString value = memo.readString(QStringLiteral("Fields"), key);
      const qsizetype eq = value.indexOf(QLatin1Char('='));
      // The value is a flag with an optional label: "1=Hours" shows the column as Hours, and "0"
      // hides it and keeps its label. Only the first "=" separates, so a label may contain one.
      const QString flag = eq < 0 ? value : value.left(eq);
      MoveColumn(f->FieldName(), place++);
      if (eq >= 0 && !value.mid(eq + 1).isEmpty()) f->DisplayLabel = value.mid(eq + 1);
      f->Visible = flag == QLatin1String("1");
    }
  }
  if (!(IniOptions & excludeFilters)) {
    FilterList().Clear();
    FilterList().Load(memo, QString());
  }
  if (!(IniOptions & excludeSorts)) Sorts = memo.readSectionKeys(QStringLiteral("Sorts"));
  if (!(IniOptions & excludeTitle)) {
    TitleLines.clear();
    const int n = memo.readInteger(QStringLiteral("Table"), QStringLiteral("TitleLines"), 0);
    for (int i = 0; i < n; ++i) {
      const QString line = memo.readString(QStringLiteral("Table"), QStringLiteral("TitleLine.") + QString::number(i));
      // Blank lines are dropped, so TitleLines can end up shorter than the stored number.
      if (!line.isEmpty()) TitleLines << line;
    }
  }
  if (!Active()) return;
  // The conditions just loaded have to be tied to the fields of the open result before they are
  // applied.
  FilterList().Bind(this);
  const bool want = !Sorts.isEmpty() || !FilterList().IsEmpty();
  // When sorting or filtering is already on, the flag does not change, so a scan applies the newly
  // loaded sorts and conditions.
  if (want && SortOrFilter())
    Scan();
  else
    setSortOrFilter(want);
}

}  // namespace kesta::client
