/*
 * Records what changed in a dataset as text in a change row. captureOriginalValues must run before
 * the user's edits; afterwards appendChangeRow compares its "NAME=value" lines with the current
 * fields through buildChangeText and posts the result. Scalar fields become old and new lines,
 * while memos go through MemoDiff, which stores only the changed part with a few words around it.
 * Both sides of the comparison pass through logText, so equal values give equal text.
 * notifyChangeLogWritten is a separate call, which appendChangeRow does not make.
 */
#include "client/data/ChangeLog.h"

#include "client/data/Names.h"
#include "platform/base/QtError.h"
#include "platform/os/Clock.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/msg/WindowNotice.h"

namespace kesta::client {
namespace {

using engine::FieldType;

// Built on first use and kept until the program ends, so other static objects can use it without
// depending on their order of construction.
ChangeLogEnvironment& environment() {
  static ChangeLogEnvironment env;
  return env;
}

bool isDateType(FieldType t) { return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime; }

// Walks at most `limit` words from `from` in C, backwards or forwards; a word
// is a run of characters other than the space, and the spaces around belong
// to the context. Returns the far end and the number of words taken.
std::pair<int, int> walkWords(const QString& c, int from, int limit, bool backwards) {
  int i = from;
  int words = 0;
  bool inWord = false;
  while (backwards ? i > 0 : i < c.size()) {
    const QChar ch = backwards ? c[i - 1] : c[i];
    if (ch != QLatin1Char(' ')) {
      if (!inWord) {
        if (words == limit) break;
        ++words;
        inWord = true;
      }
    } else {
      inWord = false;
    }
    backwards ? --i : ++i;
  }
  return {i, words};
}

// Counts CR LF as one break and a break at the end as starting another line: "a\r\n" is 2. The
// decoder takes exactly this many lines back, so both sides must count alike.
int lineCount(const QString& text) {
  if (text.isEmpty()) return 0;
  int lines = 1;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('\r')) {
      ++lines;
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
    } else if (text[i] == QLatin1Char('\n')) {
      ++lines;
    }
  }
  return lines;
}

}  // namespace

bool isScalarLogType(FieldType t) { return engine::isSimpleType(t); }

bool isMemoLogType(FieldType t) { return t == FieldType::Memo; }

QString logText(const db::TField& field) {
  // When a target date is set, it is logged in place of the field's own text. The call for the
  // date field does not come back here, as its name differs.
  if (field.FieldName().compare(QLatin1String("_Target"), Qt::CaseInsensitive) == 0) {
    const db::TField* date = field.DataSet().FindField(QStringLiteral("_Target_Date"));
    if (date && !date->IsNull()) return logText(*date);
  }
  const FieldType t = field.DataType();
  if (isDateType(t)) {
    if (field.IsNull()) return QString();
    const double serial = field.AsDateTime();
    // A zero date logs as empty, the same as a null one, so a change between the two is no change.
    return serial == 0 ? QString() : os::daySerialText(serial);
  }
  if (isScalarLogType(t) || isMemoLogType(t)) return field.AsString();
  return QString();
}

OriginalValues captureOriginalValues(db::TTable& table) {
  OriginalValues values;
  for (int i = 0; i < table.FieldCount(); ++i) {
    const db::TField* f = table.Fields(i);
    if (f->Calculated()) continue;
    values << f->FieldName() + QLatin1Char('=') + logText(*f);
  }
  return values;
}

// The equals sign is part of the prefix, so that "_ID" does not match a line for a longer name. An
// unknown field gives an empty string, just like an empty value.
QString originalValue(const OriginalValues& values, const QString& name) {
  const QString prefix = name + QLatin1Char('=');
  for (const QString& line : values)
    if (line.startsWith(prefix, Qt::CaseInsensitive)) return line.mid(prefix.size());
  return QString();
}

// Only the end is trimmed; a change in leading spaces still counts as a change.
QString trimLogText(const QString& text) {
  int end = text.size();
  while (end > 0) {
    const QChar c = text[end - 1];
    if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r') && c != QLatin1Char('\n')) break;
    --end;
  }
  return text.left(end);
}

