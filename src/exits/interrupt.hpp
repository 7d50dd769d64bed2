#pragma once

// Ctrl-C handling. The signal handler only sets a flag; every wait checks it
// through check_interrupt() and throws exits::Interrupted, so clean-up runs by
// RAII on the command's own thread.

#include <chrono>

namespace exits {

// Installs the SIGINT handler. Called once by the root application.
void install_interrupt_handler();

bool interrupt_requested();

// Sets or clears the flag; for the handler, worker cancellation and tests.
void request_interrupt();
void clear_interrupt();

// Throws Interrupted when Ctrl-C was pressed.
void check_interrupt();

// Sleeps in short slices, throwing Interrupted as soon as Ctrl-C is pressed.
void interruptible_sleep(std::chrono::milliseconds duration);

}  // namespace exits
