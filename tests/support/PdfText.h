#pragma once
// The text of a printed PDF file as `pdftotext -layout` reads it, for tests
// that check what a print job wrote.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kesta::test {

// The whole text, pages separated by form feeds; empty when the file cannot
// be read. `error` (when given) receives pdftotext's complaint.
inline QString pdfText(const QString& path, QString* error = nullptr) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    if (error) *error = QString::fromUtf8(p.readAllStandardError()) + p.errorString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The number of pages of a PDF file (form feeds end the pages).
inline int pdfPageCount(const QString& text) { return int(text.count(QLatin1Char('\f'))); }

}  // namespace kesta::test
