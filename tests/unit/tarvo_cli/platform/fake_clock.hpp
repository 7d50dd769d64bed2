#pragma once

// The clock of the waits (ml_jobs::Clock) for tests that must never sleep.

#include <chrono>
#include <vector>

#include "tarvo_cli/platform/ml_jobs.hpp"

namespace tarvo_test {

// Time that passes only when asked to: each reading is a millisecond after
// the last (a poll takes time), and a sleep moves it on at once.
class FakeClock final : public tarvo_cli::platform::ml_jobs::Clock {
public:
    std::chrono::steady_clock::time_point now() override { return m_now += std::chrono::milliseconds(1); }
    void sleep(std::chrono::duration<double> duration) override {
        sleeps.push_back(duration.count());
        m_now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    }
    // Every pause asked for, in seconds.
    std::vector<double> sleeps;

private:
    std::chrono::steady_clock::time_point m_now{};
};

}  // namespace tarvo_test
