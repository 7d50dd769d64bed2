// Reading replies: an object of 200,000 members against an array of the same
// 200,000 values, read in turns so both see the same machine. An object costs
// the reading of its keys and a look-up each on top of the array's work, so
// the ratio stays small and does not grow with the size. The keys are the
// indexes as text, so the ratio is about the map, not about lexing longer
// text. Reports medians and the ratio.
//
// Then a reply that is one string of 60 MB, where the reader sees nothing
// until the string ends: the median time to read it, and the median time from
// a stop request made 50 ms into the read until json_loads ends, by giving
// way or by reading to the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "paired.hpp"
#include "pytext/json.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int k_members = 200000;

void BM_ObjectVsArrayOfTheSameValues(benchmark::State& state) {
    std::string object = "{";
    std::string array = "[";
    for (int i = 0; i < k_members; ++i) {
        const std::string sep = i > 0 ? ", " : "";
        object += sep + "\"" + std::to_string(i) + "\": " + std::to_string(i);
        array += sep + std::to_string(i);
    }
    object += "}";
    array += "]";

    std::vector<double> object_ms;
    std::vector<double> array_ms;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(pytext::json_loads(object));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(pytext::json_loads(array));
        const auto t2 = Clock::now();
        object_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        array_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    bench_paired::report(state, "object_median_ms", object_ms, "array_median_ms", array_ms);
}
BENCHMARK(BM_ObjectVsArrayOfTheSameValues)
    ->Iterations(15)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void BM_OneLongStringAndAStopWithinIt(benchmark::State& state) {
    const std::string text = "\"" + std::string(std::size_t{60} << 20, 'x') + "\"";
    std::vector<double> read_ms;
    std::vector<double> stop_ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(pytext::json_loads(text));
        read_ms.push_back(ms_between(start, Clock::now()));

        Clock::time_point asked;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            asked = Clock::now();
            exits::request_interrupt(SIGINT);
        });
        try {
            benchmark::DoNotOptimize(pytext::json_loads(text));
        } catch (const exits::Interrupted&) {
        }
        const auto ended = Clock::now();
        stopper.join();
        exits::clear_interrupt();
        stop_ms.push_back(ms_between(asked, ended));
    }
    state.counters["read_median_ms"] = bench_paired::median(read_ms);
    state.counters["stop_median_ms"] = bench_paired::median(stop_ms);
}
BENCHMARK(BM_OneLongStringAndAStopWithinIt)
    ->Iterations(9)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
