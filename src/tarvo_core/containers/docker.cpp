#include "tarvo_core/containers/docker.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>

#include "exits/interrupt.hpp"
#include "tarvo_core/containers/docker_historian.hpp"
#include "tarvo_core/containers/images.hpp"
#include "term/console.hpp"

namespace tarvo_core::containers::docker {
namespace {

using docker_engine::Client;

constexpr std::string_view k_sim_namespace = "tarvo/";
// The status get_info_container gives a container the engine does not know; no engine state reads so.
constexpr const char* k_status_not_found = "not found";

std::string text_at(const Json& record, std::initializer_list<const char*> path) {
    const Json* node = &record;
    for (const char* key : path) {
        if (!node->is_object()) return {};
        const auto found = node->find(key);
        if (found == node->end()) return {};
        node = &*found;
    }
    return node->is_string() ? node->get<std::string>() : std::string();
}

std::string label(const Json& info, const char* name) { return text_at(info, {"Config", "Labels", name}); }

std::string container_name(const Json& info) {
    std::string name = text_at(info, {"Name"});
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

// "127.0.0.1:40327->1337/tcp, 1883/tcp", sorted by container port.
std::string ports_text(const Json& info) {
    const auto& ports = info.value("NetworkSettings", Json::object()).value("Ports", Json::object());
    std::string out;
    if (!ports.is_object()) return out;
    for (const auto& [port, bindings] : ports.items()) {
        std::string entry = port;
        if (bindings.is_array() && !bindings.empty()) {
            const std::string host_ip = bindings[0].value("HostIp", "");
            entry = (host_ip.empty() ? "0.0.0.0" : host_ip) + ":" + bindings[0].value("HostPort", "") + "->" + port;
        }
        out += (out.empty() ? "" : ", ") + entry;
    }
    return out;
}

// The container port clients use: the one named at start, else the first published.
std::string moniker_port(const Json& info) {
    std::string named = label(info, k_label_moniker_port);
    if (!named.empty()) return named;
    const auto& ports = info.value("NetworkSettings", Json::object()).value("Ports", Json::object());
    if (ports.is_object()) {
        for (const auto& [port, bindings] : ports.items()) {
            if (bindings.is_array() && !bindings.empty()) return port;
        }
    }
    return {};
}

std::string container_address(const Json& info) {
    const Json settings = info.value("NetworkSettings", Json::object());
    std::string address = settings.value("IPAddress", "");
    if (address.empty() && settings.contains("Networks") && settings["Networks"].is_object()) {
        for (const auto& [name, network] : settings["Networks"].items()) {
            address = network.value("IPAddress", "");
            if (!address.empty()) break;
        }
    }
    return address;
}

std::optional<std::string> moniker(const Json& info, bool is_docker_host) {
    const std::string port = moniker_port(info);
    if (port.empty()) return std::nullopt;
    const std::string number = port.substr(0, port.find('/'));
    if (is_docker_host) {
        const std::string address = container_address(info);
        if (address.empty()) return std::nullopt;
        return address + ":" + number;
    }
    const auto& ports = info.value("NetworkSettings", Json::object()).value("Ports", Json::object());
    const auto bindings = ports.is_object() ? ports.find(port) : ports.end();
    if (!ports.is_object() || bindings == ports.end() || !bindings->is_array() || bindings->empty())
        return std::nullopt;
    const std::string host_port = (*bindings)[0].value("HostPort", "");
    if (host_port.empty()) return std::nullopt;
    return "localhost:" + host_port;
}

// "sim-mujoco-3fa2b1c4": the simulator's short name and a random suffix.
std::string new_container_name(const std::string& repository) {
    std::string stem = repository.substr(repository.rfind('/') + 1);
    for (char& c : stem) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '-';
    }
    static constexpr char k_hex[] = "0123456789abcdef";
    std::random_device random;
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += k_hex[random() % 16];
    return stem + "-" + suffix;
}

term::Console& out_console() {
    static term::Console console(term::Stream::out);
    return console;
}

term::Console& err_console() {
    static term::Console console(term::Stream::err);
    return console;
}

}  // namespace

std::string sim_image_ref(std::string_view image) {
    if (image.find('/') != std::string_view::npos) return std::string(image);
    return std::string(k_sim_namespace) + std::string(image);
}

void ensure_image(const Client& client, std::string_view ref, bool show_output) {
    try {
        client.inspect_image(ref);
        return;
    } catch (const docker_engine::NotFound&) {
    }
    if (show_output) out_console().print("Pulling " + term::escape(ref) + "...");
    const auto [repository, tag] = images::split_ref(ref);
    client.pull(repository, tag, {}, [&](const Json& event) {
        if (event.contains("error")) {
            throw docker_engine::DockerException(
                "docker pull " + std::string(ref) +
                " failed: " + (event["error"].is_string() ? event["error"].get<std::string>() : event["error"].dump()));
        }
    });
}

std::string create_and_start(const Client& client, const docker_engine::ContainerConfig& config,
                             std::string_view name) {
    std::string id = client.create_container(config, name);
    try {
        client.start_container(id);
    } catch (...) {
        // A Ctrl-C that cut the start short must not cut the removal short too.
        const exits::InterruptSetAside set_aside;
        try {
            client.remove_container(id, true);
        } catch (const docker_engine::DockerException&) {
        }
        throw;
    }
    return id;
}

std::vector<Json> sim_list_images() {
    const Client client = Client::from_env();
    std::vector<Json> out;
    for (const auto& image : client.list_images(std::string(k_sim_namespace) + "*")) {
        for (const std::string& tag : image.tags) {
            const auto [repository, version] = images::split_ref(tag);
            if (repository.rfind(k_sim_namespace, 0) != 0) continue;
            out.push_back({{"name", repository.substr(k_sim_namespace.size()) + ":" + version},
                           {"last_updated", text_at(image.attrs, {"Created"})}});
        }
    }
    return out;
}

std::string sim_start(std::string_view image, bool enable_historian, bool show_output) {
    const Client client = Client::from_env();
    const std::string ref = sim_image_ref(image);
    const auto [repository, tag] = images::split_ref(ref);
    ensure_image(client, ref, show_output);

    docker_engine::ContainerConfig config{.image = ref};
    config.env.push_back(std::string("IS_HISTORIAN_ENABLED=") + (enable_historian ? "1" : "0"));
    if (enable_historian) {
        const Json broker = get_info_container(docker_historian::CONTAINER_EMQX_NAME, true);
        if (broker.contains("moniker"))
            config.env.push_back("TARVO_HISTORIAN_BROKER=" + broker["moniker"].get<std::string>());
    }
    config.labels = {
        {k_label_managed, "1"}, {k_label_sim, repository}, {k_label_version, tag}, {k_label_moniker_port, k_sim_port}};
    config.ports = {{k_sim_port, 0}};
    const std::string name = new_container_name(repository);
    std::string id = create_and_start(client, config, name);
    if (show_output) {
        const Json info = get_info_container(id);
        out_console().print(
            "Started " + term::escape(name) + " from " + term::escape(ref) +
            (info.contains("moniker") ? " at " + term::escape(info["moniker"].get<std::string>()) : ""));
    }
    return id;
}

void sim_logs(std::string_view name, bool stream) {
    const Client client = Client::from_env();
    client.stream_container_logs(name, stream, [](docker_engine::LogStream which, std::string_view text) {
        term::Console& console = which == docker_engine::LogStream::out ? out_console() : err_console();
        // The container's own output: its progress lines and colours pass through.
        console.print(term::Text::plain(text), {.soft_wrap = true, .end = ""});
    });
}

void stop(std::string_view name) {
    const Client client = Client::from_env();
    const Json info = client.inspect_container(name);
    client.stop_container(name);
    if (label(info, k_label_managed) == "1") {
        try {
            client.remove_container(text_at(info, {"Id"}), true);
        } catch (const docker_engine::NotFound&) {
            // the engine removed it already
        }
    }
}

std::vector<Json> sim_list_running() {
    const Client client = Client::from_env();
    std::vector<Json> out;
    for (const Json& listed : client.list_containers({{"label", {k_label_sim}}})) {
        Json info;
        try {
            info = client.inspect_container(text_at(listed, {"Id"}));
        } catch (const docker_engine::NotFound&) {
            continue;  // gone since it was listed
        }
        const Json env = info.value("Config", Json::object()).value("Env", Json::array());
        out.push_back({{"id", text_at(info, {"Id"})},
                       {"name", container_name(info)},
                       {"image", text_at(info, {"Config", "Image"})},
                       {"env", env.is_array() ? env : Json::array()},
                       {"ports", ports_text(info)},
                       {"version", label(info, k_label_version)}});
    }
    return out;
}

Json get_info_container(std::string_view name_or_id, bool is_docker_host) {
    const Client client = Client::from_env();
    Json info;
    try {
        info = client.inspect_container(name_or_id);
    } catch (const docker_engine::NotFound&) {
        return {{"name", std::string(name_or_id)}, {"status", k_status_not_found}};
    }
    Json out = {{"id", text_at(info, {"Id"})},
                {"name", container_name(info)},
                {"image", text_at(info, {"Config", "Image"})},
                {"status", text_at(info, {"State", "Status"})}};
    if (const std::string ports = ports_text(info); !ports.empty()) out["ports"] = ports;
    if (const auto address = moniker(info, is_docker_host)) out["moniker"] = *address;
    if (const std::string output = label(info, k_label_historian_output); !output.empty())
        out["historian_output"] = output;
    return out;
}

bool is_not_found(const Json& info) {
    const auto status = info.find("status");
    return status != info.end() && *status == k_status_not_found;
}

std::string start_container(std::string_view image, const std::map<std::string, int>& ports) {
    const Client client = Client::from_env();
    const std::string ref(image);
    ensure_image(client, ref, false);
    docker_engine::ContainerConfig config{.image = ref, .ports = ports};
    config.labels = {{k_label_managed, "1"}};
    if (!ports.empty()) config.labels[k_label_moniker_port] = ports.begin()->first;
    return create_and_start(client, config, {});
}

}  // namespace tarvo_core::containers::docker
