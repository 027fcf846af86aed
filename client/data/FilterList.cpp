/*
 * Keeps a list of field conditions, tests it against the current record of a table, stores it in a
 * settings memo and describes it as text. The tree exists only as the order of the items and their
 * Level numbers, so code that moves or removes items must keep both in step. Bind or Insert
 * resolves each condition's field; Evaluate then walks the levels through evaluateGroup and asks
 * Test about single conditions. Save and Load share one key layout and must change together. Place
 * rearranges a condition with its descendants, and OutlineLine shows the result line by line.
 */
#include "client/data/FilterList.h"

#include "client/data/FilterTable.h"
#include "platform/db/DbError.h"
#include "platform/os/Clock.h"
#include "shared/TIniMemo.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <limits>

namespace kesta::client {

using db::TField;
using engine::FieldType;

namespace {

// Upper-cases ASCII letters only.
QString upperAscii(QString s) {
  // Letters beyond ASCII stay as they are, so "é" and "É" differ even when case is ignored.
  for (QChar& c : s)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
  return s;
}

char16_t upperAsciiChar(QChar c) {
  const char16_t u = c.unicode();
  return u >= u'a' && u <= u'z' ? char16_t(u - 32) : u;
}

// Whether an upper-cased text equals (or contains) a value upper-cased the
// same way; the value is compared as it goes, so testing a record copies
// nothing.
bool equalsUpperAscii(QStringView upper, QStringView value) {
  if (upper.size() != value.size()) return false;
  for (qsizetype i = 0; i < value.size(); ++i)
    if (upper[i].unicode() != upperAsciiChar(value[i])) return false;
  return true;
}

bool containsUpperAscii(QStringView upper, QStringView value) {
  const qsizetype n = value.size();
  // The bound keeps the window inside the text, so a value longer than the text is never compared.
  for (qsizetype at = 0; at + n <= upper.size(); ++at)
    if (equalsUpperAscii(upper.mid(at, n), value)) return true;
  return false;
}

// Whole seconds of a day serial (cut, not rounded).
qint64 wholeSeconds(double serial) { return qint64(std::floor(serial * 86400.0 + 1e-6)); }

// Reads a range bound as a date-time: a day serial, the system's short
// formats, ISO, or month/day/year. hasTime tells whether a time of day was
// given. Throws DbError when the text is none of these.
double readDateBound(const QString& text, bool& hasTime) {
  const QString t = text.trimmed();
  hasTime = false;
  bool ok = false;
  // A plain number is tried first and taken as a day serial: "45000" is 15 March 2023 without a
  // time, and "45000.5" is noon of that day.
  const double number = QLocale::c().toDouble(t, &ok);
  if (ok) {
    hasTime = number != std::floor(number);
    return number;
  }
  const QLocale loc;
  // Day 0 of the serials is 30 December 1899; the whole part counts days from it and the fraction
  // is the part of the day gone by.
  const QDate epoch(1899, 12, 30);
  auto serialOf = [&](const QDateTime& dt) {
    return double(epoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
  };
  // The order decides how ambiguous text is read: the system's own format wins over ISO and
  // month/day/year. Forms with a time are tried before plain dates, which could not carry the
  // time.
  for (const QDateTime& dt : {loc.toDateTime(t, QLocale::ShortFormat), QDateTime::fromString(t, Qt::ISODate),
                              QDateTime::fromString(t, QStringLiteral("M/d/yyyy h:mm")),
                              QDateTime::fromString(t, QStringLiteral("M/d/yyyy h:mm:ss"))}) {
    if (dt.isValid()) {
      // Midnight counts as no time given, so an end bound typed with 0:00 still stands for its
      // whole day in Test.
      hasTime = dt.time() != QTime(0, 0);
      return serialOf(dt);
    }
  }
  for (const QDate& d : {loc.toDate(t, QLocale::ShortFormat), QDate::fromString(t, Qt::ISODate),
                         QDate::fromString(t, QStringLiteral("M/d/yyyy"))}) {
    if (d.isValid()) return double(epoch.daysTo(d));
  }
  throw db::DbError(QStringLiteral("'%1' is not a valid date").arg(text));
}

// The caller chooses what blank text means. Anything else must be a whole number that fits 64
// bits; text such as "1.5" or an overflowing number throws.
qint64 readIntBound(const QString& text, qint64 blank) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return blank;
  bool ok = false;
  const qint64 v = t.toLongLong(&ok);
  if (!ok) throw db::DbError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return v;
}

double readFloatBound(const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  // The user's locale is tried before the C locale, so where the comma is the decimal sign "1,5"
  // reads as 1.5.
  double v = QLocale().toDouble(t, &ok);
  if (!ok) v = QLocale::c().toDouble(t, &ok);
  return ok ? v : 0.0;
}

// A bound that is not excluded belongs to the range. The start test is a negated comparison, so a
// NaN value or bound falls outside instead of slipping through.
template <typename T>
bool inRange(T v, T start, T end, bool exStart, bool exEnd) {
  if (exStart ? !(v > start) : !(v >= start)) return false;
  return exEnd ? v < end : v <= end;
}

QString withPrefix(const QString& name, const char* section) {
  return name.isEmpty() ? QLatin1String(section) : name + QLatin1Char(':') + QLatin1String(section);
}

}  // namespace

// ---- TFilteritem ---------------------------------------------------------------

void TFilteritem::assign(const TFilteritem& o) {
  // A new condition setting has to be added here and in sameCondition, and in Save and Load if it
  // is to be stored. The owner and field of a copy are set when it is inserted.
  Values = o.Values;
  Type = o.Type;
  FieldName = o.FieldName;
  MatchCase = o.MatchCase;
  MatchWhole = o.MatchWhole;
  MatchNot = o.MatchNot;
  ExcludeStart = o.ExcludeStart;
  ExcludeEnd = o.ExcludeEnd;
  Changed = o.Changed;
  Level = o.Level;
}

bool TFilteritem::sameCondition(const TFilteritem& o) const {
  // Values are compared in order and field names by exact case, although IndexOfField ignores
  // case.
  return Values == o.Values && Type == o.Type && FieldName == o.FieldName && MatchCase == o.MatchCase &&
         MatchWhole == o.MatchWhole && MatchNot == o.MatchNot && ExcludeStart == o.ExcludeStart &&
         ExcludeEnd == o.ExcludeEnd && Changed == o.Changed && Level == o.Level;
}

// ---- TFilterList -----------------------------------------------------------------

TFilterList::~TFilterList() = default;

int TFilterList::IndexOf(const TFilteritem* item) const {
  // Identity counts, not content: an equal copy of a condition is not found.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return int(i);
  return -1;
}

void TFilterList::Clear() { items_.clear(); }

void TFilterList::Bind(db::TTable* table) {
  table_ = table;
  // Without an active table the fields become null, and Test then rejects those conditions. Fields
  // are resolved only here and in Insert, so a later change of FieldName takes effect at the next
  // Bind.
  for (auto& it : items_) it->field_ = table && table->Active() ? table->FindField(it->FieldName) : nullptr;
}

int TFilterList::IndexOfField(const QString& name) const {
  // Several conditions may test the same field; the first in list order is returned.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->FieldName.compare(name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

bool TFilterList::RemoveField(const QString& name) {
  const int i = IndexOfField(name);
  if (i < 0) return false;
  items_.erase(items_.begin() + i);
  return true;
}

// Only the last condition counts: after one at level 3 the next gets level 4, which makes it a
// refinement of that one.
int TFilterList::nextLevel() const { return items_.empty() ? 1 : items_.back()->Level + 1; }

TFilteritem* TFilterList::AddValue(const QString& fieldName, const QString& value) {
  auto it = std::make_unique<TFilteritem>();
  it->FieldName = fieldName;
  it->Values = QStringList{value};
  it->Type = TFilteritem::SingleValue;
  it->Level = nextLevel();
  return Insert(Count(), std::move(it));
}

TFilteritem* TFilterList::AddRange(const QString& fieldName, const QString& start, const QString& end) {
  auto it = std::make_unique<TFilteritem>();
  it->FieldName = fieldName;
  it->Values = QStringList{start, end};
  it->Type = TFilteritem::Range;
  it->Level = nextLevel();
  return Insert(Count(), std::move(it));
}

// The field name is still empty when Insert looks up the field, so Bind is needed once the caller
// has filled it in.
TFilteritem* TFilterList::AddItem() { return Insert(Count(), std::make_unique<TFilteritem>()); }

TFilteritem* TFilterList::InsertCopy(int index, const TFilteritem& item) {
  auto it = std::make_unique<TFilteritem>();
  it->assign(item);
  return Insert(index, std::move(it));
}

TFilteritem* TFilterList::Insert(int index, std::unique_ptr<TFilteritem> item) {
  // An index out of range is moved to the nearest end, so Insert does not fail on it.
  index = std::clamp(index, 0, Count());
  item->owner_ = this;
  item->field_ = table_ && table_->Active() ? table_->FindField(item->FieldName) : nullptr;
  // The list owns the condition. The pointer stays good while the vector grows, because only the
  // unique_ptr moves, and it ends when the condition is deleted or the list cleared.
  TFilteritem* raw = item.get();
  items_.insert(items_.begin() + index, std::move(item));
  return raw;
}

std::unique_ptr<TFilteritem> TFilterList::Take(int index) {
  // Only this one condition leaves; its descendants stay with their levels unchanged. A bad index
  // throws std::out_of_range before anything is moved.
  std::unique_ptr<TFilteritem> it = std::move(items_.at(size_t(index)));
  items_.erase(items_.begin() + index);
  it->owner_ = nullptr;
  return it;
}

void TFilterList::Delete(int index) {
  const int level = Items(index)->Level;
  // The levels are lowered before the erase, while the indexes still fit. Deleting the first of
  // levels 1, 2, 3, 2 leaves 1, 2, 1: the children move up and keep their shape.
  for (int j = index + 1; j < Count() && Items(j)->Level > level; ++j) --Items(j)->Level;
  items_.erase(items_.begin() + index);
}

void TFilterList::Assign(const TFilterList& other) {
  // Assigning a list to itself would clear the source before it is copied.
  if (&other == this) return;
  Clear();
  // The copies resolve their fields against this list's own table, not the one the other list is
  // bound to.
  for (const auto& it : other.items_) InsertCopy(Count(), *it);
}

void TFilterList::MarkFields() const {
  // Bits are only added here; marks left on fields by earlier conditions stay set.
  for (const auto& it : items_)
    if (it->field_) it->field_->Tag |= db::tag::FilterField;
}

QStringList TFilterList::FieldNames() const {
  QStringList out;
  for (const auto& it : items_) out << it->FieldName;
  return out;
}

int TFilterList::SubtreeEnd(int index) const {
  // With levels 1, 2, 3, 1 the subtree of index 0 ends at 3; a condition without children gives
  // index + 1, and the last one gives Count().
  const int level = Items(index)->Level;
  int j = index + 1;
  while (j < Count() && Items(j)->Level > level) ++j;
  return j;
}

// ---- evaluation --------------------------------------------------------------------

bool TFilterList::Evaluate() const {
  if (items_.empty()) return true;
  int i = 0;
  bool any = false;
  // Top-level groups: a list whose first condition is deeper than a later
  // one still reads every condition.
  while (i < Count()) any = evaluateGroup(i, std::numeric_limits<int>::min()) || any;
  return any;
}

// Evaluates the alternatives that start at i and are deeper than
// parentLevel, each with its refinements; leaves i after them. Once an
// alternative holds, the rest are skipped without being tested.
bool TFilterList::evaluateGroup(int& i, int parentLevel) const {
  // For "A or (C and D)" the levels are 1, 1, 2. If A holds, C and D are passed over together. If
  // A fails, C is tested, and only when it holds does a nested call test D, whose result becomes
  // the verdict.
  bool any = false;
  while (i < Count() && Items(i)->Level > parentLevel) {
    const int node = i;
    if (any) {
      i = SubtreeEnd(node);
      continue;
    }
    const bool own = Test(*Items(node));
    ++i;
    if (!own) {
      i = SubtreeEnd(node);
      continue;
    }
    // A condition with children holds only through them, so its own success is not enough here.
    // The plain assignment loses nothing, since any is still false at this point, and the nested
    // call leaves i past the last child.
    if (i < Count() && Items(i)->Level > Items(node)->Level)
      any = evaluateGroup(i, Items(node)->Level);
    else
      any = true;
  }
  return any;
}

bool TFilterList::Test(const TFilteritem& item) const {
  TField* f = item.field_;
  // This returns before MatchNot is applied, so a negated condition on an unresolved field does
  // not hold either.
  if (!f) return false;

  if (item.Changed > TFilteritem::NotChanged) {
    auto* ft = dynamic_cast<TFilterTable*>(table_);
    if (ft && ft->OrigValues()) {
      // An unchanged field fails the condition at once, whatever its values or MatchNot say. A
      // changed one passes directly for ChangedOnly and goes on to the value test for
      // ChangedAndValue.
      if (TFilterTable::origValueText(*f) == ft->OrigValue(f->FieldName())) return false;
      if (item.Changed == TFilteritem::ChangedOnly) return true;
    }
  }

  bool result = false;
  if (item.Type != TFilteritem::Range) {
    QString text = f->DisplayText();
    // The text is upper-cased once for all values; the values are folded during the comparison.
    if (!item.MatchCase) text = upperAscii(std::move(text));
    const bool null = f->IsNull();
    // A single condition looks at its first value only, even when more are present; a value list
    // holds as soon as one value matches.
    const int count = item.Type == TFilteritem::SingleValue ? std::min<int>(1, int(item.Values.size()))
                                                            : int(item.Values.size());
    if (count == 0) result = null;  // a single condition without a value tests for blank
    for (int k = 0; k < count && !result; ++k) {
      const QString& v = item.Values.at(k);
      // A blank value asks for null. It must be caught here, because a search for an empty string
      // would succeed in every text.
      if (v.isEmpty())
        result = null;
      else if (item.MatchCase)
        result = item.MatchWhole ? text == v : text.contains(v);
      else
        result = item.MatchWhole ? equalsUpperAscii(text, v) : containsUpperAscii(text, v);
    }
  } else {
    const QString start = item.rangeStart();
    const QString end = item.rangeEnd();
    switch (f->DataType()) {
      case FieldType::String:
      case FieldType::Memo: {
        QString text = f->DisplayText();
        QString s = start, e = end;
        if (!item.MatchCase) {
          text = upperAscii(text);
          s = upperAscii(s);
          e = upperAscii(e);
        }
        bool ok = s.isEmpty() || (item.ExcludeStart ? QString::compare(text, s) > 0 : QString::compare(text, s) >= 0);
        if (ok) {
          if (e.isEmpty()) {
            ok = !item.ExcludeEnd;
          } else {
            // The text is cut to the length of the end bound, so "A" to "C" takes in "Cat": its
            // cut "C" is not above "C". With ExcludeEnd the same cut shuts out everything that
            // begins with "C".
            const QString cut = text.left(e.size());
            ok = item.ExcludeEnd ? QString::compare(cut, e) < 0 : QString::compare(cut, e) <= 0;
          }
        }
        result = ok;
        break;
      }
      case FieldType::SmallInt:
      case FieldType::Integer:
      case FieldType::Word:
      case FieldType::Logical:
      case FieldType::AutoInc:
        // A blank bound is replaced by the limit given here, so a blank start with end "10" tests
        // from -2147483647 to 10.
        result = inRange<qint64>(f->AsLargeInt(), readIntBound(start, -2147483647), readIntBound(end, 2147483647),
                                 item.ExcludeStart, item.ExcludeEnd);
        break;
      case FieldType::Float:
      case FieldType::Currency:
      case FieldType::BCD:
        result = inRange<double>(f->AsFloat(), readFloatBound(start), readFloatBound(end), item.ExcludeStart,
                                 item.ExcludeEnd);
        break;
      case FieldType::Date:
      case FieldType::Time:
      case FieldType::DateTime: {
        bool startTime = false, endTime = false;
        // Dates are compared in whole seconds, which keeps tiny rounding differences in the day
        // fractions from deciding. A blank start becomes the lowest 64-bit number and so lets
        // every earlier date in.
        const qint64 s = start.trimmed().isEmpty() ? std::numeric_limits<qint64>::min()
                                                   : wholeSeconds(readDateBound(start, startTime));
        const qint64 v = wholeSeconds(f->AsFloat());
        if (end.trimmed().isEmpty()) {
          result = item.ExcludeStart ? v > s : v >= s;
          break;
        }
        const qint64 e = wholeSeconds(readDateBound(end, endTime));
        if (!endTime && f->DataType() != FieldType::Time) {
          // An end day without a time of day stands for the whole day: up to
          // the start of the next day. Excluding the end excludes that day.
          const qint64 nextDay = e + 86400;
          // End 45000 gives e = 3888000000 and nextDay = 3888086400. A record at 18:00 that day
          // has v = 3888064800: below nextDay, so it is in, but not below e, so ExcludeEnd shuts
          // it out.
          result = (item.ExcludeStart ? v > s : v >= s) && (item.ExcludeEnd ? v < e : v < nextDay);
        } else {
          result = inRange<qint64>(v, s, e, item.ExcludeStart, item.ExcludeEnd);
        }
        break;
      }
      // Field types without an order to compare never satisfy a range, not even a negated one.
      default: return false;
    }
  }
  return item.MatchNot ? !result : result;
}

// ---- storage ---------------------------------------------------------------------

QString TFilterList::filtersSection(const QString& name) { return withPrefix(name, "Filters"); }
QString TFilterList::detailSection(const QString& name) { return withPrefix(name, "Filters.Detail"); }

void TFilterList::Save(TIniMemo& memo, const QString& name) const {
  const QString filters = filtersSection(name);
  const QString detail = detailSection(name);
  // Both sections are emptied first, so keys of a longer list saved earlier cannot come back on
  // Load, and an empty list leaves nothing stored.
  memo.eraseSection(filters);
  memo.eraseSection(detail);
  QList<QPair<QString, QString>> first, more;
  for (int i = 0; i < Count(); ++i) {
    const TFilteritem& it = *Items(i);
    // The position makes the key unique when a field is tested twice: "City.1" and "City.2".
    const QString key = it.FieldName + QLatin1Char('.') + QString::number(i + 1);
    first.append({key, it.value(0)});
    auto put = [&](const QString& suffix, const QString& v) { more.append({key + QLatin1Char('.') + suffix, v}); };
    // False flags are left out, as Load takes a missing flag for false.
    auto putBool = [&](const char* suffix, bool v) {
      if (v) put(QLatin1String(suffix), QStringLiteral("1"));
    };
    if (it.Type != TFilteritem::SingleValue) put(QStringLiteral("Type"), QString::number(it.Type));
    if (it.Type == TFilteritem::ValueList) {
      // The first value is already in the other section, so numbering starts at 2. The values a,
      // b, c of "City.1" give City.1=a there, and City.1.2=b, City.1.3=c and City.1.Count=3 here.
      for (int n = 2; n <= it.Values.size(); ++n) put(QString::number(n), it.Values.at(n - 1));
      if (!it.Values.isEmpty()) put(QStringLiteral("Count"), QString::number(it.Values.size()));
    }
    if (it.Type == TFilteritem::Range) {
      putBool("ExcludeStart", it.ExcludeStart);
      put(QStringLiteral("RangeEnd"), it.rangeEnd());
      putBool("ExcludeEnd", it.ExcludeEnd);
    }
    putBool("MatchCase", it.MatchCase);
    putBool("MatchWhole", it.MatchWhole);
    putBool("MatchNot", it.MatchNot);
    if (it.Changed > 0) put(QStringLiteral("Changed"), QString::number(it.Changed));
    // A level equal to the position is the default of Load, so a plain chain of refinements stores
    // no levels.
    if (it.Level != i + 1) put(QStringLiteral("Level"), QString::number(it.Level));
  }
  if (!first.isEmpty()) memo.writeStrings(filters, first);
  if (!more.isEmpty()) memo.writeStrings(detail, more);
}

void TFilterList::Load(TIniMemo& memo, const QString& name) {
  const QString filters = filtersSection(name);
  const QString detail = detailSection(name);
  // Conditions are appended to what the list already holds; a caller that wants only the stored
  // ones must clear it first.
  const QStringList keys = memo.readSectionKeys(filters);
  for (const QString& key : keys) {
    auto it = std::make_unique<TFilteritem>();
    // The name ends at the first dot, so a field name must not contain one to come back whole.
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    it->FieldName = dot < 0 ? key : key.left(dot);
    // This equals the position Save used only when the list was empty at the start; otherwise the
    // default levels shift.
    const int position = Count() + 1;
    auto d = [&](const char* suffix) { return key + QLatin1Char('.') + QLatin1String(suffix); };
    it->Values = QStringList{memo.readString(filters, key)};
    it->Type = memo.readInteger(detail, d("Type"), 0);
    if (it->Type == TFilteritem::ValueList) {
      const int count = memo.readInteger(detail, d("Count"), 0);
      for (int n = 2; n <= count; ++n) it->Values << memo.readString(detail, key + QLatin1Char('.') + QString::number(n));
    } else if (it->Type == TFilteritem::Range) {
      // The end bound must be the second value, where rangeEnd looks for it.
      it->Values << memo.readString(detail, d("RangeEnd"));
      it->ExcludeStart = memo.readBool(detail, d("ExcludeStart"), false);
      it->ExcludeEnd = memo.readBool(detail, d("ExcludeEnd"), false);
    }
    it->MatchCase = memo.readBool(detail, d("MatchCase"), false);
    it->MatchWhole = memo.readBool(detail, d("MatchWhole"), false);
    it->MatchNot = memo.readBool(detail, d("MatchNot"), false);
    it->Changed = memo.readInteger(detail, d("Changed"), 0);
    it->Level = memo.readInteger(detail, d("Level"), position);
    Insert(Count(), std::move(it));
  }
}

void TFilterList::Erase(TIniMemo& memo, const QString& name) const {
  memo.eraseSection(filtersSection(name));
  memo.eraseSection(detailSection(name));
}

// ---- description, placing, outline lines ----------------------------------------------

QString Describe(const TFilteritem& item) {
  // The values play no part in a pure change test, so they are not shown.
  if (item.Changed == TFilteritem::ChangedOnly) return QStringLiteral(" Changed");
  QString note;
  // Both flags together read "Match Case, Complete".
  if (item.MatchCase || item.MatchWhole) note += QStringLiteral("Match ");
  if (item.MatchCase) note += QStringLiteral("Case");
  if (item.MatchWhole) note += item.MatchCase ? QStringLiteral(", Complete") : QStringLiteral("Complete");
  QString text = item.MatchNot ? QStringLiteral("Not ") : QString();
  switch (item.Type) {
    case TFilteritem::SingleValue:
      // A negated test for blank reads "Not Blank".
      text += item.value(0).isEmpty() ? QStringLiteral("Blank") : QStringLiteral("= ") + item.value(0);
      break;
    case TFilteritem::ValueList: text += QStringLiteral("= ") + item.Values.join(QStringLiteral(", ")); break;
    default: {
      text += QStringLiteral("= ") + item.rangeStart() + QStringLiteral(" to ") + item.rangeEnd();
      if (item.ExcludeStart || item.ExcludeEnd) {
        note += QStringLiteral("Exclude");
        if (item.ExcludeStart) note += QStringLiteral(" Start");
        if (item.ExcludeEnd) {
          if (item.ExcludeStart) note += QLatin1Char(',');
          note += QStringLiteral(" End");
        }
      }
    }
  }
  // The change wording stands before the bracketed note: "= 5 and Changed [Match Case]".
  const QString suffix = item.Changed == TFilteritem::ChangedAndValue ? QStringLiteral(" and Changed") : QString();
  if (!note.isEmpty()) return text + suffix + QStringLiteral(" [") + note + QLatin1Char(']');
  return text + suffix;
}

int Place(TFilteritem* item, TFilterList& list, const TFilteritem* anchor, bool andWith) {
  std::vector<std::unique_ptr<TFilteritem>> moved;
  std::unique_ptr<TFilteritem> own;
  int oldLevel = item->Level;
  const int at = list.IndexOf(item);
  if (at >= 0) {
    // The end of the subtree is found while the condition is still in the list, since its level
    // and place define it.
    const int end = list.SubtreeEnd(at);
    own = list.Take(at);
    // Each removal shifts the next descendant down to the same index, so at stays fixed while k
    // only counts.
    for (int k = at + 1; k < end; ++k) moved.push_back(list.Take(at));
  } else {
    // A condition from outside passes into the list's ownership, so it must come from new and have
    // no other owner.
    own.reset(item);
  }
  // The anchor is looked up after the removal, when its index is final. An anchor that was among
  // the descendants taken out is not found and counts as none.
  const int anchorAt = anchor ? list.IndexOf(anchor) : -1;
  int pos;
  if (andWith || anchorAt < 0) {
    // Going in right after the anchor puts the condition ahead of the anchor's existing children,
    // which are then alternatives to it at the same level.
    own->Level = anchorAt < 0 ? 1 : anchor->Level + 1;
    pos = anchorAt + 1;
  } else {
    own->Level = anchor->Level;
    pos = list.SubtreeEnd(anchorAt);
  }
  // With A, B, C at levels 1, 1, 2, placing B under A with AND gives B level 2 and a delta of 1,
  // so C moves to 3 and remains a child of B.
  const int delta = own->Level - oldLevel;
  list.Insert(pos, std::move(own));
  int p = pos + 1;
  for (auto& d : moved) {
    d->Level += delta;
    list.Insert(p++, std::move(d));
  }
  return pos;
}

QString OutlineLine(const TFilterList& list, int i, const db::TTable* fields) {
  const TFilteritem& it = *list.Items(i);
  // The floor of 0 guards against a level below 1, which would ask for a negative length.
  QString line(std::max(0, it.Level - 1), QLatin1Char(' '));
  if (i == 0)
    line += QLatin1Char('"');
  else if (list.Items(i - 1)->Level < it.Level)
    line += QStringLiteral("AND \"");
  else
    line += QStringLiteral("OR \"");
  // Without an open table the line falls back to the stored field name, so a list can be shown
  // unbound.
  const TField* f = fields && fields->Active() ? fields->FindField(it.FieldName) : nullptr;
  line += f ? (f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel) : it.FieldName;
  line += QStringLiteral("\" ") + Describe(it);
  return line;
}

}  // namespace kesta::client
