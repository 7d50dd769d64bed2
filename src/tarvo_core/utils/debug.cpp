/*
 * Reports version text. The CLI and core versions both come from the TARVO_VERSION build macro,
 * and the build stops when that macro is undefined. The runtime version names the compiler.
 */
#include "tarvo_core/utils/debug.hpp"

#ifndef TARVO_VERSION
#error "TARVO_VERSION comes from the build (the CMake project version, which the whole core layer sees)"
#endif

namespace tarvo_core::utils::debug {

std::string get_tarvo_cli_version() { return TARVO_VERSION; }

std::string get_tarvo_core_version() { return TARVO_VERSION; }

std::string get_runtime_version() {
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    // Neither Clang nor GCC was detected, so this gives the language level, for example "C++
    // 202002".
    return "C++ " + std::to_string(__cplusplus);
#endif
}

}  // namespace tarvo_core::utils::debug
