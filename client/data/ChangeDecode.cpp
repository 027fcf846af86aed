/*
 * Turns the stored rows of a request's change log into headings with entries, and those into plain
 * text. readChangeRows fetches the rows, and decodeChangeHistory feeds them in order to one
 * Decoder, which splits each row into sections, turns edit lines and memo differences into
 * entries, and files these under a heading for the user and minute. The Decoder keeps a map of
 * note keys to note numbers across rows, filled by memo sections and read by marker fields, so the
 * order of the rows affects the result. changeHistoryText then writes the finished history as
 * tabbed lines.
 */
#include "client/data/ChangeDecode.h"

#include "client/data/DisplayLabel.h"
#include "platform/db/TTable.h"
#include "platform/os/Clock.h"

#include <QHash>
#include <cmath>
#include <optional>

namespace kesta::client {
namespace {

// One line of a change text with the line break that ended it ("" for the
// last line), so that a memo's difference text is put back exactly.
struct RawLine {
  QString text;
  QString end;
};

// Splits at CR LF, a lone CR or a lone LF, keeping each break beside its line: "a\r\nb" gives "a"
// with "\r\n" and "b" with an empty end. A break at the very end of the text adds no further empty
// line.
QList<RawLine> splitRaw(const QString& s) {
  QList<RawLine> lines;
  int start = 0;
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] != QLatin1Char('\r') && s[i] != QLatin1Char('\n')) continue;
    const int len = (s[i] == QLatin1Char('\r') && i + 1 < s.size() && s[i + 1] == QLatin1Char('\n')) ? 2 : 1;
    lines.append({s.mid(start, i - start), s.mid(i, len)});
    // The loop's own ++i steps over one character of the break, so only the second character of a
    // CR LF is skipped here.
    i += len - 1;
    start = i + 1;
  }
  if (start < s.size()) lines.append({s.mid(start), QString()});
  return lines;
}

// The closing bracket may stand anywhere after the first character; parseSections takes the name
// up to the first one and ignores what follows it.
bool isHeader(const QString& line) { return line.startsWith(QLatin1Char('[')) && line.indexOf(QLatin1Char(']')) > 0; }

// A section of a change row: the lines of an edit section, or the "Inf="
// line and the exact difference text of a memo section.
struct Section {
  QString name;
  bool edits = false;
  QStringList lines;  // edit lines
  bool hasInfo = false;
  QString info;  // after "Inf="
  QString text;  // difference text
  bool used = false;
};

// One index walks all the lines: each branch leaves it on the first line it did not take, which is
// then tested as the next header. Lines that belong to no section are passed over.
QList<Section> parseSections(const QString& info) {
  const QList<RawLine> lines = splitRaw(info);
  QList<Section> sections;
  int i = 0;
  while (i < lines.size()) {
    const QString& line = lines[i].text;
    if (!isHeader(line)) {
      ++i;
      continue;
    }
    Section s;
    s.name = line.mid(1, line.indexOf(QLatin1Char(']')) - 1);
    s.edits = s.name.endsWith(QLatin1String(".Edits"), Qt::CaseInsensitive);
    ++i;
    if (s.edits) {
      // An edit section ends at the next line that starts with a bracket, even if that line is no
      // complete header. Empty lines are dropped, so they never reach parseEditLine as bad
      // entries.
      for (; i < lines.size() && !lines[i].text.startsWith(QLatin1Char('[')); ++i)
        if (!lines[i].text.isEmpty()) s.lines << lines[i].text;
    } else if (i < lines.size() && lines[i].text.startsWith(QLatin1String("Inf="), Qt::CaseInsensitive)) {
      // A memo section without an "Inf=" line keeps hasInfo false; it is still added to the list,
      // but memoSection makes no entry of it.
      s.hasInfo = true;
      s.info = lines[i].text.mid(4);
      ++i;
      bool countOk = false;
      // The sixth number of the "Inf=" line is the line count: "1,1,10,3,4,2,," gives 2. An empty
      // or unreadable one clears countOk.
      const int count = s.info.section(QLatin1Char(','), 5, 5).trimmed().toInt(&countOk);
      // Exactly the counted lines, so a line of the text that looks like a
      // header is still text; without a count up to the next header.
      QString text;
      QString lastEnd;
      int taken = 0;
      while (i < lines.size() && (countOk && count >= 0 ? taken < count : !lines[i].text.startsWith(QLatin1Char('[')))) {
        // A line's break is added only once another line follows, so the break that separates this
        // section from the next does not become part of the text. Inside the text the breaks stay
        // as they were, which the lengths in the "Inf=" line rely on.
        text += lastEnd + lines[i].text;
        lastEnd = lines[i].end;
        ++i;
        ++taken;
      }
      s.text = text;
    }
    sections.append(s);
  }
  return sections;
}

