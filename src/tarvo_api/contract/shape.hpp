#pragma once

// Reading the platform's answers into records, and saying in words which part
// of an answer had the wrong shape when one cannot be read: "item 2 of the
// simulator list is not an object", "\"versions\" of item 1 of the simulator
// list is not a list".

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pytext/ordered_json.hpp"

namespace tarvo_api::contract::shape {

using Json = pytext::ordered_json;

// A part of an answer whose shape is not the one tarvo reads. what() names
// the part within "the answer"; in() within the answer's own name.
class WrongShape : public std::invalid_argument {
public:
    // `fault` says what is wrong ("is not a list"); `part` is where, empty for the whole answer.
    explicit WrongShape(std::string fault, std::string part = {});

    // The same fault seen from the part that holds it ("item 2", "\"versions\"").
    WrongShape within(const std::string& holder) const;

    // The fault with `answer` ("the organization list") naming the whole answer.
    std::string in(std::string_view answer) const;

private:
    std::string m_fault;
    std::string m_part;
};

// How a part is named: "item 1" for the first of a list, "\"key\"" for a member.
std::string item(std::size_t index);
std::string member(std::string_view key);

template <class T>
struct IsList : std::false_type {};
template <class T, class Allocator>
struct IsList<std::vector<T, Allocator>> : std::true_type {};

// `value` read as T: a record through its from_json, a list item by item, a
// text only from text. Throws WrongShape naming the part that could not be read.
template <class T>
T read(const Json& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) throw WrongShape("is not text");
        return value.get<std::string>();
    } else if constexpr (IsList<T>::value) {
        if (!value.is_array()) throw WrongShape("is not a list");
        T out;
        out.reserve(value.size());
        for (std::size_t index = 0; index < value.size(); ++index) {
            try {
                out.push_back(read<typename T::value_type>(value[index]));
            } catch (const WrongShape& fault) {
                throw fault.within(item(index));
            }
        }
        return out;
    } else {
        return value.get<T>();
    }
}

// Members read as text. An id goes into a later request's address and a
// status decides whether a wait goes on, so a member of another kind is a
// WrongShape, never its JSON text: `{"jobId": 5}` must not poll ".../5".

// The member `key` as text; absent or null reads as empty.
std::string text_or_empty(const Json& object, const char* key);

// The member `key` as text that is neither absent, null nor empty.
std::string required_text(const Json& object, const char* key);

// A status: its text, or an enumeration holding its text as "value". Absent,
// null or of any other kind, it is a WrongShape.
std::string status_text(const Json& object, const char* key);

// The member `key` of an object read as T; a missing or null member reads as T().
template <class T>
T read_member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return T();
    try {
        return read<T>(*it);
    } catch (const WrongShape& fault) {
        throw fault.within(member(key));
    }
}

}  // namespace tarvo_api::contract::shape
