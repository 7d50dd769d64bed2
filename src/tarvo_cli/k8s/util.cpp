/*
 * Walks a key path into a JSON value, turning null steps into objects, and stores the value at the
 * end; the dotted path built on the way names the failing step.
 */
#include "tarvo_cli/k8s/util.hpp"

#include <stdexcept>

namespace tarvo_cli::k8s::util {

void set_nested_key(pytext::ordered_json& mapping, const std::vector<std::string>& keys, pytext::ordered_json value) {
    if (keys.empty()) throw std::invalid_argument("set_nested_key needs at least one key");
    pytext::ordered_json* at = &mapping;
    std::string path;
    for (const std::string& key : keys) {
        // This also applies to the root, so a null mapping becomes an object.
        if (at->is_null()) *at = pytext::ordered_json::object();
        // For example, with mapping {"a":5} and keys a, b, the error is "Cannot set b inside a: it
        // is not an object".
        if (!at->is_object())
            throw std::invalid_argument("Cannot set " + key + " inside " + (path.empty() ? "the mapping" : path) +
                                        ": it is not an object");
        path += path.empty() ? key : "." + key;
        // A missing key is inserted as null, which the next step turns into an object: keys a, b
        // on {} give {"a":{"b":value}}.
        at = &(*at)[key];
    }
    *at = std::move(value);
}

}  // namespace tarvo_cli::k8s::util
