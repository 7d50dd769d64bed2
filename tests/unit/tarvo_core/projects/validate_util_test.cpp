/*
 * Tests validate_plugin, which checks a plug-in project folder against a list of allowed types.
 * Problems in pyproject.toml each produce a single named error. Every Python file of the project
 * is compiled without running it or leaving compiled files behind, and python_files decides which
 * files belong to the project. For some types, an optional supplier gives a mock simulator that
 * runs only when the static checks pass. A PluginRunError becomes the error text, and any other
 * exception escapes.
 */
#include "tarvo_core/projects/validate_util.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace {

namespace validate_util = tarvo_core::projects::validate_util;
using testing::ElementsAre;
using testing::HasSubstr;

// Creates the parent folders first; the temporary stream is closed, with its text written out, by
// the end of the statement.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// serve is spliced in as raw TOML rather than quoted, so cases can pass a text, an empty list or
// numbers in its place.
std::string pyproject(const std::string& type, const std::string& serve = R"(["python3", "serve.py"])") {
    return "[project]\nname = \"p\"\n[tool.tarvo]\ntype = \"" + type + "\"\nserve = " + serve + "\n";
}

// The allowed types, listed in the same order the type errors name them.
const std::vector<std::string> k_agent_types{"agent-controller", "agent-teacher", "agent-coach"};

TEST(ValidatePlugin, StaticChecksNameEachProblem) {
    struct Case {
        std::string toml;
        std::string issue;
    };
    const Case cases[] = {
        {"[project\n", "Can't read pyproject.toml: "},
        {"[tool.tarvo]\ntype = \"agent-coach\"\n", "pyproject.toml names no project ([project] name)"},
        {"[project]\nname = \"  \"\n[tool.tarvo]\ntype = \"agent-coach\"\n", "names no project"},
        {"[project]\nname = \"p\"\n",
         "pyproject.toml names no plug-in type ([tool.tarvo] type); expected one of: agent-controller, agent-teacher, "
         "agent-coach"},
        {pyproject("perceptor"), "The plug-in type 'perceptor' is not one of: agent-controller"},
        {"[project]\nname = \"p\"\n[tool.tarvo]\ntype = \"agent-teacher\"\n",
         "pyproject.toml declares no serve command ([tool.tarvo] serve)"},
        {pyproject("agent-teacher", "\"python3 serve.py\""), "[tool.tarvo] serve must be a list of texts"},
        {pyproject("agent-teacher", "[]"), "[tool.tarvo] serve must be a list of texts"},
        {pyproject("agent-teacher", "[\"python3\", 1]"), "[tool.tarvo] serve must be a list of texts"},
        {pyproject("agent-coach", R"(["no-such-program-here"])"),
         "The serve program 'no-such-program-here' is not found on PATH"},
        {pyproject("agent-coach", R"(["./run.sh"])"), "The serve program './run.sh' is not an executable file"},
    };
    // Each case gets a fresh folder holding only pyproject.toml, and exactly one error must
    // result. A bare program name is looked up on PATH, while "./run.sh" must be an executable
    // file, and here no such file exists.
    for (const Case& c : cases) {
        const tarvo_test::TempDir project;
        write(project.path() / "pyproject.toml", c.toml);
        const validate_util::Outcome outcome = validate_util::validate_plugin(project.path().string(), k_agent_types);
        EXPECT_FALSE(outcome.is_valid) << c.toml;
        ASSERT_EQ(outcome.errors.size(), 1U) << c.toml << testing::PrintToString(outcome.errors);
        EXPECT_THAT(outcome.errors.front(), HasSubstr(c.issue)) << c.toml;
    }
}

TEST(ValidatePlugin, EveryPythonFileOfTheProjectCompilesWithoutTouchingIt) {
    const tarvo_test::TempDir project;
    write(project.path() / "pyproject.toml", pyproject("agent-coach"));
    write(project.path() / "ok.py", "x = 1\n");
    write(project.path() / "pkg" / "bad.py", "def (:\n");
    // A module named like one py_compile loads must not run.
    write(project.path() / "importlib.py", "open('ran', 'w')\n");
    // Broken files under .venv, venv and __pycache__ would each add an error if they were
    // compiled, so the single expected error shows they are skipped.
    write(project.path() / ".venv" / "lib" / "broken.py", "def (:\n");
    write(project.path() / "venv" / "broken.py", "def (:\n");
    write(project.path() / "__pycache__" / "broken.py", "def (:\n");
    const validate_util::Outcome outcome = validate_util::validate_plugin(project.path().string(), k_agent_types);
    EXPECT_FALSE(outcome.is_valid);
    ASSERT_EQ(outcome.errors.size(), 1U) << testing::PrintToString(outcome.errors);
    // The error names the file relative to the project, followed by the compiler's output.
    EXPECT_THAT(outcome.errors.front(), testing::StartsWith("pkg/bad.py does not compile\n"));
    EXPECT_THAT(outcome.errors.front(), HasSubstr("SyntaxError"));
    // No "ran" file means importlib.py was not executed, and no __pycache__ folder or compiled
    // file was written, not even for the files that compile.
    EXPECT_FALSE(std::filesystem::exists(project.path() / "ran"));
    EXPECT_FALSE(std::filesystem::exists(project.path() / "pkg" / "__pycache__"));
    EXPECT_FALSE(std::filesystem::exists(project.path() / "__pycache__" / "ok.cpython-311.pyc"));
}

