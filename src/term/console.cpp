#include "term/console.hpp"

namespace term {

Console::Console(Stream stream)
    : m_terminal(stream == Stream::out ? &Terminal::standard_output() : &Terminal::standard_error()) {}

void Console::print(std::string_view text, const PrintOptions& options) const {
    print(options.markup ? Text::from_markup(text) : Text::plain(text), options);
}

void Console::print(const Text& text, const PrintOptions& options) const {
    Text styled = text;
    if (!options.style.empty())
        if (const auto base = parse_style(options.style)) styled.apply_base(*base);
    const std::vector<Text> lines = options.soft_wrap ? styled.lines() : styled.wrap(width(), Overflow::keep);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += render(lines[i]);
    }
    out += options.end;
    m_terminal->write(out);
}

void Console::print_lines(const std::vector<Text>& lines) const {
    std::string out;
    for (const Text& line : lines) out += render(line) + '\n';
    m_terminal->write(out);
}

std::string Console::render(const Text& text) const {
    const Capabilities& caps = m_terminal->capabilities();
    return text.render(caps.is_terminal, caps.color);
}

}  // namespace term
