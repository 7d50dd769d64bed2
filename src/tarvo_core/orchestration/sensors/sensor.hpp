#pragma once

// Reading one sensor out of an observation the way training does. A sensor
// mapping is a text of the form "lambda sensors: sensors['pos'][0]": it is
// parsed into a path of keys and walked, never evaluated.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pytext/ordered_json.hpp"

namespace tarvo_core::orchestration::sensors::sensor {

using Json = pytext::ordered_json;

// One step of a path: an index into a list or a key of a mapping.
using Key = std::variant<std::int64_t, std::string>;

// The observation has no value where the sensor points.
class SenseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a run of bracketed literals, "[0]['a'][\"b\"]"; "" gives no keys.
// A literal is a whole number (optionally signed) or a quoted text with
// backslash escapes. Throws std::invalid_argument for anything else.
std::vector<Key> parse_path(std::string_view text);

// Reads "lambda <name>: <name><path>". Throws std::invalid_argument.
std::vector<Key> parse_sensor_mapping(std::string_view mapping);

// The value at the path; negative indices count from the end of a list.
// Throws SenseError.
const Json& walk(const Json& value, const std::vector<Key>& path);

class Sensor {
public:
    // Without a mapping the slot itself is the path. Throws std::invalid_argument.
    explicit Sensor(std::string slot, std::optional<std::string> sensor_mapping = std::nullopt);

    const std::string& slot() const { return m_slot; }

    // The sensor's value in the observation. Throws SenseError.
    Json sense(const Json& observation) const;

private:
    std::string m_slot;
    std::vector<Key> m_path;
};

}  // namespace tarvo_core::orchestration::sensors::sensor
