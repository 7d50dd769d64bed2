/*
 * Checks tarvo's top-level command line end to end: each test runs the built binary in a fresh
 * Sandbox and compares its exit status, standard output and standard error with the exact text
 * expected. Help must list the command groups in a fixed order, and a group's help must be the
 * same whether or not `--help` is given. Unknown commands and options end with status 2 and a
 * usage message on standard error only. A failed write to standard output ends with status 1 and
 * one error line, except a pipe whose reader left, which ends with status 128 plus SIGPIPE and
 * nothing on standard error.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "process/process.hpp"
#include "support/tarvo_run.hpp"

namespace {

using tarvo_test::Sandbox;

TEST(Root, HelpListsEveryCommandGroupInOrder) {
    const Sandbox sandbox;
    const auto r = sandbox.run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("Usage: tarvo [OPTIONS] COMMAND [ARGS]...\n")) << r.out;
    // Each search starts just past the previous match, so a group printed before the one listed
    // ahead of it is never found and fails the order check. For example, if "sim" is found at
    // offset 300, "cluster" is searched for from 301. The "\n  " prefix means a name only counts
    // where a line begins with two spaces followed by that name.
    std::size_t at = 0;
    for (const char* group : {"data", "sim", "cluster", "compute", "agent", "orchestrator", "perceptor", "job",
                              "orchestration", "guidance", "scenario", "historian", "benchmark"}) {
        const std::size_t found = r.out.find("\n  " + std::string(group), at);
        ASSERT_NE(found, std::string::npos) << group << " missing or out of order in:\n" << r.out;
        at = found + 1;
    }
    // The root listing must also carry each group's one-line description, shown here for `data`.
    EXPECT_NE(r.out.find("Commands for staging and inspecting datasets."), std::string::npos);
}

TEST(Root, WithoutACommandShowsHelp) {
    // An empty argument list is not a usage error: it prints the root help and exits 0.
    const auto r = Sandbox().run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: tarvo [OPTIONS] COMMAND [ARGS]...")) << r.out;
}

TEST(Root, GroupHelpShowsItsText) {
    const Sandbox sandbox;
    // Bare `data` must print exactly what `data --help` prints. The exact match also fixes the
    // order of the subcommands and how long descriptions wrap: a continuation line is indented
    // under the description column, as with "stats" and "prune".
    for (const auto& args : {std::vector<std::string>{"data", "--help"}, std::vector<std::string>{"data"}}) {
        const auto r = sandbox.run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out,
                  "Usage: tarvo data [OPTIONS] COMMAND [ARGS]...\n\n"
                  "  Commands for staging and inspecting datasets.\n\n"
                  "Options:\n"
                  "  --help  Show this message and exit.\n\n"
                  "Commands:\n"
                  "  stage    Stage a CSV as a named dataset on the local compute node.\n"
                  "  list     List the datasets staged on this machine's compute cluster.\n"
                  "  unstage  Remove a staged dataset from its compute node and the portal.\n"
                  "  score    Score the data quality of a staged dataset.\n"
                  "  stats    Aggregate statistics (min/max/mean/median/std/...) for every sensor\n"
                  "           and action.\n"
                  "  suggest  Suggest which sensors and actions to keep as core variables.\n"
                  "  prune    Drop the most outlier-heavy episodes into a new copy of a staged\n"
                  "           dataset.\n"
                  "  split    Split a staged dataset into episodes wherever a saved rule is true.\n");
    }
    // For `cluster`, only its description line is checked, not the whole help text.
    const auto cluster = sandbox.run({"cluster", "--help"});
    EXPECT_NE(cluster.out.find("  Commands for clustering activities in datasets.\n"), std::string::npos);
}

TEST(Root, UnknownWordsAndOptionsAreUsageErrors) {
    const Sandbox sandbox;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The group-level cases name the group in both the Usage line and the Try line, so the message
    // follows the level at which parsing failed.
    const Case cases[] = {
        {{"frobnicate"},
         "Usage: tarvo [OPTIONS] COMMAND [ARGS]...\nTry 'tarvo --help' for help.\n\nError: No such command "
         "'frobnicate'.\n"},
        {{"--bogus"},
         "Usage: tarvo [OPTIONS] COMMAND [ARGS]...\nTry 'tarvo --help' for help.\n\nError: No such option: --bogus\n"},
        {{"data", "--bogus"},
         "Usage: tarvo data [OPTIONS] COMMAND [ARGS]...\nTry 'tarvo data --help' for help.\n\nError: No such option: "
         "--bogus\n"},
        {{"data", "nope"},
         "Usage: tarvo data [OPTIONS] COMMAND [ARGS]...\nTry 'tarvo data --help' for help.\n\nError: No such command "
         "'nope'.\n"},
    };
    for (const auto& c : cases) {
        const auto r = sandbox.run(c.args);
        // Every usage error ends with status 2 and leaves standard output empty; the first
        // argument is streamed only to tell the cases apart in a failure report.
        EXPECT_EQ(r.status, 2) << c.args.front();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Root, OutputThatCannotBeWrittenFailsAloudUnlessTheReaderLeft) {
    const Sandbox sandbox;
    // Standard output becomes a pipe whose reader has already gone.
    const std::string gone_reader = "mkfifo fifo && { (exec 5<fifo) & exec 6>fifo; wait; } && rm fifo && ";
    struct Case {
        const char* what;
        std::string script;  // run by sh with "$0" the built tarvo
        int status;
        std::string err;
    };
    // The fifo prefix works like this: the background subshell opens fifo for reading, `exec
    // 6>fifo` opens it for writing, and the open of each end waits for the other. The subshell
    // then exits and `wait` collects it, so fd 6 is left as a pipe with no reader. /dev/full makes
    // writes fail with ENOSPC and `>&-` makes them fail with EBADF. Both must end with status 1
    // and the strerror text. The trap case checks that the status is still 128 plus SIGPIPE when
    // tarvo inherits SIGPIPE as ignored across exec.
    const Case cases[] = {
        {"a full disk", "exec \"$0\" --help >/dev/full", 1,
         "Error: could not write to standard output: No space left on device\n"},
        {"no standard output", "exec \"$0\" --help >&-", 1,
         "Error: could not write to standard output: Bad file descriptor\n"},
        {"a closed pipe", gone_reader + "exec \"$0\" --help >&6", 128 + SIGPIPE, ""},
        {"a closed pipe, SIGPIPE ignored", "trap '' PIPE; " + gone_reader + "exec \"$0\" --help >&6", 128 + SIGPIPE,
         ""},
    };
    for (const Case& c : cases) {
        // A shell is used here instead of sandbox.run because the cases need redirections.
        // TARVO_BINARY follows the script, so sh gets it as "$0". The working directory is the
        // sandbox home, which is where mkfifo creates the fifo.
        const process::Result r =
            process::run({.argv = {"/bin/sh", "-c", c.script, TARVO_BINARY}, .cwd = sandbox.home()});
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

}  // namespace
