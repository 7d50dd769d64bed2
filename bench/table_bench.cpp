#include <benchmark/benchmark.h>

#include <string>

#include "term/table.hpp"

namespace {

// A report table as the commands print them: styled cells, numbers on the right, a column that folds.
term::Table thousand_rows() {
    term::Table table(
        {.title = "Model fit by sensor", .title_justify = term::Justify::left, .box = &term::k_box_header_rule});
    table.add_column({.header = "#", .justify = term::Justify::right, .style = "dim", .kind = term::ColumnKind::whole});
    table.add_column({.header = "sensor", .style = "cyan", .kind = term::ColumnKind::whole});
    table.add_column({.header = "mean % error", .justify = term::Justify::right});
    table.add_column({.header = "rows", .justify = term::Justify::right, .kind = term::ColumnKind::whole});
    table.add_column({.header = "description", .overflow = term::Overflow::fold});
    for (int i = 0; i < 1000; ++i) {
        table.add_row({std::to_string(i), "sensor_" + std::to_string(i * 7919 % 1000),
                       "[yellow]" + std::to_string(i % 97) + ".25[/yellow]",
                       std::to_string(i * 1234) + " [dim] 25%[/dim]",
                       "[dim]cluster of pumps running at partial load ✓[/dim]"});
    }
    return table;
}

void BM_TableThousandRowsBuildAndRender(benchmark::State& state) {
    for (auto _ : state) {
        const term::Table table = thousand_rows();
        std::string out;
        for (const term::Text& line : table.render(100)) out += line.render(true, true) + '\n';
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel("1,000 rows x 5 columns, markup parsed, laid out and rendered with colours");
}
BENCHMARK(BM_TableThousandRowsBuildAndRender)->Unit(benchmark::kMillisecond);

void BM_TableThousandRowsWrapped(benchmark::State& state) {
    const term::Table table = thousand_rows();
    for (auto _ : state) benchmark::DoNotOptimize(table.render(60));
    state.SetLabel("the same table squeezed into 60 cells: every description wraps");
}
BENCHMARK(BM_TableThousandRowsWrapped)->Unit(benchmark::kMillisecond);

}  // namespace
