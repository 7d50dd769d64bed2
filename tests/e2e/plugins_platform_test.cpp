// Plug-ins on the platform as a user manages them: the listings of agents,
// orchestrators and perceptors, their deletion and publication, and `agent
// validate` with its run against a mock of the project's sim.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fakes/fake_platform.hpp"
#include "pytext/str.hpp"
#include "support/scoped_env.hpp"
#include "support/tar_listing.hpp"
#include "support/tarvo_run.hpp"
#include "tarvo_api/auth/session.hpp"

namespace {

using Json = pytext::ordered_json;
using tarvo_test::RunResult;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

// Reads the whole file as text. A file that can't be opened gives an empty string, since the
// stream iterator then starts at its end.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The cells of the table row holding `uuid`.
std::vector<std::string> row_of(const std::string& table, const std::string& uuid) {
    // Takes the first line that contains the uuid anywhere and returns the stripped text between
    // each pair of "│" bars. Text before the first bar and after the last bar is dropped, and an
    // empty vector comes back when no line matches. For "│ pilot │ 10 │ a-1 │" the cells are
    // pilot, 10 and a-1. Header rows use the heavy "┃" bar, so they give no cells.
    for (const auto line : pytext::splitlines(table)) {
        if (line.find(uuid) == std::string_view::npos) continue;
        std::vector<std::string> cells;
        std::string rest(line);
        std::size_t at = 0;
        // The bar character is more than one byte long, so the cut after it uses bar.size() rather
        // than one.
        const std::string bar = "│";
        while ((at = rest.find(bar)) != std::string::npos) {
            rest = rest.substr(at + bar.size());
            const std::size_t next = rest.find(bar);
            // The piece after the last bar has no closing bar and so is not a cell. This also ends
            // the loop on a line with a single bar.
            if (next == std::string::npos) break;
            cells.emplace_back(pytext::strip(rest.substr(0, next)));
        }
        return cells;
    }
    return {};
}

// Each test gets a fresh fake platform with one organization, one project and empty plug-in
// sections. It also gets a sandbox home and a saved session whose token is the platform state's
// only token.
class PluginWorld : public testing::Test {
protected:
    // HOME is set to the sandbox before the session is saved, and the platform is started before
    // its URL is read for the CLI and the session.
    void SetUp() override {
        // If this skips the test, the derived fixtures see it through IsSkipped() and stop their
        // own setup.
        TARVO_REQUIRE_PRIVATE_NETWORK();
        m_env.set("HOME", sandbox.home().string());
        platform.start();
        sandbox.set_env("TARVO_URL_API", platform.url());
        tarvo_api::auth::session::save(platform.url(), {.access_token = "test-token"});
    }

    // Every seeded record is placed in org-1 and p-1, the only project, and appended to its
    // section, so seeding order is the order the platform holds. The record is taken by value, so
    // the caller's Json is left unchanged.
    void seed(const std::string& section, Json record) {
        record["organizationId"] = "org-1";
        record["projectId"] = "p-1";
        platform.update([&](Json& state) { state[section].push_back(record); });
    }

