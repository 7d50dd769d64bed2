// The world of the `tarvo data stage` benchmark, run inside a private network
// namespace: the fake compute node on 127.0.0.1:8000 (hashing and counting
// uploads without keeping them) and the fake platform on a free port. It makes
// HOME (the environment's) a signed-in machine connected to cluster c-1,
// prints the platform's address, and serves until standard input closes.

#include <iostream>
#include <string>

#include "fakes/compute_node/fake_compute_node.hpp"
#include "fakes/fake_platform.hpp"
#include "tarvo_api/auth/session.hpp"
#include "tarvo_cli/compute/state.hpp"

int main() {
    using Json = pytext::ordered_json;
    tarvo_fakes::FakePlatform platform(Json::parse(R"({
        "tokens": ["bench-token"], "organizations": [{"uuid": "org-1", "name": "Bench"}],
        "projects": [], "simulators": [], "simulatorJobs": [], "datasets": []})"));
    platform.start();
    tarvo_api::auth::session::save(platform.url(), {.access_token = "bench-token"});
    tarvo_cli::compute::state::save(
        {{"cluster_id", "c-1"}, {"organization_id", "org-1"}, {"controller_credential", "bench-secret"}});

    tarvo_fakes::FakeComputeNode node;
    node.lenient();  // a benchmark's servers, not a test
    platform.lenient();
    node.discard_uploads();
    // Uploads are not kept, so the columns of the benchmark's CSV are told as they are.
    node.route("GET", "/ml/datasets/{dataset}/introspect", "datasets.introspect", [](const tarvo_fakes::Request&) {
        Json columns = Json::object();
        for (const char* name : {"time", "s_temp", "s_flow", "a_valve", "r_pressure"})
            columns[name] = {{"units", nullptr}, {"variable_type", "Continuous"}};
        return tarvo_fakes::Reply::json({{"columns", columns}});
    });
    node.start(8000);

    std::cout << platform.url() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
}
