#pragma once

// `plain`: a record, or a member of one, as plain JSON mappings and lists.

#include <optional>
#include <vector>

#include "tarvo_api/contract/records.hpp"

namespace tarvo_api::contract::parse {

using records::Json;

inline Json plain(const Json& value) { return value; }

template <class Record>
Json plain(const Record& record) {
    return Json(record);
}

template <class T>
Json plain(const std::optional<T>& value) {
    return value ? plain(*value) : Json();
}

template <class T>
Json plain(const std::vector<T>& values) {
    Json out = Json::array();
    for (const T& value : values) out.push_back(plain(value));
    return out;
}

}  // namespace tarvo_api::contract::parse
