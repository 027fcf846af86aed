#pragma once
// The one printing service of the programs: every report, grid report, memo
// and history print goes through it. Its targets are the system's printers
// (CUPS, through Qt Print Support) and a "PDF file" target that is always
// there, so a machine without a printer still prints to a file. When the
// environment variable KESTA_PRINT_DIR names a directory, every job is
// written there as "<job title>.pdf" without a dialog (scripted runs, tests).

#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <memory>

class QPrinter;
class QWidget;

namespace kesta::ui {

// The name of the target that writes a PDF file.
QString pdfTargetName();

class PrintService {
 public:
  static PrintService& instance();

  // The targets a user may choose: the system's printers, then "PDF file".
  QStringList targets() const;
  // Where a job goes that names no printer: the target chosen in this
  // session, else the system's default printer, else "PDF file".
  QString currentTarget() const;
  // Chooses the target of later jobs. A name that is no target leaves the
  // current one as it was and returns false with the reason in `error`.
  bool selectTarget(const QString& name, QString* error = nullptr);

  QPageLayout::Orientation orientation() const { return orientation_; }
  void setOrientation(QPageLayout::Orientation o) { orientation_ = o; }

  // The directory of KESTA_PRINT_DIR; empty when it is not set.
  static QString scriptedDirectory();
  // "<dir>/<title>.pdf", with every character that cannot stand in a file
  // name ("/", control characters) replaced by "_"; an empty title gives
  // "Kesta".
  static QString jobFileName(const QString& dir, const QString& title);

  // Starts a job titled `title` and returns the printer to paint it on
  // (QPrinter is a paged paint device: QPainter, QTextDocument::print).
  // With KESTA_PRINT_DIR the job is a PDF file there, without a dialog.
  // Otherwise, with `ask`, the print dialog lets the user choose the printer
  // and pages; without it the current target takes the job (a PDF file job
  // then asks only for the file name). Returns null when the user cancelled
  // (error left empty) or the job cannot start (the reason in `error`).
  std::unique_ptr<QPrinter> begin(const QString& title, QWidget* parent, bool ask, QString* error = nullptr);

  // A job written as a PDF file to `path`, without a dialog (the command
  // line's report output, a save as PDF).
  std::unique_ptr<QPrinter> beginFile(const QString& title, const QString& path) const;

  // The page setup of the current target; the orientation follows the
  // user's choice. False when the user cancelled.
  bool setup(QWidget* parent);

 private:
  QString chosen_;
  QPageLayout::Orientation orientation_ = QPageLayout::Portrait;
};

}  // namespace kesta::ui
