/*
 * Runs a plugin project's agent as a local gRPC server and drives it against a simulator for a set
 * number of steps. run starts the agent on a free loopback port and waits until it serves. Each
 * step then sends the observation to Act, the action to the sim's step, and the result to Reward,
 * and resets the sim when an episode ends. AgentStub gives every call a deadline and turns each
 * failure into PluginRunError carrying the agent's last output lines, which OutputTail gathers
 * from the process's line callback.
 */
#include "tarvo_core/networking/plugin/agent_run.hpp"

#include <grpcpp/grpcpp.h>

#include <cmath>
#include <deque>
#include <functional>
#include <mutex>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "proto/plugin.grpc.pb.h"
#include "pytext/json.hpp"
#include "tarvo_core/networking/grpc.hpp"
#include "tarvo_core/networking/network_util.hpp"
#include "tarvo_core/networking/sim/client.hpp"
#include "tarvo_core/networking/sim/project.hpp"
#include "tarvo_core/networking/sim/sim_server_util.hpp"
#include "tarvo_core/projects/validate_util.hpp"

namespace tarvo_core::networking::plugin::agent_run {
namespace {

namespace pb = tarvo::plugin::v1;
using Json = pytext::ordered_json;
using tarvo_core::projects::validate_util::PluginRunError;

// Enough of the agent's output to see why it failed.
constexpr std::size_t k_kept_lines = 20;

// The last lines the agent printed, kept while it runs.
class OutputTail {
public:
    // Keeps at most k_kept_lines lines and drops the oldest; both methods lock, so text can read
    // while lines are being added.
    void add(std::string_view line) {
        const std::lock_guard lock(m_mutex);
        m_lines.emplace_back(line);
        if (m_lines.size() > k_kept_lines) m_lines.pop_front();
    }
    std::string text() const {
        const std::lock_guard lock(m_mutex);
        std::string out;
        // Joins the lines with newlines and no trailing one; the result is empty when the agent
        // printed nothing.
        for (const std::string& line : m_lines) out += (out.empty() ? "" : "\n") + line;
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
};

class AgentStub {
public:
    // `finish` stops the agent, so that its last words are in `output` when it failed.
    AgentStub(const std::string& address, std::chrono::milliseconds call_limit, const OutputTail& output,
              std::function<void()> finish)
        : m_stub(pb::Agent::NewStub(grpc::open_channel(address))),
          m_limit(call_limit),
          m_output(output),
          m_finish(std::move(finish)) {}

    void init(const Json& sensor_space, const Json& action_space) {
        pb::AgentInitRequest request;
        request.set_sensor_space_json(sensor_space.dump());
        request.set_action_space_json(action_space.dump());
        pb::AgentInitReply reply;
        call("Init", [&](::grpc::ClientContext* context) { return m_stub->Init(context, request, &reply); });
    }

    // Blocks until Act answers or the call limit passes; an action that is not JSON ends the run
    // through fail.
    Json act(const Json& observation) {
        pb::ActRequest request;
        request.set_observation_json(observation.dump());
        pb::ActReply reply;
        call("Act", [&](::grpc::ClientContext* context) { return m_stub->Act(context, request, &reply); });
        try {
            return pytext::json_loads(reply.action_json());
        } catch (const std::exception& error) {
            fail("The agent's action is not JSON (" + std::string(error.what()) + ")");
        }
    }

    // Sends the sim's own reward and end flags to the agent, which answers with the reward it
    // computes.
    double reward(const Json& observation, const Json& action, const sim::StepResult& step) {
        pb::RewardRequest request;
        request.set_observation_json(observation.dump());
        request.set_action_json(action.dump());
        request.set_next_observation_json(step.observation.dump());
        request.set_sim_reward(step.reward);
        request.set_terminated(step.terminated);
        request.set_truncated(step.truncated);
        pb::RewardReply reply;
        call("Reward", [&](::grpc::ClientContext* context) { return m_stub->Reward(context, request, &reply); });
        return reply.reward();
    }

