#include "client/data/ChangeDecode.h"

#include <QMap>

namespace kesta::client {
namespace {

QString sideName(const QString& section) {
  const QString s = section.toLower();
  if (s == QLatin1String("logcmt")) return QStringLiteral("Note");
  if (s == QLatin1String("logrel")) return QStringLiteral("Relation");
  if (s == QLatin1String("logatt")) return QStringLiteral("Attachment");
  return section;
}

bool isRequest(const QString& section) { return section.compare(QLatin1String("Log"), Qt::CaseInsensitive) == 0; }

QString oneLine(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String(" / "));
  text.replace(QLatin1Char('\n'), QLatin1String(" / "));
  text.replace(QLatin1Char('\r'), QLatin1String(" / "));
  return text;
}

}  // namespace

DecodedChange DecodeChangeInfo(const QString& info) {
  DecodedChange out;
  if (info.trimmed().compare(QLatin1String("Deleted"), Qt::CaseInsensitive) == 0) {
    out.deleted = true;
    return out;
  }
  const QStringList lines = info.split(QStringLiteral("\r\n"));
  QString section;
  QString memoField;
  // Edits keep their order of first appearance; old and new join per field.
  QMap<QString, int> editAt;
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      const QString head = line.mid(1, line.size() - 2);
      const int dot = head.indexOf(QLatin1Char('.'));
      section = dot < 0 ? head : head.left(dot);
      const QString rest = dot < 0 ? QString() : head.mid(dot + 1);
      memoField = rest.compare(QLatin1String("Edits"), Qt::CaseInsensitive) == 0 ? QString() : rest;
      if (memoField.isEmpty()) continue;
      // A memo section: "Inf=" then the difference text over its lines.
      FieldChange c;
      c.section = section;
      c.field = memoField;
      c.memo = true;
      QStringList inf;
      if (i + 1 < lines.size() && lines[i + 1].startsWith(QLatin1String("Inf="))) inf = lines[++i].mid(4).split(QLatin1Char(','));
      const int count = inf.size() > 5 ? std::max(1, inf[5].toInt()) : 1;
      QStringList textLines;
      for (int k = 0; k < count && i + 1 < lines.size(); ++k) textLines << lines[++i];
      const QString text = textLines.join(QStringLiteral("\r\n"));
      if (inf.size() > 4 && inf[0] != QLatin1String("-1")) {
        const int before = inf[2].toInt();
        const int oldSize = inf[3].toInt();
        const int newSize = inf[4].toInt();
        c.before = text.left(before);
        c.oldText = text.mid(before, oldSize);
        c.newText = text.mid(before + oldSize, newSize);
        c.after = text.mid(before + oldSize + newSize);
      } else {
        c.newText = text;  // the whole memo is new
      }
      out.changes.push_back(c);
      continue;
    }
    if (line.isEmpty() || section.isEmpty() || !memoField.isEmpty()) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString key = line.left(eq);
    const int dot = key.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) continue;
    const QString field = key.left(dot);
    const QString which = key.mid(dot + 1);
    const QString id = section.toUpper() + QLatin1Char('\n') + field.toUpper();
    if (!editAt.contains(id)) {
      editAt.insert(id, int(out.changes.size()));
      FieldChange c;
      c.section = section;
      c.field = field;
      out.changes.push_back(c);
    }
    FieldChange& c = out.changes[size_t(editAt.value(id))];
    (which == QLatin1String("1") ? c.oldText : c.newText) = line.mid(eq + 1);
  }
  return out;
}

QStringList DescribeChange(const DecodedChange& change, const ChangeTextStyle& style) {
  if (change.deleted) return {QStringLiteral("Deleted")};
  const auto label = [&](const FieldChange& c) { return style.label ? style.label(c.section, c.field) : c.field; };
  const auto value = [&](const FieldChange& c, const QString& t) {
    return oneLine(style.value ? style.value(c.section, c.field, t) : t);
  };
  QStringList out;
  // Side tables: one line per section, "added", "deleted" or "changed",
  // with the fields that say what it is.
  QMap<QString, QStringList> sideParts;
  QMap<QString, int> sideOld, sideNew;
  QStringList sideOrder;
  for (const FieldChange& c : change.changes) {
    if (isRequest(c.section)) {
      if (c.memo) {
        if (c.oldText.isEmpty() && c.before.isEmpty() && c.after.isEmpty())
          out << label(c) + QStringLiteral(": ") + value(c, c.newText);
        else
          out << label(c) + QStringLiteral(": \"") + value(c, c.oldText) + QStringLiteral("\" -> \"") +
                     value(c, c.newText) + QStringLiteral("\" (in \"") + oneLine(c.before + c.newText + c.after) +
                     QStringLiteral("\")");
      } else {
        const QString o = c.oldText.isEmpty() ? QStringLiteral("(blank)") : value(c, c.oldText);
        const QString n = c.newText.isEmpty() ? QStringLiteral("(blank)") : value(c, c.newText);
        out << label(c) + QStringLiteral(": ") + o + QStringLiteral(" -> ") + n;
      }
      continue;
    }
    if (!sideOrder.contains(c.section)) sideOrder << c.section;
    if (!c.oldText.isEmpty() || !c.before.isEmpty()) ++sideOld[c.section];
    if (!c.newText.isEmpty()) ++sideNew[c.section];
    // The request's ID is the row's own; the other fields say which row.
    if (c.field.compare(QLatin1String("_ID"), Qt::CaseInsensitive) == 0) continue;
    const QString shown = c.newText.isEmpty() ? c.oldText : c.newText;
    if (!shown.isEmpty()) sideParts[c.section] << label(c) + QLatin1Char('=') + value(c, shown);
  }
  for (const QString& s : sideOrder) {
    const QString what = sideOld.value(s) == 0 ? QStringLiteral("added")
                         : sideNew.value(s) == 0 ? QStringLiteral("deleted")
                                                 : QStringLiteral("changed");
    out << sideName(s) + QLatin1Char(' ') + what + QStringLiteral(": ") + sideParts.value(s).join(QStringLiteral(", "));
  }
  return out;
}

}  // namespace kesta::client
