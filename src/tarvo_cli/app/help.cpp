#include "tarvo_cli/app/help.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/kit/command_table.hpp"
#include "term/text.hpp"
#include "utf8/utf8.hpp"

namespace tarvo_cli::app {
namespace {

constexpr int k_max_term_column = 30;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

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

bool is_off_flag(const CLI::Option& option, const std::string& name) {
    const auto& off = option.get_fnames();
    return std::find(off.begin(), off.end(), name) != off.end();
}

// "-p, --path TEXT"; an on/off pair reads "--stream / --no-stream".
std::string option_term(const CLI::Option& option) {
    std::string term;
    for (const std::string& s : option.get_snames()) term += (term.empty() ? "-" : ", -") + s;
    for (const std::string& l : option.get_lnames())
        term += (term.empty() ? "--" : (is_off_flag(option, l) ? " / --" : ", --")) + l;
    if (option.get_type_size() != 0 && !option.get_type_name().empty()) term += " " + option.get_type_name();
    return term;
}

// Two columns: terms on the left, their help wrapped on the right.
void definition_list(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows, int width) {
    int column = 0;
    for (const auto& row : rows) {
        const int w = utf8::display_width(row.first);
        if (w <= k_max_term_column) column = std::max(column, w);
    }
    const int help_start = 2 + column + 2;
    const int help_width = std::max(20, width - help_start);
    for (const auto& [term, help] : rows) {
        const int term_width = utf8::display_width(term);
        out += "  " + term;
        std::vector<term::Text> lines = term::Text::plain(help).wrap(help_width, term::Overflow::keep);
        if (help.empty()) lines.clear();
        if (term_width > column && !lines.empty()) {
            out += "\n" + std::string(static_cast<std::size_t>(help_start), ' ');
        } else if (!lines.empty()) {
            out += std::string(static_cast<std::size_t>(column - term_width + 2), ' ');
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) out += "\n" + std::string(static_cast<std::size_t>(help_start), ' ');
            out += lines[i].plain_text();
        }
        out += "\n";
    }
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::string command_path(const CLI::App& app) {
    std::vector<std::string> words;
    for (const CLI::App* a = &app; a != nullptr; a = a->get_parent()) words.push_back(a->get_name());
    std::string out;
    for (auto it = words.rbegin(); it != words.rend(); ++it) out += (out.empty() ? "" : " ") + *it;
    return out;
}

std::string usage_line(const CLI::App& app) {
    std::string out = "Usage: " + command_path(app) + " [OPTIONS]";
    for (const CLI::Option* p : positionals(app)) {
        std::string name = upper(p->get_name());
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
        for (const term::Text& line :
             term::Text::plain(description).wrap(std::max(20, width - 2), term::Overflow::keep))
            out += line.empty() ? "\n" : "  " + line.plain_text() + "\n";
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
        if (option->get_positional() || !visible(*option) || option == app.get_help_ptr()) continue;
        std::string help = option->get_description();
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
    for (const CLI::App* sub : visible_commands(app))
        commands.emplace_back(sub->get_name(), first_line(sub->get_description()));
    if (!commands.empty()) {
        out += "\nCommands:\n";
        definition_list(out, commands, width);
    }
    return out;
}

}  // namespace tarvo_cli::app
