/*
 * Tests the helpers behind the simulator validator: counting a space's variables, rendering check
 * results as Markdown, evening out JSON number kinds, sampling a space, and checking a project
 * folder's files. Most tests compare a helper's output with literal expected text or JSON.
 * ValidateFiles writes each case's files into its own temporary folder and compares only the start
 * of each returned message, in order.
 */
#include "tarvo_core/projects/sim_validator_util.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/temp_dir.hpp"

namespace {

using namespace tarvo_core::projects::sim_validator_util;
using Json = pytext::ordered_json;

// An array counts its elements and an object its keys; null and a text have no count at all rather
// than a count of zero.
TEST(CountVariables, ListsAndObjectsCount) {
    EXPECT_EQ(count_variables(Json::parse(R"([{"a": 1}, {"b": 2}])")), 2);
    EXPECT_EQ(count_variables(Json::parse(R"({"a": 1})")), 1);
    EXPECT_EQ(count_variables(Json::array()), 0);
    EXPECT_EQ(count_variables(Json()), std::nullopt);
    EXPECT_EQ(count_variables(Json("x")), std::nullopt);
}

TEST(FormatIssues, PassedLineThenEachFailedCheck) {
    const Json issues = Json::parse(R"({
        "init": {"issues": [], "is_blocking": true},
        "step": {"issues": ["bad reward", {"at": 3}], "is_blocking": true},
        "close": {"issues": "slow\nvery slow", "is_blocking": false}
    })");
    // The second argument sets the heading level: 2 gives "##" for the title and "###" for each
    // check with issues. Checks without issues share one "Passed" line. A blocking check is marked
    // ❌ and a non-blocking one ⚠️. An issue that is not a text is dumped as compact JSON, and a
    // multi-line text issue continues on indented lines.
    EXPECT_EQ(format_issues(issues, 2),
              "## Checks\n\n✅ Passed: `init`\n\n### ❌ `step`\n\n- bad reward\n- {\"at\": 3}\n\n"
              "### ⚠️ `close`\n\n- slow\n  very slow");
    // At level 3 the headings become "###" and "####", and with no passing check the Passed line
    // is left out.
    EXPECT_EQ(format_issues(Json::parse(R"({"a": {"issues": ["x"], "is_blocking": true}})"), 3),
              "### Checks\n\n#### ❌ `a`\n\n- x");
    // An empty object still gets its title, followed by "No checks ran." in place of any list.
    EXPECT_EQ(format_issues(Json::object(), 2), "## Checks\n\nNo checks ran.");
}

TEST(AsComputeSees, KeepsStructureAndKindsAndEvensOutWholeNumbers) {
    // The 2 is stored as an unsigned integer, which is the case the kind checks below look at.
    const Json value = {{"pos", {1.5, Json(std::uint64_t{2})}}, {"on", true}, {"gear", 3}, {"none", nullptr}};
    const Json seen = as_compute_sees(value);
    EXPECT_EQ(seen.dump(), "{\"pos\":[1.5,2],\"on\":true,\"gear\":3,\"none\":null}");
    // dump prints 2 either way, so only the kind checks show that the unsigned value came back as
    // a signed integer.
    EXPECT_TRUE(seen["pos"][1].is_number_integer());
    EXPECT_FALSE(seen["pos"][1].is_number_unsigned());
    EXPECT_TRUE(seen["on"].is_boolean());  // a truth value stays one
    EXPECT_TRUE(seen["pos"][0].is_number_float());
}

TEST(ToComputeSpace, SamplesOneValueOfTheSpace) {
    const Json description = {{"type", "box"}, {"shape", {2}}, {"low", -1}, {"high", 1}};
    // A box of two elements between -1 and 1; its sample, passed through as_compute_sees, must
    // still lie in the space and keep both elements.
    const auto space = _to_compute_space(description);
    const Json value = as_compute_sees(space.sample());
    EXPECT_TRUE(space.contains(value));
    EXPECT_EQ(value.size(), 2u);
}

}  // namespace