    // The "1\n" fed to most runs answers the project menu, which can only offer p-1.
    tarvo_fakes::FakePlatform platform{Json::parse(R"({
        "tokens": ["test-token"],
        "organizations": [{"uuid": "org-1", "name": "Acme"}],
        "projects": [{"id": "p-1", "name": "Line 4", "organizationId": "org-1"}],
        "simulators": [], "agents": [], "orchestrators": [], "perceptors": []})")};
    tarvo_test::Sandbox sandbox;

private:
    tarvo_test::ScopedEnv m_env;
};

TEST_F(PluginWorld, ListingsShowTheLatestVersionOfEachItemInThePlatformsOrder) {
    struct Case {
        std::string group, section;
        Json record;
        std::vector<std::string> cells;
    };
    // Worked cases: a-1 has versions 2, "10" and 9, and "10" counts as ten, so its row shows
    // agent-controller and 10. a-3 sorts "beta" after 1, and a-4 has only "beta", which is then
    // shown as is, like its name. Null versions show version 1, and an empty name or null
    // description shows unknown. Orchestrator o-2 holds only texts and picks "9" over "10", as
    // text order does. o-3 keeps the first of two equal versions, o-4 prefers the number 2 over
    // "7" and null, and o-5 keeps its empty name.
    const Case cases[] = {
        // Agents: versions as whole numbers; a version that is none sorts after them.
        {"agent",
         "agents",
         Json::parse(R"({"id": "a-1", "name": "pilot", "description": "flies", "versions": [
             {"version": 2, "type": "agent-teacher"}, {"version": "10", "type": "agent-controller"},
             {"version": 9, "type": "agent-coach"}]})"),
         {"pilot", "agent-controller", "10", "flies", "a-1"}},
        {"agent",
         "agents",
         Json::parse(R"({"id": "a-2", "name": "", "description": null, "versions": null})"),
         {"unknown", "unknown", "1", "unknown", "a-2"}},
        {"agent",
         "agents",
         Json::parse(R"({"id": "a-3", "name": "odd", "description": "d", "versions": [
             {"version": "beta", "type": "x"}, {"version": 1, "type": "agent-teacher"}]})"),
         {"odd", "agent-teacher", "1", "d", "a-3"}},
        {"agent",
         "agents",
         Json::parse(R"({"id": "a-4", "name": "[bold]x", "description": "d", "versions": [
             {"version": "beta", "type": "x"}]})"),
         {"[bold]x", "x", "beta", "d", "a-4"}},
        // Orchestrators: versions as delivered, the type's value shown.
        {"orchestrator",
         "orchestrators",
         Json::parse(R"({"id": "o-1", "name": "conductor", "description": "", "versions": [
             {"version": 1, "type": "orchestrator-teacher"}, {"version": 3, "type": {"value": "orchestrator-controller"}},
             {"version": 2, "type": "orchestrator-teacher"}]})"),
         {"conductor", "orchestrator-controller", "3", "unknown", "o-1"}},
        {"orchestrator",
         "orchestrators",
         Json::parse(R"({"id": "o-2", "name": "texts", "description": "d", "versions": [
             {"version": "2", "type": "t2"}, {"version": "10", "type": "t10"}, {"version": "9", "type": "t9"}]})"),
         {"texts", "t9", "9", "d", "o-2"}},
        {"orchestrator",
         "orchestrators",
         Json::parse(R"({"id": "o-3", "name": "ties", "description": "d", "versions": [
             {"version": 4, "type": "first"}, {"version": 4, "type": "second"}]})"),
         {"ties", "first", "4", "d", "o-3"}},
        {"orchestrator",
         "orchestrators",
         Json::parse(R"({"id": "o-4", "name": "mixed", "description": "d", "versions": [
             {"version": null, "type": "null"}, {"version": "7", "type": "text"}, {"version": 2, "type": "number"}]})"),
         {"mixed", "number", "2", "d", "o-4"}},
        {"orchestrator",
         "orchestrators",
         Json::parse(R"({"id": "o-5", "name": "", "description": "d", "versions": []})"),
         {"", "unknown", "1", "d", "o-5"}},
        // Perceptors: no type.
        {"perceptor",
         "perceptors",
         Json::parse(R"({"id": "q-1", "name": "slope", "description": null, "versions": [
             {"version": 1}, {"version": 3}, {"version": 2}]})"),
         {"slope", "3", "unknown", "q-1"}},
        {"perceptor",
         "perceptors",
         Json::parse(R"({"id": "q-2", "name": "new", "description": "d", "versions": []})"),
         {"new", "1", "d", "q-2"}},
    };
    // All records are seeded before any listing, so each list must pick its own group's rows out
    // of a project holding all three kinds.
    for (const Case& c : cases) seed(c.section, c.record);
    for (const char* group : {"agent", "orchestrator", "perceptor"}) {
        const RunResult r = sandbox.run({group, "list"}, {.input = "1\n"});
        ASSERT_EQ(r.status, 0) << group << r.err;
        // Rows are matched by id. o-1 shows that an empty description becomes unknown and that a
        // type given as an object is shown by its value.
        for (const Case& c : cases) {
            if (c.group != group) continue;
            EXPECT_THAT(row_of(r.out, c.record["id"]), ElementsAreArray(c.cells)) << group << " " << c.record.dump();
        }
    }
    // The rows come in the platform's order.
    const RunResult agents = sandbox.run({"agent", "list"}, {.input = "1\n"});
    // The seeding order a-1, a-2, a-3 is kept, although sorting by name would put "odd" before
    // "pilot".
    EXPECT_LT(agents.out.find("a-1"), agents.out.find("a-2"));
    EXPECT_LT(agents.out.find("a-2"), agents.out.find("a-3"));
}

