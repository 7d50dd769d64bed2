/*
 * Tests SimClient over gRPC against sims served in-process and against the Python sim project. The
 * in-process servers are ServedReferenceSim and ServedHeldSim, whose gate can hold a step until
 * the test releases it. The tests cover init and space caching, a full episode, space samples and
 * mappings, time-outs per call and by default, Ctrl-C cancellation, refusals by the sim,
 * unreachable sims, and bad protocols or addresses. connect builds a client with fixed run, sim
 * and env ids; the first test checks those ids as the caller the sim sees.
 */
#include "tarvo_core/networking/sim/client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/served_sims.hpp"
#include "support/output_lines.hpp"
#include "tarvo_core/networking/network_util.hpp"
#include "tarvo_core/networking/sim/server.hpp"
#include "tarvo_core/networking/sim/sim_server_util.hpp"
#include "tarvo_core/projects/space_util.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tarvo_core::networking::sim;
using client::Json;
using client::SimError;
using client::SimTimeoutError;
using tarvo_core::projects::space_util::Space;

std::unique_ptr<client::SimClient> connect(const std::string& address, Json env_init = Json::object()) {
    // Arguments are run id, sim id, env id, address, env init and protocol; "grpc" is the only
    // protocol the tests accept.
    return client::make("run-1", "sim-1", "env-1", address, std::move(env_init), "grpc");
}

TEST(SimClient, InitHandsOverSettingsAndCallerAndKeepsTheSpaces) {
    tarvo_test::ServedReferenceSim served;
    auto sim = connect(served.address(), {{"target", 2.5}});
    // The spaces stay null until init fetches them from the sim.
    EXPECT_TRUE(sim->sensor_space().is_null());
    sim->init();
    EXPECT_EQ(sim->sensor_space()["type"], "box");
    EXPECT_EQ(sim->sensor_space()["shape"], Json::array({3}));
    EXPECT_EQ(sim->action_space()["shape"], Json::array({2}));
    // The env_init settings given to make reach the sim when init runs.
    EXPECT_EQ(served.sim().settings()["target"], 2.5);
    EXPECT_EQ(served.sim().caller().run_id, "run-1");
    EXPECT_EQ(served.sim().caller().sim_id, "sim-1");
    EXPECT_EQ(served.sim().caller().env_id, "env-1");
}

TEST(SimClient, RunsAnEpisodeToItsEnd) {
    tarvo_test::ServedReferenceSim served;
    auto sim = connect(served.address(), {{"max_steps", 3}});
    sim->init();
    sim->make();
    // reset returns a pair of observation and info.
    const auto [observation, info] = sim->reset();
    EXPECT_EQ(observation, Json::array({0.0, 0.0, 1.0}));
    EXPECT_EQ(info, Json({{"steps", 0}}));

    StepResult r = sim->step(Json::array({1.0, 0.0}));
    // After one step with force 1, these are the values the reference sim gives: velocity 0.1,
    // position 0.01 and reward -0.99.
    EXPECT_DOUBLE_EQ(r.observation[1].get<double>(), 0.1);
    EXPECT_DOUBLE_EQ(r.observation[0].get<double>(), 0.01);
    EXPECT_DOUBLE_EQ(r.reward, -0.99);
    EXPECT_FALSE(r.terminated);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.info["steps"], 1);
    sim->step(Json::array({1.0, 0.0}));
    r = sim->step(Json::array({1.0, 0.0}));
    EXPECT_FALSE(r.terminated);
    // With max_steps 3 the third step ends the episode as truncated, not terminated.
    EXPECT_TRUE(r.truncated);
    sim->close();
}

TEST(SimClient, ReadsSpacesSamplesAndMappings) {
    tarvo_test::ServedReferenceSim served;
    auto sim = connect(served.address());
    EXPECT_EQ(sim->sensor_space_info(), served.sim().sensor_space());
    EXPECT_EQ(sim->action_space_info(), served.sim().action_space());

    const Space actions = Space::from_json(served.sim().action_space());
    // Each of the three samples must lie inside the sim's action space; with no count given, one
    // sample comes back.
    const std::vector<Json> samples = sim->action_space_sample(3);
    ASSERT_EQ(samples.size(), 3u);
    for (const Json& a : samples) EXPECT_TRUE(actions.contains(a)) << a.dump();
    EXPECT_EQ(sim->action_space_sample().size(), 1u);

    const Json mappings = sim->get_mappings();
    EXPECT_EQ(mappings["sensor_space"]["space"], served.sim().sensor_space());
    // Each mapping pairs an index name such as "[1]" with its mapped name.
    EXPECT_EQ(mappings["sensor_space"]["mappings"][1], Json({{"name", "[1]"}, {"name_mapped", "velocity"}}));
    EXPECT_EQ(mappings["action_space"]["mappings"][0], Json({{"name", "[0]"}, {"name_mapped", "force"}}));
}

