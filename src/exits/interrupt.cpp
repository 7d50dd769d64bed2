#include "exits/interrupt.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include "exits/exits.hpp"

namespace exits {
namespace {

std::atomic<bool>& interrupt_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

extern "C" void on_sigint(int) { interrupt_flag().store(true); }

}  // namespace

void install_interrupt_handler() {
    interrupt_flag();  // construct before a signal can arrive
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocking reads return EINTR and notice
    sigaction(SIGINT, &action, nullptr);
}

bool interrupt_requested() { return interrupt_flag().load(); }

void request_interrupt() { interrupt_flag().store(true); }

void clear_interrupt() { interrupt_flag().store(false); }

void check_interrupt() {
    if (interrupt_requested()) throw Interrupted{};
}

void interruptible_sleep(std::chrono::milliseconds duration) {
    constexpr auto k_slice = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        check_interrupt();
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(k_slice, deadline - now));
    }
}

}  // namespace exits
