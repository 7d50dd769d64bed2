/*
 * Tests the Kubernetes training flow against a fake platform that serves the job controller and a
 * served reference simulator. The fixture gives job-1 a token that train can reach only through a
 * mounted file, and points the controller URL at the fake. It also sets an hour-long heartbeat
 * interval. Each test writes a configuration into a temporary folder and calls train with a job id
 * and a cluster id. It then checks the statuses the controller recorded, whether the job was
 * marked unhealthy, the exported agent.json and the captured standard error log.
 */
#include "tarvo_cli/k8s/kube_training.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "fakes/fake_platform.hpp"
#include "fakes/served_sims.hpp"
#include "files/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"
#include "tarvo_api/controller/service.hpp"
#include "tarvo_cli/k8s/util.hpp"
#include "tarvo_core/config/trainer_config.hpp"
#include "tarvo_core/config/v1_shims.hpp"

namespace {

namespace kube = tarvo_cli::k8s::kube_training;
using kube::Json;
using testing::HasSubstr;

// A training job of the fake controller: its configuration file, the token
// in a mounted file, and the reference simulator it trains against.
class KubeTraining : public testing::Test {
protected:
    // The controller accepts job-1 only with the token stored here. TARVO_JOB_TOKEN is unset so
    // that a value from the surrounding environment plays no part, and the token is taken only
    // from the file.
    void SetUp() override {
        platform.update([](Json& state) { state["jobTokens"] = {{"job-1", "job-secret"}}; });
        platform.start();
        std::ofstream(dir.path() / "token") << "job-secret\n";
        env.set("TARVO_CONTROLLER_URL", platform.url() + "/controller/");
        env.unset("TARVO_JOB_TOKEN");
        env.set("TARVO_JOB_TOKEN_FILE", (dir.path() / "token").string());
        env.set("TARVO_HEARTBEAT_SECONDS", "3600");
    }

    // A configuration that trains `cycles` cycles and exports into the test's folder.
    Json configuration(const Json& cycles = 2) const {
        // The target names a different job id from the one passed to train, which lets a test show
        // that train's arguments override it. env_init carries a password and a redis URL with
        // credentials for the masking checks. Passing null for cycles leaves training_cycles null.
        return {{"target", {{"kubernetes_job", {{"job_id", "someone-else"}}}}},
                {"active_working_directory", dir.path().string()},
                {"trainer", {{"training_cycles", cycles}}},
                {"meta", {{"org_id", "org-1"}, {"project_id", "p-1"}}},
                {"agent",
                 {{"name", "reach"},
                  {"simulator", {{"address", served.address()}}},
                  {"env_init", {{"max_steps", 5}, {"password", "hunter2"}, {"redis_url", "redis://u:pw@r:6379"}}}}}};
    }

    std::string write(const Json& content) const {
        // The file is overwritten on every call, so the cases of a loop share one path.
        std::ofstream(dir.path() / "config.json") << content.dump();
        return (dir.path() / "config.json").string();
    }

    // The fake stores each job's reports as an array; a job with none gives an empty array.
    // unhealthy() holds only when exactly one job was marked.
    Json reports() const { return platform.state().value("jobReports", Json::object()).value("job-1", Json::array()); }
    bool unhealthy() const { return platform.state().value("unhealthy", Json::array()).size() == 1; }

