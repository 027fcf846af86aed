/*
 * Keeps a list of entries over a table, one for each record that passes the filters, and lets the
 * table be walked in that list's order. A scan reads the records through the engine cursor, builds
 * a text key from the sort fields and orders the entries by it; navigation then moves an index
 * through the list and puts the cursor on that entry's record. A second table, the locator, finds
 * records by key without moving the main cursor. A change log, when there is one, lets single
 * records be read again and their entries replaced, removed or inserted without a new scan. Sorts,
 * filters, ranges, columns and titles can be saved to a settings memo and read back. With sorting
 * and filtering off, navigation goes straight to the base table.
 */
#include "client/data/FilterTable.h"

#include "client/data/DisplayLabel.h"
#include "client/data/LogCalc.h"
#include "platform/base/QtError.h"
#include "platform/os/Clock.h"
#include "platform/os/Terminator.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "shared/TIniMemo.h"

#include <QVariant>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kesta::client {

using db::TField;
using db::TTable;
using engine::FieldType;
using engine::Value;

namespace {

// Gives each saved view its own group of sections: "Orders" and "Sorts" make "Orders:Sorts", while
// an empty view name gives plain "Sorts".
QString section(const QString& name, const char* part) {
  return name.isEmpty() ? QLatin1String(part) : name + QLatin1Char(':') + QLatin1String(part);
}

using engine::isSimpleType;

// Types whose column is shown by a saved view ("1" in the Fields section).
bool isShownType(FieldType t) { return isSimpleType(t) || t == FieldType::AutoInc; }

// ID fields of these types are kept as a number in an entry's id; any other type makes makeEntry
// store the record key as text, and the two kinds are searched for in different ways.
bool isIntegerKeyType(FieldType t) {
  return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word || t == FieldType::Logical ||
         t == FieldType::AutoInc;
}

// Appends text to a key, case-folded, left-justified in width characters.
void appendFolded(std::string& key, const QString& text, int width) {
  // The blanks make short texts equally long, so that the next sort field starts at the same
  // column: "Ab" in width 4 becomes "ab" and two blanks. Text longer than the width is kept whole,
  // not cut.
  bool ascii = true;
  for (QChar c : text)
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    for (QChar c : text) {
      char ch = char(c.unicode());
      if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
      key.push_back(ch);
    }
    if (text.size() < width) key.append(size_t(width - text.size()), ' ');
    return;
  }
  // The width is counted in UTF-16 units of the original text, although the key receives UTF-8
  // bytes, so one accented letter still uses up one place of the width.
  key += text.toCaseFolded().toStdString();
  if (text.size() < width) key.append(size_t(width - text.size()), ' ');
}

void appendFormat(std::string& key, const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  key += buf;
}

// "%10lld" of the value (a scan makes one or more of these per record).
void appendInt(std::string& key, long long v) {
  // The digits are written from the end of the buffer backwards. 24 bytes hold the longest 64-bit
  // value, which has 20 characters with its sign.
  char buf[24];
  char* const end = buf + sizeof buf;
  char* p = end;
  // Subtracting as unsigned keeps the lowest 64-bit value from overflowing, which a plain -v would
  // do.
  unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    *--p = char('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *--p = '-';
  const auto len = static_cast<std::size_t>(end - p);
  // 42 gets eight blanks in front. A blank sorts below the digits, so non-negative numbers of up
  // to ten digits compare as text in their numeric order.
  if (len < 10) key.append(10 - len, ' ');
  key.append(p, len);
}

// Appends stored ASCII text folded and padded to width, straight from its
// bytes; false (nothing appended) for other text.
bool appendFoldedAscii(std::string& key, std::string_view text, int width) {
  // The whole text is checked before the first byte is added, so a caller that gets false can
  // still use appendFolded on an untouched key. For ASCII text both ways must give the same bytes,
  // or equal values would sort apart.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  for (char c : text) key.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
  if (text.size() < static_cast<std::size_t>(std::max(width, 0))) key.append(static_cast<std::size_t>(width) - text.size(), ' ');
  return true;
}

// Date text as a day serial, as the "_Target" texts are read.
std::optional<double> dateOfText(const QString& text) { return LogCalc::targetTextDate(text); }

}  // namespace

TFilterTable::TFilterTable(QObject* parent) : TTable(parent) {}

TFilterTable::~TFilterTable() {
  clearEntries();
  closeLocator();
}

// ---- opening ---------------------------------------------------------------------------

void TFilterTable::Open() {
  if (Active()) return;
  TTable::Open();
  // If the setup fails, only the base table is closed. This class's own Close is passed by, so
  // layout_ is not captured again from columns that may be half set up.
  try {
    afterOpen();
  } catch (...) {
    TTable::Close();
    throw;
  }
}

void TFilterTable::afterOpen() {
  // Entries and locator belong to the earlier opening and go first. The layout comes before the
  // translations, because a translation replaces the text handler and the alignment that the
  // layout has set.
  LastScanTime = 0;
  closeLocator();
  clearEntries();
  applyLayout();
  applyTranslations();
  filterList_.Bind(this);
  markTags();
  // An ID field name that is empty or unknown falls back to the first field. The ID must be
  // settled before the scan below, since makeEntry refuses every record without one.
  idField_ = IDFieldName.isEmpty() ? nullptr : FindField(IDFieldName);
  if (!idField_ && FieldCount() > 0) idField_ = Fields(0);
  // The range is set before the scan, so that the scan reads just the records inside it.
  if (rangeActive_) applyRange();
  if (sortOrFilter_ && ScanOnOpen) Scan();
}

void TFilterTable::Close() {
  if (!Active()) return;
  // The layout is read from the field objects while the table is still open; the next open finds
  // it in layout_ and applies it by field name.
  captureLayout();
  TTable::Close();
  keysetChangeNo_.reset();
  LastScanTime = 0;
  closeLocator();
  clearEntries();
  idField_ = nullptr;
  columns_.clear();
  filterList_.Bind(nullptr);
}

// How a field is shown, kept apart from the field so it survives a reopen.
TFilterTable::FieldLayout TFilterTable::layoutOf(const TField& f) {
  TFilterTable::FieldLayout l;
  l.name = f.FieldName();
  l.label = f.DisplayLabel;
  l.visible = f.Visible;
  l.width = f.DisplayWidth;
  l.tag = f.Tag;
  l.alignment = f.Alignment;
  l.yesNo = f.DisplayYesNo;
  l.internal = f.Internal;
  l.onGetText = f.OnGetText;
  return l;
}

void TFilterTable::captureLayout() {
  layout_.clear();
  for (TField* f : columns_) {
    layout_.push_back(layoutOf(*f));
  }
}

void TFilterTable::applyLayout() {
  // Columns take the order of the saved layout, and fields it does not name follow in table order.
  // A layout of B, A over the fields A, B, C gives B, A, C. Names that are gone or come twice are
  // skipped, so columns_ holds each field once.
  columns_.clear();
  for (const FieldLayout& l : layout_) {
    TField* f = FindField(l.name);
    if (!f || std::find(columns_.begin(), columns_.end(), f) != columns_.end()) continue;
    f->DisplayLabel = l.label;
    f->Visible = l.visible;
    f->DisplayWidth = l.width;
    f->Tag = l.tag;
    f->Alignment = l.alignment;
    f->DisplayYesNo = l.yesNo;
    f->Internal = l.internal;
    // A layout without a text handler leaves the one the field may already have.
    if (l.onGetText) f->OnGetText = l.onGetText;
    columns_.push_back(f);
  }
  for (int i = 0; i < FieldCount(); ++i)
    if (std::find(columns_.begin(), columns_.end(), Fields(i)) == columns_.end()) columns_.push_back(Fields(i));
}

void TFilterTable::applyTranslations() {
  // An entry has the form "Field=text0\rtext1", and the field's number picks the text. With
  // "State=Open\rClosed" the value 1 shows "Closed"; null, negative or too large values show
  // nothing.
  for (const QString& entry : Translations) {
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    TField* f = FindField(entry.left(eq));
    if (!f || !engine::isIntegerType(f->DataType())) continue;
    const QStringList texts = entry.mid(eq + 1).split(QLatin1Char('\r'));
    // The handler holds its own copy of the texts, so it keeps working when Translations changes
    // later.
    f->OnGetText = [texts](const TField& field) {
      if (field.IsNull()) return QString();
      const qint64 v = field.AsLargeInt();
      return v >= 0 && v < texts.size() ? texts.at(qsizetype(v)) : QString();
    };
    // The column now shows words instead of numbers.
    f->Alignment = Qt::AlignLeft;
  }
}

void TFilterTable::markTags() {
  // All tag bits except KeepHidden are cleared first, so marks of sorts and filters that have
  // since been removed do not stay behind.
  for (int i = 0; i < FieldCount(); ++i) Fields(i)->Tag &= db::tag::KeepHidden;
  for (const QString& s : Sorts)
    if (TField* f = FindField(s)) f->Tag |= db::tag::SortField;
  filterList_.MarkFields();
}

void TFilterTable::setSortOrFilter(bool on) {
  if (on == sortOrFilter_) return;
  // The flag is set before the scan because finishScan reads it to decide whether to stand on the
  // first entry or on the first record.
  sortOrFilter_ = on;
  if (!Active()) return;
  if (on) {
    Scan();
    // A cancelled first scan leaves the table as it was: not sorted.
    if (scanCancelled_) sortOrFilter_ = false;
  } else {
    closeLocator();
  }
}

