/*
 * Prints the result of the "data_score" operation as plain lines. The first line is the overall
 * data quality score. Each variable then gets a line with its score and a [POOR] tag when flagged,
 * followed by its reasons, indented.
 */
#include "tarvo_cli/cli/data/internal.hpp"

#include "pytext/json.hpp"
#include "tarvo_cli/platform/result.hpp"

namespace tarvo_cli::cli::data_commands {
namespace {

// Result mappings are read the way their producer expects (platform/result).
using namespace platform::result;

std::string str(const Json& value) { return pytext::json_str(value); }

// Plain lines, as the command-line framework's echo writes them.
void echo(const std::string& line) { console().print(line, {.markup = false, .soft_wrap = true}); }

}  // namespace

void score(const std::string& ref) { _run_operation("data_score", ref, _render_score); }

void _render_score(const Json& result) {
    const Json* inner = find(result, "report");
    // When the result has a "report" key, that mapping is read; otherwise the result itself is
    // read as the report.
    const Json& report = inner != nullptr ? mapping_or_empty(*inner, "report") : result;
    const Json* overall = find(report, "data_quality_score");
    echo("Data quality score: " + (overall != nullptr ? str(*overall) : "N/A"));
    for (const auto& [name, value] : mapping_at(report, "variables").items()) {
        const Json& variable = mapping_or_empty(value, name);
        const Json* score = find(variable, "quality_score");
        const bool poor = pytext::truthy(get(variable, "poor_quality"));
        // A missing overall or per-variable score prints as N/A instead of failing.
        echo("  " + name + ": " + (score != nullptr ? str(*score) : "N/A") + (poor ? " [POOR]" : ""));
        for (const Json& reason : list_at(variable, "reasons")) echo("    - " + str(reason));
    }
}

}  // namespace tarvo_cli::cli::data_commands
