#pragma once

// The world of the `tarvo data` tests: a signed-in user of the fake platform
// (organization org-1) whose machine is connected to cluster c-1, with the
// fake compute node on 127.0.0.1:8000 of the test's private network namespace.
// Questions are answered through standard input, one line each.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/compute_node/fake_compute_node.hpp"
#include "fakes/fake_platform.hpp"
#include "support/scoped_env.hpp"
#include "support/tarvo_run.hpp"
#include "tarvo_api/auth/session.hpp"
#include "tarvo_cli/compute/state.hpp"

namespace tarvo_test {

using Json = pytext::ordered_json;

class DataWorld : public testing::Test {
protected:
    static constexpr const char* k_credential = "node-secret";

    void SetUp() override {
        TARVO_REQUIRE_PRIVATE_NETWORK();
        // The state files are written where the binary will read them.
        m_env.set("HOME", sandbox.home().string());
        platform.start();
        sandbox.set_env("TARVO_URL_API", platform.url());
        tarvo_api::auth::session::save(platform.url(), {.access_token = "test-token"});
        connect({{"cluster_id", "c-1"}, {"organization_id", "org-1"}, {"controller_credential", k_credential}});
        node.require_credential(k_credential);
        node.start(8000);
    }

    static void connect(const Json& record) { tarvo_cli::compute::state::save(record); }
    static void disconnect() { tarvo_cli::compute::state::delete_(); }

    // A platform record of a dataset staged on the connected cluster.
    void seed_record(const Json& fields) {
        Json record = {{"organizationId", "org-1"}, {"clusterId", "c-1"}, {"createdBy", "tester@example.com"}};
        record.update(fields);
        platform.update([&](Json& state) { state["datasets"].push_back(record); });
    }

    std::filesystem::path write_csv(const std::string& file, const std::string& content) const {
        const auto path = sandbox.home() / file;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    RunResult data(const std::vector<std::string>& args, const std::string& input = {}) const {
        std::vector<std::string> argv{"data"};
        argv.insert(argv.end(), args.begin(), args.end());
        return sandbox.run(argv, {.input = input});
    }

    Json datasets() const { return platform.state()["datasets"]; }

    tarvo_fakes::FakePlatform platform{Json::parse(R"({
        "tokens": ["test-token"],
        "organizations": [{"uuid": "org-1", "name": "Acme"}],
        "projects": [], "simulators": [], "simulatorJobs": [], "datasets": []})")};
    tarvo_fakes::FakeComputeNode node;
    Sandbox sandbox;

private:
    ScopedEnv m_env;
};

}  // namespace tarvo_test