void TFilterTable::setRangeActive(bool on) {
  // The same value is not turned away: calling this again with true sets the range anew, which
  // Reapply relies on after Ranges has changed. On a closed table just the flag is kept, and
  // afterOpen applies it.
  rangeActive_ = on;
  if (!Active()) return;
  if (on)
    applyRange();
  else
    CancelRange();
}

void TFilterTable::applyRange() {
  DisableControls();
  try {
    struct Bound {
      QString field, start, end;
    };
    // A range line reads "Field=start=end". Missing parts become empty texts, so "City=A" gives
    // the start "A" and an empty end.
    std::vector<Bound> bounds;
    for (const QString& r : Ranges) {
      const QStringList parts = r.split(QLatin1Char('='));
      bounds.push_back({parts.value(0), parts.value(1), parts.value(2)});
    }
    SetRangeStart();
    for (const Bound& b : bounds) FieldByName(b.field)->setAsString(b.start);
    SetRangeEnd();
    for (const Bound& b : bounds) FieldByName(b.field)->setAsString(b.end);
    ApplyRange();
  } catch (...) {
    // A failure between SetRangeStart and ApplyRange leaves the table in key-entry state; it must
    // return to browsing before the controls are enabled again.
    if (State() == db::TDataSetState::SetKey) CheckBrowseMode();
    EnableControls();
    throw;
  }
  EnableControls();
}

int TFilterTable::RecNum() {
  if (sortOrFilter_) return EntryCount();
  return Active() ? TTable::RecordCount() : 0;
}

// ---- original values --------------------------------------------------------------------

void TFilterTable::setUseOrigValues(bool on) {
  // A null origValues_ means the feature is off, while an empty list means it is on with nothing
  // stored. Turning it on twice keeps the values already there.
  if (on && !origValues_) origValues_ = std::make_unique<QStringList>();
  if (!on) origValues_.reset();
}

QString TFilterTable::origValueText(const TField& f) {
  switch (f.DataType()) {
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
      // A date or time of 0 is taken as blank.
      const double v = f.AsFloat();
      return v == 0 ? QString() : os::daySerialText(v);
    }
    case FieldType::Binary: return QString();
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD: return f.IsNull() ? QString() : os::daySerialText(f.AsFloat());
    default: return f.AsString();
  }
}

void TFilterTable::StoreOrigValues() {
  if (!origValues_) return;
  // The values are those of the current record, stored as "Name=value" lines; the former set is
  // replaced. Binary fields are left out, so OrigValue gives an empty text for them.
  origValues_->clear();
  for (int i = 0; i < FieldCount(); ++i) {
    const TField* f = Fields(i);
    if (f->DataType() == FieldType::Binary) continue;
    origValues_->append(f->FieldName() + QLatin1Char('=') + origValueText(*f));
  }
}

void TFilterTable::ClearOrigValues() {
  if (origValues_) origValues_->clear();
}

QString TFilterTable::OrigValue(const QString& fieldName) const {
  if (!origValues_) return QString();
  for (const QString& line : *origValues_) {
    // The "=" must come right after the name, so that "ID" does not match a line for "IDCode". The
    // value is what follows that first "=" and may contain more of them.
    if (line.size() > fieldName.size() && line.at(fieldName.size()) == QLatin1Char('=') &&
        line.left(fieldName.size()).compare(fieldName, Qt::CaseInsensitive) == 0)
      return line.mid(fieldName.size() + 1);
  }
  return QString();
}

// ---- markers, titles, lists -------------------------------------------------------------------

bool TFilterTable::IsModified() const {
  return SortModified || FilterModified || ColumnsModified || CrosstabModified || TitleModified;
}

void TFilterTable::SetModified(bool v) { SortModified = FilterModified = ColumnsModified = CrosstabModified = TitleModified = v; }

void TFilterTable::SetTitle(const QString& text) { TitleLines = QStringList{text}; }
QString TFilterTable::GetTitle() const { return TitleLines.isEmpty() ? QString() : TitleLines.first(); }

void TFilterTable::SetRanges(const QStringList* list) {
  Ranges = list ? *list : QStringList();
}

bool TFilterTable::HasSort(const QString& name) const { return Sorts.contains(name, Qt::CaseInsensitive); }

void TFilterTable::RemoveSort(const QString& name) {
  // Going backwards keeps the indexes still to be visited valid while duplicates are removed.
  for (qsizetype i = Sorts.size() - 1; i >= 0; --i)
    if (Sorts.at(i).compare(name, Qt::CaseInsensitive) == 0) Sorts.removeAt(i);
}

bool TFilterTable::HasFilter(const QString& name) const { return filterList_.IndexOfField(name) >= 0; }
void TFilterTable::RemoveFilter(const QString& name) { filterList_.RemoveField(name); }

void TFilterTable::Reapply() {
  if (!Active()) return;
  // The data is read again first, then the range is set, and the scan comes last because it works
  // on both.
  FullRefresh();
  setRangeActive(!Ranges.isEmpty());
  const bool want = !Sorts.isEmpty() || !filterList_.IsEmpty();
  // With sorting already on, setSortOrFilter(true) would return at once, so the scan is asked for
  // directly.
  if (want && sortOrFilter_)
    Scan();
  else
    setSortOrFilter(want);
}

bool TFilterTable::EnsureSorted() {
  if (!Active()) return false;
  Refresh();
  // LastScanTime is 0 until a scan has finished since the table was opened, for example when
  // ScanOnOpen is off. In that state the flag is set but the list is still empty.
  if ((!Sorts.isEmpty() || !filterList_.IsEmpty()) && (!sortOrFilter_ || LastScanTime == 0)) {
    if (sortOrFilter_)
      Scan();
    else
      setSortOrFilter(true);
    return true;
  }
  return false;
}

QString TFilterTable::MakeDisplayLabel(const QString& text) { return makeDisplayLabel(text); }

void TFilterTable::MakeDisplayLabel(TField* field) {
  // A field that has no label yet gets one made from its name.
  if (field) field->DisplayLabel = makeDisplayLabel(field->DisplayLabel.isEmpty() ? field->FieldName() : field->DisplayLabel);
}

// ---- columns ------------------------------------------------------------------------------

TField* TFilterTable::Columns(int i) const { return columns_.at(size_t(i)); }

int TFilterTable::ColumnIndex(const QString& fieldName) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i]->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

void TFilterTable::MoveColumn(const QString& fieldName, int position) {
  const int from = ColumnIndex(fieldName);
  // An unknown name is ignored.
  if (from < 0) return;
  TField* f = columns_[size_t(from)];
  columns_.erase(columns_.begin() + from);
  // The position counts the columns that remain after the removal. Moving A to 2 in A, B, C leaves
  // B, C and then puts A at the end; positions out of range go to the nearest end.
  position = std::clamp(position, 0, int(columns_.size()));
  columns_.insert(columns_.begin() + position, f);
}

// ---- the owner --------------------------------------------------------------------------------

// The window that owns the table (its parent) takes no input while the table
// scans. It is reached through its "enabled" property, so that this code
// needs no widget; an owner without one is left alone.
namespace {

bool hasEnabledProperty(const QObject* owner) {
  // indexOfProperty finds properties declared by the class, not ones added at run time.
  return owner && owner->metaObject()->indexOfProperty("enabled") >= 0;
}

bool ownerEnabled(const QObject* owner) {
  // An owner without the property counts as disabled, so finishScan does not try to enable it
  // afterwards.
  return hasEnabledProperty(owner) && owner->property("enabled").toBool();
}

void setOwnerEnabled(QObject* owner, bool enabled) {
  if (hasEnabledProperty(owner)) owner->setProperty("enabled", enabled);
}

}  // namespace

// ---- sort keys and entries ------------------------------------------------------------------

void TFilterTable::clearEntries() {
  // The three go together: position_ and the remembered bookmark positions are indexes into
  // entries_ and mean nothing once it is empty.
  entries_.clear();
  entries_.shrink_to_fit();
  position_ = -1;
  bookmarkPositions_.clear();
}

// Turns the names in Sorts into fields. One unknown name drops the whole sort and switches sorting
// and filtering off, so callers must check the result, and may find sortOrFilter_ changed
// afterwards.
bool TFilterTable::resolveSorts(std::vector<SortField>& out) {
  out.clear();
  for (const QString& name : Sorts) {
    TField* f = FindField(name);
    if (!f) {
      // The owner may still be disabled by a running scan, so it is enabled once the message has
      // been shown. The message is built before Sorts is cleared because name refers into that
      // list.
      ui::messageBox(QStringLiteral("Invalid sort field"), QStringLiteral("Invalid sort field: ") + name,
                     ui::MsgIcon::Error, ui::OK);
      Sorts.clear();
      sortOrFilter_ = false;
      setOwnerEnabled(parent(), true);
      out.clear();
      return false;
    }
    // A text field listed in DateFields is sorted by the date it holds instead of by its letters.
    out.push_back({f, f->DataType() == FieldType::String && DateFields.contains(f->FieldName(), Qt::CaseInsensitive)});
  }
  // The ID comes last as a tie-breaker, so records with equal sort values have a fixed order
  // between them. With no sort at all it is not added, and makeEntry uses the natural order.
  if (idField_ && (out.empty() || out.back().field != idField_) && !Sorts.isEmpty())
    out.push_back({idField_, false});
  return true;
}

