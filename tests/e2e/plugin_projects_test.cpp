// Plug-in projects on this machine as a user makes and checks them: the
// retired words, `agent/orchestrator/perceptor new` and `validate`.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/tarvo_run.hpp"

namespace {

using tarvo_test::Sandbox;
using testing::HasSubstr;
using testing::Not;

// Creates the missing parent folders first, then writes the text, replacing any file already at
// the path.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A retired word alone is an unknown command (status 2). With a word after it, the error is a
// rename panel with status 1. The suggestion keeps only the first following word or option, so
// "train more --epochs 3" still suggests "tarvo agent train".
TEST(RetiredWords, AnswerWithAPanelAndTheirStatus) {
    const Sandbox sandbox;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"skill"}, 2, {"No such command 'skill'."}},
        {{"selector"}, 2, {"No such command 'selector'."}},
        {{"skill", "train"}, 1, {"'skill' has been renamed to 'agent'.", "Try: tarvo agent train"}},
        {{"skill", "train", "more", "--epochs", "3"},
         1,
         {"'skill' has been renamed to 'agent'.", "Try: tarvo agent train"}},
        {{"skill", "--epochs"}, 1, {"'skill' has been renamed to 'agent'.", "Try: tarvo agent --epochs"}},
        {{"selector", "list"}, 1, {"'selector' has been renamed to 'orchestrator'.", "Try: tarvo orchestrator list"}},
        {{"agent", "train"}, 1, {"'tarvo agent train' is no longer valid.", "Did you mean: tarvo orchestration train"}},
        {{"agent", "visualize"},
         1,
         {"'tarvo agent visualize' is no longer valid.", "Did you mean: tarvo orchestration visualize"}},
    };
    for (const Case& c : cases) {
        const auto r = sandbox.run(c.args);
        const std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << shown << r.err;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_THAT(r.err, HasSubstr("╭─ Error ─")) << shown;
        // Each expected line must sit inside the panel, after its left border and before padding.
        for (const std::string& line : c.lines) EXPECT_THAT(r.err, HasSubstr("│ " + line + " ")) << shown;
    }
}

// The retired words are absent from the top-level help, and train/visualize are absent from
// agent's help. `agent train` still has its own help and refuses an extra argument with status 2.
TEST(RetiredWords, AreHiddenAndTheAgentWordsTakeNoArguments) {
    const Sandbox sandbox;
    const auto help = sandbox.run({"--help"});
    EXPECT_THAT(help.out, Not(HasSubstr("skill")));
    EXPECT_THAT(help.out, Not(HasSubstr("selector")));
    const auto agent_help = sandbox.run({"agent", "--help"});
    EXPECT_THAT(agent_help.out, Not(HasSubstr("train")));
    EXPECT_THAT(agent_help.out, Not(HasSubstr("visualize")));
    const auto own_help = sandbox.run({"agent", "train", "--help"});
    EXPECT_THAT(own_help.out, HasSubstr("Redirects users who attempt the old `tarvo agent train` workflow."));

    const auto extra = sandbox.run({"agent", "train", "now"});
    EXPECT_EQ(extra.status, 2);
    EXPECT_THAT(extra.err, HasSubstr("Error: Got unexpected extra argument (now)"));
}

