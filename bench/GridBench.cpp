// The paged grid on a large demo database: what a user waits for when the
// list opens and when they move through it.
//
// GridOpen: a filtered, sorted view of `Log` (requests of status "Open" or
// "In Progress", sorted on "_OWNER" and "_Title", with the window's
// calculated fields) given to a grid: the scan of the filtering table and
// the first page (the grid's data source set, EnsureSorted, Display).
// GridGoBottom, GridGoTop, GridPageDown: moves of the open grid.
// GridHeaderResort: a click on a header button that sorts the view by
// another column (a rescan and the first page).
// The page is about 40 rows (a grid 900 × 700 pixels).
//
// The server directories are made by KestaInit's library with demo work
// requests, once per size, in KESTA_BENCH_DATA (default ./bench-data).
#include "bench/BenchDemo.h"
#include "client/data/FilterTable.h"
#include "client/data/LogCalc.h"
#include "client/controls/FilterDBGrid.h"
#include "platform/db/TDataSource.h"

#include <QApplication>
#include <QToolButton>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace kesta;

namespace {

struct GridView {
  client::LogCalc calc;
  client::TFilterTable table;
  db::TDataSource source;
  client::TFilterDBGrid grid;

  GridView() {
    table.DatabaseName = "Log";
    table.TableName = "Log";
    bench::filterOpenStatuses(table);
    table.Sorts = QStringList{"_OWNER", "_Title"};
    calc.prepare(table);
    table.ScanOnOpen = false;
    table.Open();
    source.setDataSet(&table);
    grid.setOptions(grid.Options() | client::gridButtonsActive | client::GridUseMarker);
    grid.resize(900, 700);
    grid.show();
  }
  // The grid's first page: the scan on setting the data source, then Display.
  void open() { grid.setDatasource(&source); }
  QToolButton* header(const char* field) { return grid.findChild<QToolButton*>(QString("Header.") + field); }
};

// One open grid per size, kept for the moving benchmarks; closed before
// the application ends.
std::map<int, std::unique_ptr<GridView>> grids;

GridView& openGrid(int n) {
  auto& g = grids[n];
  if (!g) {
    bench::demo(n);
    g = std::make_unique<GridView>();
    g->open();
  }
  bench::demo(n);
  return *g;
}

void checkPage(benchmark::State& state, GridView& v) {
  if (v.grid.RowCount() == 0) state.SkipWithError("empty page");
  state.counters["rows"] = v.grid.RowCount();
  state.counters["records"] = v.table.RecNum();
}

void BM_GridOpen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bench::demo(n);
  for (auto _ : state) {
    GridView v;
    v.open();
    checkPage(state, v);
  }
}

// Each iteration moves to the other end and back.
void moveBetweenEnds(benchmark::State& state, void (client::TFilterDBGrid::*away)(),
                     void (client::TFilterDBGrid::*measured)()) {
  GridView& v = openGrid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    (v.grid.*away)();
    (v.grid.*measured)();
  }
  checkPage(state, v);
}

void BM_GridGoBottom(benchmark::State& state) {
  moveBetweenEnds(state, &client::TFilterDBGrid::GoTop, &client::TFilterDBGrid::GoBottom);
}

void BM_GridGoTop(benchmark::State& state) {
  moveBetweenEnds(state, &client::TFilterDBGrid::GoBottom, &client::TFilterDBGrid::GoTop);
}

void BM_GridPageDown(benchmark::State& state) {
  GridView& v = openGrid(static_cast<int>(state.range(0)));
  v.grid.GoTop();
  for (auto _ : state) v.grid.PageDown();
  checkPage(state, v);
}

void BM_GridHeaderResort(benchmark::State& state) {
  GridView& v = openGrid(static_cast<int>(state.range(0)));
  bool byTitle = false;
  for (auto _ : state) {
    // Sorting by one column, then by the other: a rescan each time.
    byTitle = !byTitle;
    v.header(byTitle ? "_Title" : "_OWNER")->click();
  }
  checkPage(state, v);
}

}  // namespace

BENCHMARK(BM_GridOpen)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GridGoBottom)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GridGoTop)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GridPageDown)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GridHeaderResort)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  grids.clear();
  return 0;
}