// Each field adds its part so that a plain byte comparison of the finished keys gives the sort
// order. That is why numbers are padded to a fixed width and text is case-folded. Field types
// without a case add nothing and do not affect the order.
void TFilterTable::appendKey(std::string& key, TField& f, bool dateText) {
  switch (f.DataType()) {
    case FieldType::String: {
      // A stored field shown as it is stored: its text is read in place.
      if (!dateText && !f.Calculated() && !f.OnGetText && cursor()) {
        const Value& v = cursor()->value(f.Index());
        if ((v.isNull() || v.kind() == engine::ValueKind::Text) && appendFoldedAscii(key, v.textView(), f.DisplayWidth))
          return;
      }
      const QString text = f.DisplayText();
      // Text that starts with a digit and reads as a date becomes a padded day number. Anything
      // else, such as "unknown", is added as ordinary text, and letters sort after those numbers.
      if (dateText && !text.isEmpty() && text.at(0).isDigit() && text.at(0).unicode() < 0x80) {
        if (const auto d = dateOfText(text)) {
          appendFormat(key, "%15.5f", *d);
          return;
        }
      }
      appendFolded(key, text, f.DisplayWidth);
      return;
    }
    case FieldType::SmallInt: appendInt(key, f.AsLargeInt() == 0 ? 1 : 0); return;
    // -5 becomes 2147483643 and 3 becomes 2147483651, so the negative value comes first without a
    // minus sign in the key.
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Logical:
      // Offset so that every 32-bit value gives a non-negative number of at
      // most ten digits: blank-padded digits then sort numerically.
      appendInt(key, f.AsLargeInt() + 2147483648LL);
      return;
    case FieldType::AutoInc: appendInt(key, f.AsLargeInt()); return;
    case FieldType::Float: {
      // A sign class ("0" negative, "1" zero, "2" positive) and the
      // magnitude in fixed width; a negative magnitude is replaced by its
      // nines' complement, so that -5 sorts before -1, and both before 0.
      const double v = f.AsFloat();
      char buf[64];
      // Twenty characters hold 14 digits, the point and 5 decimals, and larger magnitudes are
      // capped to stay within them. For example, 5 gives "2" and 00000000000005.00000, while -5
      // gives "0" and 99999999999994.99999, which is below the 99999999999998.99999 of -1.
      std::snprintf(buf, sizeof buf, "%020.5f", std::min(std::fabs(v), 99999999999999.0));
      std::string mag(buf);
      if (v < 0) {
        for (char& c : mag)
          if (c >= '0' && c <= '9') c = char('9' - (c - '0'));
        key += '0';
      } else {
        key += v == 0 ? '1' : '2';
      }
      key += mag;
      return;
    }
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: appendFormat(key, "%15.5f", f.AsFloat()); return;
    default: return;
  }
}

// Lists the stored fields a scan has to read. Calculated fields are left out because they have no
// stored value of their own.
std::vector<int> TFilterTable::scanFields() {
  std::vector<int> out;
  auto add = [&](const QString& name) {
    if (TField* f = FindField(name); f && !f->Calculated()) out.push_back(f->Index());
  };
  for (const QString& name : neededCalcFields()) add(name);
  if (idField_) {
    add(idField_->FieldName());
    // A record key kept as text is made from the index fields as well, so makeEntry will read
    // those too.
    if (!isIntegerKeyType(idField_->DataType())) {
      const TTable& loc = locator();
      for (int pos : loc.cursor()->indexFieldPositions()) add(loc.Fields(pos)->FieldName());
    }
  }
  return out;
}

QStringList TFilterTable::neededCalcFields() const {
  QStringList out = Sorts;
  out += filterList_.FieldNames();
  return out;
}

