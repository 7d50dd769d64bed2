/*
 * Names an exception's dynamic type by demangling typeid's name with the C++ ABI demangler,
 * freeing its buffer, and falls back to the raw mangled name when demangling fails.
 */
#include "exits/error_type.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace exits {

std::string error_type(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    return status == 0 && name ? name.get() : mangled;
}

}  // namespace exits