TEST(PluginProjects, EachNewProjectValidates) {
    const Sandbox sandbox;
    struct Case {
        std::vector<std::string> new_args;
        std::string input;
        std::string folder;
        std::string type;
    };
    // Each input answers the prompts the options leave open. For example, "\n\n\nc\n" accepts the
    // default name, description and location, then picks the controller type with "c". The full
    // label "[c] controller" is accepted too, and perceptor asks for no type.
    const Case cases[] = {
        {{"agent", "new", "-n", "pilot", "-t", "agent-teacher", "-d", "Flies", "-l", "."},
         "",
         "pilot",
         "agent-teacher"},
        {{"agent", "new"}, "\n\n\nc\n", "my-agent", "agent-controller"},
        {{"agent", "new", "-n", "coach", "-t", "agent-coach", "-d", "d", "-l", "work"},
         "",
         "work/coach",
         "agent-coach"},
        {{"orchestrator", "new", "-n", "conductor", "-d", "d", "-l", "."}, "t\n", "conductor", "orchestrator-teacher"},
        {{"orchestrator", "new"}, "\n\n\n[c] controller\n", "my-orchestrator", "orchestrator-controller"},
        {{"perceptor", "new"}, "\n\n\n", "my-perceptor", "perceptor"},
    };
    for (const Case& c : cases) {
        const std::string shown = testing::PrintToString(c.new_args);
        const auto created = sandbox.run(c.new_args, {.input = c.input});
        ASSERT_EQ(created.status, 0) << shown << created.err;
        const std::filesystem::path folder = sandbox.home() / c.folder;
        ASSERT_TRUE(std::filesystem::is_regular_file(folder / "pyproject.toml")) << shown;
        std::ifstream pyproject(folder / "pyproject.toml");
        const std::string text((std::istreambuf_iterator<char>(pyproject)), std::istreambuf_iterator<char>());
        EXPECT_THAT(text, HasSubstr("type = \"" + c.type + "\"")) << shown;

        // The project is validated with the same command word that created it.
        const auto checked = sandbox.run({c.new_args.front(), "validate", folder.string()});
        EXPECT_EQ(checked.status, 0) << shown << checked.err;
        EXPECT_EQ(checked.out, "✅  No issues found\n") << shown;
        EXPECT_EQ(checked.err, "") << shown;
        // Validation leaves the project as it was: no byte code in it.
        EXPECT_FALSE(std::filesystem::exists(folder / "__pycache__")) << shown;
    }
}

// The prompts' positions in stdout must rise in this order: name, description, location, type
// menu.
TEST(PluginProjects, NewAsksInOrderAndOffersTheDefaults) {
    const Sandbox sandbox;
    const auto r = sandbox.run({"agent", "new"}, {.input = "\n\n\nt\n"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t name = r.out.find("Name [my-agent]: ");
    const std::size_t description = r.out.find("Description [My demo agent]: ");
    const std::size_t location = r.out.find("Location [./]: ");
    const std::size_t menu = r.out.find("Select a Agent Type:");
    ASSERT_NE(name, std::string::npos) << r.out;
    EXPECT_LT(name, description);
    EXPECT_LT(description, location);
    EXPECT_LT(location, menu);
    EXPECT_TRUE(std::filesystem::exists(sandbox.home() / "my-agent" / "serve.py"));
}

TEST(PluginProjects, NewCreatesNothingItShouldNot) {
    const Sandbox sandbox;
    write(sandbox.home() / "taken" / "mine.txt", "keep");
    std::filesystem::create_directories(sandbox.home() / "empty");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string error;
    };
    // A menu that gets no answer aborts, even when -t names an unknown type. An existing folder is
    // refused even when it is empty.
    const Case cases[] = {
        // The menu left without a choice (the end of input here) is an abort.
        {{"agent", "new", "-n", "left", "-d", "d", "-l", "."}, "", 1, "Aborted!"},
        {{"orchestrator", "new", "-n", "left", "-t", "nope", "-d", "d", "-l", "."}, "", 1, "Aborted!"},
        {{"perceptor", "new", "-n", "taken", "-d", "d", "-l", "."}, "", 1, "taken already exists"},
        {{"perceptor", "new", "-n", "empty", "-d", "d", "-l", "."}, "", 1, "empty already exists"},
    };
    for (const Case& c : cases) {
        const auto r = sandbox.run(c.args, {.input = c.input});
        const std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << shown << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.error)) << shown;
    }
    // After the refusals, no folder was created, the empty folder is still empty, and "taken"
    // still holds only its one file.
    EXPECT_FALSE(std::filesystem::exists(sandbox.home() / "left"));
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.home() / "empty"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sandbox.home() / "taken"), {}), 1);
    // Nothing half-made is left beside them.
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.home()))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".new-")));
}