TEST(ValidatePlugin, PythonFilesLeaveOutWhatIsNotTheProjects) {
    const tarvo_test::TempDir project;
    // Only .py files are returned, leaving out .git, env, node_modules and lib/site-packages.
    for (const char* file :
         {"b.py", "a/c.py", "a/notes.txt", ".git/hook.py", "env/x.py", "node_modules/y.py", "lib/site-packages/z.py"})
        write(project.path() / file, "");
    const tarvo_test::TempDir outside;
    write(outside.path() / "elsewhere.py", "");
    // A folder reached through a symbolic link lies outside the project and is not searched.
    std::filesystem::create_directory_symlink(outside.path(), project.path() / "linked");
    // The paths come back sorted, so "a/c.py" comes before "b.py".
    EXPECT_THAT(validate_util::python_files(project.path()),
                ElementsAre(project.path() / "a" / "c.py", project.path() / "b.py"));
}

TEST(ValidatePlugin, TheRuntimeRunIsForCleanProjectsOfTheRunningTypes) {
    struct Case {
        std::string type;
        bool clean;
        bool supplied;
        bool called;
    };
    // The supplier is asked only for clean projects of agent-controller and agent-teacher, never
    // for agent-coach. A supplier that gives no simulator skips the run, and the project is still
    // valid.
    const Case cases[] = {
        {"agent-controller", true, true, true},
        {"agent-teacher", true, false, true},
        {"agent-coach", true, true, false},
        {"agent-controller", false, true, false},
    };
    for (const Case& c : cases) {
        const tarvo_test::TempDir project;
        write(project.path() / "pyproject.toml", pyproject(c.type));
        if (!c.clean) write(project.path() / "bad.py", "def (:\n");
        int supplied = 0;
        std::vector<std::pair<std::filesystem::path, int>> runs;
        // Counts how many times the supplier is asked and records each run's folder and step
        // count.
        const validate_util::MockSimSupplier supplier = [&]() -> std::optional<validate_util::MockSim> {
            ++supplied;
            if (!c.supplied) return std::nullopt;
            return validate_util::MockSim{
                .run = [&](const std::filesystem::path& at, int steps) { runs.emplace_back(at, steps); }, .steps = 7};
        };
        const validate_util::Outcome outcome =
            validate_util::validate_plugin(project.path().string(), k_agent_types, supplier);
        EXPECT_EQ(outcome.is_valid, c.clean) << c.type;
        EXPECT_EQ(supplied, c.called ? 1 : 0) << c.type;
        if (c.called && c.supplied)
            EXPECT_THAT(runs, ElementsAre(std::pair(std::filesystem::absolute(project.path()), 7))) << c.type;
        else
            EXPECT_TRUE(runs.empty()) << c.type;
    }
}

TEST(ValidatePlugin, AFailedRunIsAnIssueAndOtherErrorsComeOut) {
    const tarvo_test::TempDir project;
    write(project.path() / "pyproject.toml", pyproject("agent-controller"));
    // Builds a supplier whose simulator run throws the given error, which is copied into each
    // lambda.
    const auto failing = [](auto error) {
        return [error]() -> std::optional<validate_util::MockSim> {
            return validate_util::MockSim{.run = [error](const std::filesystem::path&, int) { throw error; },
                                          .steps = 3};
        };
    };
    using namespace std::string_literals;
    // The agent's output it quotes may hold a NUL byte: the issue is its whole text.
    const std::string failure = "Act failed\na\0b\nTraceback"s;
    const validate_util::Outcome outcome = validate_util::validate_plugin(
        project.path().string(), k_agent_types, failing(validate_util::PluginRunError(failure)));
    EXPECT_FALSE(outcome.is_valid);
    // The run error becomes the only error, with its whole text, and the project is invalid.
    EXPECT_THAT(outcome.errors, ElementsAre(failure));
    // Any error other than PluginRunError is not turned into an issue; it escapes validate_plugin.
    EXPECT_THROW(
        validate_util::validate_plugin(project.path().string(), k_agent_types, failing(std::logic_error("ours"))),
        std::logic_error);
}

}  // namespace