TEST_F(PluginWorld, AnEmptyProjectListsTheHeaderOnly) {
    struct Case {
        std::string group;
        std::vector<std::string> headers;
    };
    const Case cases[] = {
        {"agent", {"Name", "Type", "Version", "Description", "UUID"}},
        {"orchestrator", {"Name", "Type", "Version", "Description", "UUID"}},
        {"perceptor", {"Name", "Version", "Description", "UUID"}},
    };
    for (const Case& c : cases) {
        const RunResult r = sandbox.run({c.group, "list"}, {.input = "1\n"});
        ASSERT_EQ(r.status, 0) << c.group << r.err;
        std::string header;
        // Builds "┃ Name ┃ Type ┃ …": the first header gets "┃ " and each later one " ┃ ".
        for (const std::string& h : c.headers) header += (header.empty() ? "┃ " : " ┃ ") + h;
        EXPECT_THAT(r.out, HasSubstr(header)) << c.group;
        // Body rows are drawn with the light "│" bar and the header with the heavy one, so no
        // light bar means no rows.
        EXPECT_THAT(r.out, Not(HasSubstr("│"))) << c.group;
    }
}

TEST_F(PluginWorld, DeleteAsksForTheItemLogsAndDeletes) {
    // a-1 lists version 1 before 3, and the delete message below names agent-teacher, the type of
    // the first version, while the listing shows the latest.
    seed("agents", Json::parse(R"({"id": "a-1", "name": "pilot", "versions": [
        {"version": 1, "type": "agent-teacher"}, {"version": 3, "type": "agent-controller"}]})"));
    // With no versions, the delete message shows type unknown.
    seed("agents", Json::parse(R"({"id": "a-2", "name": "bare", "versions": []})"));
    seed("orchestrators", Json::parse(R"({"id": "o-1", "name": "conductor", "versions": [
        {"version": 1, "type": "orchestrator-teacher"}, {"version": 3, "type": "orchestrator-controller"}]})"));
    seed("perceptors", Json::parse(R"({"id": "q-1", "name": "slope", "versions": []})"));
    struct Case {
        std::string group, section, pick, id;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"agent",
         "agents",
         "1",
         "a-1",
         {"Deleting Agent 'pilot' (type: agent-teacher, uuid: 'a-1')", "Agent deleted successfully!"}},
        {"agent",
         "agents",
         "1",
         "a-2",
         {"Deleting Agent 'bare' (type: unknown, uuid: 'a-2')", "Agent deleted successfully!"}},
        {"orchestrator",
         "orchestrators",
         "1",
         "o-1",
         {"Deleting Orchestrator 'conductor' (type: orchestrator-teacher, uuid: 'o-1')",
          "Orchestrator deleted successfully!"}},
        {"perceptor",
         "perceptors",
         "1",
         "q-1",
         {"Deleting Perceptor 'slope' (uuid: 'q-1')", "Perceptor deleted successfully!"}},
    };
    // Cases share one platform, so a-2 is item 1 only because the case before it deleted a-1.
    for (const Case& c : cases) {
        // The project, then the item: the menu is shown even for one item.
        const RunResult r = sandbox.run({c.group, "delete"}, {.input = "1\n" + c.pick + "\n"});
        ASSERT_EQ(r.status, 0) << c.id << r.err;
        EXPECT_THAT(r.out, HasSubstr("Select a " + c.group + ":")) << c.id;
        // The menu goes to stdout, while both progress lines go to stderr, the Deleting line
        // first.
        const std::size_t deleting = r.err.find(c.lines[0]);
        ASSERT_NE(deleting, std::string::npos) << r.err;
        EXPECT_LT(deleting, r.err.find(c.lines[1])) << c.id;
        // Only the last call is checked, since earlier cases of the same section made calls of
        // their own.
        const auto calls = platform.calls("projects." + c.section + ".delete");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().path, "/v1/organizations/org-1/projects/p-1/" + c.section + "/" + c.id);
    }
    // Both seeded agents were deleted, which leaves the agents section empty.
    EXPECT_EQ(platform.state()["agents"].size(), 0U);
}

