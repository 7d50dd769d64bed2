/*
 * Tests for tarvo_cli::app: how a command's end, by return or by each kind of exception, and a
 * pending stop signal turn into an exit status and text on the two streams, and how the command
 * tree is built. run_body wraps a body in a one-command tree "tarvo do" with a --window option,
 * and run_line runs a line through app::run with standard output and error pointed at strings. The
 * tree tests compare a build limited to a command line's words against the full build.
 */
#include "tarvo_cli/app/app.hpp"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "tarvo_cli/app/help.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"
#include "term/terminal.hpp"

namespace {

// What a run gave: its exit status and both captured streams.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the command line `argv` over `root`, capturing both streams.
Outcome run_line(CLI::App& root, std::vector<const char*> argv) {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    // The guards point the shared terminals at the strings only until this function returns, so
    // the text is taken here.
    term::Terminal::Redirect capture_out(term::Terminal::standard_output(), out, in, {});
    term::Terminal::Redirect capture_err(term::Terminal::standard_error(), err, in, {});
    const int status = tarvo_cli::app::run(root, static_cast<int>(argv.size()), argv.data());
    return {status, out.str(), err.str()};
}

// Runs `tarvo do` where the command's body is `body`, capturing both streams.
Outcome run_body(const std::function<void()>& body, std::vector<const char*> extra = {}) {
    // --window gives the framework usage tests an option that needs a value.
    auto root = tarvo_cli::cli::make_group("tarvo");
    auto* command = root->add_subcommand("do", "Does it.");
    std::string value;
    command->add_option("--window", value, "A window.");
    command->callback(body);
    std::vector<const char*> argv = {"tarvo", "do"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run_line(*root, argv);
}

TEST(ExitModel, EveryWayACommandEndsHasItsStatusAndMessage) {
    struct Case {
        const char* name;
        std::function<void()> body;
        int status;
        std::string err;
    };
    // The usage lines a usage error prints on standard error before its message, with a blank line
    // between.
    const std::string usage = "Usage: tarvo do [OPTIONS]\nTry 'tarvo do --help' for help.\n\n";
    const Case cases[] = {
        {"return", [] {}, 0, ""},
        {"exit 0", [] { throw exits::Exit{0}; }, 0, ""},
        {"exit 3", [] { throw exits::Exit{3}; }, 3, ""},
        {"abort", [] { throw exits::Abort{}; }, 1, "Aborted!\n"},
        {"interrupt", [] { throw exits::Interrupted{}; }, 130, "Aborted!\n"},
        {"usage error", [] { throw exits::UsageError{"Use one of --a or --b at a time."}; }, 2,
         usage + "Error: Use one of --a or --b at a time.\n"},
        {"bad parameter",
         [] {
             // The second argument names the parameter, which the message then quotes as "Invalid
             // value for '--env-init'".
             throw exits::UsageError{"must be a JSON object", "--env-init"};
         },
         2, usage + "Error: Invalid value for '--env-init': must be a JSON object\n"},
        {"unexpected", [] { throw std::runtime_error("disk full"); }, 1, "Error: disk full\n"},
        {"unexpected, with outside text", [] { throw std::runtime_error("node said \x1b]0;owned\x07\r"); }, 1,
         "Error: node said \\x1b]0;owned\\x07\\r\n"},
    };
    // No ending prints on standard output; every message goes to standard error.
    for (const auto& c : cases) {
        const Outcome o = run_body(c.body);
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.err, c.err) << c.name;
        EXPECT_EQ(o.out, "") << c.name;
    }
}

// A stop signal requested before the body runs, with nothing acting on it, still ends the run as
// aborted with 128 plus the signal's number: 130 for SIGINT (2), 143 for SIGTERM (15), 129 for
// SIGHUP (1). A failure status from the body stands, and a body that clears the request ends with
// 0.
TEST(ExitModel, AStopSignalNoWaitActedOnStillEndsTheRun) {
    struct Case {
        const char* name;
        int signal;
        std::function<void()> body;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"return after Ctrl-C", SIGINT, [] {}, 130, "Aborted!\n"},
        {"return after SIGTERM", SIGTERM, [] {}, 143, "Aborted!\n"},
        {"exit 0 after SIGHUP", SIGHUP, [] { throw exits::Exit{0}; }, 129, "Aborted!\n"},
        {"a failure status stands", SIGTERM, [] { throw exits::Exit{3}; }, 3, ""},
        {"answered by the command", SIGINT, [] { exits::clear_interrupt(); }, 0, ""},
    };
    for (const auto& c : cases) {
        exits::request_interrupt(c.signal);
        const Outcome o = run_body(c.body);
        // Cleared after each case so a request left over reaches neither the next case nor later
        // tests.
        exits::clear_interrupt();
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.err, c.err) << c.name;
    }
}

