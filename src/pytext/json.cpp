/*
 * Turns parsed JSON values into the text that Python's json module and str() would give, and reads
 * JSON text into those values. json_loads feeds the library's parser through SlicedInput, which
 * gives way to stop requests between 64 KiB slices, while BoundedReader builds the value and
 * counts nesting so that every later recursive walk stays shallow. write_value and write_repr
 * handle scalars themselves and pass lists and mappings to write_container, naming themselves as
 * the item writer; write_indented recurses on its own. to_float, to_int and truthy apply Python's
 * conversion rules, and type_name supplies Python's type names for their error messages.
 */
#include "pytext/json.hpp"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "exits/interrupt.hpp"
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
        // Each short escape continues the loop, which skips the printable test below because the
        // character has already been written.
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
    // Python's json writes non-finite floats as these bare words, which strict JSON parsers
    // reject. Finite ones take float_str's repr form, so 1e16 is written 1e+16 and 2.0 keeps its
    // .0.
    if (std::isnan(x)) {
        out += "NaN";
    } else if (std::isinf(x)) {
        out += x < 0 ? "-Infinity" : "Infinity";
    } else {
        out += float_str(x);
    }
}

// A list or mapping with Python's separators; its keys and members written by the given writers.
template <typename WriteKey, typename WriteItem>
void write_container(std::string& out, const ordered_json& value, WriteKey write_key, WriteItem write_item) {
    // Arrays and objects both iterate through items(); for an array the key is never written
    // because mapping is false.
    const bool mapping = value.is_object();
    out += mapping ? '{' : '[';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
        // The separator goes before every member but the first, so an empty container writes only
        // its two brackets.
        if (!first) out += ", ";
        first = false;
        if (mapping) {
            write_key(out, key);
            out += ": ";
        }
        write_item(out, item);
    }
    out += mapping ? '}' : ']';
}

// Writes one value on a single line; binary and discarded values reach the throw below instead of
// producing text.
void write_value(std::string& out, const ordered_json& value) {
    using Type = ordered_json::value_t;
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
        case Type::array:
        case Type::object:
            // The two function names decay to pointers, so keys go through write_string and each
            // item recurses back into write_value one level deeper.
            write_container(out, value, write_string, write_value);
            return;
        case Type::binary:
        case Type::discarded:
            break;
    }
    throw std::invalid_argument("the value cannot be written as JSON");
}

// The value with members and items on lines of their own, `indent` spaces per level.
void write_indented(std::string& out, const ordered_json& value, int indent, int level) {
    // Scalars and empty containers take the one-line form, which keeps empty lists and mappings as
    // [] and {}.
    if (!value.is_structured() || value.empty()) {
        write_value(out, value);
        return;
    }
    const bool mapping = value.is_object();
    // With indent 2, {"a": [1]} comes out over five lines: the brace; two spaces then "a": [; four
    // spaces then 1; two spaces then ]; and the closing brace at level 0.
    const std::string inner = "\n" + std::string(static_cast<std::size_t>(indent * (level + 1)), ' ');
    out += mapping ? '{' : '[';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
        // The comma goes before inner's newline, so each line ends in a bare comma with no space
        // after it.
        if (!first) out += ',';
        first = false;
        out += inner;
        if (mapping) {
            write_string(out, key);
            out += ": ";
        }
        write_indented(out, item, indent, level + 1);
    }
    // The closing bracket sits at the parent's depth, indent * level spaces in.
    out += "\n" + std::string(static_cast<std::size_t>(indent * level), ' ');
    out += mapping ? '}' : ']';
}

// repr() of the value json.loads gives, as str() of a list or mapping shows its items.
void write_repr(std::string& out, const ordered_json& value) {
    using Type = ordered_json::value_t;
    // Integers of either sign type fall to default and are written by dump() as plain digits;
    // binary values take that path too.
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
        case Type::array:
        case Type::object:
            // Keys are quoted with repr like any string, so {"k": null} writes {'k': None}.
            write_container(
                out, value, [](std::string& o, const std::string& key) { o += repr(key); }, write_repr);
            return;
        default:
            out += value.dump();
            return;
    }
}

