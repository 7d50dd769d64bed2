/*
 * Times term::Table at report sizes: a 1,000-row, five-column table built, laid out at 100 cells
 * and rendered with colours each pass; the same table laid out alone at 60 cells; and a 10,000-row
 * `sim list` table from the command's own builder, laid out at 80, 120 and 200 cells. Only the
 * first benchmark counts the building of its table in its time.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tarvo_cli/cli/sim/internal.hpp"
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
        // i * 7919 % 1000 scatters the sensor numbers over 0 to 999 out of order, e.g. i = 3 gives
        // 23757 % 1000 = 757.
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
        // Each laid-out line is also rendered to text and joined with newlines, so the whole
        // output's string work is timed.
        for (const term::Text& line : table.render(100)) out += line.render(true, true) + '\n';
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel("1,000 rows x 5 columns, markup parsed, laid out and rendered with colours");
}
BENCHMARK(BM_TableThousandRowsBuildAndRender)->Unit(benchmark::kMillisecond);

void BM_TableThousandRowsWrapped(benchmark::State& state) {
    const term::Table table = thousand_rows();
    for (auto _ : state) benchmark::DoNotOptimize(table.render(60));
    state.SetLabel("the same table laid out for 60 cells: it keeps its natural width, 89, for the terminal to wrap");
}
BENCHMARK(BM_TableThousandRowsWrapped)->Unit(benchmark::kMillisecond);

// The listing of `sim list`: names of 5 to 60 characters, some one long word, descriptions of 15 to 130, a
// version and a 36-character id, each row different.
term::Table ten_thousand_sims() {
    static const char* const names[] = {"east-pump-line-winter-readings-with-the-new-valves-v",
                                        "Boiler house feed water loop, summer and autumn 2025, no. ",
                                        "東部ポンプラインの冬季測定値から学習したモデル ", "mixer "};
    static const char* const descriptions[] = {
        "A data-driven sim of the east pump line, learned from the winter readings of 2025 with the new valves "
        "fitted in March",
        "Feed water loop of the boiler house, trained on hourly readings with the new pumps and the old heat "
        "exchanger still in place",
        "Plant floor sim", "Mixer of line ", "Модель восточной насосной линии, обученная на зимних показаниях "};
    std::vector<tarvo_api::contract::records::Simulator> sims;
    char id[40];
    for (int i = 0; i < 10000; ++i) {
        // Unsigned multiplication wraps modulo 2^32, and the multiplier is odd, so each i gets its
        // own 32-bit value a for the id's hex fields.
        const unsigned a = static_cast<unsigned>(i) * 2654435761u;
        // The id is 8 + 4 + 4 + 4 + 12 hex digits and four dashes, 36 characters plus the
        // terminator within id's 40; the third and fourth fields start with a literal 4 and 8.
        std::snprintf(id, sizeof id, "%08x-%04x-4%03x-8%03x-%012x", a, a >> 16, a & 0xfffu, (a >> 8) & 0xfffu, a);
        // Names cycle by i % 4 and descriptions by i % 5, each with i or the notes suffix making
        // rows differ; every third row adds the notes and is BUILDING.
        sims.push_back(
            {.id = id,
             .name = names[i % 4] + std::to_string(i),
             .description = descriptions[i % 5] + std::string(i % 3 == 0 ? " and the night shift's own notes" : ""),
             .versions = {{.version = i % 12 + 1, .configurationStatus = i % 3 == 0 ? "BUILDING" : "CONFIGURED"}}});
    }
    return tarvo_cli::cli::sim_commands::_sims_table(sims);
}

void BM_TableTenThousandRowListing(benchmark::State& state) {
    const term::Table table = ten_thousand_sims();
    // state.range(0) is the Arg value, 80, 120 or 200, so the one table built above is timed at
    // three widths.
    const int width = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(table.render(width));
    state.SetLabel("10,000 rows as sim list draws them, laid out and rendered at " + std::to_string(width) + " cells");
}
BENCHMARK(BM_TableTenThousandRowListing)->Arg(80)->Arg(120)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