TEST(PluginProjects, TheFolderIsANameThatStaysInTheLocation) {
    const Sandbox sandbox;
    struct Case {
        std::string name;
        std::string folder;
    };
    // Names become folders inside the location. Path parts are dropped, spaces and "!" become
    // dashes, and a leading dot is removed. A name with nothing usable, such as "/" or "..", falls
    // back to "perceptor".
    const Case cases[] = {
        {"../../escape", "escape"}, {"My Perceptor!", "My-Perceptor-"}, {"/", "perceptor"}, {"..", "perceptor"},
        {".hidden", "hidden"},
    };
    int location = 0;
    for (const Case& c : cases) {
        // Each case gets its own location, in1 to in5, so the two fallback "perceptor" folders do
        // not collide.
        const std::string in = "in" + std::to_string(++location);
        const auto r = sandbox.run({"perceptor", "new", "-n", c.name, "-d", "d", "-l", in});
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_TRUE(std::filesystem::is_regular_file(sandbox.home() / in / c.folder / "perceptor.py")) << c.name;
        // The name itself is kept in the project.
        std::ifstream pyproject(sandbox.home() / in / c.folder / "pyproject.toml");
        const std::string text((std::istreambuf_iterator<char>(pyproject)), std::istreambuf_iterator<char>());
        EXPECT_THAT(text, HasSubstr("name = \"" + c.name + "\"")) << c.name;
    }
    // The "../../escape" name stayed inside its location.
    EXPECT_FALSE(std::filesystem::exists(sandbox.home() / "escape"));
}

TEST(PluginProjects, BrokenProjectsListTheirIssuesAndEndWithStatusOne) {
    const Sandbox sandbox;
    const std::filesystem::path home = sandbox.home();
    // "bad" has three faults, all listed in one run: no project name, a type the orchestrator does
    // not accept, and a Python file that does not compile. fine.py adds no issue.
    write(home / "bad" / "pyproject.toml",
          "[project]\ndescription = \"no name\"\n[tool.tarvo]\ntype = \"agent-teacher\"\n");
    write(home / "bad" / "broken.py", "def (:\n");
    write(home / "bad" / "fine.py", "x = 1\n");
    // The unclosed table header makes pyproject.toml unreadable.
    write(home / "nottoml" / "pyproject.toml", "[project\n");
    write(home / "nottype" / "pyproject.toml", "[project]\nname = \"p\"\n[tool.tarvo]\ntype = \"perceptor\"\n");
    std::filesystem::create_directories(home / "empty");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> issues;
    };
    const Case cases[] = {
        {{"orchestrator", "validate", "bad"},
         {"❌  pyproject.toml names no project ([project] name)",
          "❌  The plug-in type 'agent-teacher' is not one of: orchestrator-teacher, orchestrator-controller",
          "❌  broken.py does not compile"}},
        {{"perceptor", "validate", "nottoml"}, {"❌  Can't read pyproject.toml: "}},
        {{"orchestrator", "validate", "nottype"},
         {"❌  The plug-in type 'perceptor' is not one of: orchestrator-teacher, orchestrator-controller"}},
        {{"perceptor", "validate", "empty"}, {"❌  No pyproject.toml in "}},
        {{"perceptor", "validate", "missing"}, {"❌  'missing' is not a folder"}},
    };
    // Every case ends with status 1, prints its issues on stderr and never claims "No issues
    // found".
    for (const Case& c : cases) {
        const auto r = sandbox.run(c.args);
        const std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 1) << shown << r.err;
        EXPECT_THAT(r.out, Not(HasSubstr("No issues found"))) << shown;
        for (const std::string& issue : c.issues) EXPECT_THAT(r.err, HasSubstr(issue)) << shown;
    }
    // Even the failed compile check left no bytecode folder in the project.
    EXPECT_FALSE(std::filesystem::exists(home / "bad" / "__pycache__"));
}

}  // namespace