TEST(ExitModel, AFailureIsPrintedOnItsChannelThenEndsWithStatusOne) {
    struct Case {
        exits::Failure failure;
        std::string out;
        std::string err;
    };
    // As the cases expect, the default, plain and log channels print to standard error and red and
    // out to standard output; only out reads the message as markup, where "[[" stands for a
    // literal "[". Hint lines follow the message, one per line.
    const Case cases[] = {
        {{"Compute node is not running."}, "", "Compute node is not running.\n"},
        {{"no [bold]cluster[/] here", exits::Channel::red}, "no [bold]cluster[/] here\n", ""},
        {{"denied [x]", exits::Channel::plain, {"Open the web app.", "Then retry."}},
         "",
         "denied [x]\nOpen the web app.\nThen retry.\n"},
        {{"upload failed", exits::Channel::log, {"the copy stays on the node"}},
         "",
         "upload failed\nthe copy stays on the node\n"},
        // Markup on standard output: its own styles, outside text escaped by the thrower.
        {{"[yellow]No sims.[/yellow] Publish one with `tarvo sim publish` [[x].", exits::Channel::out},
         "No sims. Publish one with `tarvo sim publish` [x].\n",
         ""},
        {{"[red]first[/red]", exits::Channel::out, {"[bold]second[/bold]"}}, "first\nsecond\n", ""},
    };
    for (const Case& c : cases) {
        const Outcome o = run_body([&] { throw c.failure; });
        EXPECT_EQ(o.status, 1) << c.failure.message;
        EXPECT_EQ(o.out, c.out) << c.failure.message;
        EXPECT_EQ(o.err, c.err) << c.failure.message;
    }
}

