#pragma once
// TFilterTable: the table behind every list of work requests and most other
// tables of the client. Sorting and filtering are not done by the engine: a
// scan walks the table (within its index range) once, tests each record
// against the filter list and keeps an in-memory result list of (sort key,
// record key) entries in sort-key order. While `SortOrFilter` is on, the
// table's own navigation walks that list and positions the engine cursor on
// each entry's record, so grids, reports and searches see a sorted and
// filtered table. A grid reads only the rows it shows, by position
// (setRecNo / MoveBy) or bookmark.
//
// Sort keys are texts compared case-folded and by code point (UTF-8 bytes),
// never by locale collation, so padded keys keep their column alignment.
//
// The table also carries a view: its column layout (order, labels,
// visibility, widths, tags; kept across close and open), the title lines,
// value translations for coded integer fields, an optional index range, a
// snapshot of a record's original values, and the saving and loading of
// all of that in a settings memo (sections "Table", "Fields", "Sorts",
// "Range", "Filters", "Filters.Detail", each with an optional view-name
// prefix "Name:").
//
// Open and Close hide the dataset's: call them on the TFilterTable (not
// through a TTable pointer) so that translations, tags, the range, the
// layout and the scan on open take effect.

#include "client/data/FilterList.h"
#include "platform/db/TTable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kesta {
class TIniMemo;
}

namespace kesta::client {

// Raised by CollectChanges when the change table or its field is not set.
class ENoChagnedTable : public db::DbError {
 public:
  using db::DbError::DbError;
};

// A position in a filtering table: the dataset's bookmark and the position
// in the result list.
struct FilterBookmark {
  db::TBookmark dataset;
  int position = -1;
  bool valid() const { return dataset.valid(); }
};

class TFilterTable : public db::TTable {
  Q_OBJECT
 public:
  using Event = db::TTable::Event;
  using RangeEvent = std::function<void(TFilterTable&, QStringList&)>;
  // Parts left out of IniSave/IniOpen.
  enum IniOption : unsigned {
    excludeFilters = 1,
    excludeFields = 2,
    excludeSorts = 4,
    excludeRanges = 8,
    excludeTitle = 16,
  };

  explicit TFilterTable(QObject* parent = nullptr);
  ~TFilterTable() override;

  // ---- opening --------------------------------------------------------------------
  // Opens the table (the user's BeforeOpen runs first), applies the saved
  // column layout and the translations, binds the filter list, marks the
  // tags, resolves the ID field, applies the range when RangeActive and
  // scans when SortOrFilter and ScanOnOpen.
  void Open() override;
  void Close() override;
  void setActive(bool on) { on ? Open() : Close(); }
  // Re-reads the table. With a change table, only the records the change
  // log names since the last refresh are read again (the rest of the
  // dataset's keyset is kept), so a refresh costs what changed, not the
  // table; without one, or when a record the log names is gone, the whole
  // table is read again (FullRefresh).
  void Refresh() override;
  void FullRefresh();

  bool SortOrFilter() const { return sortOrFilter_; }
  // On while open: scans. Off: the locator table closes; the result list
  // stays but is not used.
  void setSortOrFilter(bool on);
  bool RangeActive() const { return rangeActive_; }
  void setRangeActive(bool on);

  QStringList Sorts;       // sort fields, most significant first; always ascending
  QStringList TitleLines;  // the view's title
  QStringList DateFields;  // string fields holding dates: they sort chronologically
  // One entry a field: name "=" texts separated by "\r"; value i shows text i.
  QStringList Translations;
  // Range entries: field "=" start "=" end, applied in order to the current
  // index's key fields.
  QStringList Ranges;
  QString IDFieldName;  // empty: the first field
  db::TField* IDField() const { return idField_; }

  // Records: result entries while SortOrFilter is on, else the engine's count.
  int RecNum();

  Event OnPercentStart, OnPercentStop, OnPercentChange, OnSortorFilter;
  Event BeforeScan, AfterScan;
  // While true, First, Next and Eof fire the percent events.
  bool Scanning = false;
  unsigned IniOptions = 0;
  RangeEvent BeforeIniOpenRange, BeforeIniSaveRange;
  // The change log used by CollectChanges: a table ordered by the change
  // number, and the name of that field.
  db::TTable* ChangeTable = nullptr;
  QString ChangeFieldName;
  TFilterTable* AuxTable = nullptr;  // carried for owners only

