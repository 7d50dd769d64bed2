/*
 * Converts simulator-layer Json values to text and back, and turns both kinds of parser failure
 * into std::invalid_argument.
 */
#include "tarvo_core/networking/serializer_json.hpp"

#include <stdexcept>

#include "pytext/json.hpp"

namespace tarvo_core::networking::serializer_json {

std::string SerializerJson::serialize(const Json& value) const {
    // Indents by two spaces and turns ensure_ascii off, so non-ASCII text is written out as UTF-8
    // rather than as escapes.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json SerializerJson::deserialize(std::string_view text) const {
    try {
        return pytext::json_loads(text);
    } catch (const Json::parse_error& e) {
        throw std::invalid_argument(std::string("not valid JSON (") + e.what() + ")");
    } catch (const pytext::JsonLimitError& e) {
        throw std::invalid_argument(std::string("the JSON text ") + e.what());
    }
}

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace tarvo_core::networking::serializer_json
