/*
 * Tests the orchestration flow: the list of training targets, create writing a target's template
 * folder, and train_on_platform submitting a job. train_on_platform first checks that a compute
 * node is running, then reads an optional job config, then lets the user pick from the fake
 * platform and submits the job. It takes a PortProbe, so no real port is touched, and the
 * fixture's probe records every port it is asked. Picker answers come through captured standard
 * input: "1\n1\n" takes the first entry of each list, giving project p-1 and orchestration 7.
 */
#include "tarvo_cli/flows/orchestration.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "fakes/fake_platform.hpp"
#include "files/files.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/compute/state.hpp"

namespace {

namespace orchestration = tarvo_cli::flows::orchestration;
using Json = pytext::ordered_json;
using testing::HasSubstr;

// Each call returns a new vector, so changing one result leaves later results unchanged.
TEST(OrchestrationTargets, AreLocalThenDockerOnEveryCall) {
    std::vector<std::string> types = orchestration::get_training_target_types();
    EXPECT_EQ(types, (std::vector<std::string>{"local", "docker"}));
    types.push_back("cloud");
    EXPECT_EQ(orchestration::get_training_target_types().size(), 2u);
}

// The name is used as the folder name exactly as given and written into the JSON with its quotes
// escaped. Type matching is exact: "Local", "" and no type at all throw invalid_argument, and no
// "other" folder is created.
TEST(OrchestrationCreate, WritesTheTemplateOfTheTargetAndRefusesAnyOtherType) {
    const tarvo_test::TempDir dir;
    orchestration::create("docker", "arm \"one\"", dir.path().string());
    orchestration::create("local", "legs", dir.path().string());
    const Json docker = Json::parse(files::read_file(dir.path() / "arm \"one\"" / "orchestration.json"));
    EXPECT_EQ(docker["name"], "arm \"one\"");
    EXPECT_TRUE(docker["simulator"].contains("image"));
    const Json local = Json::parse(files::read_file(dir.path() / "legs" / "orchestration.json"));
    EXPECT_TRUE(local["simulator"].contains("project"));
    EXPECT_THAT(files::read_file(dir.path() / "legs" / "README.md"), HasSubstr("# legs\n"));

    for (const std::optional<std::string>& type :
         {std::optional<std::string>("Local"), std::optional<std::string>(""), std::optional<std::string>()})
        EXPECT_THAT([&] { orchestration::create(type, "other", dir.path().string()); },
                    testing::ThrowsMessage<std::invalid_argument>("Invalid training target type"));
    EXPECT_EQ(tarvo_test::names_in(dir.path()), (std::vector<std::string>{"arm \"one\"", "legs"}));
}

class TrainOnPlatform : public testing::Test {
protected:
    void SetUp() override { tarvo_cli::compute::state::save({{"cluster_id", "c-1"}, {"organization_id", "org-1"}}); }

    // The probe of the node's port, answering `running`; it keeps the ports asked.
    orchestration::PortProbe probe(bool running) {
        // Captures this to append to probed, so the fixture must outlive the probe; it gives the
        // same answer for any port.
        return [this, running](int port) {
            probed.push_back(port);
            return running;
        };
    }

    std::string write(const char* name, const std::string& content) const {
        std::ofstream(home.path() / name) << content;
        return (home.path() / name).string();
    }

    tarvo_fakes::FakePlatform platform{Json::parse(R"({
        "tokens": ["test-token"],
        "organizations": [{"uuid": "org-1", "name": "Acme"}],
        "projects": [{"id": "p-1", "name": "Line", "organizationId": "org-1"}],
        "orchestrations": [{"id": 7, "name": "reach [fast]", "organizationId": "org-1", "projectId": "p-1"}]})")};
    // Members are initialised in declaration order, and platform is declared first, so it is
    // started before home is built from it.
    tarvo_fakes::SignedInHome home{platform.start()};
    std::vector<int> probed;
};

// The config's clusterId, orchestrationId and projectId are dropped. The cluster comes from
// compute state and the other two from the pickers, while other fields such as gpu pass through.
// The node's port is probed once.
TEST_F(TrainOnPlatform, SubmitsThePickedOrchestrationWithTheConfigsFieldsOnTheNodesCluster) {
    const std::string cfg =
        write("cfg.json", R"({"clusterId": "elsewhere", "gpu": true, "orchestrationId": "other", "projectId": "p-9"})");
    const tarvo_test::CapturedStandardStreams streams("1\n1\n");
    orchestration::train_on_platform(cfg, probe(true));
    EXPECT_EQ(probed, std::vector<int>{8000});
    const auto calls = platform.calls("jobs.submit");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].params.at("orchestration"), "7");
    EXPECT_EQ(calls[0].params.at("project"), "p-1");
    EXPECT_EQ(calls[0].fields, Json::parse(R"({"clusterId": "c-1", "gpu": true})"));
    EXPECT_THAT(streams.out(), HasSubstr("Submitting job for orchestration 'reach [fast]'...\nJob submitted: job-"));
}

