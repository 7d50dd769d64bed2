// `sim stop` of every running simulator, and the container a question
// started, against a fake engine that records what it was asked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/engine/fake_engine.hpp"
#include "support/command_runner.hpp"
#include "support/scoped_env.hpp"
#include "tarvo_cli/cli/sim/commands.hpp"
#include "tarvo_cli/flows/sim.hpp"

namespace {

using tarvo_fakes::Reply;
using tarvo_fakes::Request;
using testing::ElementsAre;
using testing::HasSubstr;
using Json = pytext::ordered_json;

// An engine running the simulators `names` (by id "id-<name>"), DOCKER_HOST pointing at it.
class RunningSims {
public:
    explicit RunningSims(const std::vector<std::string>& names) {
        fake.route("GET", "/v1.41/containers/json", "containers.list", [names](const Request&) {
            Json list = Json::array();
            for (const std::string& name : names) list.push_back({{"Id", "id-" + name}});
            return Reply::json(list);
        });
        fake.route("GET", "/v1.41/containers/{id}/json", "containers.inspect", [](const Request& req) {
            const std::string id = req.params.at("id");
            return Reply::json({{"Id", id},
                                {"Name", "/" + id.substr(id.find('-') + 1)},
                                {"Config", {{"Image", "tarvo/sim"}, {"Labels", {{"tarvo.managed", "1"}}}}}});
        });
        fake.route("POST", "/v1.41/containers/{id}/stop", "containers.stop",
                   [](const Request&) { return Reply::text("", 204); });
        fake.route("DELETE", "/v1.41/containers/{id}", "containers.remove",
                   [](const Request&) { return Reply::text("", 204); });
        fake.start();
        env.set("DOCKER_HOST", fake.docker_host());
    }

    // What each stop named, in order.
    std::vector<std::string> stopped() const {
        std::vector<std::string> ids;
        for (const Request& call : fake.calls("containers.stop")) ids.push_back(call.params.at("id"));
        return ids;
    }

private:
    tarvo_fakes::FakeEngine fake;
    tarvo_test::ScopedEnv env;
};

TEST(SimStop, WithoutAnIdEachRunningSimIsStoppedInTurn) {
    struct Case {
        std::vector<std::string> running;
        std::vector<std::string> lines;  // what is logged between the first and the last line
    };
    for (const Case& c : std::vector<Case>{
             {{}, {}},
             {{"pump", "[bold]mixer"}, {"[1/2] stopping pump", "[2/2] stopping [bold]mixer"}},
         }) {
        const RunningSims engine(c.running);
        const auto outcome = tarvo_test::run_group(tarvo_cli::cli::sim_commands::cli(), {"stop"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::vector<std::string> logged;
        for (std::size_t at = 0, end; (end = outcome.out.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = outcome.out.substr(at, end - at);
            logged.push_back(line.substr(line.find("] ") + 2));  // past the time stamp
        }
        std::vector<std::string> expected = {"Getting all sims to stop"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back("Stopped all sims");
        EXPECT_EQ(logged, expected) << outcome.out;
        EXPECT_EQ(engine.stopped(), c.running);  // by name, in the order listed
    }
}

TEST(QuestionContainer, IsStoppedOnceEvenAfterCtrlC) {
    const RunningSims engine({"asked"});
    {
        tarvo_cli::flows::sim::QuestionContainer container("id-asked");
        container.stop();
        container.stop();
    }
    EXPECT_THAT(engine.stopped(), ElementsAre("id-asked"));

    exits::request_interrupt(SIGTERM);
    { tarvo_cli::flows::sim::QuestionContainer container("id-left"); }
    // The stop got through, and the request is still there for the command to end with.
    EXPECT_THAT(engine.stopped(), ElementsAre("id-asked", "id-left"));
    EXPECT_EQ(exits::interrupt_signal(), SIGTERM);
    exits::clear_interrupt();
}

}  // namespace
