/*
 * Tests Orchestration: from_json checks an orchestration object, fills defaults and keeps unknown
 * members; load reads a file and resolves a relative project against the file's folder; export_
 * writes the whole JSON with organization and project ids or leaves the destination as it was;
 * draw renders a tree on a console. Refusals come as OrchestrationError whose message names the
 * offending member, while a missing file surfaces as filesystem_error.
 */
#include "tarvo_core/orchestration/orchestration.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "files/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"

namespace {

using tarvo_core::orchestration::Json;
using tarvo_core::orchestration::Orchestration;
using tarvo_core::orchestration::OrchestrationError;
using tarvo_core::orchestration::SimulatorSource;
using testing::HasSubstr;

TEST(Orchestration, ReadsEveryMemberAndFillsTheDefaults) {
    const Orchestration full = Orchestration::from_json(Json::parse(R"({
        "name": "reach", "simulator": {"image": "tarvo/sim:1"}, "env_init": {"target": 2},
        "plugins": [{"type": "agent", "name": "reacher"}], "extra": [1]})"));
    EXPECT_EQ(full.name(), "reach");
    // The simulator member names its source by one key, here "image", which becomes the kind, with
    // its text as the value.
    EXPECT_EQ(full.simulator().kind, SimulatorSource::Kind::image);
    EXPECT_EQ(full.simulator().value, "tarvo/sim:1");
    EXPECT_EQ(full.env_init(), Json::parse(R"({"target": 2})"));
    ASSERT_EQ(full.plugins().size(), 1u);
    EXPECT_EQ(full.plugins()[0].name, "reacher");
    // Without a "policy" member the policy is null.
    EXPECT_TRUE(full.policy().is_null());
    EXPECT_EQ(full.to_json()["extra"], Json::parse("[1]"));  // unknown members are kept

    // Only "simulator" is required.
    const Orchestration bare = Orchestration::from_json(Json::parse(R"({"simulator": {"address": "localhost:1337"}})"));
    // The default name is "orchestration", env_init an empty object and plugins an empty list.
    EXPECT_EQ(bare.name(), "orchestration");
    EXPECT_EQ(bare.env_init(), Json::object());
    EXPECT_TRUE(bare.plugins().empty());
}

TEST(Orchestration, RefusesWhatIsNoOrchestrationNamingTheMember) {
    // Each case pairs a JSON text with a part of the error message it must raise.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {"null", "must be a JSON object, not null"},
        {"[1]", "must be a JSON object, not a list"},
        {R"({"name": "x"})", "names no \"simulator\""},
        {R"({"simulator": "localhost:1"})", "\"simulator\" must be an object"},
        {R"({"simulator": {}})", "exactly one of"},
        {R"({"simulator": {"address": "a:1", "image": "i"}})", "exactly one of"},
        {R"({"simulator": {"project": ""}})", "\"project\" must be a text that is not empty"},
        {R"({"simulator": {"image": 3}})", "\"image\" must be a text"},
        {R"({"name": "", "simulator": {"image": "i"}})", "\"name\" must be a text that is not empty"},
        {R"({"simulator": {"image": "i"}, "env_init": [1]})", "\"env_init\" must be an object, not a list"},
        {R"({"simulator": {"image": "i"}, "plugins": {}})", "\"plugins\" must be a list"},
        {R"({"simulator": {"image": "i"}, "plugins": [{"type": "agent"}]})", "with a \"type\" and a \"name\""},
    };
    // Every case must throw; one that is accepted is reported without stopping the loop.
    for (const auto& c : cases) {
        try {
            Orchestration::from_json(Json::parse(c.json));
            ADD_FAILURE() << c.json << " was taken";
        } catch (const OrchestrationError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.json;
        }
    }
}

TEST(Orchestration, LoadsAFileAndSaysWhatIsWrongWithOthers) {
    const tarvo_test::TempDir dir;
    // A valid file, a file that is not JSON, and valid JSON that is no orchestration.
    std::ofstream(dir.path() / "good.json") << R"({"name": "n", "simulator": {"address": "h:1"}})";
    std::ofstream(dir.path() / "text.json") << "not json";
    std::ofstream(dir.path() / "wrong.json") << R"({"simulator": 1})";
    EXPECT_EQ(Orchestration::load(dir.path() / "good.json").name(), "n");

    const struct {
        std::filesystem::path path;
        const char* message;
    } cases[] = {
        {dir.path(), "is a folder; give the path of an orchestration JSON file"},
        {dir.path() / "text.json", "text.json is not an orchestration JSON file: "},
        {dir.path() / "wrong.json", "wrong.json is not an orchestration JSON file: The orchestration's \"simulator\""},
    };
    for (const auto& c : cases) {
        try {
            Orchestration::load(c.path);
            ADD_FAILURE() << c.path;
        } catch (const OrchestrationError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.path;
        }
    }
    // A missing file is not wrapped in OrchestrationError.
    EXPECT_THROW(Orchestration::load(dir.path() / "missing.json"), std::filesystem::filesystem_error);
}

