#pragma once

// Ctrl-C, and the signals that ask a program to stop (SIGTERM, SIGHUP,
// SIGQUIT), handled alike. The signal handler only records the signal; every
// wait checks it through check_interrupt() and throws exits::Interrupted, so
// clean-up runs by RAII on the command's own thread.

#include <chrono>
#include <csignal>

namespace exits {

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGQUIT. Called once by the root application.
void install_interrupt_handler();

bool interrupt_requested();

// The signal that asked to stop (the first one, when several came); 0 when none did.
int interrupt_signal();

// The status of a run that was stopped: 128 + the signal, 130 when none is recorded.
int interrupt_status();

// Records a stop request or clears it; for the handler, worker cancellation,
// a command that answers its interrupt and ends well, and tests. The root
// application ends a run that returns with a request still recorded as
// interrupted.
void request_interrupt(int signal = SIGINT);
void clear_interrupt();

// While it lives, a stop asked for before it was made is set aside, so that
// clean-up after a Ctrl-C is not cut short by that same Ctrl-C (a new one
// still stops it); the request is put back when it goes, for the caller's
// next wait.
class InterruptSetAside {
public:
    InterruptSetAside() : m_signal(interrupt_signal()) { clear_interrupt(); }
    ~InterruptSetAside() {
        if (m_signal != 0) request_interrupt(m_signal);
    }
    InterruptSetAside(const InterruptSetAside&) = delete;
    InterruptSetAside& operator=(const InterruptSetAside&) = delete;

private:
    int m_signal;
};

// Throws Interrupted when a stop was requested.
void check_interrupt();

// Sleeps in short slices, throwing Interrupted as soon as a stop is requested.
void interruptible_sleep(std::chrono::milliseconds duration);

}  // namespace exits
