// KestaCli, the command-line client: one verb on the work requests of a
// server directory, for scripts and automation (see tools/cli/Cli.h).
#include "tools/cli/Cli.h"
#include "tools/cli/CliPdf.h"

#include <QCoreApplication>
#include <QLibrary>

#include <csignal>

namespace {

void nameApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("Zephlon Kesta"));
  QCoreApplication::setOrganizationName(QStringLiteral("Zephlon Corporation"));
}

int runCommandLine() {
  nameApplication();
  return kesta::cli::run(QCoreApplication::arguments().mid(1));
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that stops reading (a pipe into head) must not end the
  // program before it records the user's disconnection.
  std::signal(SIGPIPE, SIG_IGN);
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // A chart runs under the chart module's QApplication, a report written
  // to PDF under the PDF module's QGuiApplication; every other run, and a
  // run where the module is missing (the verb then says so), stays free of
  // GUI libraries.
  if (kesta::cli::wantsChart(arguments)) {
    QLibrary module(kesta::cli::chartModulePath());
    if (auto guiMain = reinterpret_cast<kesta::cli::GuiMain>(module.resolve("kestaCliChartMain")))
      return guiMain(argc, argv, &runCommandLine);
  }
  if (kesta::cli::wantsPdf(arguments)) {
    QLibrary module(kesta::cli::pdfModulePath());
    if (auto guiMain = reinterpret_cast<kesta::cli::GuiMain>(module.resolve("kestaCliGuiMain")))
      return guiMain(argc, argv, &runCommandLine);
  }
  QCoreApplication application(argc, argv);
  return runCommandLine();
}