  // ---- original values ----------------------------------------------------------
  bool UseOrigValues() const { return origValues_ != nullptr; }
  void setUseOrigValues(bool on);
  const QStringList* OrigValues() const { return origValues_.get(); }
  // The stored text of a field ("" when none).
  QString OrigValue(const QString& fieldName) const;
  void StoreOrigValues();
  void ClearOrigValues();
  // A field's value as original values store it: the text of string,
  // number, logical, currency and memo fields; the day serial as text (""
  // for 0) of date and time fields; "" for other types.
  static QString origValueText(const db::TField& f);

  // ---- filter, state --------------------------------------------------------------
  TFilterList& FilterList() { return filterList_; }
  const TFilterList& FilterList() const { return filterList_; }
  int ScanCount = 0;
  // The records the running scan visits (taken when it starts); with
  // ScanCount, the percentage the percent handlers show.
  int ScanTotal = 0;
  int ScanPercent() const { return ScanTotal > 0 ? int(qint64(std::min(ScanCount, ScanTotal)) * 100 / ScanTotal) : 0; }
  // Asks the running scan to stop (a percent handler calls it, for a user's
  // Esc): the scan ends at once and the table keeps the list, position and
  // change number it had before the scan. Nothing happens outside a scan.
  void CancelScan() {
    if (depth_ > 0) cancelRequested_ = true;
  }
  // The last scan was cancelled (its list was not taken).
  bool ScanCancelled() const { return scanCancelled_; }
  double LastScanTime = 0;    // day serial of the last completed scan; 0 after open
  double LastChangeTime = 0;  // set by owners
  // The highest change number taken into account; nullopt while nothing
  // has been read from the change table (0 means "read, and it was empty").
  std::optional<qint64> LastChangeNo;
  bool ScanOnOpen = true;
  // Modified markers, set by the windows that edit a view.
  bool SortModified = false, FilterModified = false, ColumnsModified = false, CrosstabModified = false,
       TitleModified = false;
  bool Dirty = false;
  bool IsModified() const;
  void SetModified(bool value);

  // ---- operations -----------------------------------------------------------------
  virtual void Scan();
  void IniSave(TIniMemo* memo, const QString& name);
  // openMode 0: read only; 1: open a temporary table to learn the
  // structure; 2: as 1 and open this table at the end.
  bool IniOpen(TIniMemo* memo, const QString& name, db::TTable* labelSource, int openMode);
  void IniErase(TIniMemo& memo, const QString& name);
  void AssignTable(db::TTable& source);
  // For every field of source that dest has: the display label; with
  // withLayout also the column position, visibility and display width.
  static void CopyFieldLayout(db::TTable& dest, db::TTable& source, bool withLayout);
  void SetTitle(const QString& text);
  QString GetTitle() const;
  void SetRanges(const QStringList* list);
  void Reapply();
  bool EnsureSorted();
  bool HasSort(const QString& name) const;
  void RemoveSort(const QString& name);
  bool HasFilter(const QString& name) const;
  void RemoveFilter(const QString& name);
  // Reads the change rows after LastChangeNo and adds their request IDs
  // (once each) to idList; true when there were any. False while a scan
  // runs and while nothing has been read from the change table yet.
  bool CollectChanges(QList<qint64>& idList);
  // Re-reads the table once and updates the entry of every ID; true when
  // the list changed.
  bool ApplyChanges(const QList<qint64>& idList);
  // Whether the last ApplyChanges left every entry where it was (changed
  // records kept their order keys): a shown page then needs only the rows
  // of those records read again.
  bool LastApplyInPlace() const { return lastApplyInPlace_; }
  bool UpdateRecord(qint64 id);
  static QString MakeDisplayLabel(const QString& text);
  static void MakeDisplayLabel(db::TField* field);

  // ---- columns --------------------------------------------------------------------
  // The fields in the view's column order (the dataset's own order is that
  // of the table's definition).
  int ColumnCount() const { return int(columns_.size()); }
  db::TField* Columns(int i) const;
  int ColumnIndex(const QString& fieldName) const;
  void MoveColumn(const QString& fieldName, int position);

