#include "pytext/json.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "pytext/pytext.hpp"
#include "utf8/utf8.hpp"

namespace pytext {
namespace {

void append_code_unit(std::string& out, unsigned unit) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
    out += buffer;
}

void write_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = utf8::next(text, pos);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            append_code_unit(out, 0xD800 + (v >> 10));
            append_code_unit(out, 0xDC00 + (v & 0x3FF));
        } else {
            append_code_unit(out, c);
        }
    }
    out += '"';
}

void write_float(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "NaN";
    } else if (std::isinf(x)) {
        out += x < 0 ? "-Infinity" : "Infinity";
    } else {
        out += float_str(x);
    }
}

void write_value(std::string& out, const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::null:
            out += "null";
            return;
        case Type::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Type::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            return;
        case Type::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            return;
        case Type::number_float:
            write_float(out, value.get<double>());
            return;
        case Type::string:
            write_string(out, value.get_ref<const std::string&>());
            return;
        case Type::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ", ";
                first = false;
                write_value(out, item);
            }
            out += ']';
            return;
        }
        case Type::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ", ";
                first = false;
                write_string(out, key);
                out += ": ";
                write_value(out, item);
            }
            out += '}';
            return;
        }
        case Type::binary:
        case Type::discarded:
            break;
    }
    throw std::invalid_argument("the value cannot be written as JSON");
}

// repr() of the value json.loads gives, as str() of a list or mapping shows its items.
void write_repr(std::string& out, const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            out += k_none;
            return;
        case Type::boolean:
            out += bool_str(value.get<bool>());
            return;
        case Type::number_float:
            out += float_str(value.get<double>());
            return;
        case Type::string:
            out += repr(value.get_ref<const std::string&>());
            return;
        case Type::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ", ";
                first = false;
                write_repr(out, item);
            }
            out += ']';
            return;
        }
        case Type::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ", ";
                first = false;
                out += repr(key) + ": ";
                write_repr(out, item);
            }
            out += '}';
            return;
        }
        default:
            out += value.dump();
            return;
    }
}

}  // namespace

std::string json_dumps(const nlohmann::ordered_json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

std::string json_str(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    std::string out;
    write_repr(out, value);
    return out;
}

bool truthy(const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            return false;
        case Type::boolean:
            return value.get<bool>();
        case Type::number_integer:
            return value.get<std::int64_t>() != 0;
        case Type::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Type::number_float:
            return value.get<double>() != 0.0;
        case Type::string:
            return !value.get_ref<const std::string&>().empty();
        case Type::array:
        case Type::object:
            return !value.empty();
        case Type::binary:
            return !value.get_binary().empty();
    }
    return false;
}

}  // namespace pytext
