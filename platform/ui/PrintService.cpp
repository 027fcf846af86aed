/*
 * Makes a QPrinter ready for a job, either on a system printer or writing a PDF file, and leaves
 * the painting to the caller. begin() settles the destination in a fixed order: the scripted
 * directory first, then the current target, then what the user picks in a dialog. The chosen
 * target and the orientation live in the one shared service and carry over from job to job;
 * accepting the print dialog or the page setup updates the orientation.
 */
#include "platform/ui/PrintService.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

namespace kesta::ui {

QString pdfTargetName() { return QStringLiteral("PDF file"); }

PrintService& PrintService::instance() {
  static PrintService service;
  return service;
}

QStringList PrintService::targets() const {
  QStringList names = QPrinterInfo::availablePrinterNames();
  // A system printer of the same name would otherwise be listed twice.
  names.removeAll(pdfTargetName());
  names << pdfTargetName();
  return names;
}

QString PrintService::currentTarget() const {
  // The choice is not checked again here; begin() finds out if that printer has gone.
  if (!chosen_.isEmpty()) return chosen_;
  const QString system = QPrinterInfo::defaultPrinterName();
  return system.isEmpty() ? pdfTargetName() : system;
}

bool PrintService::selectTarget(const QString& name, QString* error) {
  if (!targets().contains(name)) {
    if (error) *error = QStringLiteral("The printer \"%1\" is not installed.").arg(name);
    return false;
  }
  chosen_ = name;
  return true;
}

QString PrintService::scriptedDirectory() { return qEnvironmentVariable("KESTA_PRINT_DIR"); }

QString PrintService::jobFileName(const QString& dir, const QString& title) {
  QString name = title.trimmed();
  // Separators are replaced so that a title does not lead into another directory: "Q1/Q2" gives
  // "Q1_Q2.pdf".
  for (QChar& c : name)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) c = QLatin1Char('_');
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("Kesta");
  return QDir(dir).filePath(name + QStringLiteral(".pdf"));
}

namespace {

std::unique_ptr<QPrinter> pdfPrinter(const QString& title, const QString& path, QPageLayout::Orientation o) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(path);
  printer->setDocName(title);
  printer->setPageOrientation(o);
  return printer;
}

}  // namespace

std::unique_ptr<QPrinter> PrintService::beginFile(const QString& title, const QString& path) const {
  return pdfPrinter(title, path, orientation_);
}

std::unique_ptr<QPrinter> PrintService::begin(const QString& title, QWidget* parent, bool ask, QString* error) {
  // Cleared first, so that a null result with an empty error can only mean that the user
  // cancelled.
  if (error) error->clear();
  const QString scripted = scriptedDirectory();
  if (!scripted.isEmpty()) {
    if (!QDir().mkpath(scripted)) {
      if (error) *error = QStringLiteral("Cannot create the print directory ") + scripted;
      return nullptr;
    }
    // Neither the chosen target nor `ask` counts here.
    return pdfPrinter(title, jobFileName(scripted, title), orientation_);
  }
  const QString target = currentTarget();
  std::unique_ptr<QPrinter> printer;
  if (target == pdfTargetName()) {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Only a proposal when `ask` is false: the file dialog below starts from this path and its
    // answer replaces it.
    printer = pdfPrinter(title, jobFileName(docs.isEmpty() ? QDir::homePath() : docs, title), orientation_);
  } else {
    const QPrinterInfo info = QPrinterInfo::printerInfo(target);
    if (info.isNull()) {
      // The chosen printer has gone: say so rather than print elsewhere.
      if (error) *error = QStringLiteral("The printer \"%1\" is not available.").arg(target);
      return nullptr;
    }
    printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    printer->setDocName(title);
    printer->setPageOrientation(orientation_);
  }
  if (ask) {
    QPrintDialog dialog(printer.get(), parent);
    dialog.setWindowTitle(QStringLiteral("Print"));
    if (dialog.exec() != QDialog::Accepted) return nullptr;
    orientation_ = printer->pageLayout().orientation();
  } else if (printer->outputFormat() == QPrinter::PdfFormat) {
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Print to PDF File"), printer->outputFileName(),
                                                      QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty()) return nullptr;
    printer->setOutputFileName(path);
  }
  return printer;
}

bool PrintService::setup(QWidget* parent) {
  std::unique_ptr<QPrinter> printer;
  const QString target = currentTarget();
  const QPrinterInfo info = QPrinterInfo::printerInfo(target);
  // A target without a QPrinterInfo, such as the PDF file, gets a plain printer so that the dialog
  // has something to work on.
  printer = info.isNull() ? std::make_unique<QPrinter>() : std::make_unique<QPrinter>(info);
  if (info.isNull()) printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setPageOrientation(orientation_);
  QPageSetupDialog dialog(printer.get(), parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The printer existed for the dialog alone; of its settings only the orientation is kept.
  orientation_ = printer->pageLayout().orientation();
  return true;
}

}  // namespace kesta::ui
