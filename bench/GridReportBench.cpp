// The grid report of a large demo database printed to a PDF file: the
// default columns of the main window ("_ID", "_Title", "_STATUS",
// "_PRIORITY", "_OWNER", "_Target", "_Nxt_Action", "_OPEN_DATE") of every
// work request in ID order, landscape. One run per size: the designer's copy
// of the view (open, measure every value), then the print job (every page
// painted into the PDF). Prints
//   MS grid_report_open_N v     CPU ms of the copy and the measuring
//   MS grid_report_print_N v    CPU ms of the print job
//   WALL grid_report_N v        elapsed ms of both
//   PAGES grid_report_N v       pages printed
//   KB grid_report_peak_N v     peak resident memory of the process
// The server directories are made by KestaInit's library once per size in
// KESTA_BENCH_DATA (default ./bench-data).
#include "bench/BenchDemo.h"
#include "client/data/FilterTable.h"
#include "client/reports/PrtImage.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/os/Terminator.h"
#include "platform/ui/PrintService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace kesta;

namespace {

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

void run(int n) {
  bench::demo(n);
  QTemporaryDir out;
  qputenv("KESTA_PRINT_DIR", out.path().toUtf8());
  client::TFilterTable view;
  view.DatabaseName = "Log";
  view.TableName = "Log";
  view.setIndexFieldNames("_ID");
  view.Open();
  const QStringList columns = {"_ID", "_Title", "_STATUS", "_PRIORITY", "_OWNER", "_Target", "_Nxt_Action", "_OPEN_DATE"};
  for (int i = 0; i < view.FieldCount(); ++i) view.Fields(i)->Visible = columns.contains(view.Fields(i)->FieldName());
  for (int k = 0; k < columns.size(); ++k) view.MoveColumn(columns[k], k);

  ui::ScopedMessageScript script;
  script->expect("Confirm Print", ui::Yes);
  QElapsedTimer wall;
  wall.start();
  double a = cpuMs();
  client::TPrtImage report(view, "All work requests");
  report.settings().Portrait = false;
  report.Redraw();
  const double openMs = cpuMs() - a;
  a = cpuMs();
  const bool ok = report.Print(false);
  const double printMs = cpuMs() - a;
  const qint64 elapsed = wall.elapsed();
  if (!ok) std::fprintf(stderr, "grid_report_%d: the print failed: %s\n", n, qPrintable(script->report()));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("MS grid_report_open_%d %.1f\n", n, openMs);
  std::printf("MS grid_report_print_%d %.1f\n", n, printMs);
  std::printf("WALL grid_report_%d %lld\n", n, static_cast<long long>(elapsed));
  std::printf("PAGES grid_report_%d %d\n", n, report.PageCount());
  std::printf("KB grid_report_peak_%d %ld\n", n, usage.ru_maxrss);
  const QFileInfo pdf(ui::PrintService::jobFileName(out.path(), report.jobTitle()));
  std::printf("KB grid_report_pdf_%d %lld\n", n, static_cast<long long>(pdf.size() / 1024));
  std::fflush(stdout);
  qunsetenv("KESTA_PRINT_DIR");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  os::setTerminator(os::throwingTerminator());
  for (int i = 1; i < argc; ++i) run(std::atoi(argv[i]));
  if (argc < 2) run(100000);
  return 0;
}
