#pragma once

// What the root shows of a command group without building its table: the
// group word and the help line under it.

#include <string_view>

namespace tarvo_cli::cli {

struct GroupHeading {
    std::string_view word;
    std::string_view help;
};

}  // namespace tarvo_cli::cli
