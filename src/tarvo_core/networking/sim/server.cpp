#include "tarvo_core/networking/sim/server.hpp"

#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <mutex>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "proto/simulator.grpc.pb.h"
#include "tarvo_core/networking/grpc.hpp"
#include "tarvo_core/networking/network_util.hpp"
#include "tarvo_core/networking/serializer_json.hpp"
#include "tarvo_core/utils/space_util.hpp"

namespace tarvo_core::networking::sim::server {
namespace pb = tarvo::simulator::v1;
using serializer_json::compact;

namespace {

Caller caller_of(const pb::Caller& c) { return Caller{c.run_id(), c.sim_id(), c.env_id()}; }

Json parse_request(const std::string& text, const char* what, Json if_empty) {
    if (text.empty()) return if_empty;
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw SimRequestError(std::string(what) + " is not JSON (" + e.what() + ")");
    }
}

// The simulator protocol's service over one simulator, one call at a time.
class Service final : public pb::Simulator::Service {
public:
    explicit Service(Simulator& simulator) : m_sim(simulator) {}

    ::grpc::Status Init(::grpc::ServerContext*, const pb::InitRequest* request, pb::InitReply* reply) override {
        return guarded([&] {
            m_sim.init(caller_of(request->caller()),
                       parse_request(request->env_init_json(), "env_init", Json::object()));
            reply->set_sensor_space_json(compact(m_sim.sensor_space()));
            reply->set_action_space_json(compact(m_sim.action_space()));
        });
    }

    ::grpc::Status Make(::grpc::ServerContext*, const pb::MakeRequest* request, pb::MakeReply*) override {
        return guarded([&] {
            m_sim.make(caller_of(request->caller()),
                       parse_request(request->env_init_json(), "env_init", Json::object()));
        });
    }

    ::grpc::Status Reset(::grpc::ServerContext*, const pb::ResetRequest* request, pb::ResetReply* reply) override {
        return guarded([&] {
            auto [observation, info] = m_sim.reset(parse_request(request->options_json(), "options", Json::object()));
            reply->set_observation_json(compact(observation));
            reply->set_info_json(compact(info));
        });
    }

    ::grpc::Status Step(::grpc::ServerContext*, const pb::StepRequest* request, pb::StepReply* reply) override {
        return guarded([&] {
            StepResult result = m_sim.step(parse_request(request->action_json(), "the action", Json()));
            reply->set_observation_json(compact(result.observation));
            reply->set_reward(result.reward);
            reply->set_terminated(result.terminated);
            reply->set_truncated(result.truncated);
            reply->set_info_json(compact(result.info));
        });
    }

    ::grpc::Status Close(::grpc::ServerContext*, const pb::CloseRequest*, pb::CloseReply*) override {
        return guarded([&] { m_sim.close(); });
    }

    ::grpc::Status SensorSpaceInfo(::grpc::ServerContext*, const pb::SpaceInfoRequest*,
                                   pb::SpaceInfoReply* reply) override {
        return guarded([&] { reply->set_space_json(compact(m_sim.sensor_space())); });
    }

    ::grpc::Status ActionSpaceInfo(::grpc::ServerContext*, const pb::SpaceInfoRequest*,
                                   pb::SpaceInfoReply* reply) override {
        return guarded([&] { reply->set_space_json(compact(m_sim.action_space())); });
    }

    ::grpc::Status ActionSpaceSample(::grpc::ServerContext*, const pb::SampleRequest* request,
                                     pb::SampleReply* reply) override {
        return guarded([&] {
            const auto space = utils::space_util::Space::from_json(m_sim.action_space());
            Json actions = Json::array();
            for (unsigned i = 0; i < std::max(1u, request->count()); ++i) actions.push_back(space.sample());
            reply->set_actions_json(compact(actions));
        });
    }

