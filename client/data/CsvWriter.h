#pragma once
// Comma-separated values (RFC 4180): fields separated by ",", records
// ended by CRLF. A value is quoted when it holds a quote, a comma or a line
// break (quotes doubled), so that every reader gets the same fields back.
// Every field of a line is written, empty ones too, so that the fields of
// all lines stay in their columns.

#include "platform/engine/TableDef.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kesta::client {

class TFilterTable;

// One field; alwaysQuote quotes it even when it needs no quotes.
QString csvField(const QString& value, bool alwaysQuote = false);
// One record of already formed fields, with its CRLF. A record of one empty
// field is written as "" (an empty line would read as no record at all).
QString csvLine(const QStringList& fields);

// Which fields a table export writes (not memo or binary fields), and which
// of those are always quoted (text, time and date-time values).
bool csvExportedType(engine::FieldType t);
bool csvQuotedType(engine::FieldType t);

// The table's visible columns: a header line of their display labels
// (quoted), then one line per record from the first on, in the table's own
// order, values as the table shows them; memo and binary columns keep an
// empty field. Each line goes to write.
void writeTableCsv(TFilterTable& table, const std::function<void(const QString&)>& write);
// writeTableCsv into a file, written beside it and renamed into place: a
// failed save leaves an existing file as it was. Throws std::runtime_error
// with the reason.
void saveTableCsv(TFilterTable& table, const QString& fileName);

}  // namespace kesta::client