TEST(Orchestration, ARelativeProjectIsTakenFromTheFilesOwnFolder) {
    const tarvo_test::TempDir dir;
    // HOME points into the temporary folder so "~" expands there.
    const tarvo_test::ScopedEnv env{{"HOME", (dir.path() / "home").string()}};
    std::filesystem::create_directories(dir.path() / "runs");
    const struct {
        const char* project;
        std::filesystem::path folder;
    } cases[] = {
        {"../my-sim", dir.path() / "runs" / "../my-sim"},
        {"my-sim", dir.path() / "runs" / "my-sim"},
        {"/srv/sims/pump", "/srv/sims/pump"},
        {"~/sims/pump", dir.path() / "home" / "sims/pump"},
    };
    for (const auto& c : cases) {
        const Json json{{"simulator", {{"project", c.project}}}};
        // The same file is rewritten for each case.
        std::ofstream(dir.path() / "runs" / "orchestration.json") << json.dump();
        const Orchestration loaded = Orchestration::load(dir.path() / "runs" / "orchestration.json");
        EXPECT_EQ(loaded.simulator().project_folder(), c.folder) << c.project;
        // What the file says is kept for drawing and writing it again.
        EXPECT_EQ(loaded.simulator().value, c.project);
        // The resolved folder never reaches to_json, which matches what the same JSON gives when
        // read from no file.
        EXPECT_EQ(loaded.to_json(), Orchestration::from_json(json).to_json());
    }
    // Read from no file, a relative project stays relative to the current folder.
    EXPECT_EQ(Orchestration::from_json(Json::parse(R"({"simulator": {"project": "../my-sim"}})"))
                  .simulator()
                  .project_folder(),
              "../my-sim");
}

TEST(Orchestration, ExportFilesItWholeOrLeavesTheFileAlone) {
    const tarvo_test::TempDir dir;
    Orchestration orchestration = Orchestration::from_json(Json::parse(R"({"simulator": {"address": "h:1"}})"));
    // Export writes a trained policy.
    orchestration.set_policy({{"kind", "linear"}});
    // The "out" folder does not exist yet; export_ creates it.
    orchestration.export_(dir.path() / "out" / "agent.json", "org-1", "p-1");
    const Json written = Json::parse(files::read_file(dir.path() / "out" / "agent.json"));
    EXPECT_EQ(written["organization_id"], "org-1");
    EXPECT_EQ(written["project_id"], "p-1");
    EXPECT_EQ(written["policy"]["kind"], "linear");
    // The written file reads back as an orchestration despite the added ids.
    EXPECT_EQ(Orchestration::from_json(written).name(), "orchestration");

    // A destination that cannot be replaced (a folder) keeps what it held, and no temporary file stays.
    std::filesystem::create_directories(dir.path() / "taken" / "inside");
    // The destination is a folder that is not empty, so it cannot be replaced by the file.
    EXPECT_ANY_THROW(orchestration.export_(dir.path() / "taken", "org-1", "p-1"));
    // Beside "out" and "taken" no temporary file is left in the folder.
    EXPECT_EQ(tarvo_test::names_in(dir.path()), (std::vector<std::string>{"out", "taken"}));
    EXPECT_EQ(tarvo_test::names_in(dir.path() / "taken"), std::vector<std::string>{"inside"});
}

TEST(Orchestration, DrawsATreeWithOutsideTextShownAsItIs) {
    tarvo_test::CapturedTerminal term;
    // Names and values with square brackets look like console markup and must be printed
    // literally.
    Orchestration::from_json(Json::parse(R"({"name": "[bold]x", "simulator": {"project": "../sim"},
        "env_init": {"target": 2}, "plugins": [{"type": "agent", "name": "a[1]"}, {"type": "perceptor", "name": "eye"}],
        "policy": {"kind": "linear", "inputs": 3, "outputs": 2, "cycles": 5, "best_reward": -1.25}})"))
        .draw(term.console);
    // The policy line is built from kind, inputs, outputs, cycles and best_reward; a relative
    // project is shown as written, not resolved.
    EXPECT_EQ(term.text(),
              "[bold]x\n"
              "├── simulator: project ../sim\n"
              "├── env_init: {\"target\": 2}\n"
              "├── plug-ins\n"
              "│   ├── agent: a[1]\n"
              "│   └── perceptor: eye\n"
              "└── policy: linear, 3 inputs → 2 outputs, trained 5 cycles, best episode reward -1.25\n");

    tarvo_test::CapturedTerminal untrained;
    Orchestration::from_json(Json::parse(R"({"simulator": {"address": "h:1"}})")).draw(untrained.console);
    // No plug-ins and no policy each get their own wording.
    EXPECT_THAT(untrained.text(), HasSubstr("├── plug-ins: none\n└── policy: not trained yet\n"));

    tarvo_test::CapturedTerminal odd_policy;
    Orchestration::from_json(Json::parse(R"({"simulator": {"address": "h:1"},
        "policy": {"kind": "k", "inputs": "[red]x", "outputs": 1, "cycles": "[/]"}})"))
        .draw(odd_policy.console);
    // Values that are not numbers are printed literally, and without best_reward that part of the
    // line is dropped.
    EXPECT_THAT(odd_policy.text(), HasSubstr("└── policy: k, [red]x inputs → 1 outputs, trained [/] cycles\n"));
}

}  // namespace
