#pragma once

// What the tests of the compute-node clients share: a temporary HOME for the
// compute state, a fake node on a free port that the clients are pointed at,
// and the module consoles captured.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "fakes/compute_node/fake_compute_node.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_cli/dataset/compute_check.hpp"
#include "term/terminal.hpp"

namespace tarvo_test {

// What the module consoles and loggers print while it lives.
class Captured {
public:
    Captured()
        : m_out_guard(term::Terminal::standard_output(), m_out, m_in, {}),
          m_err_guard(term::Terminal::standard_error(), m_err, m_in, {}) {}

    std::string out() const { return m_out.str(); }
    std::string err() const { return m_err.str(); }

private:
    std::ostringstream m_out;
    std::ostringstream m_err;
    std::istringstream m_in;
    term::Terminal::Redirect m_out_guard;
    term::Terminal::Redirect m_err_guard;
};

class NodeTest : public testing::Test {
protected:
    using Json = nlohmann::ordered_json;

    NodeTest() {
        setenv("HOME", m_home.path().c_str(), 1);
        node.start(0);
        m_url.emplace(node.url());
    }

    // Saves a compute connection, as `tarvo compute connect` does.
    static void connect(const std::optional<std::string>& credential = "node-secret",
                        const std::string& cluster_id = "cluster-1") {
        Json record{{"cluster_id", cluster_id}};
        record["controller_credential"] = credential ? Json(*credential) : Json(nullptr);
        tarvo_cli::compute::state::save(record);
    }

    const std::filesystem::path& home() const { return m_home.path(); }

    TempDir m_home;
    tarvo_fakes::FakeComputeNode node;

private:
    std::optional<tarvo_cli::dataset::compute_check::ScopedComputeUrl> m_url;
};

}  // namespace tarvo_test
