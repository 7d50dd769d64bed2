#pragma once

// A terminal over string streams for tests of what the toolkit prints and reads.

#include <sstream>
#include <string>

#include "term/console.hpp"
#include "term/terminal.hpp"

namespace tarvo_test {

struct CapturedTerminal {
    std::ostringstream out;
    std::istringstream in;
    term::Terminal terminal;
    term::Console console;

    explicit CapturedTerminal(term::Capabilities caps = {.is_terminal = false, .color = false, .width = 80},
                              std::string input = {})
        : in(std::move(input)), terminal(out, in, caps), console(terminal) {}

    std::string text() const { return out.str(); }
};

// The shared standard output and error terminals pointed at strings while it
// lives, with `input` as what the user types: what module consoles, loggers
// and pickers print and read.
class CapturedStandardStreams {
public:
    explicit CapturedStandardStreams(std::string input = {},
                                     term::Capabilities caps = {.is_terminal = false, .color = false, .width = 80})
        : m_in(std::move(input)),
          m_out_guard(term::Terminal::standard_output(), m_out, m_in, caps),
          m_err_guard(term::Terminal::standard_error(), m_err, m_in, caps) {}

    std::string out() const { return m_out.str(); }
    std::string err() const { return m_err.str(); }

private:
    std::ostringstream m_out;
    std::ostringstream m_err;
    std::istringstream m_in;
    term::Terminal::Redirect m_out_guard;
    term::Terminal::Redirect m_err_guard;
};

// Only standard output pointed at a string while it lives, with `input` as
// what the user types: what a command prints for the user.
class CapturedStandardOutput {
public:
    explicit CapturedStandardOutput(std::string input = {})
        : m_in(std::move(input)), m_redirect(term::Terminal::standard_output(), m_out, m_in, {.width = 80}) {}

    std::string text() const { return m_out.str(); }

private:
    std::ostringstream m_out;
    std::istringstream m_in;
    term::Terminal::Redirect m_redirect;
};

}  // namespace tarvo_test