    ::grpc::Status GetMappings(::grpc::ServerContext*, const pb::MappingsRequest*, pb::MappingsReply* reply) override {
        bool kept = true;
        ::grpc::Status status = guarded([&] {
            const std::optional<Json> mappings = m_sim.mappings();
            kept = mappings.has_value();
            if (kept) reply->set_mappings_json(compact(*mappings));
        });
        if (!kept) return {::grpc::StatusCode::UNIMPLEMENTED, "this sim keeps no mappings"};
        return status;
    }

private:
    template <class F>
    ::grpc::Status guarded(F&& body) {
        std::lock_guard lock(m_lock);
        try {
            body();
            return ::grpc::Status::OK;
        } catch (const SimRequestError& e) {
            return {::grpc::StatusCode::INVALID_ARGUMENT, e.what()};
        } catch (const utils::space_util::SpaceError& e) {
            return {::grpc::StatusCode::INTERNAL, std::string("the sim's action space: ") + e.what()};
        } catch (const std::exception& e) {
            return {::grpc::StatusCode::INTERNAL, e.what()};
        } catch (...) {
            return {::grpc::StatusCode::INTERNAL, "the sim failed"};
        }
    }

    Simulator& m_sim;
    std::mutex m_lock;
};

}  // namespace

struct SimServer::Impl {
    explicit Impl(Simulator& simulator) : service(simulator) {}

    Service service;
    std::unique_ptr<::grpc::Server> server;
    std::mutex lock;
    std::condition_variable stopped_changed;
    bool stopped = false;
};

SimServer::SimServer(Simulator& simulator, std::string host, int port)
    : m_impl(std::make_unique<Impl>(simulator)), m_host(std::move(host)), m_port(port) {}

SimServer::~SimServer() { stop(std::chrono::milliseconds(200)); }

std::string SimServer::address() const { return network_util::Address{m_host, m_port}.text(); }

void SimServer::start() {
    const std::string wanted = network_util::Address{m_host, m_port}.text();
    grpc::route_library_log();
    ::grpc::ServerBuilder builder;
    int bound = 0;
    builder.AddListeningPort(wanted, ::grpc::InsecureServerCredentials(), &bound);
    builder.RegisterService(&m_impl->service);
    builder.SetMaxReceiveMessageSize(-1);
    builder.SetMaxSendMessageSize(-1);
    // A second server on the same port would share its calls; refuse instead.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    m_impl->server = builder.BuildAndStart();
    if (!m_impl->server || bound == 0) {
        m_impl->server.reset();
        throw ServeError("Can't serve the sim on " + wanted + " (the port is in use or the host is not local)");
    }
    m_port = bound;
}

void SimServer::wait() {
    std::unique_lock guard(m_impl->lock);
    while (!m_impl->stopped) {
        if (exits::interrupt_requested()) {
            guard.unlock();
            stop();
            throw exits::Interrupted{};
        }
        m_impl->stopped_changed.wait_for(guard, std::chrono::milliseconds(50));
    }
}

void SimServer::stop(std::chrono::milliseconds grace) {
    {
        std::lock_guard guard(m_impl->lock);
        if (m_impl->stopped) return;
        m_impl->stopped = true;
    }
    if (m_impl->server) m_impl->server->Shutdown(std::chrono::system_clock::now() + grace);
    m_impl->stopped_changed.notify_all();
}

void serve(Simulator& simulator, const std::string& host, int port) {
    SimServer server(simulator, host, port);
    server.start();
    server.wait();
}

ProjectServer::ProjectServer(project::ServeCommand command, std::string host, int port, Json env_init)
    : m_command(std::move(command)), m_host(std::move(host)), m_port(port), m_env_init(std::move(env_init)) {}

ProjectServer::~ProjectServer() { stop(); }

void ProjectServer::start() {
    m_process = std::make_unique<project::SimProcess>(m_command, m_host, m_port, m_env_init, nullptr);
    const int status = *m_process->wait();
    if (status != 0)
        throw project::SimProjectError("the sim's serve command ended with exit status " + std::to_string(status));
}

void ProjectServer::stop() {
    if (m_process) m_process->stop(std::chrono::seconds(10));
}

std::unique_ptr<ProjectServer> make_from_sim_path(const std::filesystem::path& path, const std::string& host, int port,
                                                  const Json& env_init) {
    return std::make_unique<ProjectServer>(project::read_serve_command(path), host, port, env_init);
}

std::unique_ptr<project::SimProcess> make_in_process(const std::filesystem::path& path, const std::string& host,
                                                     int port, const Json& settings, project::OnOutput on_output) {
    return std::make_unique<project::SimProcess>(project::read_serve_command(path), host, port, settings,
                                                 std::move(on_output));
}

}  // namespace tarvo_core::networking::sim::server
