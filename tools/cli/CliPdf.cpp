// The PDF output of KestaCli's report verb. It lives in a module of its own
// (loaded only for a report written to a .pdf file) so that the command-line
// client itself needs no GUI library: fonts, text layout and the PDF writer
// need a QGuiApplication, which this module creates for the whole run.
#include "tools/cli/CliPdf.h"

#include "platform/ui/PrintService.h"
#include "platform/ui/RtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPrinter>
#include <QTextDocument>

#include <memory>

extern "C" Q_DECL_EXPORT int kestaCliGuiMain(int argc, char** argv, int (*body)()) {
  // Without a display the offscreen platform draws the pages.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  return body();
}

extern "C" Q_DECL_EXPORT bool kestaCliWritePdf(const kesta::cli::PdfJob* job, QString* error) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    *error = QStringLiteral("PDF output needs the graphical part of the program, which did not start.");
    return false;
  }
  QTextDocument document;
  switch (job->format) {
    case kesta::cli::PdfJob::Html: document.setHtml(job->text); break;
    case kesta::cli::PdfJob::Rtf: kesta::ui::readRtfText(job->text, document); break;
    default: {
      QFont f(QStringLiteral("Courier"), 10);
      f.setStyleHint(QFont::TypeWriter);
      f.setFixedPitch(true);
      document.setDefaultFont(f);
      document.setPlainText(job->text);
      break;
    }
  }
  std::unique_ptr<QPrinter> printer = kesta::ui::PrintService::instance().beginFile(job->title, job->path);
  if (!printer) {
    *error = QStringLiteral("Cannot write ") + job->path;
    return false;
  }
  printer->setPageMargins(QMarginsF(0.75, 0.75, 0.75, 0.75), QPageLayout::Inch);
  document.documentLayout()->setPaintDevice(printer.get());
  document.setPageSize(printer->pageRect(QPrinter::DevicePixel).size());
  document.print(printer.get());
  if (printer->printerState() == QPrinter::Error) {
    *error = QStringLiteral("Cannot write ") + job->path;
    return false;
  }
  return true;
}