// The name Python gives the type of a decoded JSON value, for error messages.
std::string type_name(const ordered_json& value) {
    using Type = ordered_json::value_t;
    switch (value.type()) {
        case Type::null:
            return "NoneType";
        case Type::boolean:
            return "bool";
        case Type::number_integer:
        case Type::number_unsigned:
            return "int";
        case Type::number_float:
            return "float";
        case Type::string:
            return "str";
        case Type::array:
            return "list";
        case Type::object:
            return "dict";
        // Binary and discarded values both report as bytes.
        default:
            return "bytes";
    }
}

// The text as the parser takes it, a character at a time, giving way to a
// stop request between slices of it: a reply of many megabytes takes a while
// to read, and one string or one run of spaces in it may be most of it. The
// first slice is read unchecked: a short reply is read whole even with a stop
// pending, as a clean-up after Ctrl-C may need.
class SlicedInput {
public:
    using char_type = char;

    // The first slice ends at most 64 KiB in. An empty text gives m_next == m_slice_end == m_end,
    // so the first read already returns eof.
    explicit SlicedInput(std::string_view text)
        : m_next(text.data()), m_end(text.data() + text.size()), m_slice_end(slice_end(m_next)) {}

    // Supplies the parser's next character, or eof at the end. Only at a slice boundary with text
    // left does it call check_interrupt, which may throw and end the parse. For 150 KiB of text
    // the checks come at 64 KiB and 128 KiB, never before the first character or after the last.
    std::char_traits<char>::int_type get_character() {
        if (m_next == m_slice_end) [[unlikely]] {
            if (m_next == m_end) return std::char_traits<char>::eof();
            exits::check_interrupt();
            m_slice_end = slice_end(m_next);
        }
        // to_int_type maps bytes above 0x7F to non-negative ints, so no byte of the text can
        // compare equal to eof.
        return std::char_traits<char>::to_int_type(*m_next++);
    }

private:
    static constexpr std::ptrdiff_t k_slice = std::ptrdiff_t{64} * 1024;

    // The end of the slice that starts at from, clipped to the end of the text.
    const char* slice_end(const char* from) const { return m_end - from > k_slice ? from + k_slice : m_end; }

    const char* m_next;
    const char* m_end;
    const char* m_slice_end;
};

// Builds the value as the parser reads it, refusing nesting beyond k_max_json_depth.
class BoundedReader {
    using Json = ordered_json;
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    // Every event is forwarded to the library's DOM builder, which assembles the value into
    // result; only the start and end events of arrays and objects also touch m_depth.
    explicit BoundedReader(Json& result) : m_dom(result) {}

    bool null() { return m_dom.null(); }
    bool boolean(bool value) { return m_dom.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_dom.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_dom.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return m_dom.number_float(value, text);
    }
    bool string(Json::string_t& value) { return m_dom.string(value); }
    bool binary(Json::binary_t& value) { return m_dom.binary(value); }
    bool key(Json::string_t& value) { return m_dom.key(value); }
    // open() runs first, so a container past the limit throws before the DOM builder opens it.
    bool start_object(std::size_t size) { return open() && m_dom.start_object(size); }
    bool start_array(std::size_t size) { return open() && m_dom.start_array(size); }
    // Each end event pairs with one successful start, so m_depth drops back to the nesting of the
    // enclosing container.
    bool end_object() {
        --m_depth;
        return m_dom.end_object();
    }
    bool end_array() {
        --m_depth;
        return m_dom.end_array();
    }
    // Syntax errors are left to the DOM builder to report.
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return m_dom.parse_error(position, token, error);
    }

private:
    // The parser itself keeps its own stack, but what is done with the value
    // afterwards (writing, comparing, copying) recurses once per level.
    bool open() {
        // m_depth counts the containers open right now. With a limit of 256, the 256th nested open
        // passes and the 257th throws.
        if (m_depth >= k_max_json_depth)
            throw JsonLimitError("is nested more than " + std::to_string(k_max_json_depth) + " levels deep");
        ++m_depth;
        return true;
    }

    Dom m_dom;
    // Arrays and objects entered and not yet closed.
    int m_depth = 0;
};

}  // namespace

