#pragma once
// "Save As" of the list in the comma-separated format: a header line with
// the display labels of the exported columns, then one line per record in
// the list's order, as client/data/CsvWriter writes it.

#include "client/data/CsvWriter.h"

#include <QString>
#include <functional>

namespace kesta::client {

class TFilterTable;

// The Save As file kinds and their extensions.
enum class ListFileKind { List, Csv, Text, Rtf, Html, Unknown };
ListFileKind listFileKind(const QString& fileName);
// The file name with the extension of the kind chosen in the dialog's
// filter (index 0 lists, 1 CSV, 2 text, 3 RTF, 4 HTML).
QString withKindExtension(const QString& fileName, int filterIndex);

// Writes the table's visible columns from its first record on. Written to
// a temporary file and renamed into place: a failed save leaves an
// existing file as it was. Throws std::runtime_error with the reason.
void saveCsv(TFilterTable& table, const QString& fileName);

}  // namespace kesta::client
