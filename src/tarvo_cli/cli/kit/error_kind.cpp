/*
 * Names an error's kind from its own kind() when it is a simulator error, otherwise from its type
 * name.
 */
#include "tarvo_cli/cli/kit/error_kind.hpp"

#include "exits/error_type.hpp"
#include "tarvo_core/networking/sim/client.hpp"

namespace tarvo_cli::cli {

std::string error_kind(const std::exception& error) {
    if (const auto* sim_error = dynamic_cast<const tarvo_core::networking::sim::client::SimError*>(&error))
        return sim_error->kind();
    const std::string name = exits::error_type(error);
    const std::size_t last = name.rfind("::");
    // "std::invalid_argument" yields "invalid_argument"; a name with no "::" is returned whole.
    return last == std::string::npos ? name : name.substr(last + 2);
}

}  // namespace tarvo_cli::cli