// The reader fills value as the parse runs, and value is returned only after the whole text has
// parsed; any failure leaves by exception.
ordered_json json_loads(std::string_view text) {
    ordered_json value;
    BoundedReader reader(value);
    try {
        // What the library's sax_parse(text, &reader) does, with the text handed over in slices.
        nlohmann::detail::parser<ordered_json, SlicedInput>(SlicedInput(text)).sax_parse(&reader);
    } catch (const ordered_json::out_of_range&) {
        // The parser's only range failure: a number like 1e400.
        throw JsonLimitError("holds a number too large to read");
    }
    return value;
}

// Strips the library's bracketed tag, so "[json.exception.parse_error.101] parse error at ..."
// becomes "parse error at ...". Text without the tag, or without "] " after it, comes back
// unchanged.
std::string json_error_text(const std::exception& error) {
    std::string text = error.what();
    if (text.starts_with("[json.exception.")) {
        const std::size_t end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

std::string json_dumps(const ordered_json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

std::string json_dumps(const ordered_json& value, int indent) {
    std::string out;
    write_indented(out, value, indent, 0);
    return out;
}

std::string json_str(const ordered_json& value) {
    // Only a top-level string is returned bare; strings nested in lists or mappings are quoted by
    // write_repr.
    if (value.is_string()) return value.get<std::string>();
    std::string out;
    write_repr(out, value);
    return out;
}

// Follows Python's float(): true and false become 1.0 and 0.0, and integers convert through
// get<double>, which can round those above 2^53. Strings go through parse_float, so "1_000.5"
// gives 1000.5.
double to_float(const ordered_json& value) {
    using Type = ordered_json::value_t;
    switch (value.type()) {
        case Type::boolean:
            return value.get<bool>() ? 1.0 : 0.0;
        case Type::number_integer:
        case Type::number_unsigned:
        case Type::number_float:
            return value.get<double>();
        case Type::string:
            if (const auto number = parse_float(value.get_ref<const std::string&>())) return *number;
            throw std::invalid_argument("could not convert string to float: " +
                                        repr(value.get_ref<const std::string&>()));
        default:
            throw std::invalid_argument("float() argument must be a string or a real number, not '" + type_name(value) +
                                        "'");
    }
}

std::int64_t to_int(const ordered_json& value) {
    using Type = ordered_json::value_t;
    // The truncated double is compared against ±2^63. 2^63 itself is the first value that does not
    // fit, while -2^63 is exactly INT64_MIN and still converts.
    constexpr double k_limit = 9.2233720368547758e18;  // 2^63
    switch (value.type()) {
        case Type::boolean:
            return value.get<bool>() ? 1 : 0;
        case Type::number_integer:
            return value.get<std::int64_t>();
        case Type::number_unsigned:
            // An unsigned value above INT64_MAX would not fit the signed result, so it throws
            // before the conversion.
            if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
                throw std::out_of_range("whole number too large");
            return value.get<std::int64_t>();
        case Type::number_float: {
            const double x = value.get<double>();
            if (std::isnan(x)) throw std::invalid_argument("cannot convert float NaN to integer");
            if (std::isinf(x)) throw std::out_of_range("cannot convert float infinity to integer");
            // trunc cuts toward zero, so 2.9 gives 2 and -2.9 gives -2, as int() does.
            const double whole = std::trunc(x);
            if (whole >= k_limit || whole < -k_limit) throw std::out_of_range("whole number too large");
            return static_cast<std::int64_t>(whole);
        }
        case Type::string: {
            const std::string& text = value.get_ref<const std::string&>();
            // int_text checks the Python literal form and returns bare decimal digits with an
            // optional minus, so "+0_42" becomes "42". from_chars then reports out-of-range for
            // anything beyond 64 bits.
            const auto digits = int_text(text);
            if (!digits) throw std::invalid_argument("invalid literal for int() with base 10: " + repr(text));
            std::int64_t n = 0;
            const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), n);
            if (error != std::errc()) throw std::out_of_range("whole number too large");
            return n;
        }
        default:
            throw std::invalid_argument("int() argument must be a string, a bytes-like object or a real number, not '" +
                                        type_name(value) + "'");
    }
}

// Python's truth test: an object or array is false only when empty, whatever its members hold, and
// binary data is tested by its byte count.
bool truthy(const ordered_json& value) {
    using Type = ordered_json::value_t;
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