// Fills an entry for the current record; false when its record key cannot
// be read (the record is then left out).
bool TFilterTable::makeEntry(Entry& e, const std::vector<SortField>& sorts, long naturalPosition) {
  e.key.clear();
  // Without sort fields the key is the padded record position, which keeps the list in the order
  // the records were read.
  if (sorts.empty()) {
    appendInt(e.key, naturalPosition);
  } else {
    for (const SortField& s : sorts) appendKey(e.key, *s.field, s.dateText);
  }
  try {
    // The key is complete before the ID is looked at, so SortKey can use it even when this returns
    // false.
    if (!idField_) return false;
    if (isIntegerKeyType(idField_->DataType())) {
      e.id = idField_->AsLargeInt();
      e.text.reset();
    } else {
      // The text holds the ID first and then the other index fields, divided by commas: ID "A1"
      // with a second index field of 7 gives "A1,7". positionOn splits it again in the same order.
      QString text = idField_->DisplayText();
      const TTable& loc = locator();
      for (int pos : loc.cursor()->indexFieldPositions()) {
        if (pos == idField_->Index()) continue;
        TField* kf = FindField(loc.Fields(pos)->FieldName());
        text += QLatin1Char(',') + (kf ? kf->DisplayText() : QString());
      }
      e.text = std::make_unique<QString>(std::move(text));
      e.id = 0;
    }
    // The row number is a shortcut to the record. The id or the text remains the proof that the
    // row still holds the same record.
    e.rowid = cursor()->bookmark().rowid;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void TFilterTable::insertEntry(Entry e) {
  auto it = std::upper_bound(entries_.begin(), entries_.end(), e.key,
                             [](const std::string& k, const Entry& x) { return k < x.key; });
  entries_.insert(it, std::move(e));
}

QString TFilterTable::EntryKey(int i) const { return QString::fromStdString(entries_.at(size_t(i)).key); }

QString TFilterTable::EntryRecordKey(int i) const {
  const Entry& e = entries_.at(size_t(i));
  // An entry has either a text key or a number; the text is set when the ID field is not of an
  // integer type.
  if (e.text) return *e.text;
  if (idField_ && !isIntegerKeyType(idField_->DataType())) {
    ui::messageBox(QStringLiteral("Invalid ID Field"), QStringLiteral("Illegal field type for IDField."),
                   ui::MsgIcon::Error, ui::OK);
    return QString();
  }
  return QString::number(e.id);
}

QString TFilterTable::SortKey() {
  std::vector<SortField> sorts;
  if (!resolveSorts(sorts)) return QString();
  Entry e;
  // The base RecNo is named on purpose: this class's own RecNo gives the place in the sorted list,
  // not in the table.
  makeEntry(e, sorts, Active() ? TTable::RecNo() : 0);
  return QString::fromStdString(e.key);
}

std::size_t TFilterTable::ResultListBytes() const {
  // This is an estimate. Keys of up to 15 characters are taken to fit inside the string object;
  // longer ones count their buffer and its end byte, and record key texts count two bytes for each
  // character.
  std::size_t n = entries_.capacity() * sizeof(Entry);
  for (const Entry& e : entries_) {
    if (e.key.capacity() > 15) n += e.key.capacity() + 1;
    if (e.text) n += sizeof(QString) + size_t(e.text->capacity()) * 2;
  }
  return n;
}

// ---- the scan --------------------------------------------------------------------------------

void TFilterTable::Scan() {
  // The events fired below can run code that asks for another scan. That request is dropped here,
  // because entries_ is half built at that time.
  if (depth_ >= 1) {
    ui::trace(QStringLiteral("Collision"), QStringLiteral("Table scan requested while scanning in progress"));
    return;
  }
  requireActive();
  CheckBrowseMode();
  Scanning = true;
  const bool ownerWasEnabled = ownerEnabled(parent());
  setOwnerEnabled(parent(), false);

  // The list, its place and the change number before the scan come back
  // when the scan is cancelled or fails: nothing is left half made.
  Kept kept;
  // Swapping leaves entries_ empty for the new list and copies nothing.
  kept.entries.swap(entries_);
  kept.positions.swap(bookmarkPositions_);
  kept.position = position_;
  kept.lastChangeNo = LastChangeNo;
  kept.record = cursor()->bookmark();
  position_ = -1;
  cancelRequested_ = false;
  scanCancelled_ = false;
  ScanTotal = 0;
  filterList_.Bind(this);
  markTags();
  bool controlsDisabled = false;
  int count = 0;
  try {
    // The base count is needed here. This class's own RecordCount would give the length of the
    // list, which has just been emptied.
    count = TTable::RecordCount();
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Database Error"), errorText(e));
    // BeforeScan and the depth count come before finishScan here too, so that its closing events
    // and its --depth_ have their counterparts.
    fireE(BeforeScan);
    ++depth_;
    finishScan(ownerWasEnabled, false, &kept);
    throw;
  }
  fireE(BeforeScan);
  ++depth_;
  try {
    // Opens the locator before the records are read; scanFields and makeEntry use it when the
    // record key is a text.
    locator();
    if (ChangeTable) {
      // The newest change number is noted before the records are read. A change logged during the
      // scan then has a higher number, and CollectChanges reports it later.
      if (!ChangeTable->Active()) ChangeTable->Open();
      ChangeTable->Refresh();
      ChangeTable->Last();
      // An empty change log has been read up to change 0: every later
      // change is new.
      // (Read from the last record alone: counting the log would read all of it.)
      db::TField* changeNo = ChangeTable->FieldByName(ChangeFieldName);
      LastChangeNo = ChangeTable->Bof() && ChangeTable->Eof() ? 0 : changeNo->AsLargeInt();
    }
    std::vector<SortField> sorts;
    if (count > 0 && resolveSorts(sorts)) {
      DisableControls();
      // Kept outside the block so that each way out of the scan knows whether finishScan has
      // controls to enable.
      controlsDisabled = true;
      ScanCount = 0;
      ScanTotal = count;
      fireE(OnPercentStart);
      fireE(OnPercentChange);
      // The calculation scope and the field scope below end with this block, before finishScan
      // moves the cursor and fires its events.
      std::optional<LogCalc::ScanScope> calcScope;
      if (LogCalc* calc = LogCalc::of(*this)) calcScope.emplace(*calc, *this, neededCalcFields());
      const bool filtering = !filterList_.IsEmpty();
      entries_.reserve(size_t(count));
      engine::Cursor* c = cursor();
      // The scan reads the fields it sorts and filters on and the record
      // key; what the calculated fields read joins them on the first record.
      engine::ReadFieldsScope readFields(*c, scanFields());
      Entry e;
      // The engine cursor is walked directly because First and Next of this class would walk the
      // entry list, which is being built here.
      for (bool ok = c->first(); ok; ok = c->next()) {
        // Calculated values belong to the former record and must be dropped before the filter or
        // the key reads them.
        invalidateCalc();
        ++ScanCount;
        fireE(OnPercentChange);
        // An event handler may have asked for a cancel just now. The entries made so far are then
        // thrown away by finishScan.
        if (cancelRequested_) break;
        if (!filtering || filterList_.Evaluate()) {
          // ScanCount also counts the records the filter rejects, so natural keys have gaps but
          // still rise.
          if (makeEntry(e, sorts, ScanCount)) entries_.push_back(std::move(e));
          e = Entry();
        }
        if (os::applicationTerminating()) os::haltProgram(0);
      }
      if (!cancelRequested_) {
        // The scan can no longer be cancelled at this point, so the old list is freed before the
        // sort needs memory of its own.
        kept.entries = std::vector<Entry>();
        // Equal keys keep the order in which they were read.
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        entries_.shrink_to_fit();  // the reservation was for every record of the range
      }
    }
    if (cancelRequested_) {
      scanCancelled_ = true;
      finishScan(ownerWasEnabled, controlsDisabled, &kept);
      return;
    }
    // A value other than 0 also tells EnsureSorted that the list has been built.
    LastScanTime = os::toDaySerial(os::now());
  } catch (const os::ProgramHalted&) {
    // When the program is ending, this passes through without finishScan: no events fire and
    // nothing is restored.
    throw;
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Database Error"), errorText(e));
    finishScan(ownerWasEnabled, controlsDisabled, &kept);
    throw;
  }
  finishScan(ownerWasEnabled, controlsDisabled, nullptr);
}

void TFilterTable::finishScan(bool ownerWasEnabled, bool controlsDisabled, Kept* kept) {
  cancelRequested_ = false;
  // With kept set, the swap hands the half-made list to kept, which is destroyed with it, and
  // brings back the old list with its place and change number.
  if (kept) {
    entries_.swap(kept->entries);
    bookmarkPositions_.swap(kept->positions);
    position_ = kept->position;
    LastChangeNo = kept->lastChangeNo;
  }
  fireE(OnPercentChange);
  fireE(OnPercentStop);
  // The depth falls before AfterScan fires, so a handler of that event can start a scan without
  // being turned away as a collision.
  --depth_;
  fireE(AfterScan);
  Scanning = false;
  fireE(OnSortorFilter);
  // The table stands on the first entry (or the first record) again; after
  // a cancelled or failed scan, on the record it stood on before.
  try {
    if (Active() && kept) {
      if (kept->record.valid()) cursor()->gotoBookmark(kept->record);
      invalidateCalc();
    } else if (Active()) {
      if (sortOrFilter_) {
        // The cursor stands on entry 0 while position_ stays -1, which means "before the first".
        // Bof is then true, as it is after First.
        position_ = -1;
        gotoEntry(0, false);
      } else {
        cursor()->first();
      }
      invalidateCalc();
    }
  } catch (const std::exception&) {
  }
  if (controlsDisabled) EnableControls();
  if (ownerWasEnabled) setOwnerEnabled(parent(), true);
  recordMoved();
}

// ---- the locator and positioning -------------------------------------------------------------

TTable& TFilterTable::locator() {
  // One locator is kept and used again until closeLocator. It is a separate read-only table
  // without the range, so it also finds records that lie outside it.
  if (locator_ && locator_->Active()) return *locator_;
  locator_ = std::make_unique<TTable>();
  locator_->DatabaseName = DatabaseName;
  locator_->TableName = TableName;
  locator_->TableType = TableType;
  locator_->ReadOnly = true;
  locator_->AutoCalcFields = false;
  // An index given by its fields is taken over. A named index is not set on the locator.
  if (IndexName().isEmpty() && !IndexFieldNames().isEmpty()) locator_->setIndexFieldNames(IndexFieldNames());
  locator_->Open();
  return *locator_;
}

void TFilterTable::closeLocator() { locator_.reset(); }

bool TFilterTable::recordMatches(const Entry& e) {
  if (!idField_) return false;
  // With a number the stored value is compared directly. With a text the whole record key is built
  // again from the current record.
  if (!e.text) {
    const Value& v = cursor()->value(idField_->Index());
    return v.asInt() == e.id;
  }
  Entry probe;
  if (!makeEntry(probe, {}, 0)) return false;
  return probe.text && *probe.text == *e.text;
}

// Puts the engine cursor on the entry's record: where it was found, else
// found again by its key. False when the record is gone (or left the range).
bool TFilterTable::positionOn(Entry& e) {
  engine::Cursor* c = cursor();
  if (e.rowid != 0) {
    try {
      // The row may be gone or may hold another record by now, so the shortcut counts only when
      // the record's key still matches.
      c->gotoBookmark(engine::Bookmark{e.rowid});
      if (recordMatches(e)) return true;
    } catch (const engine::EngineError&) {
    }
  }
  try {
    TTable& loc = locator();
    bool found = false;
    if (!e.text) {
      found = loc.FindKey({Value(static_cast<long long>(e.id))});
    } else {
      const QStringList parts = e.text->split(QLatin1Char(','));
      const auto& positions = loc.cursor()->indexFieldPositions();
      // With a single index field the whole text is the key, so a comma inside it does no harm.
      // With several, part k is given to index field k, which takes the ID to be the first of
      // them.
      if (positions.size() <= 1) {
        found = loc.FindKey({Value(e.text->toStdString())});
      } else {
        loc.SetKey();
        for (size_t k = 0; k < positions.size() && k < size_t(parts.size()); ++k)
          loc.Fields(positions[k])->setAsString(parts.at(qsizetype(k)));
        found = loc.GotoKey();
      }
    }
    if (!found) return false;
    c->gotoBookmark(loc.cursor()->bookmark());
    // The new row number is stored, so the next visit to this entry takes the short way again.
    e.rowid = c->bookmark().rowid;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Goes to entry n (clamped); an entry whose record is gone is deleted and
// the next one (or, backwards, the previous one) is tried. Returns the
// index reached, -1 when the list became empty (the cursor did not move).
int TFilterTable::gotoEntry(int n, bool backwards) {
  for (;;) {
    if (entries_.empty()) return -1;
    // Runs again in each round, because removing the last entry can leave n one past the end.
    n = std::clamp(n, 0, int(entries_.size()) - 1);
    if (positionOn(entries_[size_t(n)])) {
      invalidateCalc();
      return n;
    }
    // With A, B, C and n = 1, a missing B is removed: going forwards n stays 1 and C is tried,
    // going backwards n becomes 0 and A is tried. position_ is not changed here; each caller sets
    // it from the index returned.
    entries_.erase(entries_.begin() + n);
    bookmarkPositions_.clear();
    if (backwards && n > 0) --n;
  }
}

void TFilterTable::moved() { recordMoved(); }

// ---- navigation --------------------------------------------------------------------------------

void TFilterTable::First() {
  // With Scanning set, a loop over First, Next and Eof reports progress: First starts the count,
  // Next raises it and Eof ends it.
  if (Scanning) {
    ScanCount = 0;
    fireE(OnPercentStart);
  }
  if (!sortOrFilter_) {
    TTable::First();
    return;
  }
  requireActive();
  CheckBrowseMode();
  fire(BeforeScroll, *this);
  position_ = -1;
  gotoEntry(0, false);
  moved();
}

void TFilterTable::Next() {
  if (Scanning) {
    ++ScanCount;
    fireE(OnPercentChange);
  }
  if (!sortOrFilter_) {
    TTable::Next();
    return;
  }
  requireActive();
  CheckBrowseMode();
  fire(BeforeScroll, *this);
  // Positions -1 and 0 both stand on entry 0, so the first Next after First goes to entry 1 and
  // not to entry 0 again.
  position_ = std::max(position_, 0);
  if (position_ < int(entries_.size())) {
    ++position_;
    if (position_ < int(entries_.size())) {
      // Say the list has 5 entries and position_ goes from 3 to 4. If that record is gone, its
      // entry is removed and entry 3 is reached; 3 is below 4, so position_ becomes 4, the new
      // length, and Eof is true.
      const int reached = gotoEntry(position_, false);
      if (reached < 0)
        position_ = 0;
      else if (reached < position_)
        position_ = int(entries_.size());  // the entries after ours are all gone: past the end
      else
        position_ = reached;
    }
  }
  moved();
}

void TFilterTable::Prior() {
  if (!sortOrFilter_) {
    TTable::Prior();
    return;
  }
  requireActive();
  CheckBrowseMode();
  if (position_ < 0) return;
  fire(BeforeScroll, *this);
  // From position 0 this gives -1. gotoEntry then clamps to entry 0, but position_ stays -1, which
  // is how Bof becomes true.
  --position_;
  const int reached = gotoEntry(position_, true);
  if (reached >= 0 && position_ >= 0) position_ = reached;
  moved();
}

void TFilterTable::Last() {
  if (!sortOrFilter_) {
    TTable::Last();
    return;
  }
  requireActive();
  CheckBrowseMode();
  fire(BeforeScroll, *this);
  // The position is the last entry, not past it, so Eof stays false on a list with entries until
  // Next is called. On an empty list both are -1, and Bof and Eof are both true.
  position_ = int(entries_.size()) - 1;
  const int reached = gotoEntry(position_, true);
  position_ = reached;
  moved();
}

int TFilterTable::MoveBy(int distance) {
  if (!sortOrFilter_) {
    ScanCount = 0;
    return TTable::MoveBy(distance);
  }
  requireActive();
  CheckBrowseMode();
  fire(BeforeScroll, *this);
  const int before = std::max(position_, 0);
  const int count = int(entries_.size());
  position_ = count == 0 ? 0 : std::clamp(before + distance, 0, count - 1);
  const int reached = gotoEntry(position_, distance < 0);
  if (reached >= 0) position_ = reached;
  ScanCount = position_;
  moved();
  // The result is the distance really moved: from position 8 in a list of 10, a distance of 5 ends
  // at 9 and returns 1.
  return position_ - before;
}

bool TFilterTable::Eof() const {
  bool eof;
  if (!sortOrFilter_)
    eof = TTable::Eof();
  else
    eof = entries_.empty() || position_ >= int(entries_.size());
  // The end of a progress loop is noticed here, although the method is const. inEof_ stops a
  // handler of OnPercentStop that calls Eof from firing the event again.
  if (eof && Scanning && !inEof_) {
    auto* self = const_cast<TFilterTable*>(this);
    inEof_ = true;
    self->fireE(self->OnPercentStop);
    self->Scanning = false;
    inEof_ = false;
  }
  return eof;
}

bool TFilterTable::Bof() const {
  if (!sortOrFilter_) return TTable::Bof();
  return entries_.empty() || position_ < 0;
}

int TFilterTable::RecNo() {
  if (!sortOrFilter_) return TTable::RecNo();
  // Counted from 1; before the first entry it is 0, although the cursor stands on entry 0.
  return position_ + 1;
}

void TFilterTable::setRecNo(int n) {
  if (!sortOrFilter_) {
    TTable::setRecNo(n);
    return;
  }
  requireActive();
  CheckBrowseMode();
  fire(BeforeScroll, *this);
  const int count = int(entries_.size());
  position_ = count == 0 ? 0 : std::clamp(n - 1, 0, count - 1);
  const int reached = gotoEntry(position_, false);
  if (reached >= 0) position_ = reached;
  moved();
}

int TFilterTable::RecordCount() {
  if (!sortOrFilter_) return TTable::RecordCount();
  return EntryCount();
}

bool TFilterTable::IsEmpty() {
  if (!sortOrFilter_) return TTable::IsEmpty();
  return entries_.empty();
}

db::TBookmark TFilterTable::GetBookmark() {
  const FilterBookmark b = GetFilterBookmark();
  return b.dataset;
}

void TFilterTable::GotoBookmark(const db::TBookmark& b) {
  if (!sortOrFilter_) {
    TTable::GotoBookmark(b);
    return;
  }
  // -2 means that no position is remembered. It must differ from -1, which stands for "before the
  // first entry".
  int pos = -2;
  if (auto it = bookmarkPositions_.find(b.rowid); it != bookmarkPositions_.end()) pos = it->second;
  if (!GotoFilterBookmark({b, pos}))
    throw db::DbError(QStringLiteral("Record not found"));
}

FilterBookmark TFilterTable::GetFilterBookmark() {
  requireActive();
  FilterBookmark b{TTable::GetBookmark(), position_};
  // A plain bookmark carries just the row, so the position is remembered here for GotoBookmark. It
  // is a hint that entryOf checks, and changes to the list may clear it.
  if (sortOrFilter_ && b.dataset.valid()) bookmarkPositions_[b.dataset.rowid] = position_;
  return b;
}

bool TFilterTable::GotoFilterBookmark(const FilterBookmark& b) {
  if (!sortOrFilter_) {
    try {
      TTable::GotoBookmark(b.dataset);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  requireActive();
  CheckBrowseMode();
  // The entry is looked for before any event fires or the position changes, so an unknown record
  // leaves the table where it was.
  const int target = entryOf(b.dataset.rowid, b.position < 0 ? 0 : b.position);
  if (target < 0) return false;
  fire(BeforeScroll, *this);
  const int reached = gotoEntry(target, false);
  // A bookmark taken before the first entry brings back that state, and with it Bof, as long as
  // its record is still entry 0.
  position_ = b.position == -1 && target == 0 ? -1 : reached;
  moved();
  return reached == target;
}

// The entry holding the record: at the remembered position when the list
// has not changed there, else near it (a refresh added or removed a few
// entries before it), else where the record's sort key puts it; the whole
// list is searched only when the record's key changed since its entry was
// made. -1 when no entry holds it.
int TFilterTable::entryOf(qint64 rowid, int hint) {
  const int count = int(entries_.size());
  auto holds = [&](int i) { return i >= 0 && i < count && entries_[size_t(i)].rowid == rowid; };
  if (holds(hint)) return hint;
  constexpr int kNear = 64;
  // The search widens on both sides of the hint: with hint 10 it tries 9, 11, 8, 12 and so on, up
  // to 64 entries away.
  for (int d = 1; d <= kNear; ++d) {
    if (holds(hint - d)) return hint - d;
    if (holds(hint + d)) return hint + d;
  }
  std::vector<SortField> sorts;
  if (!Sorts.isEmpty() && resolveSorts(sorts)) {
    engine::Cursor* c = cursor();
    // Making the sort key needs the cursor on the record, so its place is noted and brought back
    // below, whether or not the record could be read.
    const engine::Bookmark here = c->bookmark();
    try {
      c->gotoBookmark(engine::Bookmark{rowid});
      invalidateCalc();
      Entry e;
      if (makeEntry(e, sorts, 0)) {
        auto [lo, hi] = std::equal_range(entries_.begin(), entries_.end(), e,
                                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
        for (auto it = lo; it != hi; ++it)
          if (it->rowid == rowid) return int(it - entries_.begin());
      }
    } catch (const std::exception&) {
    }
    try {
      if (here.valid()) c->gotoBookmark(here);
    } catch (const std::exception&) {
    }
    invalidateCalc();
  }
  for (int i = 0; i < count; ++i)
    if (holds(i)) return i;
  return -1;
}

// ---- incremental refresh ---------------------------------------------------------------------

bool TFilterTable::CollectChanges(QList<qint64>& idList) {
  // No changes are handed out during a scan, which sets LastChangeNo itself.
  if (depth_ > 0) return false;
  if (!ChangeTable || ChangeFieldName.isEmpty())
    throw ENoChagnedTable(QStringLiteral("Change Table or FieldName not assigned"));
  if (!ChangeTable->Active()) ChangeTable->Open();
  // Until a scan has noted a change number there is nothing to count from.
  if (!LastChangeNo) {
    ChangeTable->Refresh();
    return false;
  }
  qint64 last = *LastChangeNo;
  QList<qint64> ids;
  // With LastChangeNo at 100 and rows 101 for ID 7, 102 for ID 9 and 103 for ID 7, ids becomes 7,
  // 9 and last becomes 103.
  readChanges(*LastChangeNo, ids, last);
  for (qint64 id : ids)
    if (!idList.contains(id)) idList.append(id);
  LastChangeNo = last;
  // True when new rows were read, even if their IDs were already in idList.
  return !ids.isEmpty();
}

void TFilterTable::readChanges(qint64 after, QList<qint64>& ids, qint64& last) {
  if (!ChangeTable->Active()) ChangeTable->Open();
  // When the change table's index leads with the change number, a reader
  // of our own with a range from the first unread number reads only the
  // new rows (the change table's own cursor and range stay as they are).
  // Otherwise the change table is walked from the nearest record on.
  // (All of it read under one lock of the files.)
  TTable* reader = ChangeTable;
  const engine::IndexDef* index = ChangeTable->cursor() ? ChangeTable->cursor()->index() : nullptr;
  const bool byNumber =
      index && !index->fields.empty() && engine::sameName(index->fields.front(), ChangeFieldName.toStdString());
  if (byNumber) {
    // The reader is kept between calls and made anew when the change table points to another
    // database or table.
    if (!changeReader_ || changeReader_->DatabaseName != ChangeTable->DatabaseName ||
        changeReader_->TableName != ChangeTable->TableName) {
      changeReader_ = std::make_unique<TTable>();
      changeReader_->DatabaseName = ChangeTable->DatabaseName;
      changeReader_->TableName = ChangeTable->TableName;
      changeReader_->ReadOnly = true;
      changeReader_->AutoCalcFields = false;
      if (!ChangeTable->IndexName().isEmpty())
        changeReader_->setIndexName(ChangeTable->IndexName());
      else
        changeReader_->setIndexFieldNames(ChangeTable->IndexFieldNames());
    }
    if (!changeReader_->Active()) changeReader_->Open();
  }
  engine::ReadSnapshot snapshot(ChangeTable->database());
  if (byNumber) {
    // The range starts at after + 1, since the row numbered after has been handled already.
    changeReader_->SetRange({Value(static_cast<long long>(after + 1))},
                            {Value(static_cast<long long>(std::numeric_limits<qint32>::max()))});
    reader = changeReader_.get();
    reader->First();
  } else {
    ChangeTable->Refresh();
    ChangeTable->FindNearest({Value(static_cast<long long>(after))});
  }
  TField* no = reader->FieldByName(ChangeFieldName);
  // The nearest record may be the last one below the number when nothing
  // lies above it.
  while (!reader->Eof() && !reader->IsEmpty() && no->AsLargeInt() <= after) reader->Next();
  while (!reader->Eof() && !reader->IsEmpty()) {
    // The first field of the change table holds the ID of the changed record. Repeated IDs are
    // kept once, in the order they first appear.
    const qint64 id = reader->Fields(0)->AsLargeInt();
    if (!ids.contains(id)) ids.append(id);
    // The last row read decides how far the log counts as read, so the rows must come in rising
    // order of their numbers. With no new rows, last keeps the value the caller gave it.
    last = no->AsLargeInt();
    reader->Next();
  }
}

std::optional<qint64> TFilterTable::newestChangeNo() {
  if (!ChangeTable || ChangeFieldName.isEmpty()) return std::nullopt;
  try {
    if (!ChangeTable->Active()) ChangeTable->Open();
    ChangeTable->Refresh();
    ChangeTable->Last();
    if (ChangeTable->Bof() && ChangeTable->Eof()) return 0;
    return ChangeTable->FieldByName(ChangeFieldName)->AsLargeInt();
  } catch (const std::exception&) {
    // No value means that the newest number is unknown. keysetChangeNo_ is then empty, and the
    // next Refresh reads the whole table again.
    return std::nullopt;
  }
}

void TFilterTable::Refresh() {
  requireActive();
  CheckBrowseMode();
  if (!refreshFromChangeLog()) FullRefresh();
}

void TFilterTable::FullRefresh() {
  requireActive();
  CheckBrowseMode();
  // The change number is taken before the keyset is read again, so the
  // keyset holds at least the changes up to it.
  keysetChangeNo_ = newestChangeNo();
  TTable::Refresh();
}

// The records the change log names since the last refresh are found by
// their ID and read again in the dataset's keyset. False when that cannot
// be done: no change table, the ID is not an integer, nothing is known of
// the keyset yet, or a named request is gone (its place in the keyset is
// not known: the caller reads the whole table again).
bool TFilterTable::refreshFromChangeLog() {
  if (!ChangeTable || ChangeFieldName.isEmpty() || !keysetChangeNo_ || !idField_ ||
      !isIntegerKeyType(idField_->DataType()))
    return false;
  try {
    // The locator is opened before the snapshot begins, and the change rows and the records are
    // then looked up within it.
    TTable& loc = locator();
    engine::ReadSnapshot snapshot(database());
    QList<qint64> ids;
    qint64 last = *keysetChangeNo_;
    // keysetChangeNo_ tells how far the keyset is up to date and LastChangeNo how far the entry
    // list is. They are kept apart because a refresh brings the keyset forward without touching
    // the list.
    readChanges(*keysetChangeNo_, ids, last);
    std::vector<std::int64_t> rowids;
    rowids.reserve(size_t(ids.size()));
    for (qint64 id : ids) {
      if (!loc.FindKey({Value(static_cast<long long>(id))})) return false;
      rowids.push_back(loc.cursor()->bookmark().rowid);
    }
    cursor()->refreshRecords(rowids);
    // Moved on after the records were read, so a failure leaves the old number and the same
    // changes are read next time.
    keysetChangeNo_ = last;
  } catch (const std::exception&) {
    return false;
  }
  recordMoved();
  return true;
}

bool TFilterTable::UpdateRecord(qint64 id) { return ApplyChanges(QList<qint64>{id}); }

// Whether the record the table t stands on lies outside the range for
// certain: a leading range field whose start and end are equal holds
// another value. Anything less certain is left to the engine.
bool TFilterTable::outsideRange(TTable& t) const {
  if (!rangeActive_) return false;
  for (const QString& r : Ranges) {
    const QStringList parts = r.split(QLatin1Char('='));
    const QString start = parts.value(1), end = parts.value(2);
    const TField* f = t.FindField(parts.value(0));
    if (!f) break;
    if (start != end) {
      // The first field whose bounds differ decides alone when its value
      // lies below the start or above the end by every comparison.
      if (!engine::isTextType(f->DataType()) || start.isEmpty()) break;
      if (f->IsNull()) return true;  // blank sorts first
      const QString v = f->AsString();
      auto below = [&](const QString& a, const QString& b) {
        // Both comparisons must agree. For "a" against "M", ignoring case puts "a" first, but the
        // character codes put it after, so the case is left to the engine.
        return QString::compare(a, b, Qt::CaseSensitive) < 0 && QString::compare(a, b, Qt::CaseInsensitive) < 0;
      };
      if (below(v, start)) return true;
      const bool noLimit = !end.isEmpty() && std::all_of(end.begin(), end.end(), [](QChar c) { return c.unicode() == 255; });
      if (!end.isEmpty() && !noLimit && below(end, v)) return true;
      break;
    }
    // Equal empty bounds ask for a blank field: a value there puts the record outside, and a blank
    // one leads on to the next range field.
    if (start.isEmpty()) {
      if (!f->IsNull()) return true;
      continue;
    }
    // Other types are not compared as texts, because equal values can be written differently, as
    // with "1" and "1.0".
    if (!engine::isTextType(f->DataType())) break;
    if (f->IsNull() || f->AsString().compare(start, Qt::CaseInsensitive) != 0) return true;
  }
  return false;
}

// Re-reads the tables once, then for each ID: removes its entry and, when
// the record is still in the range and passes the filter, adds it again at
// its sorted place. The cursor goes back to its record. True when the list
// changed (always when sorting and filtering are off: the caller redraws).
bool TFilterTable::ApplyChanges(const QList<qint64>& idList) {
  lastApplyInPlace_ = false;
  if (idList.isEmpty()) return false;
  // A failed refresh does not end the work; the records are still looked up one by one below.
  try {
    Refresh();
  } catch (const std::exception&) {
  }
  if (!sortOrFilter_) return true;
  bool result = false;
  try {
    // The base GetBookmark is used because this class's own would store a position that is about
    // to become out of date.
    const db::TBookmark mark = TTable::GetBookmark();
    bookmarkPositions_.clear();
    TTable& loc = locator();
    // The changed records are read under one lock of the files.
    engine::ReadSnapshot snapshot(database());
    filterList_.Bind(this);
    std::optional<LogCalc::ScanScope> calcScope;
    if (LogCalc* calc = LogCalc::of(*this)) calcScope.emplace(*calc, *this, neededCalcFields());
    std::vector<SortField> sorts;
    const bool keys = resolveSorts(sorts);
    // Sorted and without duplicates, for the binary search below. Its first and last values also
    // let most unrelated entries be passed over with a simple comparison.
    std::vector<qint64> changed(idList.begin(), idList.end());
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    std::unordered_set<qint64> inPlace;
    // The changed records read anew, with their places in the order.
    std::vector<Entry> added;
    std::unordered_set<qint64> done;
    for (qint64 id : idList) {
      if (!done.insert(id).second) continue;
      try {
        // A record that is deleted, outside the range or rejected by the filter is skipped here.
        // It gets no new entry, and its old one is removed further down.
        if (!keys || !loc.FindKey({Value(static_cast<long long>(id))}) || outsideRange(loc)) continue;
        try {
          cursor()->gotoBookmark(loc.cursor()->bookmark());
        } catch (const engine::EngineError&) {
          continue;  // outside the range
        }
        invalidateCalc();
        if (!filterList_.IsEmpty() && !filterList_.Evaluate()) continue;
        Entry e;
        if (!makeEntry(e, sorts, sorts.empty() ? long(cursor()->recordNumber()) : 0)) continue;
        added.push_back(std::move(e));
      } catch (const std::exception&) {
      }
    }
    // A record whose order key stayed the same keeps its place: its entry
    // is replaced there, and no entry of the list moves.
    if (!added.empty()) {
      std::unordered_map<qint64, size_t> addedAt;
      for (size_t k = 0; k < added.size(); ++k) addedAt.emplace(added[k].id, k);
      // placed runs parallel to added and marks the new entries that have already taken over an
      // old place.
      std::vector<bool> placed(added.size(), false);
      size_t replaced = 0;
      if (added.size() <= 16) {
        // A few records: each old entry is looked for among the entries
        // with its new key (the list is in key order), not in the whole list.
        for (size_t k = 0; k < added.size(); ++k) {
          auto it = std::lower_bound(entries_.begin(), entries_.end(), added[k].key,
                                     [](const Entry& x, const std::string& key) { return x.key < key; });
          for (; it != entries_.end() && it->key == added[k].key; ++it) {
            if (it->text || it->id != added[k].id) continue;
            *it = std::move(added[k]);
            placed[k] = true;
            ++replaced;
            inPlace.insert(it->id);
            result = true;
            // The search must stop here: added[k] has been moved from, so its key can no longer be
            // compared.
            break;
          }
        }
      } else {
        // For many records, one pass over the whole list replaces the separate searches. Entries
        // with a text key are passed over because their id is 0 and names no record.
        const qint64 lo = changed.front(), hi = changed.back();
        for (size_t i = 0; i < entries_.size() && replaced < added.size(); ++i) {
          Entry& old = entries_[i];
          if (old.id < lo || old.id > hi || old.text) continue;
          const auto it = addedAt.find(old.id);
          if (it == addedAt.end() || placed[it->second] || added[it->second].key != old.key) continue;
          old = std::move(added[it->second]);
          placed[it->second] = true;
          ++replaced;
          inPlace.insert(old.id);
          result = true;
        }
      }
      if (replaced > 0) {
        std::vector<Entry> rest;
        rest.reserve(added.size() - replaced);
        for (size_t k = 0; k < added.size(); ++k)
          if (!placed[k]) rest.push_back(std::move(added[k]));
        added = std::move(rest);
      }
    }
    // The changed records leave the list: one pass finds them (a compare
    // or two an entry), and a few are erased where they are. When every one
    // kept its place there is nothing to find.
    if (inPlace.size() == changed.size()) {
      // Every changed ID has been replaced where it stood, so the order of the list and position_
      // stay as they are.
      lastApplyInPlace_ = added.empty();
    } else {
      const qint64 lo = changed.front(), hi = changed.back();
      std::vector<size_t> leaving;
      for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.id >= lo && e.id <= hi && !e.text && std::binary_search(changed.begin(), changed.end(), e.id) &&
            !inPlace.count(e.id))
          leaving.push_back(i);
      }
      // Each entry that leaves before the current one moves it up by one: at position 10, losing
      // entries 3 and 12 gives position 9.
      int removedBefore = 0;
      for (size_t i : leaving)
        if (int(i) < position_) ++removedBefore;
      if (leaving.size() <= 16) {
        // Removing from the back keeps the smaller indexes in leaving valid.
        for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) entries_.erase(entries_.begin() + long(*it));
      } else {
        // For many removals, the entries that stay are moved up in one pass, so the rest of the
        // list is not shifted once for each removal. It relies on leaving being in rising order.
        size_t kept = 0, next = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
          if (next < leaving.size() && leaving[next] == i) {
            ++next;
            continue;
          }
          if (kept != i) entries_[kept] = std::move(entries_[i]);
          ++kept;
        }
        entries_.resize(kept);
      }
      if (!leaving.empty()) result = true;
      position_ -= removedBefore;
      // True when no entry left and none was added, so a caller can tell that rows changed at most
      // where they stand.
      lastApplyInPlace_ = leaving.empty() && added.empty();
    }
    if (!added.empty()) {
      std::stable_sort(added.begin(), added.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
      // An added entry goes after the entries with the same key.
      for (const Entry& e : added) {
        const auto at = std::upper_bound(entries_.begin(), entries_.end(), e.key,
                                         [](const std::string& k, const Entry& x) { return k < x.key; });
        if (int(at - entries_.begin()) <= position_) ++position_;
      }
      if (added.size() <= 16) {
        // A few entries are put in their places.
        for (Entry& e : added) {
          const auto at = std::upper_bound(entries_.begin(), entries_.end(), e.key,
                                           [](const std::string& k, const Entry& x) { return k < x.key; });
          entries_.insert(at, std::move(e));
        }
      } else {
        std::vector<Entry> merged;
        merged.reserve(entries_.size() + added.size());
        // For equal keys merge takes the first list first, so new entries follow the old ones,
        // just as upper_bound places them in the short way.
        std::merge(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()),
                   std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
                   std::back_inserter(merged), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        entries_ = std::move(merged);
      }
      result = true;
    }
    if (mark.valid()) {
      try {
        // If the record is gone, the cursor stays where the work above left it.
        cursor()->gotoBookmark(mark);
      } catch (const engine::EngineError&) {
      }
    }
    invalidateCalc();
  } catch (const std::exception&) {
  }
  recordMoved();
  return result;
}

// ---- views in settings memos -------------------------------------------------------------------

void TFilterTable::IniSave(TIniMemo* memo, const QString& name) {
  if (!memo) {
    ui::messageBox(QStringLiteral("Cannot Save"), QStringLiteral("Null ini file pointer."), ui::MsgIcon::Error, ui::OK);
    return;
  }
  try {
    const QString table = section(name, "Table");
    // The view is erased and written section by section. Fields, Sorts and Range are erased even
    // when the options exclude them, so no old content stays in the memo.
    memo->eraseSection(table);
    QList<QPair<QString, QString>> t;
    t.append({QStringLiteral("TableName"), TableName});
    t.append({QStringLiteral("DatabaseName"), DatabaseName});
    t.append({QStringLiteral("TableType"), QString::number(int(TableType))});
    if (!IndexName().isEmpty())
      t.append({QStringLiteral("IndexName"), IndexName()});
    else
      t.append({QStringLiteral("IndexFieldNames"), IndexFieldNames()});
    t.append({QStringLiteral("SortOrFilter"), QString::number(sortOrFilter_ ? 1 : 0)});
    memo->writeStrings(table, t);
    // The list is used again for the range and title keys, which are written to the same section
    // at the end.
    t.clear();

    const QString fields = section(name, "Fields");
    memo->eraseSection(fields);
    if (!(IniOptions & excludeFields)) {
      QList<QPair<QString, QString>> f;
      if (Active() && columns_.empty()) applyLayout();
      // An open table is described by its live columns, a closed one by the layout kept from the
      // last time.
      const int n = Active() ? ColumnCount() : int(layout_.size());
      for (int i = 0; i < n; ++i) {
        QString fieldName, label;
        bool visible;
        int tagBits;
        FieldType type = FieldType::String;
        if (Active()) {
          const TField* c = Columns(i);
          fieldName = c->FieldName();
          label = c->DisplayLabel;
          visible = c->Visible;
          tagBits = c->Tag;
          type = c->DataType();
        } else {
          const FieldLayout& l = layout_[size_t(i)];
          fieldName = l.name;
          label = l.label;
          visible = l.visible;
          tagBits = l.tag;
          const engine::TableDef def = storedDefinition();
          const int at = def.fieldIndex(fieldName.toStdString());
          type = at >= 0 ? def.fields[size_t(at)].type : FieldType::Binary;
        }
        // The flag is 1 for shown, 2 for kept hidden and 0 for other hidden fields. It is saved
        // with the label, as in "1=Customer name", and the order of the lines is the column order
        // that IniOpen restores.
        const int flag = visible && isShownType(type) ? 1 : (tagBits & db::tag::KeepHidden) ? 2 : 0;
        f.append({fieldName, QString::number(flag) + QLatin1Char('=') + label});
      }
      if (!f.isEmpty()) memo->writeStrings(fields, f);
    }
    if (!(IniOptions & excludeFilters)) filterList_.Save(*memo, name);

    const QString sorts = section(name, "Sorts");
    memo->eraseSection(sorts);
    if (!(IniOptions & excludeSorts)) {
      QList<QPair<QString, QString>> s;
      for (const QString& k : Sorts) s.append({k, QString()});
      if (!s.isEmpty()) memo->writeStrings(sorts, s);
    }

    const QString range = section(name, "Range");
    memo->eraseSection(range);
    if (!(IniOptions & excludeRanges)) {
      QStringList copy = Ranges;
      // The handler gets a copy and may change what is saved without changing the range in use.
      if (BeforeIniSaveRange) BeforeIniSaveRange(*this, copy);
      t.append({QStringLiteral("Range"), QString::number(rangeActive_ ? 1 : 0)});
      QList<QPair<QString, QString>> r;
      for (const QString& line : copy) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The line is split at its first "=" alone: "City=A=M" is saved under "City" with the
        // value "A=M", and IniOpen joins the two again.
        r.append({line.left(eq), eq < 0 ? QString() : line.mid(eq + 1)});
      }
      if (!r.isEmpty()) memo->writeStrings(range, r);
    }
    if (!(IniOptions & excludeTitle)) {
      t.append({QStringLiteral("TitleLines"), QString::number(TitleLines.size())});
      for (int i = 0; i < TitleLines.size(); ++i)
        t.append({QStringLiteral("TitleLine.") + QString::number(i), TitleLines.at(i)});
    }
    if (!t.isEmpty()) memo->writeStrings(table, t);
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Save"),
                   QStringLiteral("Unable to save table: ") + DatabaseName + TableName + QStringLiteral("\rFile: ") +
                       memo->fileName() + QStringLiteral("\r\r") + errorText(e),
                   ui::MsgIcon::Error, ui::OK);
  }
}

void TFilterTable::IniErase(TIniMemo& memo, const QString& name) {
  for (const char* part : {"Table", "Fields", "Sorts", "Range"}) memo.eraseSection(section(name, part));
  filterList_.Erase(memo, name);
}

bool TFilterTable::IniOpen(TIniMemo* memo, const QString& name, TTable* labelSource, int openMode) {
  if (!memo) return false;
  try {
    const QString table = section(name, "Table");
    // The view is built in a temporary table first. If that table cannot be opened, this one keeps
    // its present state, because AssignTable has not run yet.
    TFilterTable temp(parent());
    temp.TableName = memo->readString(table, QStringLiteral("TableName"));
    temp.DatabaseName = memo->readString(table, QStringLiteral("DatabaseName"));
    temp.TableType = db::TTableType(memo->readInteger(table, QStringLiteral("TableType"), int(TableType)));
    const QString index = memo->readString(table, QStringLiteral("IndexName"));
    if (!index.isEmpty())
      temp.setIndexName(index);
    else
      temp.setIndexFieldNames(memo->readString(table, QStringLiteral("IndexFieldNames")));
    temp.BeforeOpen = BeforeOpen;
    temp.OnCalcFields = OnCalcFields;
    temp.AutoCalcFields = AutoCalcFields;
    if (LogCalc* calc = LogCalc::of(*this)) calc->prepare(temp);

    // Mode 0 reads the settings without opening anything, other modes open the temporary table to
    // check it and shape its columns, and mode 2 also opens this table at the end.
    if (openMode != 0) {
      bool opened = false;
      try {
        temp.Open();
        opened = true;
      } catch (const std::exception&) {
      }
      if (!opened) {
        // If the saved type does not open, the other one is tried. The type that worked stays in
        // temp and reaches this table through AssignTable.
        temp.TableType = temp.TableType == db::TTableType::Paradox ? db::TTableType::DBase : db::TTableType::Paradox;
        try {
          temp.Open();
          opened = true;
        } catch (const std::exception&) {
        }
      }
      if (!opened) {
        ui::messageBox(QStringLiteral("Cannot Read"),
                       QStringLiteral("Unable to open table: ") + temp.DatabaseName + QLatin1Char(':') +
                           temp.TableName + QStringLiteral("\rFile: ") + memo->fileName(),
                       ui::MsgIcon::Error, ui::OK);
        return false;
      }
    }

    // The Fields section shapes the temporary table's columns.
    if (temp.Active()) {
      const QString fields = section(name, "Fields");
      const QStringList keys = memo->readSectionKeys(fields);
      const TField* first = temp.FieldCount() > 0 ? temp.Fields(0) : nullptr;
      for (int i = 0; i < temp.FieldCount(); ++i) {
        TField* f = temp.Fields(i);
        const bool always = f->DataType() == FieldType::AutoInc || (f == first && f->DataType() == FieldType::Integer);
        // Starting values for fields the section does not name: with saved keys these are hidden,
        // except for a counter or a leading integer field. The flags read below replace them for
        // named fields.
        f->Visible = always || (keys.isEmpty() && isSimpleType(f->DataType()));
      }
      bool missing = false;
      int place = 0;
      for (const QString& key : keys) {
        const QString value = memo->readString(fields, key);
        TField* f = temp.FindField(key);
        if (!f) {
          missing = true;
          continue;
        }
        // The place rises just for fields that exist, so a missing one leaves no gap in the column
        // order.
        temp.MoveColumn(f->FieldName(), place++);
        // A value without "=" is taken as the flag alone, and the field keeps its label.
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        const QString flag = eq < 0 ? value : value.left(eq);
        if (eq >= 0 && !value.mid(eq + 1).isEmpty()) f->DisplayLabel = value.mid(eq + 1);
        f->Visible = flag == QLatin1String("1");
        if (flag == QLatin1String("2"))
          f->Tag |= db::tag::KeepHidden;
        else
          f->Tag &= ~db::tag::KeepHidden;
      }
      if (missing)
        for (int i = 0; i < temp.FieldCount(); ++i) MakeDisplayLabel(temp.Fields(i));
      if (labelSource) CopyFieldLayout(temp, *labelSource, false);
    }
    // This closes the table and replaces its settings, so the filters, sorts, range and titles
    // must be read after it.
    AssignTable(temp);

    if (!(IniOptions & excludeFilters)) {
      filterList_.Clear();
      filterList_.Load(*memo, name);
    }
    if (!(IniOptions & excludeSorts)) Sorts = memo->readSectionKeys(section(name, "Sorts"));
    if (!(IniOptions & excludeRanges)) {
      QStringList lines;
      const QString range = section(name, "Range");
      for (const QString& key : memo->readSectionKeys(range)) lines << key + QLatin1Char('=') + memo->readString(range, key);
      if (BeforeIniOpenRange) BeforeIniOpenRange(*this, lines);
      Ranges = lines;
      // The flags are set directly because the table is closed now; afterOpen applies the range
      // and starts the scan when it is opened.
      rangeActive_ = memo->readBool(table, QStringLiteral("Range"), false);
    }
    if (!(IniOptions & excludeTitle)) {
      TitleLines.clear();
      const int n = memo->readInteger(table, QStringLiteral("TitleLines"), 0);
      for (int i = 0; i < n; ++i) {
        const QString line = memo->readString(table, QStringLiteral("TitleLine.") + QString::number(i));
        if (!line.isEmpty()) TitleLines << line;
      }
    }
    sortOrFilter_ = memo->readBool(table, QStringLiteral("SortOrFilter"), false);
    if (openMode == 2) Open();
    return true;
  } catch (const std::exception&) {
    ui::messageBox(QStringLiteral("Cannot Read"),
                   QStringLiteral("Unable to read table information: \rFile: ") + memo->fileName(), ui::MsgIcon::Error,
                   ui::OK);
    return false;
  }
}

void TFilterTable::AssignTable(TTable& source) {
  // The table is left closed. Close stores the old layout, which is replaced below by the one from
  // source.
  Close();
  rangeActive_ = false;
  Ranges.clear();
  DatabaseName = source.DatabaseName;
  TableName = source.TableName;
  TableType = source.TableType;
  Exclusive = false;
  ReadOnly = true;
  auto* src = dynamic_cast<TFilterTable*>(&source);
  if (src) {
    Sorts = src->Sorts;
    // Sorting stays off while the settings are changed; the flag from source is taken over at the
    // end.
    sortOrFilter_ = false;
    Translations = src->Translations;
  }
  // An empty index name is set when source has neither kind of index, which clears whatever this
  // table used before.
  if (!source.IndexName().isEmpty() || source.IndexFieldNames().isEmpty())
    setIndexName(source.IndexName());
  else
    setIndexFieldNames(source.IndexFieldNames());

  // The layout of source's fields, in its column order; calculated fields
  // that this table lacks are defined for the next open.
  layout_.clear();
  std::vector<TField*> order;
  if (src && src->Active())
    for (int i = 0; i < src->ColumnCount(); ++i) order.push_back(src->Columns(i));
  else
    for (int i = 0; i < source.FieldCount(); ++i) order.push_back(source.Fields(i));
  for (TField* f : order) {
    if (f->Calculated() && !hasCalculatedField(f->FieldName()))
      addCalculatedField(f->FieldName(), f->DataType(), f->Size());
    layout_.push_back(layoutOf(*f));
  }
  // A closed source has no live columns, so the layout it kept when it was last closed or assigned
  // is used instead.
  if (src && !src->Active() && !src->layout_.empty()) layout_ = src->layout_;
  BeforeOpen = source.BeforeOpen;
  OnCalcFields = source.OnCalcFields;
  AutoCalcFields = source.AutoCalcFields;
  // Where source has calculations attached, this table is prepared for them as well.
  if (LogCalc* calc = LogCalc::of(source)) calc->prepare(*this);
  if (src) {
    filterList_.Assign(src->filterList_);
    Ranges = src->Ranges;
    rangeActive_ = src->rangeActive_;
    sortOrFilter_ = src->sortOrFilter_;
    TitleLines = src->TitleLines;
    DateFields = src->DateFields;
    IDFieldName = src->IDFieldName;
  }
}

void TFilterTable::CopyFieldLayout(TTable& dest, TTable& source, bool withLayout) {
  auto* destView = dynamic_cast<TFilterTable*>(&dest);
  auto* srcView = dynamic_cast<TFilterTable*>(&source);
  // An open source view is read in its column order, other tables in field order.
  const int n = srcView && srcView->Active() ? srcView->ColumnCount() : source.FieldCount();
  for (int i = 0; i < n; ++i) {
    TField* s = srcView && srcView->Active() ? srcView->Columns(i) : source.Fields(i);
    TField* d = dest.FindField(s->FieldName());
    if (!d) continue;
    d->DisplayLabel = s->DisplayLabel;
    if (withLayout) {
      d->Visible = s->Visible;
      d->DisplayWidth = s->DisplayWidth;
      // Moving each field to its source position in turn rebuilds the source's order; fields that
      // dest lacks are skipped, and positions past the end are clamped by MoveColumn.
      if (destView) destView->MoveColumn(d->FieldName(), i);
    }
  }
}

}  // namespace kesta::client
