#pragma once

// Plug-in validation: checks a plug-in project folder without installing
// anything and without running its code, then, for the types that act in a
// simulator, runs it against a mock simulator.
//
// The static checks: pyproject.toml is readable, names the project and an
// allowed plug-in type ([tool.tarvo] type); a serve command, when the type
// needs one or one is given, names a program that exists; every .py file
// compiles (`python3 -m py_compile`, run isolated from the project, its
// cache outside it). Project code runs only in the runtime run, which the
// mock's `run` does in a process group of its own, bounded in time.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exits/error_text.hpp"
#include "pytext/ordered_json.hpp"

namespace tarvo_core::projects::validate_util {

// The plug-in types that get a runtime run against a mock simulator.
const std::vector<std::string>& MOCK_SIM_TYPES();

// The plug-in failed in the runtime run; the text is the issue shown to the
// user (a summary line, then details such as its output, whole).
class PluginRunError : public exits::TextError {
public:
    using TextError::TextError;
};

// What a mock-simulator supplier hands over for the runtime run.
struct MockSim {
    pytext::ordered_json sensor_space;
    pytext::ordered_json action_space;
    // Runs the plug-in project in `project` against the mock for `steps`
    // steps. Throws PluginRunError when the plug-in fails.
    std::function<void(const std::filesystem::path& project, int steps)> run;
    // The run's step count.
    int steps = 0;
};

// Called at most once, only for MOCK_SIM_TYPES: absent skips the runtime run
// (the supplier has told the user why).
using MockSimSupplier = std::function<std::optional<MockSim>()>;

struct Outcome {
    bool is_valid = false;
    std::vector<std::string> errors;
};

// Checks the plug-in project in the folder `path`, of one of `allowed_types`.
// With a supplier, a project of a MOCK_SIM_TYPES type that passed the static
// checks is run against the mock it supplies. What the supplier or the run
// throws, other than PluginRunError, comes out unchanged.
Outcome validate_plugin(const std::string& path, const std::vector<std::string>& allowed_types,
                        const MockSimSupplier& supplier = {});

// The .py files of a project, sorted, leaving out hidden folders (.git, .venv),
// virtual environments, caches and links to folders.
std::vector<std::filesystem::path> python_files(const std::filesystem::path& project);

}  // namespace tarvo_core::projects::validate_util