TEST_F(PluginWorld, LeavingThePickerDeletesNothing) {
    seed("perceptors", Json::parse(R"({"id": "q-1", "name": "slope", "versions": []})"));
    // The delete operation is forbidden on the platform, and the input answers only the project
    // menu. The item picker therefore meets the end of input, and the run stops with status 1.
    platform.forbid("projects.perceptors.delete");
    const RunResult r = sandbox.run({"perceptor", "delete"}, {.input = "1\n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Aborted!"));
}

TEST_F(PluginWorld, AgentValidateOptionsThatNeedTheRuntimeRun) {
    // Gives the "folder" case an existing folder under the home.
    std::filesystem::create_directories(sandbox.home() / "folder");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Without --runtime, each runtime-only option is refused by name, and "-p x -o y" names
    // --organization, so it is checked before --project. With --runtime, "~" is refused as a
    // folder, so it is expanded to the home. The path "nowhere" does not exist, yet the option
    // error is what gets reported.
    const Case cases[] = {
        {{"--max-steps", "10"}, "Error: Invalid value for '--max-steps': only applies with --runtime"},
        {{"-p", "x", "-o", "y"}, "Error: Invalid value for '--organization': only applies with --runtime"},
        {{"-p", "x"}, "Error: Invalid value for '--project': only applies with --runtime"},
        {{"--log-file", "r.md"}, "Error: Invalid value for '--log-file': only applies with --runtime"},
        {{"--runtime", "--log-file", "~"}, "Error: --log-file '~' is a folder, pass a file path"},
        {{"--runtime", "--log-file", "folder"}, "Error: --log-file 'folder' is a folder, pass a file path"},
        {{"--runtime", "--max-steps", "0"}, "Error: Invalid value for '--max-steps': 0 is not in the range x>=1."},
        {{"--runtime", "--max-steps", "many"},
         "Error: Invalid value for '--max-steps': 'many' is not a valid integer."},
    };
    // Every case must end with status 2, its error on stderr and nothing on stdout.
    for (const Case& c : cases) {
        std::vector<std::string> args{"agent", "validate", "nowhere"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = sandbox.run(args);
        EXPECT_EQ(r.status, 2) << c.error << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.error));
        EXPECT_EQ(r.out, "") << c.error;
    }
    // None of these refused runs creates the logs folder under .tarvo in the home.
    EXPECT_FALSE(std::filesystem::exists(sandbox.home() / ".tarvo" / "logs"));
}

// Adds a store for the archives the platform receives and a private temporary folder for the CLI,
// so the packages it builds and removes can be inspected.
class PluginPublish : public PluginWorld {
protected:
    void SetUp() override {
        PluginWorld::SetUp();
        // A skip raised in the base SetUp only returns from that function, so this check keeps the
        // rest of the setup from running on a skipped test.
        if (IsSkipped()) return;
        platform.keep_uploads_in(uploads.path());
        std::filesystem::create_directories(tmp());
        // TMPDIR sends the CLI's temporary folders into tmp(), which the tests inspect after each
        // publish.
        sandbox.set_env("TMPDIR", tmp().string());
    }

    std::filesystem::path tmp() const { return sandbox.home() / "tmp"; }

    // The entries of the archive the platform received last, by name.
    std::set<std::string> uploaded_names() const {
        // The last upload in the platform's state names the saved archive. Its entry names are
        // collected into a set, so order and duplicates don't matter.
        const Json received = platform.state()["pluginUploads"];
        std::set<std::string> names;
        if (!received.is_array() || received.empty()) {
            // With nothing uploaded, the test fails here, and the empty set makes the caller's
            // comparison fail too.
            ADD_FAILURE() << "nothing was uploaded";
            return names;
        }
        for (const auto& [name, entry] : tarvo_test::read_tar_gz(received.back()["saved"].get<std::string>()))
            names.insert(name);
        return names;
    }

    // Holds the archives the platform keeps, for as long as the fixture lives.
    tarvo_test::TempDir uploads;
};

