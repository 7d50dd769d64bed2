#pragma once

// How a piece of command code ended: the status of the exits::Exit it threw,
// 1 for an exits::Failure (printed as the root application prints it), or
// absent when it returned; or the exits::Failure itself, unprinted.

#include <functional>
#include <optional>

#include "exits/exits.hpp"
#include "tarvo_cli/app/app.hpp"

namespace tarvo_test {

inline std::optional<int> exit_status(const std::function<void()>& body) {
    try {
        body();
    } catch (const exits::Exit& exit) {
        return exit.code;
    } catch (const exits::Failure& failure) {
        tarvo_cli::app::print_failure(failure);
        return 1;
    }
    return std::nullopt;
}

// The exits::Failure `body` ended with, left for the root application to
// print; absent when it returned or ended with an exits::Exit.
inline std::optional<exits::Failure> failure_of(const std::function<void()>& body) {
    try {
        body();
    } catch (const exits::Failure& failure) {
        return failure;
    } catch (const exits::Exit&) {
    }
    return std::nullopt;
}

}  // namespace tarvo_test
