#pragma once

// JSON text of the values the simulator layer passes around, keys in the
// order they were made.

#include <string>
#include <string_view>

#include "pytext/ordered_json.hpp"

namespace tarvo_core::networking::serializer_json {

using Json = pytext::ordered_json;

class SerializerJson {
public:
    // Indented JSON; text that is not valid UTF-8 is replaced, never thrown on.
    // Non-finite numbers become null, as JSON has no other form for them.
    std::string serialize(const Json& value) const;

    // Throws std::invalid_argument with the parser's description.
    Json deserialize(std::string_view text) const;
};

// One line of JSON, for the wire.
std::string compact(const Json& value);

}  // namespace tarvo_core::networking::serializer_json
