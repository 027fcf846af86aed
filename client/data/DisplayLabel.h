#pragma once
// A readable label made from a field name: "_Days_LEFT" becomes
// "Days Left", "_Target_Date" becomes "Target Date".

#include <QString>

namespace kesta::client {

// A name that begins with "_" (or "Z_") loses that prefix and is split into
// words at "_"; any other text ends its first word at the first blank and
// later words at "_". Each word is capitalised (first character upper case,
// the rest lower case) and the words are joined by single blanks. "Desc"
// becomes "Description" and "Mi" becomes "MI". A two-word label
// ("Access Level") comes back unchanged.
QString makeDisplayLabel(const QString& text);

}  // namespace kesta::client