  // ---- navigation -----------------------------------------------------------------
  void First() override;
  void Last() override;
  void Next() override;
  void Prior() override;
  int MoveBy(int distance) override;
  bool Eof() const override;
  bool Bof() const override;
  int RecNo() override;
  void setRecNo(int n) override;
  int RecordCount() override;
  bool IsEmpty() override;
  db::TBookmark GetBookmark() override;
  void GotoBookmark(const db::TBookmark& b) override;
  FilterBookmark GetFilterBookmark();
  // With SortOrFilter off, false instead of an error when the record is gone.
  bool GotoFilterBookmark(const FilterBookmark& b);
  void FreeBookmark(const FilterBookmark&) {}

  // ---- the result list --------------------------------------------------------------
  int EntryCount() const { return int(entries_.size()); }
  // The sort key of entry i as stored (case-folded).
  QString EntryKey(int i) const;
  // The record key of entry i: the integer ID's decimal text, or the text key.
  QString EntryRecordKey(int i) const;
  int Position() const { return position_; }
  // The key of the current record as a scan would make it.
  QString SortKey();
  // Bytes held by the result list (keys and entries).
  std::size_t ResultListBytes() const;

 private:
  struct Entry {
    std::string key;  // case-folded UTF-8
    qint64 id = 0;
    std::unique_ptr<QString> text;  // the record key when the ID is not an integer
    qint64 rowid = 0;               // where the record was found
  };
  struct FieldLayout {
    QString name;
    QString label;
    bool visible = true;
    int width = 10;
    int tag = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool yesNo = false;
    bool internal = false;
    std::function<QString(const db::TField&)> onGetText;
  };
  static FieldLayout layoutOf(const db::TField& f);
  struct SortField {
    db::TField* field;
    bool dateText;
  };

  void afterOpen();
  void captureLayout();
  void applyLayout();
  void applyTranslations();
  void markTags();
  void applyRange();
  void clearEntries();
  db::TTable& locator();
  void closeLocator();
  bool resolveSorts(std::vector<SortField>& out);
  void appendKey(std::string& key, db::TField& f, bool dateText);
  bool makeEntry(Entry& e, const std::vector<SortField>& sorts, long naturalPosition);
  void insertEntry(Entry e);
  bool recordMatches(const Entry& e);
  bool positionOn(Entry& e);
  int gotoEntry(int n, bool backwards);
  int entryOf(qint64 rowid, int hint);
  void moved();
  // What a scan puts back when it is cancelled or fails.
  struct Kept {
    std::vector<Entry> entries;
    std::unordered_map<qint64, int> positions;
    int position = -1;
    std::optional<qint64> lastChangeNo;
    engine::Bookmark record;
  };
  void finishScan(bool ownerWasEnabled, bool controlsDisabled, Kept* kept);
  bool outsideRange(db::TTable& t) const;
  QStringList neededCalcFields() const;
  // The stored fields a scan reads for its filter, sort keys and record keys.
  std::vector<int> scanFields();
  void fireE(const Event& e) {
    if (e) e(*this);
  }
  // The newest change number of the change table; nullopt without one.
  std::optional<qint64> newestChangeNo();
  // Reads the change rows after `after`: the request IDs (once each) into
  // ids and the last change number read into last.
  void readChanges(qint64 after, QList<qint64>& ids, qint64& last);
  bool refreshFromChangeLog();

  bool sortOrFilter_ = false;
  bool rangeActive_ = false;
  db::TField* idField_ = nullptr;
  TFilterList filterList_;
  std::unique_ptr<QStringList> origValues_;
  std::vector<Entry> entries_;
  bool lastApplyInPlace_ = false;
  int position_ = -1;
  int depth_ = 0;
  bool cancelRequested_ = false;
  bool scanCancelled_ = false;
  std::unique_ptr<db::TTable> locator_;
  std::unique_ptr<db::TTable> changeReader_;
  // The change number up to which the dataset's keyset is known to follow
  // the change log (nullopt: not known; the next refresh reads it all).
  std::optional<qint64> keysetChangeNo_;
  std::vector<FieldLayout> layout_;
  std::vector<db::TField*> columns_;
  std::unordered_map<qint64, int> bookmarkPositions_;  // rowid -> position handed out
  mutable bool inEof_ = false;
};

}  // namespace kesta::client
