#pragma once

// What the `data` commands print on standard output while it lives, with
// `input` as what the user types.

#include <sstream>
#include <string>

#include "term/terminal.hpp"

namespace tarvo_test {

class DataOutput {
public:
    explicit DataOutput(std::string input = {})
        : m_in(std::move(input)), m_redirect(term::Terminal::standard_output(), m_out, m_in, {.width = 80}) {}

    std::string text() const { return m_out.str(); }

private:
    std::ostringstream m_out;
    std::istringstream m_in;
    term::Terminal::Redirect m_redirect;
};

}  // namespace tarvo_test
