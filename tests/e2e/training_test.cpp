// `tarvo job` and `tarvo orchestration` as a user runs them: the jobs of the
// fake node, training jobs of the fake platform, and real trainings of the
// reference simulator on this machine.

#include <fstream>
#include <map>

#include "data_fixture.hpp"
#include "fakes/served_sims.hpp"
#include "files/files.hpp"

namespace {

using tarvo_test::Json;
using tarvo_test::RunResult;
using testing::HasSubstr;

// Expected on stdout, not stderr, when no node is connected; the test checks that no `jobs.list`
// request is made in that case.
constexpr const char* k_no_node = "No compute node is connected. Connect one with `tarvo compute connect`.\n";
// Fixed start of every listing failure; the cause follows it, such as the HTTP status or the
// reply's Content-Type.
constexpr const char* k_list_failure = "Could not list jobs on the compute node at http://localhost:8000: ";

// Each test drives the CLI through the fixture's sandbox, with fake `node` and `platform` servers
// whose recorded calls and state the tests then check.
class Training : public tarvo_test::DataWorld {
protected:
    // Runs the CLI in the sandbox with `input` fed to stdin; the empty default answers no prompts.
    RunResult tarvo(const std::vector<std::string>& args, const std::string& input = {}) const {
        return sandbox.run(args, {.input = input});
    }

    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the returned path is handed to a command.
    std::string write(const std::string& name, const Json& content) const {
        const std::filesystem::path path = sandbox.home() / name;
        std::ofstream(path) << content.dump();
        return path.string();
    }

    // An orchestration of the reference simulator project, episodes of `max_steps`.
    static Json reference_orchestration(int max_steps) {
        // The name "reach" is what the checkpoint and the platform messages are later checked
        // against.
        return {{"name", "reach"},
                {"simulator", {{"project", TARVO_REFERENCE_SIM_PROJECT}}},
                {"env_init", {{"max_steps", max_steps}}}};
    }