    // The platform starts with no user tokens, so only the job token from SetUp can authenticate.
    tarvo_fakes::FakePlatform platform{Json::parse(R"({"tokens": []})")};
    tarvo_test::ServedReferenceSim served;
    tarvo_test::TempDir dir;
    tarvo_test::ScopedEnv env;
};

// A full run reports STARTING, STARTED and DONE and sends one heartbeat. It exports the
// orchestration with the organization and cycles taken from the configuration, and logs the ids
// given to train.
TEST_F(KubeTraining, TrainsReportsAndExportsTheOrchestration) {
    const tarvo_test::CapturedStandardStreams streams;
    kube::train("job-1", "k-1", write(configuration()));
    EXPECT_EQ(reports(), Json::parse(R"(["STARTING", "STARTED", "DONE"])"));
    EXPECT_FALSE(unhealthy());
    EXPECT_EQ(platform.state()["heartbeats"]["job-1"], 1);

    const Json exported = Json::parse(files::read_file(dir.path() / "agent.json"));
    EXPECT_EQ(exported["organization_id"], "org-1");
    EXPECT_EQ(exported["policy"]["cycles"], 2);
    const std::string log = streams.err();
    EXPECT_THAT(log, HasSubstr("Setting up V1 cluster for training - job_id=job-1, k8s_id=k-1"));
    EXPECT_THAT(log, HasSubstr("\"job_id\": \"job-1\", \"k8s_id\": \"k-1\""));  // the arguments win over the file
    EXPECT_THAT(log, HasSubstr("Exporting orchestration to '" + dir.path().string() + "/agent.json'"));
    EXPECT_THAT(log, HasSubstr("Exported inference orchestration to Organization ID: org-1, Project ID: p-1"));
    // The logged configuration hides secrets, in env_init and in addresses alike; the token is nowhere.
    EXPECT_THAT(log, HasSubstr("\"password\": \"***\""));
    EXPECT_THAT(log, HasSubstr("redis://u:***@r:6379"));
    EXPECT_THAT(log, testing::Not(HasSubstr("hunter2")));
    EXPECT_THAT(log, testing::Not(HasSubstr(":pw@")));
    EXPECT_THAT(log, testing::Not(HasSubstr("job-secret")));
}

// Each case breaks the configuration or has the controller refuse a call. A bad target or a
// refused heartbeat fails before any report, and a missing working folder stops after STARTING
// without marking the job. From the orchestration check onward, a failure reports FAILED, marks
// the job unhealthy, and logs both the exception and its traceback.
TEST_F(KubeTraining, ReportsWhatItReachedWhereverItEnds) {
    const struct {
        const char* name;
        std::function<void(Json& config)> change;
        std::function<void(tarvo_fakes::FakePlatform& platform)> script;
        const char* error;
        Json statuses;
        bool marked_unhealthy;
    } cases[] = {
        {"no target",
         [](Json& c) { c.erase("target"); },
         {},
         "kubernetes training must use kubernetes_job target",
         Json::array(),
         false},
        {"a null kubernetes_job",
         [](Json& c) { c["target"]["kubernetes_job"] = nullptr; },
         {},
         "kubernetes training must use kubernetes_job target",
         Json::array(),
         false},
        {"the heartbeat refused", [](Json&) {},
         [](tarvo_fakes::FakePlatform& p) { p.refuse("controller.heartbeat", 503, "busy"); }, "refused the heartbeat",
         Json::array(), false},
        {"no working folder",
         [](Json& c) { c.erase("active_working_directory"); },
         {},
         "needs \"active_working_directory\"",
         Json::parse(R"(["STARTING"])"),
         false},
        {"no orchestration",
         [](Json& c) { c.erase("agent"); },
         {},
         "The orchestration property is None",
         Json::parse(R"(["STARTING", "FAILED"])"),
         true},
        {"the simulator refusing",
         [](Json& c) { c["agent"]["env_init"]["max_steps"] = "many"; },
         {},
         "max_steps must be a number",
         Json::parse(R"(["STARTING", "STARTED", "FAILED"])"),
         true},
    };
    for (const auto& c : cases) {
        // Reports and unhealthy marks from the previous case are cleared, so each case's expected
        // statuses begin from nothing.
        platform.update([](Json& state) {
            state.erase("jobReports");
            state.erase("unhealthy");
        });
        Json config = configuration();
        c.change(config);
        // Only the heartbeat case scripts the platform; in the other cases the script is empty.
        if (c.script) c.script(platform);
        const tarvo_test::CapturedStandardStreams streams;
        EXPECT_THAT([&] { kube::train("job-1", "k-1", write(config)); },
                    testing::ThrowsMessage<std::exception>(HasSubstr(c.error)))
            << c.name;
        EXPECT_EQ(reports(), c.statuses) << c.name;
        EXPECT_EQ(unhealthy(), c.marked_unhealthy) << c.name;
        if (c.marked_unhealthy) {
            EXPECT_THAT(streams.err(), HasSubstr("Exception during training process: ")) << c.name;
            EXPECT_THAT(streams.err(), HasSubstr("Traceback: ")) << c.name;
        }
    }
}

TEST_F(KubeTraining, AFailedDoneReportOrExportEndsInFailed) {
    const tarvo_test::CapturedStandardStreams streams;
    // STARTING and STARTED pass (answered without being recorded), DONE is refused.
    platform.script("controller.status", tarvo_fakes::Reply::no_content(), 2);
    // After the two scripted replies are used up, every later status call is refused.
    platform.refuse("controller.status", 503, "busy");
    EXPECT_THAT([&] { kube::train("job-1", "k-1", write(configuration())); },
                testing::ThrowsMessage<tarvo_api::controller::service::ControllerError>(
                    HasSubstr("refused the job's status (HTTP 503)")));
    // That makes four calls: STARTING and STARTED (scripted, not recorded), DONE (refused), then
    // the FAILED that the flow sends after the refusal, which is the only one recorded.
    EXPECT_EQ(platform.calls("controller.status").size(), 4u);
    EXPECT_EQ(reports(), Json::parse(R"(["FAILED"])"));
    EXPECT_TRUE(unhealthy());

    platform.update([](Json& state) {
        state.erase("jobReports");
        state.erase("unhealthy");
    });
    // An empty file stands where the working folder should be.
    std::ofstream(dir.path() / "blocker");
    Json config = configuration();
    // Nothing can be written into a working folder that is a file: FAILED follows STARTED.
    config["active_working_directory"] = (dir.path() / "blocker").string();
    EXPECT_ANY_THROW(kube::train("job-1", "k-1", write(config)));
    EXPECT_EQ(reports(), Json::parse(R"(["STARTING", "STARTED", "FAILED"])"));
    EXPECT_TRUE(unhealthy());
}

// Even when the FAILED report is refused, the training error is what propagates, not the
// controller's. The job is still marked unhealthy, and the failed report is logged.
TEST_F(KubeTraining, AFailedFailedReportStillMarksTheJobAndRaisesTheTrainingsError) {
    Json config = configuration();
    config["agent"]["env_init"]["max_steps"] = "many";
    const tarvo_test::CapturedStandardStreams streams;
    // STARTING and STARTED pass; the FAILED report is refused.
    platform.script("controller.status", tarvo_fakes::Reply::no_content(), 2);
    platform.refuse("controller.status", 503, "busy");
    EXPECT_THAT([&] { kube::train("job-1", "k-1", write(config)); },
                testing::ThrowsMessage<std::exception>(HasSubstr("max_steps must be a number")));
    EXPECT_TRUE(unhealthy());
    EXPECT_THAT(streams.err(), HasSubstr("Exception during training process: "));
    EXPECT_THAT(streams.err(), HasSubstr("Could not report FAILED: The job controller at "));
}

// The log of a simulator that did not start holds its last output whole:
// what follows a NUL byte too, the NUL shown as other control characters are.
TEST_F(KubeTraining, ASimulatorThatDoesNotStartIsLoggedWithItsWholeOutput) {
    // The served project prints four lines, one of them with a NUL byte inside, and exits with
    // status 4.
    const auto broken = tarvo_test::SimProjectDir::serving(
        {"/bin/sh", "-c", "printf 'line1\\na\\0b\\nline3\\nTraceback: X\\n'; exit 4"});
    Json config = configuration();
    config["agent"]["simulator"] = {{"project", broken.path().string()}};
    const tarvo_test::CapturedStandardStreams streams;
    EXPECT_THAT([&] { kube::train("job-1", "k-1", write(config)); },
                testing::ThrowsMessage<std::exception>(HasSubstr("The simulator did not start: ")));
    EXPECT_EQ(reports(), Json::parse(R"(["STARTING", "STARTED", "FAILED"])"));
    const std::string log = streams.err();
    // The exit status comes first, and the NUL is shown as \x00 with the text after it kept.
    const std::string whole = "exit status 4\nline1\na\\x00b\nline3\nTraceback: X\n";
    // The whole output must follow both the exception record and the traceback record. Each search
    // for "exit status 4" starts from its own record, so the second match cannot reuse the first.
    for (const std::string record : {"Exception during training process: The simulator did not start: ",
                                     "Traceback: tarvo_train::trainer::TrainingError: The simulator did not start: "}) {
        const std::size_t at = log.find(record);
        ASSERT_NE(at, std::string::npos) << record << "\n" << log;
        EXPECT_EQ(log.substr(log.find("exit status 4\n", at), whole.size()), whole) << record;
    }
}

// With the resume flag set, the orchestration comes from agent-input.json in the current directory
// instead of the configuration's agent, so the export is named "resumed". Null training cycles
// export as 10. The directory is restored right after train, since EXPECT_NO_THROW lets the test
// go on even if train throws.
TEST_F(KubeTraining, ResumingLoadsAgentInputFromTheCurrentFolder) {
    const tarvo_test::CapturedStandardStreams streams;
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::ofstream("agent-input.json")
        << Json{{"name", "resumed"}, {"simulator", {{"address", served.address()}}}}.dump();
    Json config = configuration(nullptr);
    config["agent"]["name"] = "ignored";
    EXPECT_NO_THROW(kube::train("job-1", "k-1", write(config), true));
    std::filesystem::current_path(here);
    EXPECT_EQ(Json::parse(files::read_file(dir.path() / "agent.json"))["name"], "resumed");
    EXPECT_EQ(Json::parse(files::read_file(dir.path() / "agent.json"))["policy"]["cycles"], 10);  // none means 10
}

TEST_F(KubeTraining, AFolderOrNoControllerFailsBeforeAnyReport) {
    const tarvo_test::CapturedStandardStreams streams;
    // A path that names a folder is refused before the file is read.
    EXPECT_THAT([&] { kube::train("job-1", "k-1", "."); },
                testing::ThrowsMessage<std::runtime_error>(HasSubstr(". is a folder; --json-path takes")));
    env.unset("TARVO_CONTROLLER_URL");
    EXPECT_THAT([&] { kube::train("job-1", "k-1", write(configuration())); },
                testing::ThrowsMessage<std::runtime_error>(HasSubstr("TARVO_CONTROLLER_URL is not set")));
    // Neither failure reached the controller, so no status was recorded.
    EXPECT_EQ(reports(), Json::array());
}

// normalize_training_cm renames agent to orchestration only when orchestration is absent, and
// refuses a non-object. set_nested_key creates any missing maps along the path, and throws when a
// step, such as "b" holding 1, is not an object. TrainerConfig::from keeps a cycle count of 0 and
// gives an empty count when the key is absent. It ignores unknown keys such as "x", and refuses a
// configuration with no working folder, no trainer or negative cycles.
TEST(TrainingConfiguration, NormalizesSetsKeysAndReadsTheTrainerConfig) {
    namespace config = tarvo_core::config::trainer_config;
    using tarvo_core::config::v1_shims::normalize_training_cm;
    EXPECT_EQ(normalize_training_cm(Json::parse(R"({"agent": {"a": 1}})")),
              Json::parse(R"({"orchestration": {"a": 1}})"));
    EXPECT_EQ(normalize_training_cm(Json::parse(R"({"agent": 1, "orchestration": 2})")),
              Json::parse(R"({"agent": 1, "orchestration": 2})"));
    EXPECT_THROW(normalize_training_cm(Json::array()), std::invalid_argument);

    Json mapping = Json::parse(R"({"target": {"kubernetes_job": {}}})");
    tarvo_cli::k8s::util::set_nested_key(mapping, {"target", "kubernetes_job", "job_id"}, "j");
    tarvo_cli::k8s::util::set_nested_key(mapping, {"a", "b"}, 1);
    EXPECT_EQ(mapping, Json::parse(R"({"target": {"kubernetes_job": {"job_id": "j"}}, "a": {"b": 1}})"));
    EXPECT_THROW(tarvo_cli::k8s::util::set_nested_key(mapping, {"a", "b", "c"}, 1), std::invalid_argument);

    const auto read = config::TrainerConfig::from(
        Json::parse(R"({"active_working_directory": "/data/temp", "trainer": {"training_cycles": 0}, "x": 1})"));
    EXPECT_EQ(read.trainer.training_cycles, 0);  // 0 stays 0
    EXPECT_TRUE(read.meta.org_id.is_null());
    EXPECT_FALSE(config::TrainerConfig::from(Json::parse(R"({"active_working_directory": "/d", "trainer": {}})"))
                     .trainer.training_cycles);
    for (const char* bad : {R"({"trainer": {}})", R"({"active_working_directory": "/d"})",
                            R"({"active_working_directory": "/d", "trainer": {"training_cycles": -1}})"})
        EXPECT_THROW(config::TrainerConfig::from(Json::parse(bad)), config::ConfigError) << bad;
}

}  // namespace