TEST(SimClient, ACallThatRunsOverTimesOutAndTheClientStaysUsable) {
    tarvo_test::ServedHeldSim served;
    auto sim = connect(served.address());
    sim->init();
    sim->reset();
    // Held until the client has given up on it; a time-out too short to send
    // the step in would leave nothing behind to happen.
    served.gate().hold();
    try {
        // The step is held at the gate, so a 1 s limit must expire.
        sim->step(Json::array({0.0, 0.0}), 1s);
        FAIL() << "no time-out";
    } catch (const SimTimeoutError& e) {
        EXPECT_EQ(e.kind(), "TimeoutError");
        // The limit is printed with one decimal place, so 1 s shows as "1.0 s".
        EXPECT_EQ(std::string(e.what()), "The sim at '" + served.address() + "' did not answer step within 1.0 s");
    }
    // The held step did reach the sim, even though the client had already given up.
    EXPECT_TRUE(served.gate().wait_for_a_step());
    served.gate().release();
    const StepResult r = sim->step(Json::array({0.0, 0.0}), 10s);
    // steps is 2 because the timed-out step was counted before this one.
    EXPECT_EQ(r.info["steps"], 2);  // the step that timed out still happened
    // Later calls on the same client still work after a time-out.
    EXPECT_EQ(sim->sensor_space_info(10s)["type"], "box");
}

TEST(SimClient, TheDefaultTimeOutAppliesToEveryCall) {
    // Init and reset name time-outs of their own, wide enough for a loaded
    // machine; only the step, held until the client has given up, runs into
    // the default.
    tarvo_test::ServedHeldSim served;
    client::Options options;
    options.address = served.address();
    // The default of 0.5 s applies to every call made without a limit of its own.
    options.default_timeout = 0.5s;
    client::SimClient sim(options);
    sim.init(60s);
    sim.reset(60s);
    served.gate().hold();
    EXPECT_THROW(sim.step(Json::array({0.0, 0.0})), SimTimeoutError);
}

TEST(SimClient, CtrlCCancelsTheCallUnderWay) {
    // Each step takes a second, so it is still under way when the interrupt is requested 100 ms
    // in.
    tarvo_test::ServedReferenceSim served(Json{{"step_delay_ms", 1000}});
    auto sim = connect(served.address());
    sim->init();
    sim->reset();
    std::thread presser([] {
        std::this_thread::sleep_for(100ms);
        exits::request_interrupt();
    });
    // The call ends with Interrupted instead of waiting out the step.
    EXPECT_THROW(sim->step(Json::array({0.0, 0.0})), exits::Interrupted);
    presser.join();
    // The interrupt flag is process-wide, so it is cleared here to keep it out of later tests.
    exits::clear_interrupt();
}

TEST(SimClient, ReportsWhatTheSimRefusesAndKeepsGoing) {
    tarvo_test::ServedReferenceSim served;
    auto sim = connect(served.address());
    sim->init();
    const struct {
        Json action;
        const char* says;
    } cases[] = {
        {Json::array({0.0, 0.0}), "step before reset: reset the sim first"},
        {Json("push"), "the action must be a list of two numbers [force, brake]"},
    };
    for (const auto& c : cases) {
        try {
            sim->step(c.action);
            ADD_FAILURE() << c.action.dump();
        } catch (const SimError& e) {
            EXPECT_EQ(e.kind(), "ValueError");
            EXPECT_EQ(std::string(e.what()), "The sim at '" + served.address() + "' refused step: " + c.says);
        }
        // A reset after each case means the second refusal is about the action, not about
        // ordering, and leaves the final step as number 1.
        sim->reset();
    }
    // The client keeps working after the refusals.
    EXPECT_EQ(sim->step(Json::array({0.0, 0.0})).info["steps"], 1);
}

