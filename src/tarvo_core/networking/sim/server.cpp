/*
 * Serves a Simulator over gRPC through the async API, with a single answering thread.
 * SimServer::start binds the port and registers one pending UnaryCall per protocol method on a
 * shared completion queue. It then starts the thread, which pulls tags off the queue and has each
 * UnaryCall run its Handlers method; every accepted call puts up a fresh one for its method before
 * answering. Handlers turns the simulator's results into JSON text and its exceptions into gRPC
 * statuses, which the client maps back to its error kinds. ProjectServer instead runs a project's
 * serve command as a child process.
 */
#include "tarvo_core/networking/sim/server.hpp"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "proto/simulator.grpc.pb.h"
#include "pytext/json.hpp"
#include "tarvo_core/networking/grpc.hpp"
#include "tarvo_core/networking/network_util.hpp"
#include "tarvo_core/networking/serializer_json.hpp"
#include "tarvo_core/projects/space_util.hpp"

namespace tarvo_core::networking::sim::server {
namespace pb = tarvo::simulator::v1;
using serializer_json::compact;

namespace {

Caller caller_of(const pb::Caller& c) { return Caller{c.run_id(), c.sim_id(), c.env_id()}; }

Json parse_request(const std::string& text, const char* what, Json if_empty) {
    // An empty field stands for if_empty: an empty object for env_init and options, and null for
    // an action.
    if (text.empty()) return if_empty;
    try {
        return pytext::json_loads(text);
    } catch (const Json::parse_error& e) {
        // Bad JSON becomes SimRequestError, which guarded() answers with INVALID_ARGUMENT; the
        // client reports that as a refusal.
        throw SimRequestError(std::string(what) + " is not JSON (" + e.what() + ")");
    } catch (const pytext::JsonLimitError& e) {
        throw SimRequestError(std::string(what) + " " + e.what());
    }
}

// The simulator protocol's answers over one simulator.
class Handlers {
public:
    explicit Handlers(Simulator& simulator) : m_sim(simulator) {}

    ::grpc::Status init(const pb::InitRequest& request, pb::InitReply& reply) {
        return guarded([&] {
            m_sim.init(caller_of(request.caller()), parse_request(request.env_init_json(), "env_init", Json::object()));
            reply.set_sensor_space_json(compact(m_sim.sensor_space()));
            reply.set_action_space_json(compact(m_sim.action_space()));
        });
    }

    ::grpc::Status make(const pb::MakeRequest& request, pb::MakeReply&) {
        return guarded([&] {
            m_sim.make(caller_of(request.caller()), parse_request(request.env_init_json(), "env_init", Json::object()));
        });
    }

    ::grpc::Status reset(const pb::ResetRequest& request, pb::ResetReply& reply) {
        return guarded([&] {
            auto [observation, info] = m_sim.reset(parse_request(request.options_json(), "options", Json::object()));
            reply.set_observation_json(compact(observation));
            reply.set_info_json(compact(info));
        });
    }

    ::grpc::Status step(const pb::StepRequest& request, pb::StepReply& reply) {
        return guarded([&] {
            StepResult result = m_sim.step(parse_request(request.action_json(), "the action", Json()));
            reply.set_observation_json(compact(result.observation));
            reply.set_reward(result.reward);
            reply.set_terminated(result.terminated);
            reply.set_truncated(result.truncated);
            reply.set_info_json(compact(result.info));
        });
    }

    ::grpc::Status close(const pb::CloseRequest&, pb::CloseReply&) {
        return guarded([&] { m_sim.close(); });
    }

    ::grpc::Status sensor_space_info(const pb::SpaceInfoRequest&, pb::SpaceInfoReply& reply) {
        return guarded([&] { reply.set_space_json(compact(m_sim.sensor_space())); });
    }

    ::grpc::Status action_space_info(const pb::SpaceInfoRequest&, pb::SpaceInfoReply& reply) {
        return guarded([&] { reply.set_space_json(compact(m_sim.action_space())); });
    }

