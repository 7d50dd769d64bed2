#pragma once

// Reference simulators for tests: the C++ one served in this process on an
// ephemeral port, and simulator project folders made on the fly.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reference_sim/reference_sim.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_core/networking/sim/server.hpp"

namespace tarvo_test {

// The reference simulator served on 127.0.0.1 for the life of the object.
class ServedReferenceSim {
public:
    explicit ServedReferenceSim(reference_sim::Json defaults = reference_sim::Json::object(), int port = 0)
        : m_sim(std::move(defaults)), m_server(m_sim, "127.0.0.1", port) {
        m_server.start();
    }

    std::string address() const { return m_server.address(); }
    reference_sim::ReferenceSim& sim() { return m_sim; }
    tarvo_core::networking::sim::server::SimServer& server() { return m_server; }

private:
    reference_sim::ReferenceSim m_sim;
    tarvo_core::networking::sim::server::SimServer m_server;
};

// A project folder whose pyproject.toml holds `toml` as written.
class SimProjectDir {
public:
    explicit SimProjectDir(const std::string& toml) { std::ofstream(m_dir.path() / "pyproject.toml") << toml; }

    // A project served by `argv` (each item quoted as a TOML text).
    static SimProjectDir serving(const std::vector<std::string>& argv) {
        std::string list;
        for (const std::string& arg : argv) {
            if (!list.empty()) list += ", ";
            list += "'''" + arg + "'''";
        }
        return SimProjectDir("[tool.tarvo]\nserve = [" + list + "]\n");
    }

    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
};

}  // namespace tarvo_test
