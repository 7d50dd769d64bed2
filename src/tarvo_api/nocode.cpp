/*
 * Builds one Transport from the address and options and hands the same shared pointer to every
 * service member, so all services share one connection state.
 */
#include "tarvo_api/nocode.hpp"

namespace tarvo_api::nocode {

APINoCode::APINoCode(std::string url) : APINoCode(std::move(url), transport::ClientOptions{}) {}

APINoCode::APINoCode(std::string url, transport::ClientOptions options)
    : m_transport(std::make_shared<transport::Transport>(std::move(url), std::move(options))),
      organizations(m_transport),
      projects(m_transport),
      sims(m_transport),
      datasets(m_transport),
      simulator_jobs(m_transport),
      ml(m_transport),
      clusters(m_transport),
      jobs(m_transport),
      sim_spaces(m_transport) {}

}  // namespace tarvo_api::nocode