    ::grpc::Status action_space_sample(const pb::SampleRequest& request, pb::SampleReply& reply) {
        return guarded([&] {
            const auto space = projects::space_util::Space::from_json(m_sim.action_space());
            Json actions = Json::array();
            // A count of zero still yields one action, and the space is rebuilt from the
            // simulator's JSON on every call.
            for (unsigned i = 0; i < std::max(1u, request.count()); ++i) actions.push_back(space.sample());
            reply.set_actions_json(compact(actions));
        });
    }

    ::grpc::Status get_mappings(const pb::MappingsRequest&, pb::MappingsReply& reply) {
        // Starts true so that, when mappings() throws, the error status from guarded() is returned
        // rather than UNIMPLEMENTED.
        bool kept = true;
        ::grpc::Status status = guarded([&] {
            const std::optional<Json> mappings = m_sim.mappings();
            kept = mappings.has_value();
            if (kept) reply.set_mappings_json(compact(*mappings));
        });
        // The client turns UNIMPLEMENTED into SimUnimplementedError.
        if (!kept) return {::grpc::StatusCode::UNIMPLEMENTED, "this sim keeps no mappings"};
        return status;
    }

private:
    template <class F>
    static ::grpc::Status guarded(F&& body) {
        try {
            body();
            return ::grpc::Status::OK;
        } catch (const SimRequestError& e) {
            return {::grpc::StatusCode::INVALID_ARGUMENT, e.what()};
        } catch (const projects::space_util::SpaceError& e) {
            return {::grpc::StatusCode::INTERNAL, std::string("the sim's action space: ") + e.what()};
        } catch (const std::exception& e) {
            return {::grpc::StatusCode::INTERNAL, e.what()};
        } catch (...) {
            return {::grpc::StatusCode::INTERNAL, "the sim failed"};
        }
    }

    Simulator& m_sim;
};

// What the answering thread needs to take the next call of any method.
struct Answering {
    // All four fields are references into SimServer::Impl and are copied into each UnaryCall. They
    // stay valid because stop() drains the queue and joins the thread before the Impl goes.
    pb::Simulator::AsyncService& service;
    ::grpc::ServerCompletionQueue& queue;
    Handlers& handlers;
    // Set before the queue shuts down: no call is asked for after it.
    std::atomic<bool>& closing;
};

// A completion queue tag: a call waiting for its request or its reply's delivery.
class Pending {
public:
    virtual ~Pending() = default;
    // `ok` is whether what the call waited for happened (false: the server is stopping).
    virtual void proceed(bool ok) = 0;
};

// One call of a unary method: waits for a request, answers it on the queue's
// thread, and deletes itself once the reply is out.
template <class Request, class Reply>
class UnaryCall final : public Pending {
public:
    using Requester = void (pb::Simulator::AsyncService::*)(::grpc::ServerContext*, Request*,
                                                            ::grpc::ServerAsyncResponseWriter<Reply>*,
                                                            ::grpc::CompletionQueue*, ::grpc::ServerCompletionQueue*,
                                                            void*);
    using Handler = ::grpc::Status (Handlers::*)(const Request&, Reply&);

    // From here the call owns itself: it is reachable only as the queue tag and is deleted in
    // proceed().
    static void listen(const Answering& answering, Requester requester, Handler handler) {
        new UnaryCall(answering, requester, handler);
    }

    void proceed(bool ok) override {
        // A second proceed means the reply is out, and ok false means the server is stopping;
        // either way the call is done.
        if (!ok || m_answered) {
            delete this;
            return;
        }
        // A fresh call for the same method is registered before answering, so the next request can
        // be accepted. Once closing is set none is registered, which lets the queue drain.
        if (!m_answering.closing.load()) listen(m_answering, m_requester, m_handler);
        const ::grpc::Status status = (m_answering.handlers.*m_handler)(m_request, m_reply);
        m_answered = true;
        // Finish uses this same tag, so proceed runs once more when the reply has gone out.
        m_responder.Finish(m_reply, status, this);
    }

private:
    UnaryCall(const Answering& answering, Requester requester, Handler handler)
        : m_answering(answering), m_requester(requester), m_handler(handler), m_responder(&m_context) {
        (answering.service.*requester)(&m_context, &m_request, &m_responder, &answering.queue, &answering.queue, this);
    }

