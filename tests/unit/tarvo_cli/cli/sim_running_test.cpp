// `sim stop` and `sim status` of every running simulator, and the container a
// question started, against a fake engine that records what it was asked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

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
using testing::Not;
using Json = pytext::ordered_json;

// How the engine answers a call made on a listed simulator by its name, after
// the listing: another command may have removed it in between.
enum class Later {
    as_running,
    gone,           // 404
    being_removed,  // the 500 naming it missing that podman gives while removing it
    failing,        // a 500 for another reason
};

struct LaterAnswers {
    Later inspect = Later::as_running;
    Later stop = Later::as_running;
};

// The answer of a call `later` says fails.
Reply failure(Later later, const std::string& name) {
    switch (later) {
        case Later::gone:
            return Reply::json({{"message", "no container with name or ID \"" + name + "\" found: no such container"}},
                               404);
        case Later::being_removed:
            return Reply::json({{"message", "container " + name + " does not exist in database: no such container"}},
                               500);
        default:
            return Reply::json({{"message", "database is locked"}}, 500);
    }
}

// Each listed simulator's own published port, 40000 on: a table row's address tells whose it is.
std::string host_port(const std::vector<std::string>& names, const std::string& name) {
    return std::to_string(40000 + (std::find(names.begin(), names.end(), name) - names.begin()));
}

// An engine running the simulators `names` (by id "id-<name>"), DOCKER_HOST pointing at it.
class RunningSims {
public:
    explicit RunningSims(const std::vector<std::string>& names, std::map<std::string, LaterAnswers> later = {}) {
        fake.route("GET", "/v1.41/containers/json", "containers.list", [names](const Request&) {
            Json list = Json::array();
            for (const std::string& name : names) list.push_back({{"Id", "id-" + name}});
            return Reply::json(list);
        });
        fake.route("GET", "/v1.41/containers/{id}/json", "containers.inspect", [names, later](const Request& req) {
            const std::string id = req.params.at("id");
            // The listing inspects by id; every later call names the container.
            const bool by_id = id.starts_with("id-");
            const std::string name = by_id ? id.substr(3) : id;
            if (const auto found = later.find(name);
                !by_id && found != later.end() && found->second.inspect != Later::as_running)
                return failure(found->second.inspect, name);
            return Reply::json(
                {{"Id", "id-" + name},
                 {"Name", "/" + name},
                 {"Config", {{"Image", "tarvo/sim"}, {"Labels", {{"tarvo.managed", "1"}}}}},
                 {"NetworkSettings", {{"Ports", {{"1337/tcp", {{{"HostPort", host_port(names, name)}}}}}}}}});
        });
        fake.route("POST", "/v1.41/containers/{id}/stop", "containers.stop", [later](const Request& req) {
            const std::string name = req.params.at("id");
            if (const auto found = later.find(name); found != later.end() && found->second.stop != Later::as_running)
                return failure(found->second.stop, name);
            return Reply::no_content();
        });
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

// The console's log lines, each without its time stamp.
std::vector<std::string> logged(const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = out.substr(at, end - at);
        lines.push_back(line.substr(line.find("] ") + 2));
    }
    return lines;
}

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
        std::vector<std::string> expected = {"Getting all sims to stop"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back("Stopped all sims");
        EXPECT_EQ(logged(outcome.out), expected) << outcome.out;
        EXPECT_EQ(engine.stopped(), c.running);  // by name, in the order listed
    }
}

// Another command removed sim-b after the listing: it is stopped as asked, and the walk goes on. Any
// other failure ends the walk there, leaving the rest running.
TEST(SimStop, WithoutAnIdASimGoneSinceTheListingCountsAsStoppedAndOtherFailuresEndTheWalk) {
    const std::vector<std::string> walked = {"Getting all sims to stop", "[1/3] stopping sim-a",
                                             "[2/3] stopping sim-b"};
    struct Case {
        const char* name;
        LaterAnswers sim_b;
        int status;
        std::vector<std::string> stopped;
    };
    for (const Case& c : std::vector<Case>{
             {"gone at its inspection", {.inspect = Later::gone}, 0, {"sim-a", "sim-c"}},
             {"gone at its stop", {.stop = Later::gone}, 0, {"sim-a", "sim-b", "sim-c"}},
             {"being removed at its stop", {.stop = Later::being_removed}, 0, {"sim-a", "sim-b", "sim-c"}},
             {"failing at its inspection", {.inspect = Later::failing}, 1, {"sim-a"}},
             {"failing at its stop", {.stop = Later::failing}, 1, {"sim-a", "sim-b"}},
         }) {
        SCOPED_TRACE(c.name);
        const RunningSims engine({"sim-a", "sim-b", "sim-c"}, {{"sim-b", c.sim_b}});
        const auto outcome = tarvo_test::run_group(tarvo_cli::cli::sim_commands::cli(), {"stop"});
        EXPECT_EQ(outcome.status, c.status);
        std::vector<std::string> expected = walked;
        if (c.status == 0) {
            EXPECT_EQ(outcome.err, "");
            expected.insert(expected.end(), {"[3/3] stopping sim-c", "Stopped all sims"});
        } else {
            EXPECT_THAT(outcome.err, HasSubstr("500 from the container engine: database is locked"));
        }
        EXPECT_EQ(logged(outcome.out), expected) << outcome.out;
        EXPECT_EQ(engine.stopped(), c.stopped);
    }
}

// The one named is not there: that stays the user's error.
TEST(SimStop, ANamedSimThatIsGoneIsAnError) {
    const RunningSims engine({"sim-a"}, {{"sim-a", {.inspect = Later::gone}}});
    const auto outcome = tarvo_test::run_group(tarvo_cli::cli::sim_commands::cli(), {"stop", "--sim-id", "sim-a"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr("404 from the container engine"));
    EXPECT_TRUE(engine.stopped().empty());
}

// Another command removed sim-b after the listing: its row is left out. Any other failure is the one
// error line, and no table.
TEST(SimStatus, WithoutANameASimGoneSinceTheListingIsLeftOutAndOtherFailuresShowNoTable) {
    for (const auto& [name, sim_b] : std::vector<std::pair<const char*, Later>>{
             {"gone", Later::gone}, {"being removed", Later::being_removed}, {"failing", Later::failing}}) {
        SCOPED_TRACE(name);
        const RunningSims engine({"sim-a", "sim-b", "sim-c"}, {{"sim-b", {.inspect = sim_b}}});
        const auto outcome = tarvo_test::run_group(tarvo_cli::cli::sim_commands::cli(), {"status"});
        EXPECT_EQ(outcome.status, 0);
        if (sim_b == Later::failing) {
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, "Error (APIError): 500 from the container engine: database is locked\n");
            continue;
        }
        EXPECT_EQ(outcome.err, "");
        EXPECT_THAT(outcome.out, HasSubstr("localhost:40000"));
        EXPECT_THAT(outcome.out, Not(HasSubstr("localhost:40001")));
        EXPECT_THAT(outcome.out, HasSubstr("localhost:40002"));
    }
}

// A name the user gave that is not there stays an answer of its own.
TEST(SimStatus, ANamedSimThatIsGoneIsReportedNotFound) {
    const RunningSims engine({"sim-a"}, {{"sim-a", {.inspect = Later::gone}}});
    const auto outcome = tarvo_test::run_group(tarvo_cli::cli::sim_commands::cli(), {"status", "--sim-name", "sim-a"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Json::parse(outcome.out), Json({{"name", "sim-a"}, {"status", "not found"}}));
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
