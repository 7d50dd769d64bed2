#pragma once

// What a simulator validation found, summed up for reports; and how the
// compute side (training, analysis) sees a simulator's spaces and values.
//
// The checks' results are a JSON object in check order: check name -> an object
// with "issues" (the findings, a list; empty when the check passed),
// "is_blocking" (whether the findings block the simulator) and "result" (what
// the check returned; for "space_mappings" an object whose "sensor_space" and
// "action_space" hold the variables users map in each space).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pytext/ordered_json.hpp"
#include "tarvo_core/projects/space_util.hpp"

namespace tarvo_core::projects::sim_validator_util {

// The files of a simulator project at `path`: the blocking issues first (no
// pyproject.toml, TOML that does not parse, no [tool.tarvo] table or serve
// command, a serve program named by a relative path that is not there), then
// the warnings (no project name, no README). See docs/simulator-validation.md.
std::pair<std::vector<std::string>, std::vector<std::string>> validate_files(const std::string& path);

// How many variables users map in one space entry of the "space_mappings"
// result: the size of a list or object; absent for anything else (null too).
std::optional<std::int64_t> count_variables(const pytext::ordered_json& entry);

// The checks' findings as Markdown under a heading of `level` ("## Checks" at
// 2): the passed checks on one line, then each failed check under a heading one
// level down, blocking ones with a cross mark and warnings with a warning sign,
// its findings as a list. No line feed at the end.
std::string format_issues(const pytext::ordered_json& issues, int level = 2);

// The space of a description; its sample() draws one random value.
// Throws space_util::SpaceError.
space_util::Space _to_compute_space(const pytext::ordered_json& description);

// The value as nested lists and mappings of numbers, the form slot names
// address. Values arrive as JSON already, so this keeps their structure and
// kinds (a truth value stays one) and only evens out number representations.
pytext::ordered_json as_compute_sees(const pytext::ordered_json& value);

}  // namespace tarvo_core::projects::sim_validator_util