namespace {

// A project folder holding the given files (name -> content).
struct ProjectFiles {
    tarvo_test::TempDir dir;
    explicit ProjectFiles(const std::map<std::string, std::string>& files) {
        for (const auto& [name, content] : files) {
            // Names such as "bin/sim" need their parent folders before the file can be written.
            // The stream is a temporary, so it closes, and its content is written, before the
            // constructor returns.
            std::filesystem::create_directories((dir.path() / name).parent_path());
            std::ofstream(dir.path() / name) << content;
        }
    }
};

// Passes every check: it has a project name and a serve command, and "python3" is not a relative
// path, so no program file needs to exist in the folder.
constexpr const char* k_good_toml = "[project]\nname = \"pump\"\n[tool.tarvo]\nserve = [\"python3\", \"serve.py\"]\n";

TEST(ValidateFiles, IssuesBlockAndWarningsDoNot) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        // Matched by prefix, since messages go on with details such as the folder path or the TOML
        // parser's error.
        std::vector<std::string> issues;  // each a start of the text
        std::vector<std::string> warnings;
    };
    // Only problems that stop the project are issues; a missing README or [project] name is a
    // warning. A relative serve program ("./sim", "bin/sim") must exist in the folder, while a
    // bare name such as "sim" is not looked for.
    const Case cases[] = {
        {"a whole project", {{"pyproject.toml", k_good_toml}, {"README.md", "# pump"}}, {}, {}},
        {"a readme in another case and form", {{"pyproject.toml", k_good_toml}, {"readme.rst", "pump"}}, {}, {}},
        {"nothing", {}, {"No pyproject.toml in '"}, {"No README"}},
        {"not TOML", {{"pyproject.toml", "[project\n"}, {"README", ""}}, {"pyproject.toml is not valid TOML ("}, {}},
        {"no tool table",
         {{"pyproject.toml", "[project]\nname = \"p\"\n"}, {"README", ""}},
         {"pyproject.toml has no [tool.tarvo] table"},
         {}},
        {"no serve command",
         {{"pyproject.toml", "[project]\nname = \"p\"\n[tool.tarvo]\ntype = \"x\"\n"}, {"README", ""}},
         {"[tool.tarvo] has no serve command"},
         {}},
        {"serve of numbers",
         {{"pyproject.toml", "[project]\nname = \"p\"\n[tool.tarvo]\nserve = [1]\n"}, {"README", ""}},
         {"[tool.tarvo] serve is not a list of texts"},
         {}},
        {"a relative program that is missing",
         {{"pyproject.toml", "[project]\nname = \"p\"\n[tool.tarvo]\nserve = [\"./sim\"]\n"}, {"README", ""}},
         {"[tool.tarvo] serve runs './sim', which is not in the project"},
         {}},
        {"a relative program that is there",
         {{"pyproject.toml", "[project]\nname = \"p\"\n[tool.tarvo]\nserve = [\"bin/sim\"]\n"},
          {"bin/sim", "#!/bin/sh\n"},
          {"README", ""}},
         {},
         {}},
        {"no project name",
         {{"pyproject.toml", "[tool.tarvo]\nserve = [\"sim\"]\n"}, {"README.md", ""}},
         {},
         {"pyproject.toml has no [project] name"}},
    };
    // Passes only when the counts match and each message, in order, starts with its expected
    // prefix, so an extra or missing message fails the case.
    const auto starts = [](const std::vector<std::string>& texts, const std::vector<std::string>& starts_with) {
        if (texts.size() != starts_with.size()) return false;
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (!texts[i].starts_with(starts_with[i])) return false;
        return true;
    };
    for (const Case& c : cases) {
        const ProjectFiles project(c.files);
        const auto [issues, warnings] = validate_files(project.dir.path().string());
        EXPECT_TRUE(starts(issues, c.issues)) << c.name << ": " << testing::PrintToString(issues);
        EXPECT_TRUE(starts(warnings, c.warnings)) << c.name << ": " << testing::PrintToString(warnings);
    }
    // A path that is not a folder gives exactly this single issue, compared as a whole.
    const auto [issues, warnings] = validate_files("/nonexistent/sim");
    EXPECT_EQ(issues, std::vector<std::string>{"'/nonexistent/sim' is not a folder"});
}

}  // namespace
