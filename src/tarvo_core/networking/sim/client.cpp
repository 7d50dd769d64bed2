/*
 * Wraps each simulator protocol method in one blocking gRPC call made through SimClient::Impl.
 * That call stamps the caller ids on the request, sets a deadline from the call's own time-out or
 * the default, and turns a failed status into a SimError or one of its subclasses. A watcher
 * thread starts with the first call. While a call is in flight, it polls the Ctrl-C flag and
 * cancels the call from outside, so the blocking call returns and exits::Interrupted is thrown.
 * Replies carry JSON text, which is parsed into Json; an empty text stands for a default value.
 */
#include "tarvo_core/networking/sim/client.hpp"

#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "proto/simulator.grpc.pb.h"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "tarvo_core/networking/grpc.hpp"
#include "tarvo_core/networking/serializer_json.hpp"

namespace tarvo_core::networking::sim::client {
namespace pb = tarvo::simulator::v1;
using serializer_json::compact;

namespace {

// How often the watcher of a call under way looks at the Ctrl-C flag.
constexpr auto k_interrupt_slice = std::chrono::milliseconds(100);

}  // namespace

struct SimClient::Impl {
    grpc::LibraryUse library;
    std::string address;
    std::shared_ptr<::grpc::Channel> channel;
    std::unique_ptr<pb::Simulator::Stub> stub;
    // Holds the run, sim and env ids from Options; call() copies them into every request.
    pb::Caller caller;

    // Ctrl-C during a call: the call itself is gRPC's blocking one (the
    // quickest round trip), so a watcher thread cancels it from outside.
    std::mutex watch_lock;
    std::condition_variable watch_wake;
    ::grpc::ClientContext* in_flight = nullptr;
    // Reset at the start of each call and set by the watcher once it cancelled, so call() can tell
    // a Ctrl-C cancellation apart from a failure of the call itself.
    bool cancelled = false;
    bool closing = false;
    std::thread watcher;

    // Raises closing and wakes the watcher so its loop ends, then joins it; without this the
    // thread would keep reading the Impl as it is destroyed.
    ~Impl() {
        {
            std::lock_guard guard(watch_lock);
            closing = true;
        }
        watch_wake.notify_all();
        if (watcher.joinable()) watcher.join();
    }

    void watch() {
        std::unique_lock guard(watch_lock);
        while (!closing) {
            // Waking at least every 100 ms bounds how long a Ctrl-C goes unnoticed during a call;
            // the cancelled flag keeps the watcher from cancelling the same call twice.
            watch_wake.wait_for(guard, k_interrupt_slice);
            if (in_flight != nullptr && !cancelled && exits::interrupt_requested()) {
                in_flight->TryCancel();
                cancelled = true;
            }
        }
    }

    // A deadline gives SimTimeoutError naming the limit in seconds, shown as 0 when no limit was
    // set. An unreachable sim gives kind ConnectionError, a request the sim's handler refused
    // gives ValueError, and any other status gives a plain SimError with the sim's message.
    [[noreturn]] void fail(const char* call, const ::grpc::Status& status, const Timeout& limit) const {
        const std::string sim = "The sim at '" + address + "'";
        const std::string& message = status.error_message();
        switch (status.error_code()) {
            case ::grpc::StatusCode::DEADLINE_EXCEEDED:
                throw SimTimeoutError(sim + " did not answer " + call + " within " +
                                      pytext::float_str(limit ? limit->count() : 0.0) + " s");
            case ::grpc::StatusCode::UNAVAILABLE:
                throw SimError("Can't reach the sim at '" + address + "' (" + message + ")", "ConnectionError");
            case ::grpc::StatusCode::UNIMPLEMENTED:
                throw SimUnimplementedError(sim + " does not offer " + call);
            case ::grpc::StatusCode::INVALID_ARGUMENT:
            case ::grpc::StatusCode::FAILED_PRECONDITION:
                throw SimError(sim + " refused " + call + ": " + message, "ValueError");
            default:
                throw SimError(sim + " failed in " + call + ": " + message, "SimError");
        }
    }

    // One unary call, bounded by the deadline gRPC enforces.
    template <class Reply, class Request, class Method>
    Reply call(const char* name, Request& request, const Timeout& limit, Method method) {
        // A Ctrl-C that is already pending stops the call before anything is sent.
        exits::check_interrupt();
        *request.mutable_caller() = caller;
        ::grpc::ClientContext context;
        // With no limit the call gets no deadline and waits for the sim for as long as it takes.
        if (limit) {
            context.set_deadline(std::chrono::system_clock::now() +
                                 std::chrono::duration_cast<std::chrono::system_clock::duration>(*limit));
        }
        {
            std::lock_guard guard(watch_lock);
            // The watcher starts lazily with the first call and then lives as long as the Impl.
            if (!watcher.joinable()) watcher = std::thread([this] { watch(); });
            in_flight = &context;
            cancelled = false;
        }
        Reply reply;
        // Blocks until the reply arrives, the deadline passes or the watcher cancels the call.
        const ::grpc::Status status = (stub.get()->*method)(&context, request, &reply);
        bool interrupted = false;
        {
            std::lock_guard guard(watch_lock);
            in_flight = nullptr;
            interrupted = cancelled;
        }
        // Checked before the status: a cancelled call comes back failed, and would otherwise be
        // reported as a sim failure rather than as an interruption.
        if (interrupted) throw exits::Interrupted{};
        if (!status.ok()) fail(name, status, limit);
        return reply;
    }

