#include "client/listwindow/ListExport.h"

#include "client/data/FilterTable.h"
#include "platform/db/TField.h"

#include <QApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace kesta::client {

using db::FieldType;
using db::TField;

namespace {

bool exported(FieldType t) {
  switch (t) {
    case FieldType::Memo:
    case FieldType::Binary: return false;
    default: return true;
  }
}

bool quotedKind(FieldType t) {
  return t == FieldType::String || t == FieldType::Time || t == FieldType::DateTime;
}

// The hourglass for as long as the export runs, also when it fails.
struct WaitCursor {
  WaitCursor() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      on = true;
    }
  }
  ~WaitCursor() {
    if (on) QApplication::restoreOverrideCursor();
  }
  bool on = false;
};

}  // namespace

ListFileKind listFileKind(const QString& fileName) {
  const QString ext = QFileInfo(fileName).suffix().toLower();
  if (ext == QLatin1String("zkl")) return ListFileKind::List;
  if (ext == QLatin1String("csv")) return ListFileKind::Csv;
  if (ext == QLatin1String("txt")) return ListFileKind::Text;
  if (ext == QLatin1String("rtf")) return ListFileKind::Rtf;
  if (ext == QLatin1String("htm") || ext == QLatin1String("html")) return ListFileKind::Html;
  return ListFileKind::Unknown;
}

QString withKindExtension(const QString& fileName, int filterIndex) {
  static const char* extensions[] = {".zkl", ".csv", ".txt", ".rtf", ".htm"};
  if (filterIndex < 0 || filterIndex > 4 || fileName.isEmpty()) return fileName;
  const QFileInfo info(fileName);
  QString base = fileName;
  if (!info.suffix().isEmpty()) base.chop(info.suffix().size() + 1);
  return base + QLatin1String(extensions[filterIndex]);
}

QString csvField(const QString& value, bool alwaysQuote) {
  const bool needs = alwaysQuote || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char(',')) ||
                     value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
  if (!needs) return value;
  QString out = value;
  out.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + out + QLatin1Char('"');
}

void saveCsv(TFilterTable& table, const QString& fileName) {
  WaitCursor wait;
  std::vector<TField*> columns;
  for (int i = 0; i < table.ColumnCount(); ++i)
    if (table.Columns(i)->Visible && !table.Columns(i)->Internal) columns.push_back(table.Columns(i));

  // A line of the columns: a separator before every visible column once one
  // was written; a column of a kind that is not exported stays empty.
  auto line = [&](const std::function<QString(TField*)>& text) {
    QString out;
    bool started = false;
    for (TField* f : columns) {
      if (started) out += QLatin1Char(',');
      if (exported(f->DataType())) {
        out += text(f);
        started = true;
      }
    }
    return out + QStringLiteral("\r\n");
  };

  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw std::runtime_error(("Cannot create the file " + fileName + ": " + file.errorString()).toStdString());
  auto write = [&](const QString& s) {
    const QByteArray bytes = s.toUtf8();
    if (file.write(bytes) != bytes.size())
      throw std::runtime_error(("Cannot write the file " + fileName + ": " + file.errorString()).toStdString());
  };
  write(line([](TField* f) {
    return csvField(f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel, true);
  }));
  table.DisableControls();
  try {
    for (table.First(); !table.Eof(); table.Next())
      write(line([](TField* f) {
        return csvField(f->IsNull() ? QString() : f->AsString(), quotedKind(f->DataType()));
      }));
  } catch (...) {
    table.EnableControls();
    file.cancelWriting();
    throw;
  }
  table.EnableControls();
  // A write the system refused may only show when the buffer is written.
  if (!file.flush() || file.error() != QFileDevice::NoError) {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw std::runtime_error(("Cannot write the file " + fileName + ": " + reason).toStdString());
  }
  if (!file.commit())
    throw std::runtime_error(("Cannot write the file " + fileName + ": " + file.errorString()).toStdString());
}

}  // namespace kesta::client
