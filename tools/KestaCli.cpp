// KestaCli, the command-line client: one verb on the work requests of a
// server directory, for scripts and automation (see tools/cli/Cli.h).
#include "tools/cli/Cli.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char** argv) {
  // A reader that stops reading (a pipe into head) must not end the
  // program before it records the user's disconnection.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Zephlon Kesta"));
  QCoreApplication::setOrganizationName(QStringLiteral("Zephlon Corporation"));
  return kesta::cli::run(QCoreApplication::arguments().mid(1));
}