    // Start is the stub's method pointer for the one space asked for; both space calls send the
    // same empty request.
    template <class Start>
    Json space_info(const char* name, Start start, const Timeout& limit) {
        pb::SpaceInfoRequest request;
        return parse(name, call<pb::SpaceInfoReply>(name, request, limit, start).space_json());
    }

    // An empty reply text yields if_empty, which is null by default. reset and step pass an empty
    // object, so a missing info reads as {}.
    Json parse(const char* call, const std::string& text, Json if_empty = Json()) const {
        if (text.empty()) return if_empty;
        try {
            return pytext::json_loads(text);
        } catch (const Json::parse_error& e) {
            throw SimError(
                "The sim at '" + address + "' answered " + call + " with text that is not JSON (" + e.what() + ")",
                "ValueError");
        } catch (const pytext::JsonLimitError& e) {
            throw SimError("The sim at '" + address + "' answered " + call + " with JSON that " + e.what(),
                           "ValueError");
        }
    }
};

// The protocol is checked before open_channel is called, so an unknown protocol throws without
// opening anything.
SimClient::SimClient(Options options) : m_options(std::move(options)), m_impl(std::make_unique<Impl>()) {
    if (m_options.protocol != "grpc")
        throw std::invalid_argument("unknown simulator protocol " + pytext::repr(m_options.protocol) +
                                    "; the protocol is 'grpc'");
    m_impl->address = m_options.address;
    m_impl->channel = grpc::open_channel(m_options.address);
    m_impl->stub = pb::Simulator::NewStub(m_impl->channel);
    m_impl->caller.set_run_id(m_options.run_id);
    m_impl->caller.set_sim_id(m_options.sim_id);
    m_impl->caller.set_env_id(m_options.env_id);
}

SimClient::~SimClient() = default;

// A call's own time-out wins, otherwise the default applies; when both are absent the call has no
// deadline.
Timeout SimClient::limit(const Timeout& timeout) const { return timeout ? timeout : m_options.default_timeout; }

void SimClient::init(Timeout timeout) {
    pb::InitRequest request;
    request.set_env_init_json(compact(m_options.env_init));
    const auto reply = m_impl->call<pb::InitReply>("init", request, limit(timeout), &pb::Simulator::Stub::Init);
    // Only init stores the spaces; make sends the same env_init but keeps nothing from its reply.
    m_sensor_space = m_impl->parse("init", reply.sensor_space_json());
    m_action_space = m_impl->parse("init", reply.action_space_json());
}

void SimClient::make(Timeout timeout) {
    pb::MakeRequest request;
    request.set_env_init_json(compact(m_options.env_init));
    m_impl->call<pb::MakeReply>("make", request, limit(timeout), &pb::Simulator::Stub::Make);
}

void SimClient::close(Timeout timeout) {
    pb::CloseRequest request;
    m_impl->call<pb::CloseReply>("close", request, limit(timeout), &pb::Simulator::Stub::Close);
}

Json SimClient::get_mappings(Timeout timeout) {
    pb::MappingsRequest request;
    const auto reply =
        m_impl->call<pb::MappingsReply>("get_mappings", request, limit(timeout), &pb::Simulator::Stub::GetMappings);
    return m_impl->parse("get_mappings", reply.mappings_json());
}

Json SimClient::sensor_space_info(Timeout timeout) {
    return m_impl->space_info("sensor_space_info", &pb::Simulator::Stub::SensorSpaceInfo, limit(timeout));
}

Json SimClient::action_space_info(Timeout timeout) {
    return m_impl->space_info("action_space_info", &pb::Simulator::Stub::ActionSpaceInfo, limit(timeout));
}

std::vector<Json> SimClient::action_space_sample(unsigned count, Timeout timeout) {
    pb::SampleRequest request;
    request.set_count(count);
    const auto reply = m_impl->call<pb::SampleReply>("action_space_sample", request, limit(timeout),
                                                     &pb::Simulator::Stub::ActionSpaceSample);
    Json actions = m_impl->parse("action_space_sample", reply.actions_json());
    // A reply that parses but is not a list is refused, so the result always holds one element per
    // action in the list.
    if (!actions.is_array())
        throw SimError("The sim at '" + m_options.address + "' answered action_space_sample without a list",
                       "ValueError");
    return std::vector<Json>(actions.begin(), actions.end());
}

std::pair<Json, Json> SimClient::reset(Timeout timeout, const Json& options) {
    pb::ResetRequest request;
    request.set_options_json(compact(options));
    const auto reply = m_impl->call<pb::ResetReply>("reset", request, limit(timeout), &pb::Simulator::Stub::Reset);
    return {m_impl->parse("reset", reply.observation_json()),
            m_impl->parse("reset", reply.info_json(), Json::object())};
}

StepResult SimClient::step(const Json& action, Timeout timeout) {
    pb::StepRequest request;
    request.set_action_json(compact(action));
    const auto reply = m_impl->call<pb::StepReply>("step", request, limit(timeout), &pb::Simulator::Stub::Step);
    // Reward and the two end flags arrive as plain fields of the reply; only observation and info
    // travel as JSON text.
    return StepResult{m_impl->parse("step", reply.observation_json()), reply.reward(), reply.terminated(),
                      reply.truncated(), m_impl->parse("step", reply.info_json(), Json::object())};
}

std::unique_ptr<SimClient> make(const std::string& run_id, const std::string& sim_id, const std::string& env_id,
                                const std::string& address, const Json& env_init, const std::string& protocol) {
    // The Options built here leave default_timeout absent, so calls through this client have no
    // deadline unless they name one.
    return std::make_unique<SimClient>(Options{run_id, sim_id, env_id, address, env_init, protocol});
}

}  // namespace tarvo_core::networking::sim::client