    Answering m_answering;
    Requester m_requester;
    Handler m_handler;
    ::grpc::ServerContext m_context;
    Request m_request;
    Reply m_reply;
    ::grpc::ServerAsyncResponseWriter<Reply> m_responder;
    bool m_answered = false;
};

}  // namespace

// One thread takes the calls off the completion queue and answers them, one
// at a time: the thread that reads a request off the socket also runs the
// simulator and writes the reply, with no hand-off between threads.
struct SimServer::Impl {
    explicit Impl(Simulator& simulator) : handlers(simulator) {}

    // Called once from start(), after the server is built and before the answerer runs, so each of
    // the nine methods has one call waiting.
    void listen() {
        const Answering answering{service, *queue, handlers, closing};
        using S = pb::Simulator::AsyncService;
        UnaryCall<pb::InitRequest, pb::InitReply>::listen(answering, &S::RequestInit, &Handlers::init);
        UnaryCall<pb::MakeRequest, pb::MakeReply>::listen(answering, &S::RequestMake, &Handlers::make);
        UnaryCall<pb::ResetRequest, pb::ResetReply>::listen(answering, &S::RequestReset, &Handlers::reset);
        UnaryCall<pb::StepRequest, pb::StepReply>::listen(answering, &S::RequestStep, &Handlers::step);
        UnaryCall<pb::CloseRequest, pb::CloseReply>::listen(answering, &S::RequestClose, &Handlers::close);
        UnaryCall<pb::SpaceInfoRequest, pb::SpaceInfoReply>::listen(answering, &S::RequestSensorSpaceInfo,
                                                                    &Handlers::sensor_space_info);
        UnaryCall<pb::SpaceInfoRequest, pb::SpaceInfoReply>::listen(answering, &S::RequestActionSpaceInfo,
                                                                    &Handlers::action_space_info);
        UnaryCall<pb::SampleRequest, pb::SampleReply>::listen(answering, &S::RequestActionSpaceSample,
                                                              &Handlers::action_space_sample);
        UnaryCall<pb::MappingsRequest, pb::MappingsReply>::listen(answering, &S::RequestGetMappings,
                                                                  &Handlers::get_mappings);
    }

    void answer() {
        void* tag = nullptr;
        bool ok = false;
        while (queue->Next(&tag, &ok)) static_cast<Pending*>(tag)->proceed(ok);
    }