    // Stops the agent before reading the tail, so its final output is included; the newline before
    // the tail is added only when there is output.
    [[noreturn]] void fail(const std::string& summary) const {
        m_finish();
        const std::string output = m_output.text();
        throw PluginRunError(summary + (output.empty() ? "" : "\n" + output));
    }

private:
    template <class Call>
    void call(const char* name, const Call& make_call) {
        ::grpc::ClientContext context;
        // Each call gets its own deadline, m_limit from now.
        context.set_deadline(std::chrono::system_clock::now() + m_limit);
        const ::grpc::Status status = make_call(&context);
        if (status.ok()) return;
        // The timeout is reported in whole seconds, so a limit under one second shows as 0 s.
        if (status.error_code() == ::grpc::StatusCode::DEADLINE_EXCEEDED)
            fail(std::string(name) + " did not answer within " + std::to_string(m_limit.count() / 1000) + " s");
        fail(std::string(name) + " failed: " + status.error_message());
    }

    std::unique_ptr<pb::Agent::Stub> m_stub;
    std::chrono::milliseconds m_limit;
    const OutputTail& m_output;
    std::function<void()> m_finish;
};

}  // namespace

void run(const std::filesystem::path& project, const std::string& sim_address, int steps, const Limits& limits) {
    // Prepares the library before any gRPC or protobuf object exists.
    grpc::prepare_library();
    sim::project::ServeCommand command;
    try {
        command = sim::project::read_serve_command(project);
    } catch (const sim::project::SimProjectError& error) {
        throw PluginRunError(error.what());
    }
    // The port is chosen here and handed to the agent process, which has to listen on it.
    const int port = network_util::get_free_port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    OutputTail output;
    std::optional<sim::project::SimProcess> agent;
    try {
        agent.emplace(command, "127.0.0.1", port, Json::object(),
                      [&output](std::string_view line) { output.add(line); });
    } catch (const sim::project::SimProjectError& error) {
        throw PluginRunError(error.what());
    }
    // The stop callback captures agent by reference; the stub exists only after emplace succeeded,
    // so agent is set whenever the callback runs.
    AgentStub stub(address, limits.call, output, [&agent] { agent->stop(); });
    try {
        const double start_s = std::chrono::duration<double>(limits.start).count();
        // The wait also ends early, with a message, once the agent process has exited.
        sim::sim_server_util::check_serving(address, start_s, [&]() -> std::optional<std::string> {
            if (const std::optional<int> status = agent->returncode())
                return "the agent exited with status " + std::to_string(*status);
            return std::nullopt;
        });
    } catch (const sim::sim_server_util::NotServingError& error) {
        stub.fail(std::string("The agent did not serve: ") + error.what());
    }

    const auto client = sim::client::make("validate", "mock", "agent-run", sim_address);
    const sim::client::Timeout call_limit = limits.call;
    // The sim is initialised first so that its sensor and action spaces can be passed to the
    // agent's Init.
    client->init(call_limit);
    stub.init(client->sensor_space(), client->action_space());
    // The total budget starts after the agent and sim are ready, so start-up time is not counted.
    const auto deadline = std::chrono::steady_clock::now() + limits.total;
    Json observation = client->reset(call_limit).first;
    for (int step = 1; step <= steps; ++step) {
        // A Ctrl-C between steps leaves as Interrupted, not as a plugin failure.
        if (exits::interrupt_requested()) throw exits::Interrupted{};
        if (std::chrono::steady_clock::now() > deadline)
            stub.fail("The agent did not run " + std::to_string(steps) + " steps within " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.total).count()) + " s");
        const Json action = stub.act(observation);
        sim::StepResult result;
        try {
            result = client->step(action, call_limit);
        } catch (const sim::client::SimError& error) {
            stub.fail("Step " + std::to_string(step) + ": the sim refused the agent's action " + action.dump() + " (" +
                      error.what() + ")");
        }
        const double reward = stub.reward(observation, action, result);
        // NaN and infinite rewards are rejected.
        if (!std::isfinite(reward))
            stub.fail("Step " + std::to_string(step) + ": the agent's reward is not a finite number");
        // After termination or truncation the next step starts from a fresh reset; otherwise it
        // starts from the step's observation.
        observation = result.terminated || result.truncated ? client->reset(call_limit).first : result.observation;
    }
    // Stops the agent after a full run; failures have already stopped it inside fail.
    agent->stop();
}

}  // namespace tarvo_core::networking::plugin::agent_run