TEST(ExitModel, AFailureKeepsLongLinesWholeUnlessItWraps) {
    const std::string words = "No cached clusterings for 'a dataset whose name runs past the width' on this node.";
    // The message must be longer than the line for the wrap cases to test anything.
    ASSERT_GT(words.size(), 80u);
    // The break falls before the word that would pass 80 columns: the first line is 76 characters,
    // and " node." would make it 82.
    const std::string wrapped = "No cached clusterings for 'a dataset whose name runs past the width' on this\nnode.\n";
    struct Case {
        exits::Failure failure;
        std::string out;
        std::string err;
    };
    // As the cases expect, wrap is off by default and the log channel keeps the message whole even
    // with it set.
    const Case cases[] = {
        {{words, exits::Channel::out}, words + "\n", ""},
        {{.message = words, .channel = exits::Channel::out, .wrap = true}, wrapped, ""},
        {{.message = words, .channel = exits::Channel::red, .wrap = true}, wrapped, ""},
        {{.message = words, .channel = exits::Channel::plain, .wrap = true}, "", wrapped},
        {{.message = words, .channel = exits::Channel::log, .wrap = true}, "", words + "\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = run_body([&] { throw c.failure; });
        EXPECT_EQ(o.status, 1);
        // The channel is cast to int so the failure message can print it.
        EXPECT_EQ(o.out, c.out) << static_cast<int>(c.failure.channel) << " wrap " << c.failure.wrap;
        EXPECT_EQ(o.err, c.err) << static_cast<int>(c.failure.channel) << " wrap " << c.failure.wrap;
    }
}

// Errors the option parser finds itself also end with status 2 and the usage lines, and the body
// never runs.
TEST(ExitModel, FrameworkUsageErrorsNameTheOption) {
    struct Case {
        std::vector<const char*> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--window"}, "Error: Option '--window' requires an argument.\n"},
        {{"--frame=3"}, "Error: No such option: --frame\n"},
        {{"surplus"}, "Error: Got unexpected extra argument (surplus)\n"},
    };
    for (const Case& c : cases) {
        bool ran = false;
        const Outcome o = run_body([&] { ran = true; }, c.args);
        EXPECT_EQ(o.status, 2) << c.args.front();
        EXPECT_EQ(o.err, "Usage: tarvo do [OPTIONS]\nTry 'tarvo do --help' for help.\n\n" + c.error);
        EXPECT_FALSE(ran) << c.args.front();
    }
}

TEST(RootTree, BuildingTheTablesDoesNothingElse) {
    // Twice in a row gives the same tree: no state is kept between builds.
    const auto first = tarvo_cli::app::build();
    const auto second = tarvo_cli::app::build();
    // An empty filter makes get_subcommands return every subcommand, in the order they were added.
    EXPECT_EQ(first->get_subcommands({}).size(), second->get_subcommands({}).size());
    EXPECT_EQ(first->get_subcommands({}).front()->get_name(), "data");
}

std::vector<std::string> command_words(const CLI::App& app) {
    std::vector<std::string> words;
    for (const CLI::App* sub : app.get_subcommands({})) words.push_back(sub->get_name());
    return words;
}

// A tree built for a command line fills in only the groups the line names; the rest stay as groups
// with their description but no commands, so the root's help and its command words match the full
// tree. In the sim publish line, data is also built in full, though it appears there only as an
// option's value, and "Data" builds no group in full.
TEST(RootTree, ACommandLineGetsInFullOnlyTheGroupsItNames) {
    const auto full = tarvo_cli::app::build();
    struct Case {
        std::vector<const char*> argv;
        std::vector<std::string> in_full;
    };
    const Case cases[] = {
        {{"tarvo", "--help"}, {}},
        {{"tarvo"}, {}},
        {{"tarvo", "data", "stage", "x.csv"}, {"data"}},
        {{"tarvo", "sim", "publish", "--dataset", "data"}, {"sim", "data"}},
        {{"tarvo", "Data"}, {}},
    };
    for (const Case& c : cases) {
        const auto tree = tarvo_cli::app::build(static_cast<int>(c.argv.size()), c.argv.data());
        // A label for the failure messages: the first word after tarvo.
        const std::string line = c.argv.size() > 1 ? c.argv[1] : "(none)";
        // The root reads the same either way: its help shows no group's commands.
        EXPECT_EQ(tarvo_cli::app::help_screen(*tree, 80), tarvo_cli::app::help_screen(*full, 80)) << line;
        // ASSERT, because the loop below looks each group up by name in the built tree.
        ASSERT_EQ(command_words(*tree), command_words(*full)) << line;
        for (const CLI::App* group : full->get_subcommands({})) {
            if (!tarvo_cli::cli::is_group(*group)) continue;
            const CLI::App* built = tree->get_subcommand(group->get_name());
            EXPECT_EQ(built->get_description(), group->get_description()) << group->get_name();
            EXPECT_TRUE(tarvo_cli::cli::is_group(*built)) << group->get_name();
            const bool named = std::find(c.in_full.begin(), c.in_full.end(), group->get_name()) != c.in_full.end();
            EXPECT_EQ(command_words(*built), named ? command_words(*group) : std::vector<std::string>{})
                << line << ": " << group->get_name();
        }
    }
}

// Every command path of the tree, hidden ones included.
void command_paths(const CLI::App& app, std::vector<std::string>& path, std::vector<std::vector<std::string>>& out) {
    out.push_back(path);
    for (const CLI::App* sub : app.get_subcommands({})) {
        path.push_back(sub->get_name());
        command_paths(*sub, path, out);
        path.pop_back();
    }
}

TEST(RootTree, CommandWordsThenHelpShowTheScreenTheParserShows) {
    // "WORDS --help" is answered without parsing; "WORDS --help --help" goes
    // through the parser, which stops at the first --help.
    const auto root = tarvo_cli::app::build();
    std::vector<std::string> path;
    std::vector<std::vector<std::string>> paths;
    command_paths(*root, path, paths);
    paths.push_back({"data", "stage", "x.csv"});  // an argument: the parser's alone
    // A word that names no command, which the parser must reject the same way both times.
    paths.push_back({"data", "nosuch"});
    for (const auto& words : paths) {
        std::vector<const char*> argv = {"tarvo"};
        for (const std::string& word : words) argv.push_back(word.c_str());
        argv.push_back("--help");
        const Outcome direct = run_line(*root, argv);
        argv.push_back("--help");
        const Outcome parsed = run_line(*root, argv);
        std::string line;
        for (const std::string& word : words) line += word + " ";
        // Both ways of asking for help must agree on status and on both streams.
        EXPECT_EQ(direct.status, parsed.status) << line;
        EXPECT_EQ(direct.out, parsed.out) << line;
        EXPECT_EQ(direct.err, parsed.err) << line;
    }
}

}  // namespace
