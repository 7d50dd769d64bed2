#pragma once

// Two things timed in turns, so both see the same machine: their medians and
// the ratio of the first to the second, as the benchmark's counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bench_paired {

inline double median(std::vector<double>& samples) {
    if (samples.empty()) return 0;
    std::nth_element(samples.begin(), samples.begin() + static_cast<long>(samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

inline void report(benchmark::State& state, const std::string& first_name, std::vector<double>& first,
                   const std::string& second_name, std::vector<double>& second) {
    const double a = median(first);
    const double b = median(second);
    state.counters[first_name] = a;
    state.counters[second_name] = b;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}

}  // namespace bench_paired
