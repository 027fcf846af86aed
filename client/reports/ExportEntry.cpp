#include "client/reports/ExportEntry.h"

#include "platform/db/TField.h"
#include "platform/ui/PrintService.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <memory>

namespace kesta::client {

QStringList wrapMemoText(const QString& text, int width) {
  if (width < 1) width = 1;
  QStringList out;
  const qsizetype n = text.size();
  qsizetype start = 0;
  auto wrapParagraph = [&](QStringView paragraph) {
    if (paragraph.isEmpty()) {
      out << QString();
      return;
    }
    while (paragraph.size() > width) {
      // The last blank among the first `width` characters, not counting
      // the first one.
      qsizetype cut = -1;
      for (qsizetype i = width - 1; i >= 1; --i)
        if (paragraph[i] == u' ') {
          cut = i + 1;
          break;
        }
      if (cut < 0) cut = width;
      out << paragraph.left(cut).toString();
      paragraph = paragraph.mid(cut);
    }
    out << paragraph.toString();
  };
  while (start < n) {
    qsizetype end = start;
    while (end < n && text[end] != u'\r' && text[end] != u'\n') ++end;
    wrapParagraph(QStringView(text).mid(start, end - start));
    if (end >= n) break;
    // "\r\n" is one line break, and so is a "\r" or "\n" alone.
    start = end + ((text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ? 2 : 1);
  }
  return out;
}

QFont memoPrintFont() {
  QFont font;
  // Liberation Mono and Nimbus Mono PS have the metrics of Courier New.
  font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("Nimbus Mono PS"),
                    QStringLiteral("Courier"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
  font.setStyleHint(QFont::TypeWriter, QFont::PreferMatch);
  font.setFixedPitch(true);
  font.setPointSize(10);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

bool printTextLines(QPrinter& printer, const QStringList& lines, const QFont& font, QString* error) {
  QPainter painter;
  if (!painter.begin(&printer)) {
    if (error)
      *error = printer.outputFileName().isEmpty()
                   ? QStringLiteral("The printer cannot be opened.")
                   : QStringLiteral("Cannot write the print file ") + printer.outputFileName();
    return false;
  }
  painter.setFont(QFont(font, &printer));
  painter.setPen(Qt::black);
  const QFontMetricsF metrics(painter.font(), &printer);
  const qreal step = metrics.lineSpacing();
  const qreal width = printer.width();
  const qreal height = printer.height();
  qreal top = 0;
  for (const QString& line : lines) {
    // A new page when the next line does not fit (a page holds one line at
    // least, so a tiny page cannot loop).
    if (top > 0 && top + step > height) {
      if (!printer.newPage()) {
        painter.end();
        if (error) *error = QStringLiteral("The printer cannot start a new page.");
        return false;
      }
      top = 0;
    }
    if (!line.isEmpty())
      painter.drawText(QRectF(0, top, width, step), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs,
                       line);
    top += step;
  }
  if (!painter.end()) {
    if (error) *error = QStringLiteral("The print job could not be finished.");
    return false;
  }
  return true;
}

TExportEntry::TExportEntry(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("ExportEntry")); }

TExportEntry::~TExportEntry() = default;

void TExportEntry::buildLines(const QString& title, const QString& memoText, db::TField* memoField) {
  lines = {title, QString()};
  field = memoField;
  if (BeforeClose) BeforeClose(*this);
  wrapBuffer = wrapMemoText(memoText, MaxWidth - int(indent.size()));
  for (const QString& line : std::as_const(wrapBuffer)) lines << indent + line;
  lines << QString(std::max(MaxWidth, 0), QLatin1Char('_'));
}

bool TExportEntry::Print(const QString& title, db::TField& memoField, QWidget* parent, QString* error) {
  return Print(title, memoField.AsString(), &memoField, parent, error);
}

bool TExportEntry::Print(const QString& title, const QString& memoText, db::TField* memoField, QWidget* parent,
                         QString* error) {
  if (error) error->clear();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct RestoreCursor {
    ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
  } restore;
  QString why;
  // Without a dialog: the current target takes the job, as a printer's
  // text output would (a PDF file target asks only for the file name).
  std::unique_ptr<QPrinter> printer = ui::PrintService::instance().begin(title, parent, false, &why);
  if (!printer) {
    if (error) *error = why;
    return false;
  }
  // Three quarters of an inch around the text.
  printer->setPageMargins(QMarginsF(0.75, 0.75, 0.75, 0.75), QPageLayout::Inch);
  buildLines(title, memoText, memoField);
  if (!printTextLines(*printer, lines, memoPrintFont(), &why)) {
    if (error) *error = why;
    return false;
  }
  return true;
}

}  // namespace kesta::client
