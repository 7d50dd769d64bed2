/*
 * Tests module_util::scaffold, which writes a Template's embedded files into a new folder named
 * after the thing, filling the name and description placeholders with each value quoted as the
 * file's format needs, and refuses names that are no single folder and folders that already exist.
 * Also tests dependency_util::generate_requirements_from_pyprojects, which gathers the
 * dependencies of several pyproject files in order without repeats.
 */
#include "tarvo_core/projects/module_util.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include <nlohmann/json.hpp>

#include "files/files.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_core/projects/dependency_util.hpp"

namespace {

namespace module_util = tarvo_core::projects::module_util;
using testing::HasSubstr;

// One file per format that quotes differently: JSON, TOML and Markdown, one of them in a
// subfolder.
constexpr std::array<files::EmbeddedFile, 3> k_files{{
    {"project.json", R"({"name": "{{name}}", "about": "{{description}}"})"},
    {"pyproject.toml", "name = \"{{name}}\"\n"},
    {"docs/README.md", "# {{name}}\n{{description}}\n"},
}};
const module_util::Template k_template{.name = "tests.template", .kind = "a thing", .files = k_files};

TEST(Scaffold, WritesEveryFileFilledInAsItsFormatQuotes) {
    const tarvo_test::TempDir dir;
    // The name holds double quotes and the description a placeholder and a backslash, so both the
    // escaping and the single pass show.
    const std::filesystem::path folder =
        module_util::scaffold("my \"x\"", "{{name}} and \\ more", dir.path().string(), k_template);
    // The folder is the location joined with the name.
    EXPECT_EQ(folder, dir.path() / "my \"x\"");
    const auto project = nlohmann::json::parse(files::read_file(folder / "project.json"));
    EXPECT_EQ(project["name"], "my \"x\"");
    EXPECT_EQ(project["about"], "{{name}} and \\ more");  // one pass: a value's placeholder stays
    // In the TOML string each quote of the name is escaped with a backslash.
    EXPECT_EQ(files::read_file(folder / "pyproject.toml"), "name = \"my \\\"x\\\"\"\n");
    // Markdown takes the values unescaped.
    EXPECT_EQ(files::read_file(folder / "docs" / "README.md"), "# my \"x\"\n{{name}} and \\ more\n");
}

TEST(Scaffold, RefusesANameThatIsNoFolderAndAFolderInUse) {
    const tarvo_test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "used");
    std::ofstream(dir.path() / "used" / "keep.txt") << "mine";
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"", "can't be the name of a thing"},
        {"a/b", "can't be the name of a thing"},
        {"..", "can't be the name of a thing"},
        {"used", "already exists; choose another name or location"},
    };
    for (const auto& c : cases)
        EXPECT_THAT([&] { module_util::scaffold(c.name, "", dir.path().string(), k_template); },
                    testing::ThrowsMessage<module_util::ScaffoldError>(HasSubstr(c.message)))
            << c.name;
    // The refused calls create nothing.
    EXPECT_EQ(tarvo_test::names_in(dir.path()), std::vector<std::string>{"used"});
    // The existing folder's content is untouched.
    EXPECT_EQ(files::read_file(dir.path() / "used" / "keep.txt"), "mine");
}

TEST(Requirements, AreTheDependenciesOfEachProjectInOrderOnce) {
    const tarvo_test::TempDir dir;
    // a and c both list "numpy>=1"; b has no dependencies at all.
    std::ofstream(dir.path() / "a.toml") << "[project]\ndependencies = [\"numpy>=1\", \"tarvo-core\"]\n";
    std::ofstream(dir.path() / "b.toml") << "[project]\nname = \"b\"\n";
    std::ofstream(dir.path() / "c.toml") << "[project]\ndependencies = [\"numpy>=1\", \"redis\"]\n";
    std::ofstream(dir.path() / "bad.toml") << "[project]\ndependencies = \"redis\"\n";
    namespace dependency_util = tarvo_core::projects::dependency_util;
    // Each dependency appears once, at its first place; b adds nothing.
    EXPECT_EQ(dependency_util::generate_requirements_from_pyprojects(
                  {dir.path() / "a.toml", dir.path() / "b.toml", dir.path() / "c.toml"}),
              (std::vector<std::string>{"numpy>=1", "tarvo-core", "redis"}));
    // Dependencies given as a string rather than a list are refused, as is a file that does not
    // exist.
    EXPECT_THROW(dependency_util::generate_requirements_from_pyprojects({dir.path() / "bad.toml"}),
                 dependency_util::DependencyError);
    EXPECT_THROW(dependency_util::generate_requirements_from_pyprojects({dir.path() / "missing.toml"}),
                 dependency_util::DependencyError);
}

}  // namespace
