#pragma once

// The ways a command ends other than returning normally. They are caught once,
// by the root application, and deliberately do not derive from std::exception
// so that a `catch (const std::exception&)` in command code never swallows them.

#include <optional>
#include <string>
#include <vector>

namespace exits {

// Ends the command with this exit status; nothing more is printed.
struct Exit {
    int code = 0;
};

// A misused option or argument: printed in the usage format, status 2.
struct UsageError {
    std::string message;
    // The option it is about ("--env-init"); absent when the error names none.
    std::optional<std::string> param;
};

// Where a Failure is printed.
enum class Channel {
    log,    // an error record of the logger: red, on standard error
    red,    // a red line on standard output
    plain,  // a plain line on standard error, as the framework's echo writes it
    out,    // console markup on standard output: the message carries its own styles
    panel,  // an error panel on standard error, the message and each note a line of it, in markup
};

// A failure the user can act on: the root application prints `message`, then
// each of `notes` as a line of its own, on `channel`, and ends with status 1.
struct Failure {
    std::string message;
    Channel channel = Channel::log;
    std::vector<std::string> notes = {};
    // Lines longer than the terminal wrapped at words, as the command's own
    // lines around it are; false keeps each line whole. Records of the logger
    // are always whole; a panel wraps inside its frame.
    bool wrap = false;
};

// The user declined or gave up: prints "Aborted!", status 1.
struct Abort {};

// Ctrl-C or a stop signal reached a wait: clean-up runs by unwinding, status
// 128 + the signal (exits::interrupt_status()).
struct Interrupted {};

inline constexpr int k_usage_status = 2;

}  // namespace exits
