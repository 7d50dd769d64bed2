/*
 * Checks a plug-in project folder and gathers every problem found as text instead of stopping at
 * the first one. validate_plugin runs the steps in a fixed order: it reads pyproject.toml and
 * checks its name, type and serve command, then compiles each .py file that python_files finds,
 * and only then does the runtime run. The runtime run happens only when no issue was found, a
 * supplier is given and the type is in MOCK_SIM_TYPES. The type decides `runs`, and `runs`
 * controls both whether a serve command is required and whether the runtime run happens.
 */
#include "tarvo_core/projects/validate_util.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <system_error>

#include <toml++/toml.h>

#include "files/temporary_folder.hpp"
#include "process/process.hpp"
#include "pytext/str.hpp"

namespace tarvo_core::projects::validate_util {
namespace {

// A compile of one file takes well under a second; this only stops a wedged interpreter.
constexpr auto k_compile_timeout = std::chrono::seconds(60);

// Gives "a, b, c" for three items and "" for an empty list. The separator goes in only once the
// text already holds an item.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Folders whose files are not the project's own.
bool is_skipped_folder(const std::string& name) {
    // The leading-dot test covers every hidden folder, such as .git and .venv.
    return name.starts_with(".") || name == "__pycache__" || name == "venv" || name == "env" ||
           name == "node_modules" || name == "site-packages";
}

// The parsed pyproject.toml, or the issue that stops reading it.
std::optional<toml::table> read_pyproject(const std::filesystem::path& project, std::vector<std::string>& issues) {
    const std::filesystem::path file = project / "pyproject.toml";
    std::error_code error;
    // The error_code overload makes a path that can't be inspected count as missing instead of
    // throwing.
    if (!std::filesystem::is_regular_file(file, error)) {
        issues.push_back("No pyproject.toml in '" + project.string() + "'");
        return std::nullopt;
    }
    try {
        return toml::parse_file(file.string());
    } catch (const toml::parse_error& e) {
        // The parse error's starting position is streamed into text so the issue can say where in
        // the file reading failed.
        std::ostringstream where;
        where << e.source().begin;
        issues.push_back("Can't read pyproject.toml: " + std::string(e.description()) + " at " + where.str());
    }
    return std::nullopt;
}

// Whether the serve command's program can be started: a path (relative to
// the project when it holds a "/") to an executable file, or a name on PATH.
void check_serve(const toml::table& pyproject, const std::filesystem::path& project, bool required,
                 std::vector<std::string>& issues) {
    // A missing table or key along the dotted path yields an empty view, so node() is null exactly
    // when serve is absent.
    const toml::node* serve = pyproject.at_path("tool.tarvo.serve").node();
    if (serve == nullptr) {
        if (required) issues.push_back("pyproject.toml declares no serve command ([tool.tarvo] serve)");
        return;
    }
    const toml::array* items = serve->as_array();
    std::vector<std::string> argv;
    if (items != nullptr)
        for (const toml::node& item : *items)
            if (const auto text = item.value_exact<std::string>()) argv.push_back(*text);
    // value_exact skips every item that is not a string, so a shorter argv means at least one item
    // had another type. An empty list is rejected too, since it names no program.
    if (items == nullptr || items->empty() || argv.size() != items->size()) {
        issues.push_back("[tool.tarvo] serve must be a list of texts: the program, then its arguments");
        return;
    }
    const std::string& program = argv.front();
    if (program.find('/') != std::string::npos) {
        // An absolute path is used as it is, and any other path is joined to the project, so
        // "bin/serve" becomes project/bin/serve.
        const std::filesystem::path at = program.starts_with("/") ? std::filesystem::path(program) : project / program;
        std::error_code error;
        // access with X_OK asks whether the current user may execute the file, not just whether it
        // exists.
        if (!std::filesystem::is_regular_file(at, error) || ::access(at.c_str(), X_OK) != 0)
            issues.push_back("The serve program '" + program + "' is not an executable file");
    } else if (!process::find_executable(program)) {
        issues.push_back("The serve program '" + program + "' is not found on PATH");
    }
}

// The issue of one .py file that does not compile, if any.
std::optional<std::string> compile_issue(const std::filesystem::path& project, const std::filesystem::path& file,
                                         const files::TemporaryFolder& scratch) {
    // Isolated (-I): neither the project's folder nor PYTHON* variables reach
    // the interpreter, so a project file named like a module cannot run; the
    // byte code goes to the scratch folder, never into the project.
    const process::Command command{
        .argv = {"python3", "-I", "-X", "pycache_prefix=" + (scratch.path() / "cache").string(), "-m", "py_compile",
                 file.string()},
        .cwd = scratch.path(),
    };
    const process::Result result = process::run(command, {}, k_compile_timeout);
    // Shown relative to the project, for example "pkg/mod.py" rather than the full path.
    const std::string shown = std::filesystem::relative(file, project).string();
    // A timeout is reported on its own, ahead of any exit status.
    if (result.timed_out) return shown + " did not compile within " + std::to_string(k_compile_timeout.count()) + " s";
    if (result.status == 0) return std::nullopt;
    // Error output comes before standard output, and trailing whitespace is stripped. When both
    // are empty, the issue stays one line.
    std::string details = std::string(pytext::rstrip(result.err + result.out));
    return shown + " does not compile" + (details.empty() ? "" : "\n" + details);
}

}  // namespace

// The function-local static is built once, on the first call.
const std::vector<std::string>& MOCK_SIM_TYPES() {
    static const std::vector<std::string> types{"agent-controller", "agent-teacher"};
    return types;
}

// Sorting makes compile issues come out in the same order on every run. With the error_code
// overloads, any error, including one from the checks on an entry, ends the walk at the next loop
// test, and the files found so far are still returned.
std::vector<std::filesystem::path> python_files(const std::filesystem::path& project) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(project, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        // is_directory follows a link, so a link to a folder passes it. is_symlink then catches
        // the link, and disable_recursion_pending keeps the walk out of it.
        if (it->is_directory(error) && (it->is_symlink(error) || is_skipped_folder(name))) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(error) && it->path().extension() == ".py") found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

Outcome validate_plugin(const std::string& path, const std::vector<std::string>& allowed_types,
                        const MockSimSupplier& supplier) {
    Outcome outcome;
    std::vector<std::string>& issues = outcome.errors;
    // An empty path means the current folder. The path is made absolute so that relative() in
    // compile_issue has a full base to work from.
    const std::filesystem::path project = std::filesystem::absolute(path.empty() ? "." : path);
    std::error_code error;
    if (!std::filesystem::is_directory(project, error)) {
        issues.push_back("'" + path + "' is not a folder");
        return outcome;
    }

    // Stays false when pyproject.toml can't be read, so such a project never gets the runtime run.
    bool runs = false;
    if (const std::optional<toml::table> pyproject = read_pyproject(project, issues)) {
        const auto name = pyproject->at_path("project.name").value_exact<std::string>();
        if (!name || pytext::is_blank(*name)) issues.push_back("pyproject.toml names no project ([project] name)");
        const auto type = pyproject->at_path("tool.tarvo.type").value_exact<std::string>();
        const bool allowed = type && std::ranges::find(allowed_types, *type) != allowed_types.end();
        if (!type)
            issues.push_back("pyproject.toml names no plug-in type ([tool.tarvo] type); expected one of: " +
                             joined(allowed_types));
        else if (!allowed)
            issues.push_back("The plug-in type '" + *type + "' is not one of: " + joined(allowed_types));
        // `*type` is read only when `allowed` is true, and `allowed` implies a type is present.
        runs = allowed && std::ranges::find(MOCK_SIM_TYPES(), *type) != MOCK_SIM_TYPES().end();
        // A serve command is still checked when one is given for a type that doesn't require it.
        check_serve(*pyproject, project, runs, issues);
    }

    const std::vector<std::filesystem::path> sources = python_files(project);
    if (!sources.empty()) {
        // One scratch folder serves every compile, and it is made only when there is something to
        // compile.
        const files::TemporaryFolder scratch("tarvo-validate-");
        for (const std::filesystem::path& file : sources)
            if (std::optional<std::string> issue = compile_issue(project, file, scratch)) issues.push_back(*issue);
    }

    // The runtime run needs every static check to pass. A supplier that returns nothing skips it
    // without adding an issue.
    if (issues.empty() && supplier && runs) {
        if (const std::optional<MockSim> mock = supplier()) {
            try {
                mock->run(project, mock->steps);
            } catch (const PluginRunError& failure) {
                // Only PluginRunError becomes an issue; other exceptions from the supplier or the
                // run propagate to the caller.
                issues.push_back(failure.message());
            }
        }
    }
    outcome.is_valid = issues.empty();
    return outcome;
}

}  // namespace tarvo_core::projects::validate_util
