#include "tarvo_api/nocode.hpp"

namespace tarvo_api::nocode {

APINoCode::APINoCode(std::string url)
    : m_transport(std::make_shared<transport::Transport>(std::move(url))),
      organizations(m_transport),
      projects(m_transport),
      sims(m_transport),
      datasets(m_transport),
      simulator_jobs(m_transport),
      ml(m_transport),
      sim_spaces(m_transport) {}

}  // namespace tarvo_api::nocode