    // Where a local training writes the trained orchestration; tests read its `name` and
    // `policy.cycles`, or check that it is absent.
    std::filesystem::path checkpoint() const { return sandbox.home() / "checkpoint.json"; }
};

// Rows keep the node's order (j-2 before j-1). A null or empty `started_at` falls back to
// `created_at`. A status such as "[bold]running" is printed literally, and each column is as wide
// as its longest cell; for example, 20 for "2026-12-13T01:00:00Z".
TEST_F(Training, JobListShowsTheNodesJobsAsTheyCame) {
    node.set_jobs(Json::parse(R"([
        {"job_id": "j-2", "started_at": "2026-12-13T01:00:00Z", "created_at": "2026-12-13T00:59:00Z", "status": "[bold]running"},
        {"job_id": "j-1", "started_at": null, "created_at": "2026-12-12 23:00", "status": "queued"},
        {"job_id": "j-3", "started_at": "", "created_at": "yesterday", "status": "done"}])"));
    const RunResult r = tarvo({"job", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "┏━━━━━━━━┳━━━━━━━━━━━━━━━━━━━━━━┳━━━━━━━━━━━━━━━┓\n"
              "┃ Job Id ┃ Start time           ┃ Status        ┃\n"
              "┡━━━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━╇━━━━━━━━━━━━━━━┩\n"
              "│ j-2    │ 2026-12-13T01:00:00Z │ [bold]running │\n"
              "│ j-1    │ 2026-12-12 23:00     │ queued        │\n"
              "│ j-3    │ yesterday            │ done          │\n"
              "└────────┴──────────────────────┴───────────────┘\n");
}

// The node has no jobs here, so the columns are only as wide as their headers and only the borders
// remain.
TEST_F(Training, JobListOfNoJobsIsTheHeaderAlone) {
    const RunResult r = tarvo({"job", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "┏━━━━━━━━┳━━━━━━━━━━━━┳━━━━━━━━┓\n"
              "┃ Job Id ┃ Start time ┃ Status ┃\n"
              "┡━━━━━━━━╇━━━━━━━━━━━━╇━━━━━━━━┩\n"
              "└────────┴────────────┴────────┘\n");
}

// Each failure below exits with status 1 and a single line on stdout.
TEST_F(Training, JobListFailsOnOneRedLine) {
    // With no node connected, the command stops before sending any request.
    disconnect();
    RunResult r = tarvo({"job", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, k_no_node);
    EXPECT_TRUE(node.calls("jobs.list").empty());

    // A 500 with a JSON detail: only the prefix and the status code are fixed, so the detail's
    // brackets are not checked as text.
    connect({{"cluster_id", "c-1"}});
    node.refuse("jobs.list", 500, Json{{"detail", "database [down]"}});
    r = tarvo({"job", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, testing::StartsWith(k_list_failure));
    EXPECT_THAT(r.out, HasSubstr("500"));

    // A reply that is not JSON is reported by its Content-Type.
    node.script("jobs.list", tarvo_fakes::Reply::text("jobs: none"));
    r = tarvo({"job", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(k_list_failure) + "the answer is not JSON (Content-Type: text/plain)\n");

    // With the node's server stopped, the connection itself fails, and the message still starts
    // with the same prefix.
    node.stop();
    r = tarvo({"job", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, testing::StartsWith(k_list_failure));
}

// Stopping a job prints the id, and in the platform's state the job's status becomes "stopping".
TEST_F(Training, JobStopPrintsTheIdThePlatformAnswers) {
    platform.update(
        [](Json& state) { state["trainingJobs"] = Json::parse(R"([{"id": "job-9", "status": "running"}])"); });
    RunResult r = tarvo({"job", "stop", "job-9"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Stop requested for job job-9\n");
    EXPECT_EQ(platform.state()["trainingJobs"][0]["status"], "stopping");

    // An unknown id leaves stdout empty and reports the platform's refusal on stderr.
    r = tarvo({"job", "stop", "job-0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("No such job"));
}

// Each case is an argument error that ends the command with status 1 and one exact line on stderr.
TEST_F(Training, JobSubmitTakesExactlyOneOrchestration) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"job", "submit"}, "Error: A orchestration must be provided (either as json or as a python file)\n"},
        {{"job", "submit", "--orchestration", "a.json", "--orchestration-json", "b.json"},
         "Error: Only one orchestration can be submitted at one time.\n"},
        {{"orchestration", "train"}, "Error: A orchestration must be provided (either as json or as a python file)\n"},
        {{"orchestration", "train", "--cfg", ""}, "Error: --cfg can only be used together with --platform\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = tarvo(c.args);
        // The last argument labels which case failed.
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_EQ(r.err, c.error);
    }
    // An empty path still counts as given, so it passes the one-orchestration check and fails
    // later; only the "Error: " start is fixed.
    const RunResult empty = tarvo({"job", "submit", "--orchestration-json", ""});
    EXPECT_EQ(empty.status, 1);
    EXPECT_THAT(empty.err, testing::StartsWith("Error: "));
}

// A real training of the reference simulator: progress goes to stderr, and the checkpoint records
// the three cycles and the name.
TEST_F(Training, JobSubmitTrainsTheReferenceSimulatorForTheCyclesGiven) {
    const std::string wrapper = write("wrapper.json", {{"orchestration", reference_orchestration(20)},
                                                       {"trainer", {{"training_cycles", 3}, {"seed", 1}}}});
    const RunResult r = tarvo({"job", "submit", "--orchestration-json", wrapper});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line : {"Cycle 1/3: episode reward ", "Cycle 2/3: ", "Cycle 3/3: "})
        EXPECT_THAT(r.err, HasSubstr(line));
    // Episodes end at the orchestration's `max_steps` of 20.
    EXPECT_THAT(r.err, HasSubstr(" in 20 steps, best "));
    const Json trained = Json::parse(files::read_file(checkpoint()));
    EXPECT_EQ(trained["policy"]["cycles"], 3);
    EXPECT_EQ(trained["name"], "reach");
}

// A `training_cycles` of 0 runs 100 cycles and no more; episodes of 2 steps keep that short.
TEST_F(Training, ZeroCyclesMeanAHundredAndABareOrchestrationFileTrainsToo) {
    const std::string wrapper =
        write("wrapper.json", {{"orchestration", reference_orchestration(2)}, {"trainer", {{"training_cycles", 0}}}});
    RunResult r = tarvo({"job", "submit", "--orchestration-json", wrapper});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Cycle 100/100: "));
    EXPECT_THAT(r.err, testing::Not(HasSubstr("Cycle 101")));

    // A bare orchestration with no trainer section also trains for 100 cycles.
    const std::string bare = write("orchestration.json", reference_orchestration(2));
    r = tarvo({"orchestration", "train", "--orchestration", bare});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Cycle 100/100: "));

    // `--orchestration` takes a bare orchestration, so a wrapper fails because it has no top-level
    // "simulator".
    r = tarvo({"job", "submit", "--orchestration", wrapper});  // a wrapper is no orchestration
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err,
                HasSubstr("wrapper.json is not an orchestration JSON file: The orchestration names no \"simulator\""));
}

TEST_F(Training, AScaffoldedOrchestrationFindsItsSimulatorFromTheFolderAbove) {
    // `orchestration new` names "../my-sim"; the simulator project lies beside the new folder.
    RunResult r = tarvo({"orchestration", "new", "--type", "local", "-n", "my-orchestration", "-l", "./"});
    // ASSERT, because every later step needs the scaffolded folder.
    ASSERT_EQ(r.status, 0) << r.err;
    // The link makes "../my-sim", read from the new folder, reach the reference project. The
    // commands run from home, so the path works only if it is resolved from the orchestration
    // file's folder.
    std::filesystem::create_directory_symlink(TARVO_REFERENCE_SIM_PROJECT, sandbox.home() / "my-sim");
    const std::filesystem::path folder = sandbox.home() / "my-orchestration";
    Json orchestration = Json::parse(files::read_file(folder / "orchestration.json"));
    ASSERT_EQ(orchestration["simulator"], (Json{{"project", "../my-sim"}}));
    // Two-step episodes, written back so both entry points train the same orchestration.
    orchestration["env_init"] = {{"max_steps", 2}};
    std::ofstream(folder / "orchestration.json") << orchestration.dump();
    // The wrapper embeds the same "../my-sim", so it too must be resolved from the wrapper's
    // folder.
    std::ofstream(folder / "wrapper.json")
        << Json{{"orchestration", orchestration}, {"trainer", {{"training_cycles", 1}}}}.dump();

    const std::vector<std::string> roads[] = {
        {"orchestration", "train", "--orchestration", "my-orchestration/orchestration.json"},
        {"job", "submit", "--orchestration-json", "my-orchestration/wrapper.json"},
    };
    // Both entry points must find the simulator and finish at least one cycle.
    for (const auto& args : roads) {
        r = tarvo(args);
        EXPECT_EQ(r.status, 0) << args.back() << "\n" << r.err;
        EXPECT_THAT(r.err, HasSubstr("Cycle 1/")) << args.back();
    }
}

// A simulator's last output is shown whole: what follows a NUL byte too,
// the NUL shown as other control characters are.
TEST_F(Training, AFailingSimulatorOrBadCyclesEndTheCommand) {
    // Each script is run as the simulator's command, paired with the text its failure must show.
    const struct {
        std::string script;
        std::string shown;
    } simulators[] = {
        {"echo no model here; exit 4", "its process ended with exit status 4\nno model here\n"},
        {"printf 'line1\\na\\0b\\nline3\\nTraceback: X\\n'; exit 4",
         "its process ended with exit status 4\nline1\na\\x00b\nline3\nTraceback: X\n"},
    };
    for (const auto& simulator : simulators) {
        // A project whose simulator runs the given shell script.
        const tarvo_test::SimProjectDir broken =
            tarvo_test::SimProjectDir::serving({"/bin/sh", "-c", simulator.script});
        // Only the project path changes; the episode length stays 5.
        Json orchestration = reference_orchestration(5);
        orchestration["simulator"] = {{"project", broken.path().string()}};
        // No trainer section: the simulator fails before any cycle runs.
        const RunResult r =
            tarvo({"job", "submit", "--orchestration-json", write("broken.json", {{"orchestration", orchestration}})});
        EXPECT_EQ(r.status, 1) << simulator.script;
        EXPECT_THAT(r.err, HasSubstr("Error: The simulator did not start: ")) << simulator.script;
        // In the second script, the lines after the NUL are kept, and the NUL itself shows as
        // "\x00".
        EXPECT_THAT(r.err, HasSubstr(simulator.shown)) << simulator.script;
    }

    // A negative cycle count is refused by name and value.
    const RunResult r = tarvo({"job", "submit", "--orchestration-json",
                               write("cycles.json", {{"orchestration", reference_orchestration(5)},
                                                     {"trainer", {{"training_cycles", -1}}}})});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Error: \"training_cycles\" must be a whole number of at least 1, not -1"));
    // The refusal comes before training, so no checkpoint is written.
    EXPECT_FALSE(std::filesystem::exists(checkpoint()));
}

TEST_F(Training, TrainOnThePlatformSubmitsThePickedOrchestration) {
    // One project and one orchestration, so answering "1" to each picker selects them.
    platform.update([](Json& state) {
        state["projects"] = Json::parse(R"([{"id": "p-1", "name": "Line", "organizationId": "org-1"}])");
        state["orchestrations"] =
            Json::parse(R"([{"id": "o-1", "name": "reach", "organizationId": "org-1", "projectId": "p-1"}])");
    });
    // The submitted fields keep `priority` but come out with clusterId "c-1" whatever the file
    // says.
    const std::string cfg = write("cfg.json", {{"clusterId", "other"}, {"priority", 3}});
    // With `--platform`, the orchestration file argument is not used; the orchestration comes from
    // the pickers.
    RunResult r =
        tarvo({"orchestration", "train", "--platform", "--orchestration", "ignored.json", "--cfg", cfg}, "1\n1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Submitting job for orchestration 'reach'...\nJob submitted: job-"));
    const auto calls = platform.calls("jobs.submit");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fields, Json::parse(R"({"clusterId": "c-1", "priority": 3})"));

    // A bad config: before the picker when unreadable, after it when no object.
    r = tarvo({"orchestration", "train", "--platform", "--cfg", "missing.json"}, "1\n1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(platform.calls("orchestrations.list").size(), 1u);
    // A config that is valid JSON but not an object is read and rejected only after the picker,
    // which raises the count to 2 with no new submit.
    r = tarvo({"orchestration", "train", "--platform", "--cfg", write("list.json", Json::array({1}))}, "1\n1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("must hold a JSON object of the job's fields, not [1]"));
    EXPECT_EQ(platform.calls("orchestrations.list").size(), 2u);
    EXPECT_EQ(platform.calls("jobs.submit").size(), 1u);

    // Platform training also needs a local node; once disconnected, the command fails with one
    // line on stderr.
    disconnect();
    r = tarvo({"orchestration", "train", "--platform"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: No local compute node is running. Start one with `tarvo compute connect`.\n");
}

TEST_F(Training, VisualizeDrawsTheFileAndSaysWhenItIsAFolder) {
    // The tree shows the simulator project, `env_init` as compact JSON, and placeholders for
    // plug-ins and an untrained policy.
    RunResult r = tarvo({"orchestration", "visualize", "--json-path", write("o.json", reference_orchestration(5))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("reach\n├── simulator: project ") + TARVO_REFERENCE_SIM_PROJECT +
                         "\n├── env_init: {\"max_steps\": 5}\n├── plug-ins: none\n└── policy: not trained yet\n");
    // With no `--json-path`, the path is "." and is refused as a folder.
    r = tarvo({"orchestration", "visualize"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: . is a folder; give the path of an orchestration JSON file\n");
}

TEST_F(Training, NewWritesAProjectWithOrWithoutTheMenu) {
    // With every flag given, nothing is asked or printed, and the docker type gives a simulator
    // with an "image".
    RunResult r = tarvo({"orchestration", "new", "--type", "docker", "-n", "a", "-l", "b"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Json::parse(files::read_file(sandbox.home() / "b" / "a" / "orchestration.json"))["simulator"].contains(
        "image"));

    // The menu still appears for "Docker"; the answers fill name, location and target, and the
    // result is again an image-based simulator.
    r = tarvo({"orchestration", "new", "--type", "Docker"}, "arm\n./\nd\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Name [my-orchestration]: "));
    EXPECT_THAT(r.out, HasSubstr("Location [./]: "));
    EXPECT_THAT(r.out, HasSubstr("Select a Training Target:"));
    EXPECT_TRUE(
        Json::parse(files::read_file(sandbox.home() / "arm" / "orchestration.json"))["simulator"].contains("image"));

    // Empty answers take the bracketed defaults, and target "1" gives a project-based simulator.
    r = tarvo({"orchestration", "new"}, "\n\n1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        Json::parse(files::read_file(sandbox.home() / "my-orchestration" / "orchestration.json"))["simulator"].contains(
            "project"));

    // Stdin ends before a target is chosen, so the command fails and creates no folder.
    r = tarvo({"orchestration", "new", "-n", "none"}, "./\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(sandbox.home() / "none"));
}

TEST_F(Training, JobStartTrainsInsideTheClusterJobAndReportsToTheController) {
    tarvo_test::ServedReferenceSim served;
    // The platform accepts this token for job-7; the token file keeps its trailing newline.
    platform.update([](Json& state) { state["jobTokens"] = {{"job-7", "tok-7-secret"}}; });
    const std::string token = (sandbox.home() / "token").string();
    std::ofstream(token) << "tok-7-secret\n";
    const std::string config = write(
        "training.json",
        {{"target", {{"kubernetes_job", Json::object()}}},
         {"active_working_directory", (sandbox.home() / "work").string()},
         {"trainer", {{"training_cycles", 2}}},
         {"meta", {{"org_id", "org-1"}, {"project_id", "p-1"}}},
         {"orchestration",
          {{"name", "reach"}, {"simulator", {{"address", served.address()}}}, {"env_init", {{"max_steps", 5}}}}}});
    // The job learns the controller's URL and its token file only from the environment.
    const std::map<std::string, std::string> job_env{{"TARVO_CONTROLLER_URL", platform.url() + "/controller"},
                                                     {"TARVO_JOB_TOKEN_FILE", token}};
    RunResult r =
        sandbox.run({"job", "start", "--job-id", "job-7", "--k8s-id", "k-7", "--json-path", config}, {.env = job_env});
    EXPECT_EQ(r.status, 0) << r.err;
    // Reports arrive in order: STARTING, STARTED, DONE. The agent is written to
    // `active_working_directory` as agent.json, and the token never appears in the output.
    EXPECT_EQ(platform.state()["jobReports"]["job-7"], Json::parse(R"(["STARTING", "STARTED", "DONE"])"));
    EXPECT_EQ(Json::parse(files::read_file(sandbox.home() / "work" / "agent.json"))["policy"]["cycles"], 2);
    EXPECT_THAT(r.err, HasSubstr("Cycle 2/2: "));
    EXPECT_THAT(r.err, testing::Not(HasSubstr("tok-7")));

    // Without `--k8s-id`, the command fails before reading any configuration.
    r = sandbox.run({"job", "start", "--job-id", "job-7"}, {.env = job_env});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: --job-id and --k8s-id are required\n");

    // Empty ids pass the check; the controller is never sent an empty one.
    const std::size_t reports = platform.calls("controller.status").size();
    r = sandbox.run({"job", "start", "--job-id", "", "--k8s-id", "", "--json-path", config}, {.env = job_env});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("job_id=, k8s_id="));
    EXPECT_EQ(platform.calls("controller.status").size(), reports);

    // With no `--json-path`, the path is "." and is refused as a folder.
    r = sandbox.run({"job", "start", "--job-id", "job-7", "--k8s-id", "k-7"}, {.env = job_env});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Error: . is a folder; --json-path takes the training configuration JSON file"));
}

}  // namespace