    grpc::LibraryUse library;
    Handlers handlers;
    pb::Simulator::AsyncService service;
    std::unique_ptr<::grpc::ServerCompletionQueue> queue;
    std::unique_ptr<::grpc::Server> server;
    std::atomic<bool> closing = false;
    std::thread answerer;
    std::mutex lock;
    std::condition_variable stopped_changed;
    // Guarded by lock; it makes stop() run only once and ends wait().
    bool stopped = false;
};

SimServer::SimServer(Simulator& simulator, std::string host, int port)
    : m_impl(std::make_unique<Impl>(simulator)), m_host(std::move(host)), m_port(port) {}

// Uses a short grace here; stop() returns at once if the server was already stopped.
SimServer::~SimServer() { stop(std::chrono::milliseconds(200)); }

std::string SimServer::address() const { return network_util::Address{m_host, m_port}.text(); }

void SimServer::start() {
    const std::string wanted = network_util::Address{m_host, m_port}.text();
    grpc::prepare_library();
    ::grpc::ServerBuilder builder;
    int bound = 0;
    // bound receives the port actually bound, or stays 0 when binding failed; asking for port 0
    // lets the system pick one.
    builder.AddListeningPort(wanted, ::grpc::InsecureServerCredentials(), &bound);
    builder.RegisterService(&m_impl->service);
    m_impl->queue = builder.AddCompletionQueue();
    builder.SetMaxReceiveMessageSize(-1);
    builder.SetMaxSendMessageSize(-1);
    // A second server on the same port would share its calls; refuse instead.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    m_impl->server = builder.BuildAndStart();
    // A null server and an unbound port both count as failure; the server is dropped before
    // throwing.
    if (!m_impl->server || bound == 0) {
        m_impl->server.reset();
        throw ServeError("Can't serve the sim on " + wanted + " (the port is in use or the host is not local)");
    }
    // Stores the real port so address() reports it, for example the port the system picked when 0
    // was asked for.
    m_port = bound;
    m_impl->listen();
    // The thread holds the raw Impl pointer, which stays valid because stop(), also run by the
    // destructor, joins the thread first.
    m_impl->answerer = std::thread([impl = m_impl.get()] { impl->answer(); });
}

void SimServer::wait() {
    std::unique_lock guard(m_impl->lock);
    while (!m_impl->stopped) {
        if (exits::interrupt_requested()) {
            // Releases the lock first, because stop() takes the same lock.
            guard.unlock();
            stop();
            throw exits::Interrupted{};
        }
        // Polls every 50 ms, so a Ctrl-C is noticed even when nobody calls stop().
        m_impl->stopped_changed.wait_for(guard, std::chrono::milliseconds(50));
    }
}

void SimServer::stop(std::chrono::milliseconds grace) {
    {
        std::lock_guard guard(m_impl->lock);
        // A second stop, such as the destructor's after an explicit one, returns here.
        if (m_impl->stopped) return;
        m_impl->stopped = true;
    }
    m_impl->closing = true;
    // In-flight calls get until now plus grace to finish, and are cancelled after that.
    if (m_impl->server) m_impl->server->Shutdown(std::chrono::system_clock::now() + grace);
    // Every call left is handed back as failed and deletes itself.
    if (m_impl->queue) m_impl->queue->Shutdown();
    // Joining waits for the answering thread to drain the shut-down queue, after which no
    // UnaryCall remains.
    if (m_impl->answerer.joinable()) m_impl->answerer.join();
    m_impl->stopped_changed.notify_all();
}

// Blocks until Ctrl-C, which stops the server and ends in exits::Interrupted.
void serve(Simulator& simulator, const std::string& host, int port) {
    SimServer server(simulator, host, port);
    server.start();
    server.wait();
}

ProjectServer::ProjectServer(project::ServeCommand command, std::string host, int port, Json env_init)
    : m_command(std::move(command)), m_host(std::move(host)), m_port(port), m_env_init(std::move(env_init)) {}

ProjectServer::~ProjectServer() { stop(); }

void ProjectServer::start() {
    // Output is inherited, since no callback is passed. wait() has no time-out, so start() blocks
    // until the command exits or Ctrl-C throws from the wait.
    m_process = std::make_unique<project::SimProcess>(m_command, m_host, m_port, m_env_init, nullptr);
    const int status = *m_process->wait();
    // Exit status 0 returns normally; any other status, including 128 plus a signal, is an error.
    if (status != 0)
        throw project::SimProjectError("the sim's serve command ended with exit status " + std::to_string(status));
}

void ProjectServer::stop() {
    // Does nothing before start(). It also runs from the destructor, so a start() cut short by
    // Ctrl-C still ends the process group.
    if (m_process) m_process->stop(std::chrono::seconds(10));
}

std::unique_ptr<ProjectServer> make_from_sim_path(const std::filesystem::path& path, const std::string& host, int port,
                                                  const Json& env_init) {
    // The serve command is read here, so a project without one fails before any server object
    // exists.
    return std::make_unique<ProjectServer>(project::read_serve_command(path), host, port, env_init);
}

std::unique_ptr<project::SimProcess> make_in_process(const std::filesystem::path& path, const std::string& host,
                                                     int port, const Json& settings, project::OnOutput on_output) {
    // Unlike make_from_sim_path, this starts the process at once and returns without waiting;
    // settings reach it as TARVO_SIM_ENV_INIT.
    return std::make_unique<project::SimProcess>(project::read_serve_command(path), host, port, settings,
                                                 std::move(on_output));
}

}  // namespace tarvo_core::networking::sim::server
