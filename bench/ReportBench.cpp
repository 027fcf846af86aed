// The detail report of every work request through the installed HTML
// template (Default.htm: the list table of all requests linked to each
// request's detail with its notes), on the demo directory of N requests.
// Prints, per size:
//   MS report_html_<N> <ms>        CPU time of the render
//   WALL report_html_<N> <ms>      elapsed time of the render
//   KB report_html_<N>_peakrss <k> the process's peak resident set after it
//   LINES report_html_<N> <lines> <bytes>
// Usage: report_bench N [N...]   (default 1000 10000; sizes ascending, since
// the peak resident set is the process's)
#include "bench/BenchDemo.h"
#include "client/data/Lookups.h"
#include "client/data/PrintDetail.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace kesta;
using namespace kesta::client;

namespace {

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void run(int n) {
  bench::Demo& d = bench::demo(n);
  TFilterTable log;
  log.DatabaseName = QStringLiteral("Log");
  log.TableName = QStringLiteral("Log");
  log.ReadOnly = true;
  log.IDFieldName = QStringLiteral("_ID");
  log.Sorts << QStringLiteral("_ID");
  log.Open();
  log.setSortOrFilter(true);
  TLookups lookups;
  registerStandardLookups(lookups, &log);

  TPrintDetail pd;
  pd.MainTable = &log;
  pd.Lookups = &lookups;
  pd.PrintAll = true;
  pd.TemplateFile = QString::fromStdString(d.dir) + QStringLiteral("/Template/Print/Default.htm");
  pd.Options = tpoWriteTable | tpoCellBorder | tpoLinktoDetail | tpoLinkToList;
  pd.TableTitle = QStringLiteral("All Requests");

  QElapsedTimer clock;
  clock.start();
  const double cpu = cpuMs();
  pd.Render();
  const double took = cpuMs() - cpu;
  const double wall = clock.nsecsElapsed() / 1e6;
  qint64 bytes = 0;
  for (const QString& l : pd.Lines) bytes += l.toUtf8().size() + 1;
  std::printf("MS report_html_%d %.1f\n", n, took);
  std::printf("WALL report_html_%d %.1f\n", n, wall);
  std::printf("KB report_html_%d_peakrss %ld\n", n, peakRssKb());
  std::printf("LINES report_html_%d %lld %lld\n", n, static_cast<long long>(pd.Lines.size()),
              static_cast<long long>(bytes));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::stoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000};
  try {
    for (int n : sizes) run(n);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "report_bench: %s\n", describeError(e).c_str());
    return 1;
  }
  return 0;
}
