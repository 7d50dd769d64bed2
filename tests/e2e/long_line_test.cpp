// What a screen shows of a child that prints a line of megabytes, for each
// command that shows a child's output when the child ends before it serves.

#include <fstream>
#include <map>

#include "data_fixture.hpp"
#include "fakes/compute_node/analysis_routes.hpp"
#include "fakes/served_sims.hpp"
#include "support/long_line.hpp"

namespace {

using tarvo_test::Json;

// A project that serves by printing the long line and ending with status 1; `tool` adds to its [tool.tarvo].
tarvo_test::SimProjectDir printing_project(const std::string& tool = "") {
    return tarvo_test::SimProjectDir("[project]\nname = \"long-line\"\nversion = \"0.1.0\"\n\n[tool.tarvo]\n" + tool +
                                     "serve = ['sh', '-c', '''" + tarvo_test::long_line_output() + "; exit 1''']\n");
}

// The signed-in user of DataWorld with a sim project, an agent project and a
// training job that each print the long line, and what the commands that
// start them need: a dataset on the node, a sim of a project to mock, a job
// controller that takes the job's reports.
class LongLine : public tarvo_test::DataWorld {
protected:
    void SetUp() override {
        DataWorld::SetUp();
        if (IsSkipped()) return;
        seed_record({{"id", "d-1"}, {"name", "pump"}, {"cycles", {{"count", 1}}}});
        node.analysis().set_dataset("d-1", Json::object());
        platform.update([](Json& state) {
            state["projects"] = Json::parse(R"([{"id": "p-1", "name": "Line 4", "organizationId": "org-1"}])");
            state["simulators"] = Json::parse(R"([{"id": "s-1", "name": "room", "organizationId": "org-1"}])");
            state["projectSimulators"]["p-1"] = Json::array({"s-1"});
            state["simulatorSpaces"]["s-1"] = Json::parse(R"({
                "sensor_space": {"space": {"type": "box", "shape": [1], "low": 0, "high": 1}},
                "action_space": {"space": {"type": "discrete", "n": 2}}})");
            state["jobTokens"] = {{"job-7", "tok-7"}};
        });
        std::ofstream(sandbox.home() / "token") << "tok-7\n";
    }

    std::string write(const std::string& name, const Json& content) const {
        const std::filesystem::path path = sandbox.home() / name;
        std::ofstream(path) << content.dump();
        return path.string();
    }

    const tarvo_test::SimProjectDir sim = printing_project();
    const tarvo_test::SimProjectDir agent = printing_project("type = \"agent-controller\"\n");
};

TEST_F(LongLine, EachCommandShowsTheEndOfTheLineMarkedAndNoMore) {
    const Json orchestration = {{"name", "reach"}, {"simulator", {{"project", sim.path().string()}}}};
    const std::string job = write("job.json", {{"target", {{"kubernetes_job", Json::object()}}},
                                               {"active_working_directory", (sandbox.home() / "work").string()},
                                               {"trainer", Json::object()},
                                               {"meta", {{"org_id", "org-1"}, {"project_id", "p-1"}}},
                                               {"orchestration", orchestration}});
    const std::map<std::string, std::string> job_env{{"TARVO_CONTROLLER_URL", platform.url() + "/controller"},
                                                     {"TARVO_JOB_TOKEN_FILE", (sandbox.home() / "token").string()}};
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env = {};
    };
    const Case cases[] = {
        {{"sim", "validate", sim.path().string(), "--no-docker"}},
        {{"sim", "publish", sim.path().string(), "--dataset", "pump"}},
        {{"sim", "benchmark", sim.path().string()}},
        {{"job", "submit", "--orchestration-json", write("wrapper.json", {{"orchestration", orchestration}})}},
        {{"job", "start", "--job-id", "job-7", "--k8s-id", "k-7", "--json-path", job}, job_env},
        {{"agent", "validate", agent.path().string(), "--runtime", "-o", "org-1", "-p", "p-1"}},
    };
    for (const Case& c : cases) {
        const std::string command = c.args[0] + " " + c.args[1];
        const tarvo_test::RunResult r = sandbox.run(c.args, {.env = c.env, .timeout_seconds = 120});
        EXPECT_EQ(r.status, 1) << command << "\n" << r.err.substr(0, 2000);
        tarvo_test::expect_long_line_shown_bounded(r.out + r.err, command);
    }
}

}  // namespace
