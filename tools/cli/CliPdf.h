#pragma once
// The interface of KestaCli's PDF module (kesta_clipdf), which is loaded at
// run time only for reports written to PDF files. The module creates the
// QGuiApplication of such a run and writes a rendered report as a PDF file.

#include <QString>

namespace kesta::cli {

struct PdfJob {
  enum Format { Text, Rtf, Html };
  QString title;  // the print job's title
  QString text;   // the rendered report
  Format format = Html;
  QString path;   // the PDF file to write
};

// The module's base name, beside the program.
inline constexpr const char* kPdfModule = "kesta_clipdf";

// int kestaCliGuiMain(int argc, char** argv, int (*body)()): runs body with a
// QGuiApplication (offscreen when there is no display).
using GuiMain = int (*)(int, char**, int (*)());
// bool kestaCliWritePdf(const PdfJob*, QString* error)
using WritePdf = bool (*)(const PdfJob*, QString*);

}  // namespace kesta::cli