// Gives the first section of that name, or null. The pointer leads into the caller's list, so the
// list must not grow while it is in use.
Section* findSection(QList<Section>& sections, const QString& name) {
  for (Section& s : sections)
    if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

// Fields never shown, by the table whose rows the section describes.
bool neverShown(const QString& tableName, const QString& field) {
  // Keys and field names must be entered in lower case, because the lookup lowers both before
  // comparing. A table not listed here hides nothing.
  static const QHash<QString, QStringList> fields = {
      {QStringLiteral("log.db"), {QStringLiteral("_approved"), QStringLiteral("_comment_date"), QStringLiteral("_comment_id")}},
      {QStringLiteral("logatt"),
       {QStringLiteral("_id"), QStringLiteral("_name"), QStringLiteral("_attach_date"), QStringLiteral("_updated_by"),
        QStringLiteral("_object"), QStringLiteral("_attach_id")}},
      {QStringLiteral("logrel"), {QStringLiteral("_id"), QStringLiteral("_other_id")}},
  };
  return fields.value(tableName.toLower()).contains(field.toLower());
}

bool same(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

struct EditLine {
  QString field;
  QChar which;  // '1' old, '2' new
  QString value;
};

// Splits at the first equals sign, so the value may contain more of them: "_Title.2=a=b" gives
// field "_Title", which '2' and value "a=b". The test for position 3 requires at least one
// character of field name before the dot and also catches a line without an equals sign.
std::optional<EditLine> parseEditLine(const QString& line) {
  const int eq = line.indexOf(QLatin1Char('='));
  if (eq < 3 || line[eq - 2] != QLatin1Char('.')) return std::nullopt;
  const QChar which = line[eq - 1];
  if (which != QLatin1Char('1') && which != QLatin1Char('2')) return std::nullopt;
  return EditLine{line.left(eq - 2), which, line.mid(eq + 1)};
}

// One instance must decode the whole history, since the headings and the note numbers carry over
// from row to row. It holds references to the context and the history, so both must outlive it.
class Decoder {
 public:
  Decoder(const ChangeDecodeContext& context, ChangeHistory& history) : ctx_(context), history_(history) {}

  void row(const ChangeRow& row) {
    // entry() reads the change id, time and user through this pointer, so it has to be set before
    // anything else is decoded.
    row_ = &row;
    // A deleted request has no sections; the whole row becomes one marker entry.
    if (row.info.trimmed().compare(QLatin1String("Deleted"), Qt::CaseInsensitive) == 0) {
      ChangeEntry e = entry(ChangeKind::Deleted, ChangeTable::Request, QString(), QString(), QStringLiteral("Work Request"));
      e.change = {{QStringLiteral("<Deleted>"), ChangeStyle::Marker}};
      put(e);
      return;
    }
    QList<Section> sections = parseSections(row.info);
    // Both helpers mark the section as used, so that the closing loop does not show it twice. The
    // order of the calls below, not the order in the row, decides the order of the entries.
    auto edits = [&](const char* name, ChangeTable table, bool note) {
      if (Section* s = findSection(sections, QLatin1String(name))) {
        s->used = true;
        editSection(*s, table, note);
      }
    };
    auto memo = [&](const char* name, const QString& caption) {
      if (Section* s = findSection(sections, QLatin1String(name))) {
        s->used = true;
        memoSection(*s, caption);
      }
    };
    edits("Log.Edits", ChangeTable::Request, false);
    // The notes' scalar changes, under either section name the change log
    // has written for them.
    edits("Comment.Edits", ChangeTable::Request, true);
    edits("LogCmt.Edits", ChangeTable::Request, true);
    memo("Log._DESCRIPTION", requestCaption(QStringLiteral("_DESCRIPTION")));
    memo("Log._Resolution", requestCaption(QStringLiteral("_Resolution")));
    memo("Comment._Comments", QStringLiteral("Note"));
    memo("LogCmt._Comments", QStringLiteral("Note"));
    edits("LogRel.Edits", ChangeTable::Relation, false);
    edits("LogAtt.Edits", ChangeTable::Attachment, false);
    // Anything else the row holds (another memo of the request, a note's
    // recipients) is shown too rather than dropped.
    for (Section& s : sections) {
      // A second section with the same name also arrives here, because findSection returns only
      // the first.
      if (s.used) continue;
      const QString table = s.name.section(QLatin1Char('.'), 0, 0);
      const QString field = s.name.section(QLatin1Char('.'), 1);
      // Other edit sections are read like a note's: captions come from the request's fields and an
      // "_ID" line is left out.
      if (s.edits)
        editSection(s, ChangeTable::Request, true);
      else if (table.compare(QLatin1String("Log"), Qt::CaseInsensitive) == 0)
        memoSection(s, requestCaption(field));
      else
        memoSection(s, makeDisplayLabel(field));
    }
  }

 private:
  // Falls back to a label made from the field name when the context has no caption function or it
  // returns nothing.
  QString requestCaption(const QString& field) const {
    QString c = ctx_.requestCaption ? ctx_.requestCaption(field) : QString();
    return c.isEmpty() ? makeDisplayLabel(field) : c;
  }

  ChangeEntry entry(ChangeKind kind, ChangeTable table, const QString& section, const QString& field,
                    const QString& caption) const {
    ChangeEntry e;
    e.changeId = row_->changeId;
    e.updated = row_->updated;
    e.user = row_->user;
    e.kind = kind;
    e.table = table;
    e.section = section;
    e.field = field;
    e.caption = caption;
    return e;
  }

  // Counts minutes across days, so equal results mean the same minute of the same date: 10:05:10
  // and 10:05:50 agree, while 10:05 on the next day is 1440 higher.
  static qint64 minuteOf(double serial) {
    const QDateTime dt = os::fromDaySerial(serial);
    return dt.date().toJulianDay() * 1440 + dt.time().hour() * 60 + dt.time().minute();
  }

  // Compares with the last heading only. Entries by A, then B, then A within one minute therefore
  // give three headings, and the order of decoding is kept.
  void put(const ChangeEntry& e) {
    const bool fresh = history_.headings.isEmpty() || history_.headings.last().user != e.user ||
                       minuteOf(history_.headings.last().updated) != minuteOf(e.updated);
    if (fresh) {
      ChangeHeading h;
      h.user = e.user;
      h.updated = e.updated;
      h.text = changeHeadingText(e.updated, e.user, ctx_.locale);
      history_.headings.append(h);
    }
    history_.headings.last().entries.append(e);
  }

  // Makes a logged date readable in the user's locale. A plain number is taken as a day serial;
  // other text is tried as date with time, then date, then time. What cannot be read comes back
  // unchanged, so no logged value is lost.
  QString dateValue(const QString& value, ChangeValueType type) const {
    if (value.isEmpty() || type == ChangeValueType::Text) return value;
    bool ok = false;
    double serial = value.toDouble(&ok);
    if (!ok) {
      QDateTime dt = ctx_.locale.toDateTime(value, QLocale::ShortFormat);
      if (!dt.isValid()) {
        const QDate d = ctx_.locale.toDate(value, QLocale::ShortFormat);
        if (d.isValid()) dt = QDateTime(d, QTime(0, 0));
      }
      if (!dt.isValid()) {
        const QTime t = ctx_.locale.toTime(value, QLocale::ShortFormat);
        // A time alone needs some date before it can be turned into a serial like the other forms.
        if (t.isValid()) dt = QDateTime(QDate(1899, 12, 30), t);
      }
      if (!dt.isValid()) return value;
      serial = os::toDaySerial(dt);
    }
    if (serial == 0 || !std::isfinite(serial)) return value;
    const QDateTime dt = os::fromDaySerial(serial);
    if (type == ChangeValueType::Date) return ctx_.locale.toString(dt.date(), QLocale::ShortFormat);
    return ctx_.locale.toString(dt, QLocale::ShortFormat);
  }

  ChangeValueType requestType(const QString& field) const {
    return ctx_.requestFieldType ? ctx_.requestFieldType(field) : ChangeValueType::Text;
  }

  // The value of a field's line anywhere in the section (the side tables
  // write the file name before the type, the other request after the
  // relation).
  static QString lineValue(const QStringList& lines, const QString& field, QChar preferred) {
    QString other;
    for (const QString& l : lines) {
      const auto p = parseEditLine(l);
      if (!p || p->field.compare(field, Qt::CaseInsensitive) != 0) continue;
      if (p->which == preferred) return p->value;
      other = p->value;
    }
    return other;
  }

  // Reads the lines of one section in order and puts one entry for each field change. An old line
  // directly followed by the new line of the same field is one change; a lone old line means the
  // value was cleared, a lone new line that it was set.
  void editSection(const Section& s, ChangeTable table, bool note) {
    const QString tableName = table == ChangeTable::Request    ? QStringLiteral("Log.DB")
                              : table == ChangeTable::Relation ? QStringLiteral("LogRel")
                                                               : QStringLiteral("LogAtt");
    const QStringList& lines = s.lines;
    for (int i = 0; i < lines.size(); ++i) {
      const auto p = parseEditLine(lines[i]);
      if (!p) {
        // An unreadable line ends the section: entries already put stay, the line is recorded, and
        // the lines after it are not decoded.
        history_.badEntries << QStringLiteral("Bad Entry: ") + lines[i];
        return;
      }
      QString oldValue, newValue;
      bool hasOld = false, hasNew = false;
      if (p->which == QLatin1Char('1')) {
        oldValue = p->value;
        hasOld = true;
        if (i + 1 < lines.size()) {
          const auto n = parseEditLine(lines[i + 1]);
          if (n && n->which == QLatin1Char('2') && n->field.compare(p->field, Qt::CaseInsensitive) == 0) {
            newValue = n->value;
            hasNew = true;
            // Takes the new line as part of this change. From here on i + 1 is the first line
            // after the pair, which the look-ahead for the target date and the related request
            // depends on.
            ++i;
          }
        }
      } else {
        newValue = p->value;
        hasNew = true;
      }
      const QString& field = p->field;
      // Tested only after the pairing, so that a hidden field's old and new lines are skipped
      // together.
      if (neverShown(tableName, field)) continue;
      // A note's own request number says nothing: it is this request.
      if (note && same(field, "_ID")) continue;
      const QString caption = table == ChangeTable::Request ? requestCaption(field) : makeDisplayLabel(field);
      ChangeEntry e = entry(ChangeKind::Field, table, s.name, field, caption);
      QList<ChangeSpan> newSpans;
      bool dropOld = false;

      if (table == ChangeTable::Request) {
        if (same(field, "_Target") && i + 1 < lines.size()) {
          const auto n = parseEditLine(lines[i + 1]);
          if (n && same(n->field, "_Target_Date")) {
            const QString o = lineValue(lines.mid(i + 1), QStringLiteral("_Target_Date"), QLatin1Char('1'));
            const QString nw = lineValue(lines.mid(i + 1), QStringLiteral("_Target_Date"), QLatin1Char('2'));
            // An empty or zero date leaves the text of _Target itself in place.
            auto real = [](const QString& v) { return !v.isEmpty() && v != QLatin1String("0"); };
            const ChangeValueType t = requestType(QStringLiteral("_Target_Date"));
            if (real(o)) oldValue = dateValue(o, t);
            if (real(nw)) newValue = dateValue(nw, t);
          }
        } else {
          const ChangeValueType t = requestType(field);
          oldValue = dateValue(oldValue, t);
          newValue = dateValue(newValue, t);
        }
        // These fields hold a note's key, which says nothing to a reader. With key 57 recorded as
        // note 3, a new value "57" reads "<Added to Note 3>"; an empty or "0" new value reads as
        // cleared and looks up the old key. A key not yet recorded gives the marker without a
        // number.
        if (same(field, "_Discuss") || same(field, "_Discuss_Cmt") || same(field, "_Flag_Cmt")) {
          e.kind = ChangeKind::Marker;
          e.caption = same(field, "_Flag_Cmt") ? QStringLiteral("Flag") : QStringLiteral("Discuss");
          QString marker;
          if (!newValue.isEmpty() && newValue != QLatin1String("0")) {
            marker = QStringLiteral("<Added");
            if (noteMap_.contains(newValue)) marker += QStringLiteral(" to Note ") + noteMap_.value(newValue);
          } else {
            marker = QStringLiteral("<Cleared");
            if (noteMap_.contains(oldValue)) marker += QStringLiteral(" from Note ") + noteMap_.value(oldValue);
          }
          marker += QLatin1Char('>');
          newValue = marker;
          newSpans = {{marker, ChangeStyle::Marker}};
          // The marker already tells the whole change, so the raw old value is not shown after it.
          dropOld = true;
        } else if (same(field, "_Comment_Type")) {
          // The new value is tested before the old one: a change from "1" to "100" reads as a Flag
          // Note added, while "1" to "0" falls through to the old value and reads as a Discuss
          // Note cleared.
          e.kind = ChangeKind::NoteType;
          QString marker = QStringLiteral("<Added>");
          if (newValue == QLatin1String("1")) {
            e.caption = QStringLiteral("Discuss Note");
          } else if (newValue == QLatin1String("100")) {
            e.caption = QStringLiteral("Flag Note");
          } else if (oldValue == QLatin1String("1")) {
            e.caption = QStringLiteral("Discuss Note");
            marker = QStringLiteral("<Cleared>");
          } else if (oldValue == QLatin1String("100")) {
            e.caption = QStringLiteral("Flag Note");
            marker = QStringLiteral("<Cleared>");
          } else {
            e.caption = QStringLiteral("Note");
          }
          newValue = marker;
          newSpans = {{marker, ChangeStyle::Marker}};
          dropOld = true;
        }
      } else if (table == ChangeTable::Attachment && same(field, "_Type")) {
        e.kind = ChangeKind::Attachment;
        e.caption = QStringLiteral("Attachment");
        // With a new type the attachment was added, otherwise the old lines describe one that was
        // removed. The file name is searched in the whole section, since its line comes before
        // this one.
        const QString type = hasNew ? newValue : oldValue;
        QString text = (type != QLatin1String("0") && !type.isEmpty()) ? QStringLiteral("Copied from: ")
                                                                         : QStringLiteral("Linked to: ");
        text += lineValue(lines, QStringLiteral("_Name"), hasNew ? QLatin1Char('2') : QLatin1Char('1'));
        if (hasNew) {
          newValue = QStringLiteral("<Added> ") + text;
          newSpans = {{QStringLiteral("<Added>"), ChangeStyle::Marker}, {QLatin1Char(' ') + text, ChangeStyle::Normal}};
          dropOld = true;
        } else {
          // Left as an old value, so that the common code below puts "<Deleted>" in front of it.
          oldValue = text;
        }
      } else if (table == ChangeTable::Relation && same(field, "_Relation")) {
        e.kind = ChangeKind::Relation;
        // The lines "_Relation.2=1" and "_OTHER_ID.2=42" give "<Added> Child of 42". The second
        // line makes no entry of its own, because neverShown hides that field.
        const QString rel = hasNew ? newValue : oldValue;
        QString text = rel == QLatin1String("1")   ? QStringLiteral("Child of ")
                       : rel == QLatin1String("2") ? QStringLiteral("Parent of ")
                                                   : QStringLiteral("Peer of ");
        if (i + 1 < lines.size()) {
          const auto n = parseEditLine(lines[i + 1]);
          if (n && same(n->field, "_OTHER_ID")) text += n->value;
        }
        if (hasNew) {
          newValue = QStringLiteral("<Added> ") + text;
          newSpans = {{QStringLiteral("<Added>"), ChangeStyle::Marker}, {QLatin1Char(' ') + text, ChangeStyle::Normal}};
          dropOld = true;
        } else {
          oldValue = text;
        }
      }

      if (dropOld) {
        oldValue.clear();
        hasOld = false;
      }
      // A plain value gets its single span here; the special cases above have already built
      // theirs.
      if (newSpans.isEmpty() && !newValue.isEmpty()) newSpans = {{newValue, ChangeStyle::Normal}};
      e.oldValue = oldValue;
      e.newValue = newValue;
      // The new value comes first and the old one follows as removed text. With only an old value,
      // a marker takes the place of the new one.
      if (!newSpans.isEmpty() && !oldValue.isEmpty()) {
        e.change = newSpans;
        e.change << ChangeSpan{QStringLiteral("  "), ChangeStyle::Normal} << ChangeSpan{oldValue, ChangeStyle::Removed};
      } else if (!oldValue.isEmpty()) {
        e.change = {{table == ChangeTable::Request ? QStringLiteral("<Cleared>") : QStringLiteral("<Deleted>"),
                     ChangeStyle::Marker},
                    {QStringLiteral("  "), ChangeStyle::Normal},
                    {oldValue, ChangeStyle::Removed}};
      } else {
        e.change = newSpans;
      }
      Q_UNUSED(hasOld);
      put(e);
    }
  }

  // Rebuilds a memo change from the "Inf=" numbers: two flags for whether the text reaches the
  // memo's start and end, the lengths of leading context, removed and inserted text, the line
  // count, then a note's number and key.
  void memoSection(const Section& s, QString caption) {
    if (!s.hasInfo) return;
    const QStringList v = s.info.split(QLatin1Char(','));
    // Missing, empty or unreadable numbers take the default, so "-1,-1,,,,1,," gives context -1
    // and nothing removed or inserted.
    auto num = [&](int i, int def) {
      if (i >= v.size()) return def;
      bool ok = false;
      const int n = v[i].trimmed().toInt(&ok);
      return ok ? n : def;
    };
    const int beforeFlag = num(0, -1), afterFlag = num(1, 0), context = num(2, -1), removed = num(3, 0),
              inserted = num(4, 0), noteNumber = num(6, -1), noteKey = num(7, 0);
    // Recorded before the return on empty text, so that later rows can name a note even if this
    // section has no text to show.
    if (noteKey != 0) noteMap_.insert(QString::number(noteKey), QString::number(noteNumber));
    const QString& text = s.text;
    if (text.isEmpty()) return;
    const bool wholeText = beforeFlag == -1 || (beforeFlag == 1 && afterFlag == 1);

    // The pieces by the lengths of the "Inf=" line, kept inside the text.
    const int n = int(text.size());
    // For "the quick redblue fox" with context 10, removed 3 and inserted 4, the cuts fall at 10,
    // 13 and 17: "red" is removed, "blue" inserted and the rest is shared. Clamping keeps the cuts
    // in order and inside the text when the numbers do not fit it. A context of -1 puts all cuts
    // at 0, so a wholly new text shows as normal.
    const int rStart = std::clamp(context, 0, n);
    const int rEnd = std::clamp(rStart + std::max(removed, 0), rStart, n);
    const int iEnd = std::clamp(rEnd + std::max(inserted, 0), rEnd, n);
    QList<ChangeSpan> spans;
    auto add = [&](const QString& t, ChangeStyle style) {
      QString u = t;
      // Line breaks are made uniform only after cutting, because the lengths count a CR LF as two
      // characters.
      u.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
      if (!u.isEmpty()) spans.append({u, style});
    };
    // Only a flag of exactly 0 means that the memo goes on beyond the shown words; -1 gets no
    // dots.
    if (beforeFlag == 0) add(QStringLiteral("..."), ChangeStyle::Normal);
    add(text.left(rStart), ChangeStyle::Normal);
    add(text.mid(rStart, rEnd - rStart), ChangeStyle::Removed);
    add(text.mid(rEnd, iEnd - rEnd), ChangeStyle::Inserted);
    add(text.mid(iEnd), ChangeStyle::Normal);
    if (afterFlag == 0) add(QStringLiteral("..."), ChangeStyle::Normal);

    ChangeEntry e = entry(ChangeKind::Memo, s.name.startsWith(QLatin1String("LogRel"), Qt::CaseInsensitive)
                                                ? ChangeTable::Relation
                                                : ChangeTable::Request,
                          s.name, s.name.section(QLatin1Char('.'), 1), caption);
    if (noteNumber > 0) e.caption += QLatin1Char(' ') + QString::number(noteNumber);
    // A note whose whole text was removed and nothing put in was deleted,
    // whether or not its row carries the note's number.
    const bool noteSection = s.name.startsWith(QLatin1String("LogCmt."), Qt::CaseInsensitive) ||
                             s.name.startsWith(QLatin1String("Comment."), Qt::CaseInsensitive);
    // The removed stretch must run from 0 to the end of the text; any shared word left around it
    // means that the note still exists.
    if ((noteNumber > 0 || noteSection) && wholeText && inserted <= 0 && removed > 0 && rStart == 0 && rEnd == n)
      spans.prepend({QStringLiteral("<Deleted>\n"), ChangeStyle::Marker});
    // Holds the raw difference text, with removed and inserted parts together; the spans tell them
    // apart.
    e.newValue = text;
    e.change = spans;
    put(e);
  }

  const ChangeDecodeContext& ctx_;
  ChangeHistory& history_;
  const ChangeRow* row_ = nullptr;
  QHash<QString, QString> noteMap_;  // note key -> note number
};

}  // namespace

QList<ChangeEntry> ChangeHistory::entries() const {
  QList<ChangeEntry> all;
  for (const ChangeHeading& h : headings) all += h.entries;
  return all;
}

// The rows are decoded in the order given. Neighbouring rows share headings, and a note has to be
// decoded before a marker can name it.
ChangeHistory decodeChangeHistory(const QList<ChangeRow>& rows, const ChangeDecodeContext& context) {
  ChangeHistory history;
  Decoder decoder(context, history);
  for (const ChangeRow& row : rows) decoder.row(row);
  return history;
}

QString changeHeadingText(double updated, const QString& user, const QLocale& locale) {
  const QDateTime dt = os::fromDaySerial(updated);
  return locale.toString(dt.date(), QLocale::LongFormat) + QLatin1Char(' ') +
         locale.toString(dt.time(), QLocale::ShortFormat) + QStringLiteral(" edit by ") + user;
}

// Marks removed and inserted text in place, as in "the quick [-red-]{+blue+} fox"; markers and
// normal text stay bare.
QString changeSpansText(const QList<ChangeSpan>& spans) {
  QString out;
  for (const ChangeSpan& s : spans) {
    QString t = s.text;
    // The tab keeps continued lines in the Change column of the table that changeHistoryText
    // writes.
    t.replace(QLatin1Char('\n'), QLatin1String("\n\t"));
    switch (s.style) {
      case ChangeStyle::Removed: out += QStringLiteral("[-") + t + QStringLiteral("-]"); break;
      case ChangeStyle::Inserted: out += QStringLiteral("{+") + t + QStringLiteral("+}"); break;
      default: out += t;
    }
  }
  return out;
}

QString changeHistoryText(const ChangeHistory& history, const QString& id, const QString& title) {
  // An empty history gives an empty string, not a title without content.
  if (history.isEmpty()) return QString();
  QString out = QStringLiteral("Change History: ") + id + QLatin1Char(' ') + title + QLatin1Char('\n');
  for (const ChangeHeading& h : history.headings) {
    out += QLatin1Char('\n') + h.text + QStringLiteral("\nField\tChange\n");
    for (const ChangeEntry& e : h.entries) out += e.caption + QLatin1Char('\t') + changeSpansText(e.change) + QLatin1Char('\n');
  }
  return out;
}

QList<ChangeRow> readChangeRows(db::TTable& change, qint64 requestId) {
  QList<ChangeRow> rows;
  // Limits the table to one request, with the second key running from an empty value up to
  // 999999999; the active index must therefore begin with the request number.
  change.SetRange({engine::Value(static_cast<long long>(requestId)), engine::Value()},
                  {engine::Value(static_cast<long long>(requestId)), engine::Value(999999999)});
  try {
    for (change.First(); !change.Eof(); change.Next()) {
      ChangeRow r;
      r.changeId = change.FieldByName(QStringLiteral("_Change_Id"))->AsLargeInt();
      r.updated = change.FieldByName(QStringLiteral("_UPDATED"))->AsDateTime();
      r.user = change.FieldByName(QStringLiteral("_UPDATED_BY"))->AsString();
      r.info = change.FieldByName(QStringLiteral("_Change_Info"))->AsString();
      rows.append(r);
    }
  } catch (...) {
    // The range is lifted on failure as well, so the caller's table is not left limited to this
    // request.
    change.CancelRange();
    throw;
  }
  change.CancelRange();
  return rows;
}

}  // namespace kesta::client