TEST_F(PluginWorld, PublishTakesItsPlaceInEachGroupWithItsPathHelp) {
    struct Case {
        std::string group;
        std::vector<std::string> commands;
        std::string publish_help, noun;
    };
    const Case cases[] = {
        {"agent", {"new", "list", "delete", "validate", "publish"}, "Publish a Agent and upload it", "Agent"},
        {"orchestrator",
         {"new", "list", "delete", "validate", "publish"},
         "Publish a Orchestrator and upload it",
         "Orchestrator"},
        {"perceptor",
         {"new", "validate", "publish", "list", "delete"},
         "Publish a Perceptor and upload it",
         "Perceptor"},
    };
    for (const Case& c : cases) {
        const RunResult help = sandbox.run({c.group, "--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        std::vector<std::string> words;
        const std::size_t commands = help.out.find("Commands:\n");
        ASSERT_NE(commands, std::string::npos) << help.out;
        const std::string listing = help.out.substr(commands);
        for (const auto line : pytext::splitlines(listing)) {
            // Command lines in the help are indented by exactly two spaces, and the word ends at
            // the next space. On a line holding only the word, find gives npos and substr takes
            // the rest. For example, "  list  List items" gives "list".
            if (line.starts_with("  ") && line.size() > 2 && line[2] != ' ')
                words.emplace_back(line.substr(2, line.find(' ', 2) - 2));
        }
        // The order is pinned per group, and perceptor lists validate and publish before list and
        // delete.
        EXPECT_EQ(words, c.commands) << help.out;
        EXPECT_THAT(help.out, HasSubstr(c.publish_help)) << c.group;

        // Both help lines are checked, as the path can be given as the positional argument or as
        // the option.
        const RunResult publish = sandbox.run({c.group, "publish", "--help"});
        ASSERT_EQ(publish.status, 0) << publish.err;
        EXPECT_THAT(publish.out, HasSubstr("Path to the " + c.noun + " (positional argument)"));
        EXPECT_THAT(publish.out, HasSubstr("Path to the " + c.noun + " (option)"));
    }
}

TEST_F(PluginPublish, ThePackageHoldsTheProjectWithoutRepositoryEnvironmentsCachesOrOutsideLinks) {
    struct Case {
        std::vector<std::string> create;
        std::string group, section, type, noun;
    };
    // Each kind is made by its own "new" with location ".", so the project lands at home/pilot.
    // The perceptor takes no -t, and its upload is expected with type "perceptor".
    const Case cases[] = {
        {{"agent", "new", "-n", "pilot", "-t", "agent-teacher", "-d", "Flies it", "-l", "."},
         "agent",
         "agents",
         "agent-teacher",
         "Agent"},
        {{"orchestrator", "new", "-n", "pilot", "-t", "orchestrator-controller", "-d", "Flies it", "-l", "."},
         "orchestrator",
         "orchestrators",
         "orchestrator-controller",
         "Orchestrator"},
        {{"perceptor", "new", "-n", "pilot", "-d", "Flies it", "-l", "."},
         "perceptor",
         "perceptors",
         "perceptor",
         "Perceptor"},
    };
    { std::ofstream(sandbox.home() / "secret") << "not to be sent\n"; }
    // Someone else's folder of the same prefix, which publishing must leave alone.
    std::filesystem::create_directories(tmp() / "tarvo-package-other");
    for (const Case& c : cases) {
        // Every case creates a project with the same name, so the previous case's project is
        // removed first.
        std::filesystem::remove_all(sandbox.home() / "pilot");
        const RunResult created = sandbox.run(c.create);
        ASSERT_EQ(created.status, 0) << created.err;
        const std::filesystem::path project = sandbox.home() / "pilot";
        std::set<std::string> expected;
        // What "new" made, taken one level deep, is the expected content before the unwanted
        // extras are added.
        for (const auto& entry : std::filesystem::directory_iterator(project))
            expected.insert(entry.path().filename().string());
        // What must stay out: the repository, a virtual environment, caches, a link out of the project.
        for (const char* folder : {".git/objects", ".venv/lib", "__pycache__", "data/.mypy_cache", "build-cache"})
            std::filesystem::create_directories(project / folder);
        { std::ofstream(project / ".git" / "config") << "[core]\n"; }
        { std::ofstream(project / ".venv" / "pyvenv.cfg") << "home = /usr/bin\n"; }
        { std::ofstream(project / ".venv" / "lib" / "site.py") << "\n"; }
        { std::ofstream(project / "__pycache__" / "agent.cpython-311.pyc") << "\n"; }
        { std::ofstream(project / "build-cache" / "CACHEDIR.TAG") << "Signature: 8a477f597d28d172789f06886806bc55\n"; }
        { std::ofstream(project / "data" / "readings.csv") << "t,v\n"; }
        std::filesystem::create_symlink(sandbox.home() / "secret", project / "secret");
        std::filesystem::create_symlink("../README.md", project / "data" / "README.md");
        // data/ appears as a folder entry of its own, with a trailing slash, beside the two files
        // in it.
        expected.insert({"data/", "data/readings.csv", "data/README.md"});

        const RunResult r = sandbox.run({c.group, "publish", "pilot"}, {.input = "1\n"});
        ASSERT_EQ(r.status, 0) << c.group << r.err;
        const Json upload = platform.state()["pluginUploads"].back();
        EXPECT_EQ(upload["kind"], c.section);
        EXPECT_EQ(upload["name"], "pilot");
        EXPECT_EQ(upload["type"], c.type);
        EXPECT_THAT(r.out, HasSubstr("Uploading pilot.tar.gz ("));
        EXPECT_THAT(r.out,
                    HasSubstr("✅  " + c.noun + " 'pilot' published (uuid: " + upload["id"].get<std::string>() + ")\n"));
        EXPECT_THAT(r.err, HasSubstr("'secret' is a link to outside the project"));
        EXPECT_EQ(uploaded_names(), expected) << c.group;
        const auto calls = platform.calls("projects." + c.section + ".upload");
        // There is one upload per section, since each case publishes a different kind.
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls.front().path, "/v1/organizations/org-1/projects/p-1/" + c.section);
        // The description given to "new" with -d is sent as a field of the upload.
        EXPECT_EQ(calls.front().fields["description"], "Flies it");
        // The item is listed with its new version.
        const RunResult listed = sandbox.run({c.group, "list"}, {.input = "1\n"});
        EXPECT_THAT(row_of(listed.out, upload["id"]), testing::Contains("pilot")) << listed.out;
    }
    // Each package's own folder is gone; the other one stays.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(tmp())) left.push_back(entry.path().filename());
    EXPECT_THAT(left, ElementsAre("tarvo-package-other"));
}

TEST_F(PluginPublish, PathOptionWinsOverThePositionalPathWhichDefaultsToTheCurrentFolder) {
    // Creates perceptors a and b side by side in the home, so each case can tell which one was
    // packed from the upload's name.
    for (const char* name : {"a", "b"}) {
        const RunResult created = sandbox.run({"perceptor", "new", "-n", name, "-d", "d", "-l", "."});
        ASSERT_EQ(created.status, 0) << created.err;
    }
    struct Case {
        std::vector<std::string> args;
        std::string cwd, published;
    };
    // --path or -p beats a positional b, and a lone positional is used as given. With no path, b,
    // the folder the run starts in, is published, and an empty --path also falls back to the
    // current folder, a.
    const Case cases[] = {
        {{"b", "--path", "a"}, "", "a"}, {{"-p", "a", "b"}, "", "a"}, {{"b"}, "", "b"}, {{}, "b", "b"},
        {{"--path", ""}, "a", "a"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"perceptor", "publish"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // An empty cwd joins to the home itself.
        const RunResult r = sandbox.run(args, {.input = "1\n", .cwd = sandbox.home() / c.cwd});
        ASSERT_EQ(r.status, 0) << r.err;
        // Each case compares only the newest upload.
        EXPECT_EQ(platform.state()["pluginUploads"].back()["name"], c.published) << testing::PrintToString(c.args);
    }
}

TEST_F(PluginPublish, CtrlCDuringTheUploadEndsWithTheInterruptAndLeavesNoPackageBehind) {
    ASSERT_EQ(sandbox.run({"perceptor", "new", "-n", "slope", "-d", "d", "-l", "."}).status, 0);
    // The upload is held for twenty seconds, so the run is still waiting when it is interrupted.
    platform.delay("projects.perceptors.upload", std::chrono::seconds(20));
    // The interrupt fires once the platform has seen the upload call, so it lands during the
    // upload and not while packing.
    const RunResult r = sandbox.run(
        {"perceptor", "publish", "slope"},
        {.input = "1\n", .interrupt_when = [&] { return !platform.calls("projects.perceptors.upload").empty(); }});
    // 130 is the shell's code for a process ended by SIGINT: 128 plus signal 2.
    EXPECT_EQ(r.status, 130) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("Aborted!"));
    EXPECT_THAT(r.out, Not(HasSubstr("published")));
    // tmp() exists from setup and must hold nothing, so the package folder is removed on an
    // interrupt too.
    EXPECT_TRUE(std::filesystem::is_empty(tmp()));
}

TEST_F(PluginPublish, AFolderThatIsNoProjectOfTheKindIsRefusedBeforeAnyUpload) {
    ASSERT_EQ(
        sandbox.run({"orchestrator", "new", "-n", "conductor", "-t", "orchestrator-teacher", "-d", "d", "-l", "."})
            .status,
        0);
    { std::ofstream(sandbox.home() / "notes.txt") << "x\n"; }
    std::filesystem::create_directories(sandbox.home() / "bare");
    // All three upload operations are forbidden, and every case also checks that no Uploading line
    // appears.
    for (const char* operation :
         {"projects.agents.upload", "projects.orchestrators.upload", "projects.perceptors.upload"})
        platform.forbid(operation);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Agent and perceptor publish refuse the orchestrator project, and their messages name its
    // pyproject.toml and the allowed types. A missing path and a plain file are refused as not
    // folders. An empty folder is refused with a message naming bare/pyproject.toml.
    const Case cases[] = {
        {{"agent", "publish", "conductor"},
         "Error: " + (sandbox.home() / "conductor" / "pyproject.toml").string() +
             " declares the type 'orchestrator-teacher', not one of the agent types (agent-controller, agent-teacher, "
             "agent-coach, agent-coordinated-set, agent-coordinated-population)"},
        {{"perceptor", "publish", "conductor"},
         "declares the type 'orchestrator-teacher', not one of the perceptor types (perceptor)"},
        {{"orchestrator", "publish", "missing"}, "Error: 'missing' is not a folder: publish takes a project folder"},
        {{"orchestrator", "publish", "notes.txt"},
         "Error: 'notes.txt' is not a folder: publish takes a project folder"},
        {{"orchestrator", "publish", "bare"}, "bare/pyproject.toml"},
    };
    for (const Case& c : cases) {
        const RunResult r = sandbox.run(c.args, {.input = "1\n"});
        EXPECT_EQ(r.status, 1) << c.error << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.error));
        EXPECT_THAT(r.out, Not(HasSubstr("Uploading"))) << c.error;
    }
}

