/*
 * Builds the tarvo command tree and runs one command line through it, turning every outcome into
 * printed text and an exit status. build mounts a command group in full only when its word appears
 * in argv; otherwise it mounts an empty group with the same heading, so the group's commands are
 * never built. run holds the standard streams and answers a plain help request without parsing. It
 * then parses and runs the command, maps each exception type to its message and status, and
 * finally checks for a late interrupt and for output that never reached standard output.
 */
#include "tarvo_cli/app/app.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>

#include "exits/error_text.hpp"
#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "tarvo_cli/app/help.hpp"
#include "tarvo_cli/cli/benchmark/commands.hpp"
#include "tarvo_cli/cli/cluster/commands.hpp"
#include "tarvo_cli/cli/compute/commands.hpp"
#include "tarvo_cli/cli/data/commands.hpp"
#include "tarvo_cli/cli/guidance/commands.hpp"
#include "tarvo_cli/cli/historian/commands.hpp"
#include "tarvo_cli/cli/job/commands.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"
#include "tarvo_cli/cli/orchestration/commands.hpp"
#include "tarvo_cli/cli/plugins/agent.hpp"
#include "tarvo_cli/cli/plugins/orchestrator.hpp"
#include "tarvo_cli/cli/plugins/perceptor.hpp"
#include "tarvo_cli/cli/root/auth.hpp"
#include "tarvo_cli/cli/root/debug.hpp"
#include "tarvo_cli/cli/root/retired.hpp"
#include "tarvo_cli/cli/root/shims.hpp"
#include "tarvo_cli/cli/scenario/commands.hpp"
#include "tarvo_cli/cli/sim/commands.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "term/console.hpp"
#include "term/input.hpp"

namespace tarvo_cli::app {
namespace {

// The command that was being parsed or run: the last selected subcommand.
const CLI::App& deepest(const CLI::App& app) {
    // At each level it follows only the first selected subcommand, down to a command with none.
    const std::vector<CLI::App*> selected = app.get_subcommands();
    return selected.empty() ? app : deepest(*selected.front());
}

void print_usage_error(const CLI::App& app, const std::string& message) {
    const term::Console err(term::Stream::err);
    // The usage line and help hint come first and the error message last, all on standard error.
    err.print(term::Text::plain(usage_line(app) + "\nTry '" + command_path(app) + " --help' for help.\n"),
              {.soft_wrap = true});
    err.print(term::Text::plain("Error: " + message), {.soft_wrap = true});
}

// The framework's own usage errors, in the wording users of the tool expect.
std::string describe(const CLI::ParseError& error, const CLI::App& app) {
    std::string what = error.what();
    const std::vector<std::string> extras = app.remaining();
    // Extra words come from what the parser left over. One that looks like an option becomes "No
    // such option" without its =value, in a group an unknown word is "No such command", and
    // otherwise it is an unexpected argument.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr || (cli::is_group(app) && !extras.empty())) {
        const std::string first = extras.empty() ? std::string() : extras.front();
        if (first.starts_with("-")) return "No such option: " + first.substr(0, first.find('='));
        if (cli::is_group(app)) return "No such command '" + first + "'.";
        return "Got unexpected extra argument (" + first + ")";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // "--name: 1 required TEXT missing": the option came last, without its value.
        const std::size_t colon = what.find(": ");
        if (colon != std::string::npos && colon > 0 && what.ends_with(" missing"))
            return "Option '" + what.substr(0, colon) + "' requires an argument.";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        const std::string suffix = " is required";
        if (what.ends_with(suffix)) {
            // For "count is required" the name is "count" and the message is "Missing argument
            // 'COUNT'."; a name starting with a dash keeps its case as an option.
            const std::string name = what.substr(0, what.size() - suffix.size());
            if (name.starts_with("-")) return "Missing option '" + name + "'.";
            std::string upper_name;
            for (char c : name) upper_name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return "Missing argument '" + upper_name + "'.";
        }
    }
    return what;
}

void print_help(const CLI::App& app) {
    const term::Console out(term::Stream::out);
    // Laid out to the width of the terminal that standard output reaches.
    out.print(term::Text::plain(help_screen(app, out.width())), {.soft_wrap = true, .end = ""});
}

// The command a command line of command words then "--help" asks about, else
// null. Such a line gets its help screen without parsing: the framework
// reaches the same screen by throwing, and unwinding costs a start of tarvo
// more than printing the help. Anything else is left to the parser.
const CLI::App* help_asked_for(const CLI::App& root, int argc, const char* const* argv) {
    // Only an exact last word "--help" qualifies, and every word before it must name exactly one
    // enabled subcommand, so any option or ambiguous word leaves the line to the parser.
    if (argc < 2 || std::string_view(argv[argc - 1]) != "--help") return nullptr;
    const CLI::App* command = &root;
    for (int i = 1; i < argc - 1; ++i) {
        const std::vector<const CLI::App*> found =
            command->get_subcommands([word = std::string(argv[i])](const CLI::App* sub) {
                return !sub->get_disabled() && sub->check_name(word);
            });
        if (found.size() != 1) return nullptr;
        command = found.front();
    }
    const CLI::Option* help = command->get_help_ptr();
    // The command must own a help flag with the long name help; otherwise the parser decides.
    return help != nullptr && help->check_lname("help") ? command : nullptr;
}

void print_error_line(const std::string& message, const term::Style& style = {}) {
    const term::Console err(term::Stream::err);
    err.print(term::Text::plain(message, style), {.soft_wrap = true});
}

// Output that never arrived makes the run a failure, said on standard error;
// a reader that left early (a closed pipe) is no news to the user.
int with_output_checked(int status) {
    const std::optional<int> failure = term::Terminal::standard_output().write_failure();
    if (!failure) return status;
    // A broken pipe keeps a failing status and otherwise gives 128 + SIGPIPE, the status a shell
    // reports for a process killed by that signal, without printing anything.
    if (*failure == EPIPE) return status != 0 ? status : 128 + SIGPIPE;
    print_error_line(std::string("Error: could not write to standard output: ") + std::strerror(*failure),
                     term::Style{.foreground = term::Colour::red});
    // Any other write error turns success into 1 but leaves an existing failure status untouched.
    return status != 0 ? status : 1;
}

}  // namespace

