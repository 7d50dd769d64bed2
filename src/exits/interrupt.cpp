/*
 * Keeps the first stop signal in one lock-free atomic that the handler writes and every other
 * function reads, sets or clears. Waits poll it: check_interrupt throws Interrupted once any
 * signal is recorded, and interruptible_sleep checks at least every 50 ms.
 * install_interrupt_handler must run before real signals are caught.
 */
#include "exits/interrupt.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include "exits/exits.hpp"

namespace exits {
namespace {

constexpr int k_stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The signal that asked to stop, 0 while none did. Lock-free, so the handler may touch it.
std::atomic<int>& stop_signal() {
    static std::atomic<int> signal{0};
    static_assert(std::atomic<int>::is_always_lock_free);
    return signal;
}

void record(int signal) {
    int none = 0;
    // Succeeds only while the value is still 0, so a later signal never replaces the first.
    stop_signal().compare_exchange_strong(none, signal);
}

extern "C" void exits_on_stop_signal(int signal) { record(signal); }

}  // namespace

void install_interrupt_handler() {
    stop_signal();  // construct before a signal can arrive
    struct sigaction action {};
    action.sa_handler = exits_on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocking reads return EINTR and notice
    for (const int signal : k_stop_signals) sigaction(signal, &action, nullptr);
}

bool interrupt_requested() { return stop_signal().load() != 0; }

int interrupt_signal() { return stop_signal().load(); }

int interrupt_status() {
    const int signal = interrupt_signal();
    // With no signal recorded this gives SIGINT's status, 130, as for a plain Ctrl-C.
    return 128 + (signal != 0 ? signal : SIGINT);
}

void request_interrupt(int signal) { record(signal); }

void clear_interrupt() { stop_signal().store(0); }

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
        // The last slice is cut to what remains, so a 120 ms sleep runs 50, 50, then 20 ms,
        // checking before each slice.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(k_slice, deadline - now));
    }
}

}  // namespace exits
