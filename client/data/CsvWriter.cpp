/*
 * Turns the visible columns of a table into comma-separated text and saves it to a file.
 * saveTableCsv opens the file and hands writeTableCsv a callback; the scan then runs from the
 * first record and passes on one finished line at a time, formed by csvField and joined by
 * csvLine. The scan moves the table's own cursor and leaves it past the last record. An exception
 * from the callback travels back through the scan, which turns the controls on again, and then
 * through the save, which drops the unfinished file.
 */
#include "client/data/CsvWriter.h"

#include "client/data/FilterTable.h"
#include "platform/db/TField.h"

#include <QSaveFile>

#include <stdexcept>
#include <vector>

namespace kesta::client {

using engine::FieldType;

QString csvField(const QString& value, bool alwaysQuote) {
  const bool needs = alwaysQuote || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char(',')) ||
                     value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
  if (!needs) return value;
  QString out = value;
  // Doubling comes before the outer quotes are added, so only inner quotes are doubled: say "hi"
  // becomes "say ""hi""".
  out.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + out + QLatin1Char('"');
}

QString csvLine(const QStringList& fields) {
  if (fields.size() == 1 && fields.first().isEmpty()) return QStringLiteral("\"\"\r\n");
  return fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

bool csvExportedType(FieldType t) { return t != FieldType::Memo && t != FieldType::Binary; }

bool csvQuotedType(FieldType t) { return t == FieldType::String || t == FieldType::Time || t == FieldType::DateTime; }

void writeTableCsv(TFilterTable& table, const std::function<void(const QString&)>& write) {
  // Every visible column has its field on every line; a memo or binary
  // column's field stays empty, header included.
  std::vector<db::TField*> columns;
  // The columns are chosen once, so the header and all records share the same fields in the same
  // order.
  for (int i = 0; i < table.ColumnCount(); ++i) {
    db::TField* f = table.Columns(i);
    if (f->Visible && !f->Internal) columns.push_back(f);
  }
  QStringList fields;
  for (db::TField* f : columns)
    fields << (csvExportedType(f->DataType())
                   ? csvField(f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel, true)
                   : QString());
  write(csvLine(fields));
  table.DisableControls();
  try {
    for (table.First(); !table.Eof(); table.Next()) {
      fields.clear();
      // A null leaves nothing between the commas, while an empty value of a quoted type is written
      // as "".
      for (db::TField* f : columns)
        fields << (csvExportedType(f->DataType()) && !f->IsNull() ? csvField(f->DisplayText(), csvQuotedType(f->DataType()))
                                                                  : QString());
      write(csvLine(fields));
    }
  } catch (...) {
    table.EnableControls();
    throw;
  }
  table.EnableControls();
}

void saveTableCsv(TFilterTable& table, const QString& fileName) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw std::runtime_error(("Cannot create the file " + fileName + ": " + file.errorString()).toStdString());
  try {
    writeTableCsv(table, [&](const QString& s) {
      const QByteArray bytes = s.toUtf8();
      // The sizes compared are UTF-8 bytes, not characters; a short write counts as a failure.
      if (file.write(bytes) != bytes.size())
        throw std::runtime_error(("Cannot write the file " + fileName + ": " + file.errorString()).toStdString());
    });
  } catch (...) {
    file.cancelWriting();
    throw;
  }
  // A write the system refused may only show when the buffer is written.
  if (!file.flush() || file.error() != QFileDevice::NoError) {
    // The reason is read before cancelWriting, which may change the file's error state.
    const QString reason = file.errorString();
    file.cancelWriting();
    throw std::runtime_error(("Cannot write the file " + fileName + ": " + reason).toStdString());
  }
  if (!file.commit())
    throw std::runtime_error(("Cannot write the file " + fileName + ": " + file.errorString()).toStdString());
}

}  // namespace kesta::client
