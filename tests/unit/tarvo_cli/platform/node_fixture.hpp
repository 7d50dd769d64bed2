#pragma once

// What the tests of the compute-node clients share: a temporary HOME for the
// compute state, a fake node on a free port whose address the clients are handed,
// and (term_capture.hpp) the module consoles captured.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "fakes/compute_node/fake_compute_node.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/compute/state.hpp"

namespace tarvo_test {

class NodeTest : public testing::Test {
protected:
    using Json = pytext::ordered_json;

    NodeTest() { node.start(0); }

    // Saves a compute connection, as `tarvo compute connect` does.
    static void connect(const std::optional<std::string>& credential = "node-secret",
                        const std::string& cluster_id = "cluster-1") {
        Json record{{"cluster_id", cluster_id}};
        record["controller_credential"] = credential ? Json(*credential) : Json(nullptr);
        tarvo_cli::compute::state::save(record);
    }

    const std::filesystem::path& home() const { return m_home.path(); }

    TempDir m_home;
    ScopedEnv m_env{{"HOME", m_home.path().string()}};
    tarvo_fakes::FakeComputeNode node;
};

}  // namespace tarvo_test
