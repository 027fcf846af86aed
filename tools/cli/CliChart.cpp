// The chart output of KestaCli's chart verb. It lives in a module of its own
// (loaded only for that verb) so that the command-line client itself needs
// no GUI library: the chart library draws on a QApplication, which this
// module creates for the whole run.
#include "tools/cli/CliChart.h"

#include "client/charts/ChartPicture.h"

#include <QApplication>

extern "C" Q_DECL_EXPORT int kestaCliChartMain(int argc, char** argv, int (*body)()) {
  // Without a display the offscreen platform draws the chart.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return body();
}

extern "C" Q_DECL_EXPORT bool kestaCliWriteChart(const kesta::cli::ChartJob* job, QString* error) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    *error = QStringLiteral("Chart output needs the graphical part of the program, which did not start.");
    return false;
  }
  kesta::client::TChartPicture chart;
  chart.draw(job->data, job->settings);
  return chart.writeFile(job->path, error, job->size);
}
