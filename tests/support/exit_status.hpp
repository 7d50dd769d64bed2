#pragma once

// How a piece of command code ended: the status of the exits::Exit it threw,
// or absent when it returned.

#include <functional>
#include <optional>

#include "exits/exits.hpp"

namespace tarvo_test {

inline std::optional<int> exit_status(const std::function<void()>& body) {
    try {
        body();
    } catch (const exits::Exit& exit) {
        return exit.code;
    }
    return std::nullopt;
}

}  // namespace tarvo_test
