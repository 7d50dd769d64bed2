/*
 * Turns strings, styled Text and laid-out renderables into bytes for one Terminal, and writes each
 * call's output with a single write. A plain string has its control characters made visible and,
 * by option, its markup parsed, then goes through the Text overload. That overload lays a base
 * style under the text, keeps lines whole or wraps them to the current width, and renders each
 * line. print_lines and log do no wrapping and drop the blanks that end a line. render is the one
 * place that asks the terminal's capabilities whether to emit styling and colour.
 */
#include "term/console.hpp"

#include <chrono>
#include <ctime>

namespace term {
namespace {

// The local wall-clock time as "[HH:MM:SS]", ten characters, so the 16-byte buffer has room for
// the terminator. localtime_r fills the caller's tm, not a shared static one.
std::string clock_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "[%H:%M:%S]", &local);
    return stamp;
}

}  // namespace

// Only Stream::out selects standard output; any other value selects standard error.
Console::Console(Stream stream)
    : m_terminal(stream == Stream::out ? &Terminal::standard_output() : &Terminal::standard_error()) {}

void Console::print(std::string_view text, const PrintOptions& options) const {
    const std::string shown = visible(text);
    print(options.markup ? Text::from_markup(shown) : Text::plain(shown), options);
}

void Console::print(const Text& text, const PrintOptions& options) const {
    // A copy, because the base style is applied in place and the caller's Text is const. A style
    // string that parse_style rejects is ignored, not reported.
    Text styled = text;
    if (!options.style.empty())
        if (const auto base = parse_style(options.style)) styled.apply_base(*base);
    // soft_wrap always keeps lines whole; whole_when_piped does so only when the output is not a
    // terminal.
    const bool whole = options.soft_wrap || (options.whole_when_piped && !is_terminal());
    const std::vector<Text> lines = whole ? styled.lines() : styled.wrap(width(), Overflow::keep);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += render(lines[i]);
    }
    out += options.end;
    // The lines, joined by '\n' and followed by options.end, go out in one write.
    m_terminal->write(out);
}

void Console::print_lines(const std::vector<Text>& lines) const {
    std::string out;
    // Every line ends in '\n' here, so unlike print there is no end option.
    for (const Text& line : lines) out += render(line.without_trailing_blanks()) + '\n';
    m_terminal->write(out);
}

void Console::print(const Renderable& renderable) const { print_lines(renderable.render(layout_width())); }

int Console::layout_width() const { return m_terminal->capabilities().natural_width ? k_natural_width : width(); }

void Console::log(std::string_view text) const {
    const std::string stamp = clock_stamp();
    // The indent is the stamp plus one space, 10 + 1 = 11 cells. The body wraps at width() - 11,
    // and later lines get 10 blanks plus the space, so they line up under the first body line.
    const int indent = static_cast<int>(stamp.size()) + 1;
    Style dim;
    dim.dim = true;
    std::vector<Text> lines;
    for (const Text& body : Text::from_markup(visible(text)).wrap(width() - indent, Overflow::keep)) {
        // Only the first wrapped line carries the dimmed stamp.
        Text line = lines.empty() ? Text::plain(stamp, dim) : Text::plain(std::string(stamp.size(), ' '));
        line.append(" ");
        line.append(body);
        lines.push_back(std::move(line));
    }
    print_lines(lines);
}

std::string Console::render(const Text& text) const {
    const Capabilities& caps = m_terminal->capabilities();
    return text.render(caps.is_terminal, caps.color);
}

}  // namespace term
