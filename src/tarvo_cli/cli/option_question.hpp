#pragma once

// Options that are asked for when they are not on the command line.

#include <string>

namespace CLI {
class Option;
}
namespace term {
class Console;
}

namespace tarvo_cli::cli {

// The option's value when it was given, else the answer to `question`
// (on `console`, `default_answer` offered).
std::string given_or_asked(const CLI::Option* option, const std::string& value, const term::Console& console,
                           const char* question, const char* default_answer);

}  // namespace tarvo_cli::cli