void print_failure(const exits::Failure& failure) {
    // A panel failure joins message and notes into one markup block; every other channel prints
    // each line on its own.
    if (failure.channel == exits::Channel::panel) {
        std::string lines = failure.message;
        for (const std::string& note : failure.notes) lines += "\n" + note;
        cli::shims::error_panel(term::Text::from_markup(lines));
        return;
    }
    const auto print = [&](const std::string& line) {
        switch (failure.channel) {
            case exits::Channel::log:
                tarvo_core::logging::logger::get_logger("tarvo").error(line);
                break;
            case exits::Channel::red:
                term::Console(term::Stream::out)
                    .print("[red]" + term::escape(line) + "[/red]", {.soft_wrap = !failure.wrap});
                break;
            case exits::Channel::plain:
                term::Console(term::Stream::err).print(line, {.markup = false, .soft_wrap = !failure.wrap});
                break;
            case exits::Channel::out:
                term::Console(term::Stream::out).print(line, {.soft_wrap = !failure.wrap});
                break;
            case exits::Channel::panel:  // drawn whole, above
                break;
        }
    };
    print(failure.message);
    for (const std::string& note : failure.notes) print(note);
}

namespace {

// The command groups in the order the root lists them.
struct Mount {
    // One group's heading and table builder; the heading's word decides whether the table is
    // built.
    const cli::GroupHeading& heading;
    std::shared_ptr<CLI::App> (*table)();
};

constexpr Mount k_groups[] = {
    {cli::data_commands::k_heading, &cli::data_commands::cli},
    {cli::sim_commands::k_heading, &cli::sim_commands::cli},
    {cli::cluster_commands::k_heading, &cli::cluster_commands::cli},
    {cli::compute_commands::k_heading, &cli::compute_commands::cli},
    {cli::agent_commands::k_heading, &cli::agent_commands::cli},
    {cli::orchestrator_commands::k_heading, &cli::orchestrator_commands::cli},
    {cli::perceptor_commands::k_heading, &cli::perceptor_commands::cli},
    {cli::job_commands::k_heading, &cli::job_commands::cli},
    {cli::orchestration_commands::k_heading, &cli::orchestration_commands::cli},
    {cli::guidance_commands::k_heading, &cli::guidance_commands::cli},
    {cli::scenario_commands::k_heading, &cli::scenario_commands::cli},
    {cli::historian_commands::k_heading, &cli::historian_commands::cli},
    {cli::benchmark_commands::k_heading, &cli::benchmark_commands::cli},
};

std::shared_ptr<CLI::App> build_tree(const std::function<bool(std::string_view word)>& in_full) {
    auto root = cli::make_group("tarvo");
    for (const Mount& group : k_groups)
        root->add_subcommand(in_full(group.heading.word) ? group.table() : cli::make_group(group.heading));
    // The auth, debug and retired commands are registered after the groups, in every tree.
    cli::auth_commands::register_commands(*root);
    cli::debug_commands::register_commands(*root);
    cli::retired_commands::register_deprecated(*root);
    return root;
}

}  // namespace