// Finds the longest common start, then the longest common end of what remains. "the quick red fox"
// changed to "the quick blue fox" gives the text "the quick redblue fox" with
// "Inf=1,1,10,3,4,1,,".
MemoDiffResult MemoDiff(const QString& n, const QString& o) {
  int p = 0;
  while (p < n.size() && p < o.size() && n[p] == o[p]) ++p;
  int s = 0;
  while (s < n.size() - p && s < o.size() - p && n[n.size() - 1 - s] == o[o.size() - 1 - s]) ++s;
  const QString oldMid = o.mid(p, o.size() - p - s);
  const QString newMid = n.mid(p, n.size() - p - s);
  // The shared words are the same in both texts; the old one serves only when the new one is
  // empty, where no context exists.
  const QString& c = n.isEmpty() ? o : n;
  const int prefixEnd = p;
  const int suffixStart = c.size() - s;

  auto [beforeStart, wordsBefore] = walkWords(c, prefixEnd, 3, true);
  auto [afterEnd, wordsAfter] = walkWords(c, suffixStart, 6 - wordsBefore, false);
  // Six words of context are wanted in all. If only one follows the change, the walk before it is
  // repeated with a limit of 5.
  if (wordsBefore + wordsAfter < 6) {
    const auto again = walkWords(c, prefixEnd, 6 - wordsAfter, true);
    beforeStart = again.first;
    wordsBefore = again.second;
  }
  const QString before = c.mid(beforeStart, prefixEnd - beforeStart);
  const QString after = c.mid(suffixStart, afterEnd - suffixStart);

  MemoDiffResult r;
  r.text = before + oldMid + newMid + after;
  const int lines = lineCount(r.text);
  // A text that was empty before has no context or old part, so only the line count is filled in.
  if (oldMid.isEmpty() && newMid == n) {
    r.info = QStringLiteral("Inf=-1,-1,,,,%1,,").arg(lines);
  } else {
    r.info = QStringLiteral("Inf=%1,%2,%3,%4,%5,%6,,")
                 .arg(beforeStart == 0 ? 1 : 0)
                 .arg(afterEnd == c.size() ? 1 : 0)
                 .arg(before.size())
                 .arg(oldMid.size())
                 .arg(newMid.size())
                 .arg(lines);
  }
  return r;
}

// Gives "Log" for "LOG.DB"; a name without a dot is returned unchanged.
QString tableSectionName(const QString& tableName) {
  const int dot = tableName.indexOf(QLatin1Char('.'));
  if (dot < 0) return tableName;
  const QString base = tableName.left(dot);
  if (base.isEmpty()) return base;
  return base.left(1).toUpper() + base.mid(1).toLower();
}

// The first pass collects scalar fields and the second memos. For a deleted row each current value
// counts as empty, so whatever was filled in before is logged as removed. Without differences the
// result is an empty string.
QString buildChangeText(const OriginalValues& original, bool deleted, const QString& section, db::TTable& dataset) {
  QStringList edits;
  QStringList memos;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < dataset.FieldCount(); ++i) {
      const db::TField* f = dataset.Fields(i);
      if (f->Calculated()) continue;
      const FieldType t = f->DataType();
      if (pass == 0 && !isScalarLogType(t)) continue;
      if (pass == 1 && !isMemoLogType(t)) continue;
      const QString& name = f->FieldName();
      // Who saved and when is in the change row itself.
      if (isField(name, QStringLiteral("_UPDATED")) || isField(name, QStringLiteral("_UPDATED_BY"))) continue;
      // Both sides are trimmed, so that spaces or line breaks added at the end alone are not
      // logged.
      const QString oldText = trimLogText(originalValue(original, name));
      const QString newText = deleted ? QString() : trimLogText(logText(*f));
      if (oldText == newText) continue;
      if (pass == 0) {
        // The header is written with the first difference, so an unchanged dataset leaves no empty
        // section.
        if (edits.isEmpty()) edits << QLatin1Char('[') + section + QStringLiteral(".Edits]");
        if (!oldText.isEmpty()) edits << name + QStringLiteral(".1=") + oldText;
        if (!newText.isEmpty()) edits << name + QStringLiteral(".2=") + newText;
      } else {
        const MemoDiffResult d = MemoDiff(newText, oldText);
        memos << QLatin1Char('[') + section + QLatin1Char('.') + name + QLatin1Char(']') << d.info << d.text;
      }
    }
  }
  return (edits + memos).join(QStringLiteral("\r\n"));
}

void appendChangeRow(db::TTable& change, qint64 requestId, const OriginalValues& original, bool deleted,
                     const QString& section, db::TTable& dataset, const QString& userName) {
  change.Append();
  change.FieldByName(QStringLiteral("_ID"))->setAsInteger(requestId);
  const db::TField* updated = dataset.FindField(fieldName(QStringLiteral("_UPDATED")));
  double when = os::toDaySerial(os::now());
  // Uses the time saved in the record itself, so that record and log agree. A deleted record, or
  // one without that time, gets the current time.
  if (updated && !updated->IsNull() && !deleted) when = updated->AsDateTime();
  change.FieldByName(QStringLiteral("_UPDATED"))->setAsDateTime(when);
  change.FieldByName(QStringLiteral("_UPDATED_BY"))->setAsString(userName);
  QString info;
  try {
    info = buildChangeText(original, deleted, section, dataset);
  } catch (const std::exception& e) {
    // A failure while building the text is shown to the user but does not stop the log: info stays
    // empty and the row is posted without details.
    ui::messageBox(QStringLiteral("Change Log Error"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  if (ui::traceEnabled())
    for (const QString& line : info.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
      ui::trace(QStringLiteral("Changed ") + QString::number(requestId), line);
  change.FieldByName(QStringLiteral("_Change_Info"))->setAsString(info);
  change.Post();
}

// Replaces the whole environment. References obtained earlier from changeLogEnvironment see the
// new values, since the object itself stays the same.
void setChangeLogEnvironment(ChangeLogEnvironment env) { environment() = std::move(env); }
const ChangeLogEnvironment& changeLogEnvironment() { return environment(); }

void notifyChangeLogWritten() { ui::WindowNotifier::notifyWindows(kNoticeChangeLogWritten); }

}  // namespace kesta::client
