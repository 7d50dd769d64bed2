/*
 * Parses slot paths such as "[0]['a']" and sensor mappings such as "lambda s: s['pos'][0]" into
 * lists of keys, and walks a JSON observation along such a list. Reader is a forward-only cursor
 * over the text: literal reads the content of one bracket, path reads brackets until the end, and
 * fail throws std::invalid_argument quoting the whole text. Sensor parses once in its constructor,
 * so a malformed path fails at construction, while a path the observation cannot follow fails each
 * time sense is called, with SenseError.
 */
#include "tarvo_core/orchestration/sensors/sensor.hpp"

#include <cctype>
#include <charconv>

#include "pytext/pytext.hpp"
#include "utf8/utf8.hpp"

namespace tarvo_core::orchestration::sensors::sensor {
namespace {

// Holds only a view, so the text must outlive the Reader; the cursor never moves back.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    bool done() const { return m_at >= m_text.size(); }
    // Returns '\0' at the end, so eat and the other checks can peek without testing done() first.
    char peek() const { return done() ? '\0' : m_text[m_at]; }
    void skip_blanks() {
        while (!done() && std::isspace(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
    }
    bool eat(char c) {
        if (peek() != c) return false;
        ++m_at;
        return true;
    }
    // Reads a run of letters, digits and underscores. A run that starts with a digit, such as
    // "2x", returns empty, and the cursor stays past it.
    std::string_view identifier() {
        const std::size_t start = m_at;
        while (!done() && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_')) ++m_at;
        if (start < m_at && std::isdigit(static_cast<unsigned char>(m_text[start]))) return {};
        return m_text.substr(start, m_at - start);
    }
    // Matches a prefix only, so "lambdax" would match "lambda"; parse_sensor_mapping checks that a
    // blank follows.
    bool eat_word(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }

    Key literal();
    std::vector<Key> path();

    [[noreturn]] void fail(const std::string& why) const {
        throw std::invalid_argument("can't read the slot path " + pytext::repr(m_text) + ": " + why);
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text or a whole number. Example: "'a\x41'" gives "aA" and " -2" gives -2, since
// leading blanks are skipped.
Key Reader::literal() {
    skip_blanks();
    const char quote = peek();
    if (quote == '\'' || quote == '"') {
        ++m_at;
        std::string out;
        for (;;) {
            if (done()) fail("a quoted key is not closed");
            const char c = m_text[m_at++];
            // Only the opening quote character closes the text; the other quote character is taken
            // literally inside it.
            if (c == quote) return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (done()) fail("a quoted key is not closed");
            const char e = m_text[m_at++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case '0':
                    out += '\0';
                    break;
                case '\\':
                case '\'':
                case '"':
                    out += e;
                    break;
                case 'x':
                case 'u':
                case 'U': {
                    const std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
                    std::uint32_t cp = 0;
                    for (std::size_t i = 0; i < digits; ++i) {
                        const int h = done() ? -1 : hex_value(m_text[m_at]);
                        if (h < 0)
                            fail("a \\" + std::string(1, e) + " escape needs " + std::to_string(digits) +
                                 " hex digits");
                        cp = cp * 16 + static_cast<std::uint32_t>(h);
                        ++m_at;
                    }
                    if (cp > 0x10FFFF) fail("an escape names no character");
                    utf8::append(out, static_cast<char32_t>(cp));
                    break;
                }
                // An unknown escape keeps its backslash, so "\q" adds two characters.
                default:
                    out += '\\';
                    out += e;  // kept as written, as Python does
            }
        }
    }
    const std::size_t start = m_at;
    if (peek() == '-' || peek() == '+') ++m_at;
    while (!done() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
    const std::string_view digits = m_text.substr(start, m_at - start);
    std::int64_t n = 0;
    // from_chars does not take a leading '+', so it is skipped. "+7" gives 7, while a lone "-" or
    // "+", or a number too large for int64, fails below.
    const char* first = digits.data() + (digits.empty() || digits[0] != '+' ? 0 : 1);
    const auto [end, ec] = std::from_chars(first, digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size())
        fail("a key must be a whole number or a quoted text");
    return n;
}

// Blanks may sit between brackets and around a literal. Example: " [0] ['a'] " gives {0, "a"}, and
// empty text gives no keys.
std::vector<Key> Reader::path() {
    std::vector<Key> keys;
    for (skip_blanks(); !done(); skip_blanks()) {
        if (!eat('[')) fail("expected '['");
        keys.push_back(literal());
        skip_blanks();
        if (!eat(']')) fail("expected ']'");
    }
    return keys;
}

}  // namespace

std::vector<Key> parse_path(std::string_view text) { return Reader(text).path(); }

// Example: "lambda s: s['pos'][0]" gives {"pos", 0}. Shape errors up to the body throw bad();
// errors in the brackets throw path()'s message, which quotes the whole mapping.
std::vector<Key> parse_sensor_mapping(std::string_view mapping) {
    Reader r(mapping);
    const auto bad = [&] {
        return std::invalid_argument("the sensor mapping " + pytext::repr(mapping) +
                                     " is not of the form 'lambda sensors: sensors[...]'");
    };
    r.skip_blanks();
    if (!r.eat_word("lambda") || !std::isspace(static_cast<unsigned char>(r.peek()))) throw bad();
    r.skip_blanks();
    const std::string_view name = r.identifier();
    if (name.empty()) throw bad();
    r.skip_blanks();
    if (!r.eat(':')) throw bad();
    r.skip_blanks();
    // The body must use the parameter's own name: "lambda s: t[0]" and "lambda s: s2[0]" are both
    // rejected.
    if (r.identifier() != name) throw bad();
    return r.path();
}

// Returns a reference into `value`, which must outlive it. A negative index counts from the end:
// -1 in a list of 3 is 2, and -4 becomes -1 and is out of range. Messages name the index as
// written.
const Json& walk(const Json& value, const std::vector<Key>& path) {
    const Json* at = &value;
    for (const Key& key : path) {
        if (const auto* index = std::get_if<std::int64_t>(&key)) {
            // An integer key needs a list, even when an object has a key "0".
            if (!at->is_array()) throw SenseError("index " + std::to_string(*index) + " of a value that is no list");
            const auto size = static_cast<std::int64_t>(at->size());
            const std::int64_t i = *index < 0 ? *index + size : *index;
            if (i < 0 || i >= size) throw SenseError("index " + std::to_string(*index) + " is out of range");
            at = &(*at)[static_cast<std::size_t>(i)];
        } else {
            const std::string& name = std::get<std::string>(key);
            if (!at->is_object()) throw SenseError("key " + pytext::repr(name) + " of a value that is no mapping");
            const auto it = at->find(name);
            if (it == at->end()) throw SenseError("no key " + pytext::repr(name));
            at = &*it;
        }
    }
    return *at;
}

// m_path is initialized after m_slot in declaration order, so parse_path reads the slot already
// moved into m_slot.
Sensor::Sensor(std::string slot, std::optional<std::string> sensor_mapping)
    : m_slot(std::move(slot)), m_path(sensor_mapping ? parse_sensor_mapping(*sensor_mapping) : parse_path(m_slot)) {}

// Returns a copy, so the result does not depend on the observation living on.
Json Sensor::sense(const Json& observation) const { return walk(observation, m_path); }

}  // namespace tarvo_core::orchestration::sensors::sensor
