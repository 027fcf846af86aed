/*
 * Serves the list's Save As: one function tells the file kind from a name's extension, another
 * puts the chosen kind's extension on a name, and the CSV save hands the table to the shared
 * writer under an hourglass cursor.
 */
#include "client/listwindow/ListExport.h"

#include "client/data/CsvWriter.h"
#include "client/data/FilterTable.h"
#include "platform/db/TField.h"

#include <QApplication>
#include <QFileInfo>
#include <stdexcept>

namespace kesta::client {

namespace {

// The hourglass for as long as the export runs, also when it fails.
struct WaitCursor {
  WaitCursor() {
    // Without a QApplication there is no cursor to set; "on" then stays false, so the destructor
    // restores only what was pushed.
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
  // Only the last suffix goes, with its dot: for index 1, "a.b.txt" loses four characters and
  // becomes "a.b.csv".
  if (!info.suffix().isEmpty()) base.chop(info.suffix().size() + 1);
  return base + QLatin1String(extensions[filterIndex]);
}

void saveCsv(TFilterTable& table, const QString& fileName) {
  WaitCursor wait;
  saveTableCsv(table, fileName);
}

}  // namespace kesta::client
