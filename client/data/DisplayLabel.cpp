/*
 * Builds a label for people from a stored field name by splitting it into words, recasing each one
 * and joining them again.
 */
#include "client/data/DisplayLabel.h"

#include <QStringList>

namespace kesta::client {

QString makeDisplayLabel(const QString& text) {
  QStringList words;
  if (text.startsWith(QLatin1Char('_')) || text.startsWith(QLatin1String("Z_"))) {
    const QString rest = text.mid(text.startsWith(QLatin1Char('_')) ? 1 : 2);
    words = rest.split(QLatin1Char('_'));
  } else {
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0) {
      words = text.split(QLatin1Char('_'));
    } else {
      words << text.left(blank);
      words += text.mid(blank + 1).split(QLatin1Char('_'));
    }
  }
  QStringList out;
  // Doubled or trailing "_" give empty words; dropping them keeps "_Days__LEFT" as "Days Left".
  for (const QString& w : words)
    if (!w.isEmpty()) out << w.left(1).toUpper() + w.mid(1).toLower();
  const QString label = out.join(QLatin1Char(' '));
  // Only a whole label is replaced: "_Item_Desc" stays "Item Desc".
  if (label == QLatin1String("Desc")) return QStringLiteral("Description");
  if (label == QLatin1String("Mi")) return QStringLiteral("MI");
  return label;
}

}  // namespace kesta::client
