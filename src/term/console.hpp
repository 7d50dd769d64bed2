#pragma once

// The styled-text console every module prints through. It renders bracket
// markup, colours only on a terminal, and wraps to the terminal's width.

#include <string>
#include <string_view>

#include "term/renderable.hpp"
#include "term/terminal.hpp"
#include "term/text.hpp"

namespace term {

enum class Stream { out, err };

struct PrintOptions {
    // false prints the text exactly as given: brackets are not tags.
    bool markup = true;
    // true leaves long lines to the terminal instead of wrapping them at words.
    bool soft_wrap = false;
    // true wraps at words on a terminal but keeps each line whole when piped (commands to copy).
    bool whole_when_piped = false;
    // A style laid under the whole text, in markup style words ("bold red").
    std::string_view style = {};
    std::string_view end = "\n";
};

class Console {
public:
    explicit Console(Stream stream = Stream::out);
    explicit Console(Terminal& terminal) : m_terminal(&terminal) {}

    // Text, its control characters made visible (term::visible).
    void print(std::string_view text, const PrintOptions& options = {}) const;
    // Styled text as it is, control characters included: for the output of
    // the user's own processes, and lines that made theirs visible already.
    void print(const Text& text, const PrintOptions& options = {}) const;

    // Prints lines already laid out without wrapping them again; blanks that end a line are dropped.
    void print_lines(const std::vector<Text>& lines) const;

    // Lays out a table, panel or padding at this console's width and prints it.
    void print(const Renderable& renderable) const;

    // Prints markup as a log line stamped with the local time ("[14:03:07] text").
    void log(std::string_view text) const;

    // The bytes `text` would print as on this console.
    std::string render(const Text& text) const;

    // Cells per line, measured now.
    int width() const { return m_terminal->width(); }
    // The width tables and panels are laid out at: natural when there is no width to fit.
    int layout_width() const;
    bool is_terminal() const { return m_terminal->capabilities().is_terminal; }
    bool color() const { return m_terminal->capabilities().color; }
    Terminal& terminal() const { return *m_terminal; }

private:
    Terminal* m_terminal;
};

}  // namespace term