class AgentRuntime : public PluginWorld {
protected:
    // Each test starts with an agent-controller project, pilot, in the home and a sim s-1 named
    // room in org-1, not yet linked to any project.
    void SetUp() override {
        PluginWorld::SetUp();
        if (IsSkipped()) return;
        const RunResult created =
            sandbox.run({"agent", "new", "-n", "pilot", "-t", "agent-controller", "-d", "d", "-l", "."});
        ASSERT_EQ(created.status, 0) << created.err;
        platform.update([](Json& state) {
            state["simulators"] = Json::parse(R"([{"id": "s-1", "name": "room", "organizationId": "org-1"}])");
        });
    }

    // Links s-1 to project p-1 and records its spaces. Passing null makes the run report that no
    // sensor_space is recorded.
    void link_sim(const Json& spaces) {
        platform.update([&](Json& state) {
            state["projectSimulators"]["p-1"] = Json::array({"s-1"});
            state["simulatorSpaces"]["s-1"] = spaces;
        });
    }

    // Validates pilot with --runtime in org-1 and p-1 and writes the report to report.md, relative
    // to where the run starts, which report() takes to be the home.
    RunResult validate(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args{"agent", "validate", "pilot", "--runtime",  "-o",
                                      "org-1", "-p",       "p-1",   "--log-file", "report.md"};
        args.insert(args.end(), extra.begin(), extra.end());
        return sandbox.run(args);
    }

