/*
 * Builds the wording of WrongShape faults and reads text members of JSON objects for the record
 * readers. A fault keeps its fault text and its part path apart; each within() call adds the
 * holder on the outside, so a fault from deep inside an answer picks up one more "of ..." at each
 * level it is rethrown through. The text readers throw WrongShape naming the member, and
 * read_member and read wrap that further as it climbs out.
 */
#include "tarvo_api/contract/shape.hpp"

#include <utility>

namespace tarvo_api::contract::shape {
namespace {

// For example, part "item 2", whole "the simulator list" and fault "is not an object" give "item 2
// of the simulator list is not an object"; an empty part names the whole answer alone.
std::string sentence(const std::string& part, std::string_view whole, const std::string& fault) {
    return (part.empty() ? std::string(whole) : part + " of " + std::string(whole)) + " " + fault;
}

}  // namespace

WrongShape::WrongShape(std::string fault, std::string part)
    : std::invalid_argument(sentence(part, "the answer", fault)), m_fault(std::move(fault)), m_part(std::move(part)) {}

// Part "\"versions\"" within "item 1" becomes "\"versions\" of item 1"; an empty part becomes the
// holder itself.
WrongShape WrongShape::within(const std::string& holder) const {
    return WrongShape(m_fault, m_part.empty() ? holder : m_part + " of " + holder);
}

std::string WrongShape::in(std::string_view answer) const { return sentence(m_part, answer, m_fault); }

// One-based, so index 0 reads "item 1".
std::string item(std::size_t index) { return "item " + std::to_string(index + 1); }

std::string member(std::string_view key) { return "\"" + std::string(key) + "\""; }

std::string text_or_empty(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) throw WrongShape("is not text", member(key));
    return it->get<std::string>();
}

std::string required_text(const Json& object, const char* key) {
    const auto it = object.find(key);
    // Null is caught here because text_or_empty would turn it into an empty text, which would then
    // be reported as "is empty" instead of "is missing".
    if (it == object.end() || it->is_null()) throw WrongShape("is missing", member(key));
    std::string text = text_or_empty(object, key);
    if (text.empty()) throw WrongShape("is empty", member(key));
    return text;
}

std::string status_text(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw WrongShape("is missing", member(key));
    // An object's "value" member wins when it is text; an object without one falls through to the
    // text check and throws "is not text", as does a null.
    const auto value = it->is_object() ? it->find("value") : it->end();
    if (value != it->end() && value->is_string()) return value->get<std::string>();
    if (!it->is_string()) throw WrongShape("is not text", member(key));
    return it->get<std::string>();
}

}  // namespace tarvo_api::contract::shape
