/*
 * Builds help text for a CLI11 command tree: a usage line, the wrapped description, then
 * Arguments, Options and Commands sections. help_screen gathers the rows from the app's visible
 * positionals, options and subcommands, and definition_list lays each section out as two columns.
 * columns_of sizes the left column and wrapped folds the right column to fit. Options and commands
 * whose group is empty are treated as hidden and never listed. Before layout, command rows are
 * shortened by summary to the help column width they will get.
 */
#include "tarvo_cli/app/help.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/kit/command_table.hpp"
#include "term/text.hpp"
#include "utf8/utf8.hpp"

namespace tarvo_cli::app {
namespace {

// A term wider than this does not widen the term column; definition_list moves that term's help to
// the next line instead.
constexpr int k_max_term_column = 30;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// An empty group is how options and commands are hidden from every listing here.
bool visible(const CLI::Option& option) { return !option.get_group().empty(); }

std::vector<const CLI::Option*> positionals(const CLI::App& app) {
    std::vector<const CLI::Option*> out;
    for (const CLI::Option* option : app.get_options())
        if (option->get_positional() && visible(*option)) out.push_back(option);
    return out;
}

std::vector<const CLI::App*> visible_commands(const CLI::App& app) {
    std::vector<const CLI::App*> out;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); }))
        out.push_back(sub);
    return out;
}

// get_fnames holds the names that set a flag false, so a long name found there is the "off" half
// of an on/off pair.
bool is_off_flag(const CLI::Option& option, const std::string& name) {
    const auto& off = option.get_fnames();
    return std::find(off.begin(), off.end(), name) != off.end();
}

// "-p, --path TEXT"; an on/off pair reads "--stream / --no-stream".
std::string option_term(const CLI::Option& option) {
    std::string term;
    // Short names come first, then long names; an off name gets " / --" as its separator, so
    // "--gpu" with "--no-gpu" reads "--gpu / --no-gpu".
    for (const std::string& s : option.get_snames()) term += (term.empty() ? "-" : ", -") + s;
    for (const std::string& l : option.get_lnames())
        term += (term.empty() ? "--" : (is_off_flag(option, l) ? " / --" : ", --")) + l;
    // The type name is added only when the option takes a value, so plain flags show no "TEXT".
    if (option.get_type_size() != 0 && !option.get_type_name().empty()) term += " " + option.get_type_name();
    return term;
}

// Each line of `text` wrapped to `width`. A line's own indent (an entry under "Args:") starts its
// wrapped lines too, so they read as part of that entry.
std::vector<std::string> wrapped(const std::string& text, int width) {
    std::vector<std::string> out;
    for (const term::Text& line : term::Text::plain(text).lines()) {
        const std::string plain = line.plain_text();
        // On an all-space line find_first_not_of gives npos, and min clamps it so the whole line
        // becomes the margin and nothing is left to wrap.
        const std::size_t indent = std::min(plain.find_first_not_of(' '), plain.size());
        const std::string margin = plain.substr(0, indent);
        // Kept at least 1 so a deep indent never leaves a zero or negative width.
        const int room = std::max(1, width - static_cast<int>(indent));
        for (const term::Text& piece : term::Text::plain(plain.substr(indent)).wrap(room, term::Overflow::keep))
            out.push_back(margin + piece.plain_text());
    }
    return out;
}

// Where the help of a two-column list starts, and how wide it is, for `width` cells.
struct Columns {
    int term = 0;
    int help_start = 0;
    int help_width = 0;
};

Columns columns_of(const std::vector<std::pair<std::string, std::string>>& rows, int width) {
    Columns c;
    for (const auto& row : rows) {
        const int w = utf8::display_width(row.first);
        // Only terms within k_max_term_column size the column: widths 10 and 40 give a column of
        // 10.
        if (w <= k_max_term_column) c.term = std::max(c.term, w);
    }
    // Two cells of margin, the term column, then a two-cell gap. A column of 10 starts help at 14,
    // leaving 66 cells at width 80; the floor of 20 can push lines past a narrow width.
    c.help_start = 2 + c.term + 2;
    c.help_width = std::max(20, width - c.help_start);
    return c;
}

// Two columns: terms on the left, their help wrapped on the right.
void definition_list(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows, int width) {
    const Columns c = columns_of(rows, width);
    const std::string indent(static_cast<std::size_t>(c.help_start), ' ');
    for (const auto& [term, help] : rows) {
        const int term_width = utf8::display_width(term);
        out += "  " + term;
        std::vector<std::string> lines = wrapped(help, c.help_width);
        // Empty help prints the term alone, with no padding after it.
        if (help.empty()) lines.clear();
        // Only a term wider than the column reaches this case, and it has help to show; that help
        // then starts on its own line at help_start.
        if (term_width > c.term && !lines.empty()) {
            out += "\n" + indent;
        } else if (!lines.empty()) {
            // Pads the term out to the column, plus the two-cell gap.
            out += std::string(static_cast<std::size_t>(c.term - term_width + 2), ' ');
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) out += "\n" + indent;
            out += lines[i];
        }
        out += "\n";
    }
}

bool blank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

std::string_view trimmed(std::string_view line) {
    const std::size_t begin = line.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    return line.substr(begin, line.find_last_not_of(' ') - begin + 1);
}

