/*
 * Tests sim::create, which writes a new sim project folder from a name, a description, a location
 * and a flag that adds a Dockerfile, and returns that folder. The checks read back the files it
 * writes. The name and description go into pyproject.toml, the serve command is read through
 * project::read_serve_command, and the README and the protocol stubs are checked as well. Names
 * that would not give one new folder, or that name a non-empty folder, are refused.
 */
#include "tarvo_cli/flows/sim.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <toml++/toml.h>
#include <fstream>
#include <set>
#include <sstream>

#include "support/temp_dir.hpp"
#include "tarvo_core/networking/sim/project.hpp"

namespace {

namespace sim = tarvo_cli::flows::sim;
namespace fs = std::filesystem;
using testing::HasSubstr;

// Reads the whole file as bytes.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lists only the direct entries of the folder; sub-folders are not walked.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(SimCreate, WritesAServableProjectNamedAsAsked) {
    const tarvo_test::TempDir dir;
    const fs::path folder = sim::create("room", "Keeps a room warm", dir.path().string(), false);
    EXPECT_EQ(folder, dir.path() / "room");
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"pyproject.toml", "sim.py", "serve.py", "README.md",
                                                       "simulator_pb2.py", "simulator_pb2_grpc.py"}));
    const toml::table project = toml::parse_file((folder / "pyproject.toml").string());
    EXPECT_EQ(project["project"]["name"].value<std::string>(), "room");
    EXPECT_EQ(project["project"]["description"].value<std::string>(), "Keeps a room warm");
    const auto serve = tarvo_core::networking::sim::project::read_serve_command(folder);
    // The {host} and {port} placeholders are kept as written in the serve command.
    EXPECT_EQ(serve.argv,
              (std::vector<std::string>{"/usr/bin/python3", "serve.py", "--host", "{host}", "--port", "{port}"}));
    EXPECT_THAT(read(folder / "README.md"), testing::StartsWith("# room\n\nKeeps a room warm\n"));
    // The stubs are the protocol's, generated for the project.
    EXPECT_THAT(read(folder / "simulator_pb2_grpc.py"), HasSubstr("tarvo.simulator.v1.Simulator"));
}

TEST(SimCreate, DockerAddsTheDockerfile) {
    const tarvo_test::TempDir dir;
    const fs::path folder = sim::create("boxed", "d", dir.path().string(), true);
    EXPECT_TRUE(fs::is_regular_file(folder / "Dockerfile"));
    EXPECT_THAT(read(folder / "Dockerfile"), HasSubstr("COPY pyproject.toml sim.py serve.py"));
}

// Quotes, backslashes, a newline, a tab and text that looks like a table header survive as TOML
// string values without adding tables. The serve array keeps its 6 entries, and the README shows
// {{name}} as written rather than filling it in.
TEST(SimCreate, NamesAndDescriptionsStayTextInTheProjectFile) {
    const tarvo_test::TempDir dir;
    const std::string description = "say \"hi\" \\ then\nleave\t[tool.tarvo] {{name}}";
    const fs::path folder = sim::create("odd \" name", description, dir.path().string(), false);
    const toml::table project = toml::parse_file((folder / "pyproject.toml").string());
    EXPECT_EQ(project["project"]["name"].value<std::string>(), "odd \" name");
    EXPECT_EQ(project["project"]["description"].value<std::string>(), description);
    EXPECT_EQ(project["tool"]["tarvo"]["serve"].as_array()->size(), 6u);
    EXPECT_THAT(read(folder / "README.md"), HasSubstr("[tool.tarvo] {{name}}\n"));
}

TEST(SimCreate, RefusesWhatWouldNotBeOneNewFolder) {
    const tarvo_test::TempDir dir;
    fs::create_directory(dir.path() / "taken");
    std::ofstream(dir.path() / "taken" / "mine.txt") << "keep me";
    fs::create_directory(dir.path() / "empty");

    // The name with length 5 keeps its embedded NUL, which a plain C string literal would cut off.
    // Each refusal throws CreateError and leaves every existing entry as it was.
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", std::string("nul\0x", 5), "taken"}) {
        EXPECT_THROW(sim::create(name, "d", dir.path().string(), false), sim::CreateError) << name;
    }
    EXPECT_EQ(read(dir.path() / "taken" / "mine.txt"), "keep me");
    EXPECT_EQ(names_in(dir.path() / "taken"), (std::set<std::string>{"mine.txt"}));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"taken", "empty"}));

    // An empty folder of that name is used.
    EXPECT_NO_THROW(sim::create("empty", "d", dir.path().string(), false));
    EXPECT_TRUE(fs::exists(dir.path() / "empty" / "sim.py"));
}

// The missing folders a and b are created before the project folder.
TEST(SimCreate, MakesTheLocationWhenItIsMissing) {
    const tarvo_test::TempDir dir;
    const fs::path folder = sim::create("s", "d", (dir.path() / "a" / "b").string(), false);
    EXPECT_TRUE(fs::is_regular_file(folder / "serve.py"));
    EXPECT_EQ(folder, dir.path() / "a" / "b" / "s");
}

}  // namespace
