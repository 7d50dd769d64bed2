/*
 * Times the markup text: parsing a styled status line into a Text and rendering it, anew each
 * pass, then wrapping to 80 cells a long paragraph parsed once outside the loop.
 */
#include <benchmark/benchmark.h>

#include "term/text.hpp"

namespace {

void BM_MarkupParseAndRender(benchmark::State& state) {
    const std::string line =
        "[green]✓[/green] Dataset [bold]'" + term::escape("sales [2024]") +
        "'[/bold] staged [dim](uuid: 0b6f1c1e-6f0b-4a43-9d55-3f0c3b2e4b11)[/dim] with [yellow]3 warnings[/yellow]";
    for (auto _ : state) {
        const term::Text text = term::Text::from_markup(line);
        benchmark::DoNotOptimize(text.render(true, true));
    }
}
BENCHMARK(BM_MarkupParseAndRender);

void BM_WrapLongParagraph(benchmark::State& state) {
    std::string paragraph;
    // Each pass adds two words, one of them bold, so the paragraph is 400 words.
    for (int i = 0; i < 200; ++i) paragraph += "[bold]word[/bold] another ";
    const term::Text text = term::Text::from_markup(paragraph);
    for (auto _ : state) benchmark::DoNotOptimize(text.wrap(80));
}
BENCHMARK(BM_WrapLongParagraph);

}  // namespace
