/*
 * Names an exception's kind for messages. A sim client error supplies its own kind; any other
 * exception gives its demangled type name without namespaces.
 */
#include "tarvo_cli/cli/sim_containers_internal.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "tarvo_core/networking/sim/client.hpp"

namespace tarvo_cli::cli::sim_commands {

std::string _error_kind(const std::exception& error) {
    if (const auto* sim_error = dynamic_cast<const tarvo_core::networking::sim::client::SimError*>(&error))
        return sim_error->kind();
    const char* mangled = typeid(error).name();
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                           std::free);
    // When demangling fails, the raw name is used; e.g. "std::out_of_range" becomes
    // "out_of_range".
    const std::string name = status == 0 && demangled ? demangled.get() : mangled;
    const std::size_t last = name.rfind("::");
    return last == std::string::npos ? name : name.substr(last + 2);
}

}  // namespace tarvo_cli::cli::sim_commands
