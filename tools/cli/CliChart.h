#pragma once
// The interface of KestaCli's chart module (kesta_clichart), which is loaded
// at run time only for the chart verb. The module creates the QApplication
// of such a run and draws a chart as a PNG image or an SVG drawing.

#include "client/data/ChartData.h"

#include <QSize>
#include <QString>

namespace kesta::cli {

struct ChartJob {
  client::TChartData data;
  client::TChartSettings settings;
  QString path;             // .png or .svg
  QSize size{800, 600};
};

// The module's base name, beside the program.
inline constexpr const char* kChartModule = "kesta_clichart";

// int kestaCliChartMain(int argc, char** argv, int (*body)()): runs body with
// a QApplication (offscreen when there is no display); the type GuiMain of
// CliPdf.h.
// bool kestaCliWriteChart(const ChartJob*, QString* error)
using WriteChart = bool (*)(const ChartJob*, QString*);

}  // namespace kesta::cli
