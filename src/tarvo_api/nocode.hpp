#pragma once

// The platform client on the address it is given, signed in with the session
// that `tarvo login` saved. Commands get theirs from the one hand-out,
// `tarvo_cli::platform::context::platform()`, on the settings' address. Its
// operations are plain blocking calls on service members
// (`api.datasets.list(org_id, cluster_id)`); copies share one connection
// state. The protocol is docs/platform-api.md.

#include <memory>
#include <string>

#include "tarvo_api/services/clusters.hpp"
#include "tarvo_api/services/datasets.hpp"
#include "tarvo_api/services/jobs.hpp"
#include "tarvo_api/services/ml.hpp"
#include "tarvo_api/services/organizations.hpp"
#include "tarvo_api/services/projects.hpp"
#include "tarvo_api/services/sim_spaces.hpp"
#include "tarvo_api/services/sims.hpp"
#include "tarvo_api/services/simulator_jobs.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::nocode {

class APINoCode {
public:
    // Makes no request and reads nothing until the first operation.
    explicit APINoCode(std::string url);
    // A client that signs with `options.api_key` (a cluster's token) instead of the session.
    APINoCode(std::string url, transport::ClientOptions options);

    const std::string& url() const { return m_transport->base_url(); }

private:
    std::shared_ptr<transport::Transport> m_transport;

public:
    services::organizations::Organizations organizations;
    services::projects::Projects projects;
    services::sims::Sims sims;
    services::datasets::Datasets datasets;
    services::simulator_jobs::SimulatorJobs simulator_jobs;
    services::ml::Ml ml;
    services::clusters::Clusters clusters;
    services::jobs::Jobs jobs;
    services::sim_spaces::SimSpaces sim_spaces;
};

}  // namespace tarvo_api::nocode
