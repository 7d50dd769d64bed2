#pragma once

#include <memory>
#include <vector>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/transport.hpp"

namespace tarvo_api::services::organizations {

using contract::records::Organization;

class Organizations {
public:
    explicit Organizations(std::shared_ptr<transport::Transport> transport) : m_transport(std::move(transport)) {}

    // The user's organizations.
    std::vector<Organization> list() const;

    // Asks the user to choose one of them; one alone is taken without asking.
    Organization cli_select() const;

private:
    std::shared_ptr<transport::Transport> m_transport;
};

// The text that names a record in a picker: "name (uuid: id)".
std::string label(const std::string& name, const std::string& id);

}  // namespace tarvo_api::services::organizations