// A command's line in its group's listing. Help whose first paragraph is one line gives that line. A
// longer paragraph gives its first sentence when that fits in `width`, else as many of its words as
// fit, marked as cut with "…": never a sentence broken off without a sign.
std::string summary(const std::string& description, int width) {
    std::vector<std::string_view> lines;
    // Gathers the lines of the first paragraph, stopping at the first blank line or the end of the
    // text.
    for (std::string_view rest = description; !rest.empty();) {
        const std::size_t nl = std::min(rest.find('\n'), rest.size());
        if (blank(rest.substr(0, nl))) break;
        lines.push_back(rest.substr(0, nl));
        rest.remove_prefix(std::min(nl + 1, rest.size()));
    }
    // A one-line first paragraph is returned untrimmed, even when it is wider than `width`.
    if (lines.size() <= 1) return lines.empty() ? std::string() : std::string(lines.front());
    std::string paragraph;
    for (std::string_view line : lines) paragraph += (paragraph.empty() ? "" : " ") + std::string(trimmed(line));
    // The sentence ends at the first ". ". With none, substr with npos makes the whole joined
    // paragraph the sentence.
    const std::size_t stop = paragraph.find(". ");
    if (std::string sentence = paragraph.substr(0, stop == std::string::npos ? stop : stop + 1);
        utf8::display_width(sentence) <= width)
        return sentence;
    std::string cut;
    for (std::size_t at = 0; at < paragraph.size();) {
        const std::size_t end = std::min(paragraph.find(' ', at), paragraph.size());
        const std::string word = paragraph.substr(at, end - at);
        const std::string longer = cut.empty() ? word : cut + " " + word;
        // The +1 keeps a cell free for "…". The first word is always taken, even if it alone
        // overflows.
        if (!cut.empty() && utf8::display_width(longer) + 1 > width) break;
        cut = longer;
        at = end + 1;
    }
    // For example, at width 20 the sims help yields "Train one" (9 cells), then "Train one
    // data-driven" (21 cells) fails the test, giving "Train one…".
    return cut + "…";
}

}  // namespace

std::string command_path(const CLI::App& app) {
    std::vector<std::string> words;
    // Walks from this command up to the root, so words are gathered leaf first and joined in
    // reverse.
    for (const CLI::App* a = &app; a != nullptr; a = a->get_parent()) words.push_back(a->get_name());
    std::string out;
    for (auto it = words.rbegin(); it != words.rend(); ++it) out += (out.empty() ? "" : " ") + *it;
    return out;
}

std::string usage_line(const CLI::App& app) {
    std::string out = "Usage: " + command_path(app) + " [OPTIONS]";
    for (const CLI::Option* p : positionals(app)) {
        std::string name = upper(p->get_name());
        // A positional that takes more than one item gets "...", and an optional one is put in
        // brackets.
        if (p->get_items_expected_max() > 1) name += "...";
        out += " " + (p->get_required() ? name : "[" + name + "]");
    }
    if (cli::is_group(app)) out += " COMMAND [ARGS]...";
    return out;
}

std::string help_screen(const CLI::App& app, int width) {
    std::string out = usage_line(app) + "\n";
    const std::string& description = app.get_description();
    if (!description.empty()) {
        out += "\n";
        // Wrapped to the width less the two-cell indent, at least 20; empty lines are kept empty,
        // without the indent.
        for (const std::string& line : wrapped(description, std::max(20, width - 2)))
            out += line.empty() ? "\n" : "  " + line + "\n";
    }

    std::vector<std::pair<std::string, std::string>> arguments;
    for (const CLI::Option* p : positionals(app))
        if (!p->get_description().empty()) arguments.emplace_back(upper(p->get_name()), p->get_description());
    if (!arguments.empty()) {
        out += "\nArguments:\n";
        definition_list(out, arguments, width);
    }

    std::vector<std::pair<std::string, std::string>> options;
    for (const CLI::Option* option : app.get_options()) {
        // The help option is skipped here so it can be added at the end, after every other option.
        if (option->get_positional() || !visible(*option) || option == app.get_help_ptr()) continue;
        std::string help = option->get_description();
        // A non-empty default is shown as "[default: x]", two spaces after any help text.
        if (const std::string& shown = option->get_default_str(); !shown.empty())
            help += (help.empty() ? "[default: " : "  [default: ") + shown + "]";
        options.emplace_back(option_term(*option), help);
    }
    if (const CLI::Option* help = app.get_help_ptr(); help != nullptr && visible(*help))
        options.emplace_back(option_term(*help), help->get_description());  // last, as users expect
    if (!options.empty()) {
        out += "\nOptions:\n";
        definition_list(out, options, width);
    }

    std::vector<std::pair<std::string, std::string>> commands;
    for (const CLI::App* sub : visible_commands(app)) commands.emplace_back(sub->get_name(), sub->get_description());
    if (!commands.empty()) {
        // Summaries are cut to the same help width that definition_list will compute for these
        // rows.
        const int room = columns_of(commands, width).help_width;
        for (auto& command : commands) command.second = summary(command.second, room);
        out += "\nCommands:\n";
        definition_list(out, commands, width);
    }
    return out;
}

}  // namespace tarvo_cli::app