TEST(SimClient, AnUnreachableSimIsAConnectionError) {
    // A free port that nothing listens on; init is capped at 5 s.
    const std::string address = "127.0.0.1:" + std::to_string(tarvo_core::networking::network_util::get_free_port());
    auto sim = connect(address);
    try {
        sim->init(5s);
        FAIL() << "init reached nothing";
    } catch (const SimError& e) {
        EXPECT_EQ(e.kind(), "ConnectionError");
        // A prefix check, since rfind at position 0 only matches there. The rest of the message
        // holds the cause in parentheses.
        EXPECT_EQ(std::string(e.what()).rfind("Can't reach the sim at '" + address + "' (", 0), 0u) << e.what();
    }
}

TEST(SimClient, RefusesAnUnknownProtocolAndAMalformedAddress) {
    // "http" is no known protocol, and "localhost" lacks a port.
    EXPECT_THROW(client::make("r", "s", "e", "localhost:1337", Json::object(), "http"), std::invalid_argument);
    EXPECT_THROW(client::make("r", "s", "e", "localhost", Json::object(), "grpc"), std::invalid_argument);
    // create_client refuses the "zmq" protocol the same way.
    EXPECT_THROW(sim_server_util::create_client("zmq", "e", "localhost", 1337), std::invalid_argument);
}

TEST(SimClient, CreateClientReachesHostAndPort) {
    tarvo_test::ServedReferenceSim served;
    // create_client takes host and port apart and joins them into an address; the env id it is
    // given appears in the client's options.
    auto sim = sim_server_util::create_client("grpc", "my-env-id", "127.0.0.1", served.server().port());
    EXPECT_EQ(sim->get_mappings()["action_space"]["space"], served.sim().action_space());
    EXPECT_EQ(sim->options().env_id, "my-env-id");
}

// The Python project, served with Debian's gRPC, answers this client.
TEST(SimClient, ThePythonSimAnswersEveryCall) {
    tarvo_test::OutputLines out;
    // Port 0 lets the sim choose its port; the address is read from the first line it prints.
    auto process = server::make_in_process(TARVO_PYTHON_SIM_PROJECT, "127.0.0.1", 0, Json::object(), out.sink());
    const std::string address = tarvo_test::served_address(out);
    ASSERT_FALSE(address.empty()) << "the sim never said where it serves";
    // Polls for up to 60 s, giving up early with the exit status if the process ends first.
    sim_server_util::check_serving(address, 60, [&]() -> std::optional<std::string> {
        if (auto status = process->returncode()) return "exit status " + std::to_string(*status);
        return std::nullopt;
    });

    auto sim = connect(address, {{"capacity", 2}});
    sim->init(10s);
    EXPECT_EQ(sim->sensor_space()["type"], "dict");
    EXPECT_EQ(sim->action_space(), Json({{"type", "discrete"}, {"n", 3}}));
    sim->make(10s);
    EXPECT_EQ(sim->reset(10s).first, Json({{"level", {0.0}}, {"count", 0}}));
    // The action is sent as a bare integer here and as a one-element list next; the sim takes
    // both.
    StepResult r = sim->step(2, 10s);
    EXPECT_EQ(r.observation, Json({{"level", {1.0}}, {"count", 1}}));
    EXPECT_FALSE(r.terminated);
    r = sim->step(Json::array({2}), 10s);  // as the compute side sends it
    EXPECT_TRUE(r.terminated);
    EXPECT_DOUBLE_EQ(r.reward, 2.0);
    EXPECT_EQ(sim->sensor_space_info(10s), sim->sensor_space());
    EXPECT_EQ(sim->action_space_info(10s), sim->action_space());
    const Space actions = Space::from_json(sim->action_space());
    for (const Json& a : sim->action_space_sample(4, 10s)) EXPECT_TRUE(actions.contains(a)) << a.dump();
    // The Python sim has no mappings, which the client reports as SimUnimplementedError.
    EXPECT_THROW(sim->get_mappings(10s), client::SimUnimplementedError);
    try {
        // 7 lies outside the discrete space of 3 actions, so the sim refuses it as a ValueError.
        sim->step(7, 10s);
        ADD_FAILURE() << "the sim took 7";
    } catch (const SimError& e) {
        EXPECT_EQ(e.kind(), "ValueError");
    }
    sim->close(10s);

    // It ends on SIGTERM by itself, given the time a loaded machine may take to run it.
    EXPECT_EQ(process->stop(1min), 0);
    const std::vector<std::string> output = out.lines();
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.front(), "Tank sim serving on " + address);
    // The first and last lines show the sim announced its address and reported its own stop.
    EXPECT_EQ(output.back(), "Tank sim stopped");
}

}  // namespace
