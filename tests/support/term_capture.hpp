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

}  // namespace tarvo_test