    std::filesystem::path report() const { return sandbox.home() / "report.md"; }
};

TEST_F(AgentRuntime, TheScaffoldedAgentRunsAgainstTheMockAndTheReportTellsIt) {
    // The sensor mappings name three variables while the dict space holds two boxes, which gives
    // the single warning counted below.
    link_sim(Json::parse(R"({
        "sensor_space": {"space": {"type": "dict", "spaces": {
            "temperature": {"type": "box", "shape": [1], "low": -50, "high": 80},
            "target": {"type": "box", "shape": [1], "low": -50, "high": 80}}},
            "mappings": ["temperature", "target", "humidity"]},
        "action_space": {"space": {"type": "box", "shape": [1], "low": 0, "high": 1}, "mappings": ["heater"]}})"));
    // --max-steps 7 shows up as the 7 steps in the success line.
    const RunResult r = validate({"--max-steps", "7"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✅  No issues found in 7 steps against the mock sim\n");
    // Warnings and the report path go to stderr, and stdout holds only the success line.
    EXPECT_THAT(r.err, HasSubstr("⚠️  The sim's sensor_space maps 3 variables, but its space holds 2 values"));
    EXPECT_THAT(r.err, HasSubstr("⚠️  The mock sim differs from the sim, see the 1 warning above\n"));
    EXPECT_THAT(r.err, HasSubstr("📄 Full report: " + report().string() + "\n"));
    const std::string page = read(report());
    EXPECT_THAT(page, HasSubstr("✅ Valid"));
    EXPECT_THAT(page, HasSubstr("temperature"));
    EXPECT_THAT(page, HasSubstr("maps 3 variables"));
}

TEST_F(AgentRuntime, WithoutAMockTheRunIsSkippedAndTheChecksDecide) {
    // p-1 has no linked sim yet, so the runtime part is skipped and the static checks alone give
    // status 0.
    const RunResult r = validate();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("⚠️  Skipped --runtime: the project p-1 has no sim\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("differs from the sim")));
    EXPECT_EQ(r.out, "✅  No issues found\n");
    EXPECT_THAT(read(report()), HasSubstr("the project p-1 has no sim"));

    // The sim is now linked, but its spaces are null.
    link_sim(nullptr);
    const RunResult unrecorded = validate();
    EXPECT_EQ(unrecorded.status, 0) << unrecorded.err;
    EXPECT_THAT(unrecorded.err,
                HasSubstr("⚠️  Skipped --runtime: the platform has no sensor_space recorded for the "
                          "sim 'room' (uuid: s-1)"));
}

TEST_F(AgentRuntime, AnAgentThatFailsOrDoesNotCompileIsInvalid) {
    link_sim(Json::parse(R"({"sensor_space": {"space": {"type": "box", "shape": [1], "low": 0, "high": 1}},
                             "action_space": {"space": {"type": "discrete", "n": 2}}})"));
    const std::filesystem::path agent = sandbox.home() / "pilot" / "agent.py";
    // Each case rewrites agent.py from this original source. ofstream truncates, so only one
    // appended tail is active at a time.
    const std::string source = read(agent);
    { std::ofstream(agent) << source << "\n\ndef _broken(:\n"; }
    const RunResult broken = validate();
    EXPECT_EQ(broken.status, 1);
    EXPECT_THAT(broken.err, HasSubstr("❌  agent.py does not compile"));
    EXPECT_THAT(broken.err, HasSubstr("📄 Full report: "));
    EXPECT_THAT(broken.err, Not(HasSubstr("differs from the sim")));
    // A source that does not compile is refused before any sim spaces are fetched.
    EXPECT_EQ(platform.calls("sim_spaces.get").size(), 0U);

    { std::ofstream(agent) << source << "\n\nAgent.act = lambda self, observation: 1 / 0\n"; }
    // act is replaced by a lambda that divides by zero, so the agent loads but fails on its first
    // act.
    const RunResult failing = validate();
    EXPECT_EQ(failing.status, 1) << failing.err;
    EXPECT_THAT(failing.err, HasSubstr("❌  Act failed: ZeroDivisionError: division by zero\n"));
    EXPECT_THAT(failing.err, HasSubstr("Traceback (most recent call last):"));
    EXPECT_THAT(read(report()), HasSubstr("❌ Invalid"));

    // An agent that ends before it serves shows all its last output, past a
    // NUL byte too, the NUL shown as other control characters are.
    {
        // The doubled C++ backslashes hand Python the \n and \0 escapes, so the agent prints
        // line1, a line split by a NUL, and line3. SystemExit with a text argument makes Python
        // print that text to stderr and exit with status 1.
        std::ofstream(agent) << source
                             << "\n\nimport sys\nsys.stdout.write('line1\\na\\0b\\nline3\\n')\nsys.stdout.flush()\n"
                                "raise SystemExit('Traceback: X')\n";
    }
    using namespace std::string_literals;
    // stderr shows the NUL as \x00, while the report keeps the raw byte and indents each line by
    // two spaces.
    const RunResult ended = validate();
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_THAT(ended.err, HasSubstr("the agent exited with status 1\nline1\na\\x00b\nline3\nTraceback: X\n"));
    EXPECT_THAT(read(report()), HasSubstr("  line1\n  a\0b\n  line3\n  Traceback: X\n"s));
}

}  // namespace