std::shared_ptr<CLI::App> build() {
    // Every group in full, for callers that need the whole tree whatever the command line says.
    return build_tree([](std::string_view) { return true; });
}

std::shared_ptr<CLI::App> build(int argc, const char* const* argv) {
    // Matched as typed, as the parser matches them: no group has an alias or ignores case.
    const std::span<const char* const> words(argv, static_cast<std::size_t>(std::max(argc, 0)));
    return build_tree([&](std::string_view group) {
        return std::any_of(words.begin(), words.end(), [&](const char* word) { return word == group; });
    });
}

int run(int argc, const char* const* argv) {
    term::hold_standard_streams();
    const std::shared_ptr<CLI::App> root = build(argc, argv);
    return with_output_checked(run(*root, argc, argv));
}

namespace {

// The end of a run a stop signal asked to stop.
int interrupted() {
    term::break_line_after_interrupt();
    print_error_line("Aborted!");
    return exits::interrupt_status();
}

int run_command(CLI::App& root_app, int argc, const char* const* argv) {
    CLI::App* root = &root_app;
    // Help found this way returns 0 before any parsing or callback.
    if (const CLI::App* asked = help_asked_for(root_app, argc, argv)) {
        print_help(*asked);
        return 0;
    }
    try {
        // parse also runs the selected command's callback, so a command's own exceptions come out
        // of this call too.
        root->parse(argc, argv);
        return 0;
    } catch (const CLI::CallForHelp&) {
        // Help asked for in a form help_asked_for did not catch is shown for the deepest command
        // reached.
        print_help(deepest(*root));
        return 0;
    } catch (const CLI::ParseError& error) {
        const CLI::App& command = deepest(*root);
        // A group word typed alone fails as a missing required subcommand; it shows the group's
        // help and succeeds instead of printing a usage error.
        if (cli::is_group(command) && command.remaining().empty() &&
            dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
            print_help(command);  // a group word alone
            return 0;
        }
        print_usage_error(command, describe(error, command));
        return exits::k_usage_status;
    } catch (const exits::Exit& exit) {
        // An explicit Exit carries its own status, zero included.
        return exit.code;
    } catch (const exits::Failure& failure) {
        print_failure(failure);
        return 1;
    } catch (const exits::UsageError& error) {
        const std::string message =
            error.param ? "Invalid value for '" + *error.param + "': " + error.message : error.message;
        print_usage_error(deepest(*root), message);
        return exits::k_usage_status;
    } catch (const exits::Abort&) {
        // Prints the same word as an interrupt but exits with 1 rather than the interrupt status.
        print_error_line("Aborted!");
        return 1;
    } catch (const exits::Interrupted&) {
        return interrupted();
    } catch (const std::exception& error) {
        // Messages carry outside text: replies, names, file contents.
        print_error_line("Error: " + term::visible(exits::error_text(error)),
                         term::Style{.foreground = term::Colour::red});
        return 1;
    }
}

}  // namespace

int run(CLI::App& root_app, int argc, const char* const* argv) {
    const int status = run_command(root_app, argc, argv);
    // A stop signal that came while nothing watched for it (a stop's grace
    // period, a clean-up) still ends the run; a command that answered its
    // interrupt and ends well cleared it.
    if (status == 0 && exits::interrupt_requested()) return interrupted();
    return status;
}

}  // namespace tarvo_cli::app