TEST_F(TrainOnPlatform, WithoutConfigTheOnlyFieldIsTheCluster) {
    const tarvo_test::CapturedStandardStreams streams("1\n1\n");
    // With no config, the job fields hold the cluster from compute state and nothing else.
    orchestration::train_on_platform(std::nullopt, probe(true));
    EXPECT_EQ(platform.calls("jobs.submit").at(0).fields, Json::parse(R"({"clusterId": "c-1"})"));
}

// Each state either lacks a cluster or has a node that does not answer. The error comes before the
// missing config is read and before any platform call, and organizations.list is forbidden to show
// any such call. Only a state with a non-empty cluster_id is probed; one without organization_id
// is still probed.
TEST_F(TrainOnPlatform, NeedsARunningNodeBeforeAnythingElse) {
    platform.forbid("organizations.list");
    const std::string missing = (home.path() / "missing.json").string();
    const Json states[] = {nullptr, {{"cluster_id", ""}}, {{"organization_id", "org-1"}}, {{"cluster_id", "c-1"}}};
    for (const Json& state : states) {
        if (state.is_null())
            tarvo_cli::compute::state::delete_();
        else
            tarvo_cli::compute::state::save(state);
        // Cleared for each state, so each check sees only that state's probes.
        probed.clear();
        EXPECT_THAT([&] { orchestration::train_on_platform(missing, probe(false)); },
                    testing::ThrowsMessage<std::runtime_error>(
                        "No local compute node is running. Start one with `tarvo compute connect`."))
            << state;
        // The port is asked only of a state that names a cluster.
        EXPECT_EQ(probed.empty(), state.is_null() || state.value("cluster_id", "").empty()) << state;
    }
}

// The config is checked in two stages. A missing file, text that is not JSON or a folder fails
// before the platform is asked anything, and the message carries the path. Whether the JSON is an
// object is checked only after the orchestration is picked. jobs.submit is forbidden throughout.
TEST_F(TrainOnPlatform, RefusesABadConfigBeforeOrAfterThePicker) {
    platform.forbid("jobs.submit");
    {
        // Unreadable: before the platform is asked anything.
        const tarvo_test::CapturedStandardStreams streams("1\n1\n");
        EXPECT_ANY_THROW(orchestration::train_on_platform((home.path() / "missing.json").string(), probe(true)));
        EXPECT_THAT([&] { orchestration::train_on_platform(write("bad.json", "{oops"), probe(true)); },
                    testing::ThrowsMessage<std::runtime_error>(
                        testing::EndsWith("bad.json is not a JSON file: parse error at line 1, column 2: syntax error "
                                          "while parsing object key - invalid literal; last read: '{o'; expected "
                                          "string literal")));
        EXPECT_THAT([&] { orchestration::train_on_platform(".", probe(true)); },
                    testing::ThrowsMessage<std::runtime_error>(HasSubstr(". is a folder")));
        EXPECT_TRUE(platform.calls("orchestrations.list").empty());
    }
    // Not an object: once the orchestration is picked, and nothing is submitted.
    const tarvo_test::CapturedStandardStreams streams("1\n1\n");
    EXPECT_THAT([&] { orchestration::train_on_platform(write("null.json", "null"), probe(true)); },
                testing::ThrowsMessage<std::runtime_error>(HasSubstr("must hold a JSON object of the job's fields")));
    // Exactly one listing shows the picker ran before the null config was refused.
    EXPECT_EQ(platform.calls("orchestrations.list").size(), 1u);
    EXPECT_THAT(streams.out(), testing::Not(HasSubstr("Submitting")));
}

}  // namespace
