/*
 * Builds Space trees from JSON descriptions, then samples values, checks values and names slots in
 * them. from_json reads a normalised type word and builds a box, discrete, multi-discrete,
 * multi-binary, dict or tuple space. For the array kinds it reads the shape and flattens
 * per-element bounds or counts into vectors in row-major order. Each space counts its elements
 * against k_max_space_elements, adding children's counts as it goes, so a whole nested tree stays
 * under the bound. sample and contains walk the nested shape of the array kinds with a running
 * flat index into those vectors, and recurse into the children of dict and tuple. slot_names gives
 * one bracketed index path per scalar element.
 */
#include "tarvo_core/projects/space_util.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "pytext/pytext.hpp"
#include "pytext/str.hpp"

namespace tarvo_core::projects::space_util {
namespace {

constexpr double k_inf = std::numeric_limits<double>::infinity();

// The type is lowercased as ASCII with '_' and '-' dropped, so "Multi_Discrete" and
// "multi-discrete" both become "multidiscrete".
std::string kind_word(const Json& description) {
    if (!description.is_object()) throw SpaceError("a space description must be a JSON object");
    const auto type = description.find("type");
    if (type == description.end() || !type->is_string()) throw SpaceError("a space description needs a \"type\" text");
    std::string word;
    for (const char c : type->get<std::string>())
        if (c != '_' && c != '-') word += pytext::ascii_lower(c);
    return word;
}

// A whole double as an int64, bounds beyond its range (the int64 extremes read
// as doubles among them) held at the range's ends.
std::int64_t saturated(double whole) {
    // 2^63 is exactly a double, and casting a double at or beyond it to int64 is undefined, so
    // such values are held at the ends. For example, 1e19 gives the largest int64.
    constexpr double k_two_63 = 9223372036854775808.0;
    if (whole >= k_two_63) return std::numeric_limits<std::int64_t>::max();
    if (whole <= -k_two_63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

std::int64_t whole(const Json& v, const std::string& what) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float() && std::floor(v.get<double>()) == v.get<double>() && std::isfinite(v.get<double>()))
        return saturated(v.get<double>());
    throw SpaceError(what + " must be a whole number");
}

// Null stands for the unbounded side given by the caller. The "inf" texts are matched exactly, so
// "INF" throws.
double bound(const Json& v, double unbounded, const std::string& what) {
    if (v.is_null()) return unbounded;
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (s == "inf" || s == "+inf" || s == "Infinity" || s == "+Infinity") return k_inf;
        if (s == "-inf" || s == "-Infinity") return -k_inf;
    }
    throw SpaceError(what + " must be a number, null, \"inf\" or \"-inf\"");
}

// The shape of nested lists, read along their first elements.
std::vector<std::int64_t> nested_shape(const Json& v) {
    std::vector<std::int64_t> shape;
    // [[1,2,3],[4,5,6]] gives {2,3}, [] gives {0}, and a non-list gives {} (a scalar). The loop
    // stops at an empty list before reading its first element. Ragged lists pass here, but flatten
    // catches them.
    for (const Json* at = &v; at->is_array(); at = &(*at)[0]) {
        shape.push_back(static_cast<std::int64_t>(at->size()));
        if (at->empty()) break;
    }
    return shape;
}

// 4 gives {4}, [2,3] gives {2,3}, and [] gives {}. Every dimension must be whole and not negative.
std::vector<std::int64_t> read_shape(const Json& v, const std::string& what) {
    if (v.is_number()) {
        const std::int64_t n = whole(v, what);
        if (n < 0) throw SpaceError(what + " must not be negative");
        return {n};
    }
    if (!v.is_array()) throw SpaceError(what + " must be a list of whole numbers");
    std::vector<std::int64_t> shape;
    for (const Json& d : v) {
        shape.push_back(whole(d, what));
        if (shape.back() < 0) throw SpaceError(what + " must not be negative");
    }
    return shape;
}

// The number of elements of a shape, or k_max_space_elements + 1 for any
// number beyond it, so that the product never wraps.
std::size_t element_count(const std::vector<std::int64_t>& shape) {
    // A zero dimension makes the count 0 whatever the other dimensions are, and {} gives 1.
    if (std::find(shape.begin(), shape.end(), 0) != shape.end()) return 0;
    std::size_t n = 1;
    for (const std::int64_t d : shape) {
        // If d exceeds the bound divided by n, then n times d would exceed the bound, so the
        // sentinel is returned before the product can wrap.
        if (static_cast<std::uint64_t>(d) > k_max_space_elements / n) return k_max_space_elements + 1;
        n *= static_cast<std::size_t>(d);
    }
    return n;
}

// Counts a part of the space against the bound of the whole.
void add_elements(std::size_t& total, std::size_t more) {
    // Capping the addend keeps one huge part from wrapping the total. The throw comes as soon as
    // the running total passes the bound.
    total += std::min(more, k_max_space_elements + 1);
    if (total > k_max_space_elements)
        throw SpaceError("the space has more than " + std::to_string(k_max_space_elements) + " elements");
}

// Flattens a value of the shape, or repeats a single value over it.
template <class T, class Read>
std::vector<T> flatten(const Json& v, const std::vector<std::int64_t>& shape, const std::string& what, Read read) {
    std::vector<T> out;
    if (!v.is_array()) {
        // A scalar is repeated over the whole shape: low 0 with shape {2,3} gives six zeros, and a
        // null low gives six -inf.
        out.assign(element_count(shape), read(v));
        return out;
    }
    // The lambda takes itself as `self`, since a lambda cannot name itself. Every level must match
    // its dimension exactly, and leaves must not be lists. Leaves are read in row-major order,
    // matching the flat index used by sample_box and box_contains.
    const auto walk = [&](auto&& self, const Json& node, std::size_t dim) -> void {
        if (dim == shape.size()) {
            if (node.is_array()) throw SpaceError(what + " does not have the space's shape");
            out.push_back(read(node));
            return;
        }
        if (!node.is_array() || static_cast<std::int64_t>(node.size()) != shape[dim])
            throw SpaceError(what + " does not have the space's shape");
        for (const Json& item : node) self(self, item, dim + 1);
    };
    walk(walk, v, 0);
    return out;
}

// "int8" and "uint64" are whole-number types, while "float32" and "double" are not. Any other
// text, "bool" included, throws.
bool integral_dtype(const std::string& dtype) {
    if (dtype.rfind("int", 0) == 0 || dtype.rfind("uint", 0) == 0) return true;
    if (dtype.rfind("float", 0) == 0 || dtype == "double") return false;
    throw SpaceError("unknown dtype '" + dtype + "'");
}

// Shape {} gives one empty name, for the scalar. {2,2} gives "[0][0]", "[0][1]", "[1][0]",
// "[1][1]", and a shape with no elements gives none. The index steps like an odometer, last
// dimension first, and the walk ends when dimension 0 wraps.
void index_names(const std::vector<std::int64_t>& shape, std::vector<std::string>& out) {
    if (shape.empty()) {
        out.emplace_back();
        return;
    }
    std::vector<std::int64_t> index(shape.size(), 0);
    if (element_count(shape) == 0) return;
    for (;;) {
        std::string name;
        for (const std::int64_t i : index) name.append("[").append(std::to_string(i)).append("]");
        out.push_back(std::move(name));
        std::size_t dim = shape.size();
        while (dim > 0) {
            --dim;
            if (++index[dim] < shape[dim]) break;
            index[dim] = 0;
            if (dim == 0) return;
        }
    }
}

}  // namespace

Space Space::from_json(const Json& description) {
    Space s;
    s.m_description = description;
    const std::string word = kind_word(description);
    const auto get = [&](const char* key) -> const Json* {
        const auto it = description.find(key);
        return it == description.end() ? nullptr : &*it;
    };
    if (word == "box") {
        s.m_kind = Kind::box;
        const Json* shape = get("shape");
        const Json* low = get("low");
        const Json* high = get("high");
        // The shape comes from "shape" when given; otherwise it is read from the nesting of low's
        // list, then high's. Without any of these it stays {}, a scalar box.
        if (shape != nullptr)
            s.m_shape = read_shape(*shape, "the box's shape");
        else if (low != nullptr && low->is_array())
            s.m_shape = nested_shape(*low);
        else if (high != nullptr && high->is_array())
            s.m_shape = nested_shape(*high);
        const Json* dtype = get("dtype");
        if (dtype != nullptr && !dtype->is_string()) throw SpaceError("the box's dtype must be a text");
        s.m_integral = integral_dtype(dtype != nullptr ? dtype->get<std::string>() : "float32");
        // The elements are counted before flatten fills the bound vectors, so an oversized shape
        // throws before anything large is allocated.
        add_elements(s.m_elements, element_count(s.m_shape));
        s.m_low = flatten<double>(low != nullptr ? *low : Json(), s.m_shape, "the box's low",
                                  [](const Json& v) { return bound(v, -k_inf, "the box's low"); });
        s.m_high = flatten<double>(high != nullptr ? *high : Json(), s.m_shape, "the box's high",
                                   [](const Json& v) { return bound(v, k_inf, "the box's high"); });
        // NaN bounds are refused; equal bounds are allowed.
        for (std::size_t i = 0; i < s.m_low.size(); ++i)
            if (std::isnan(s.m_low[i]) || std::isnan(s.m_high[i]) || s.m_low[i] > s.m_high[i])
                throw SpaceError("the box's low must not exceed its high");
    } else if (word == "discrete") {
        s.m_kind = Kind::discrete;
        const Json* n = get("n");
        if (n == nullptr) throw SpaceError("a discrete space needs \"n\"");
        s.m_n = whole(*n, "the discrete space's n");
        if (s.m_n < 1) throw SpaceError("the discrete space's n must be at least 1");
        if (const Json* start = get("start")) s.m_start = whole(*start, "the discrete space's start");
        // A discrete space counts as one element.
        s.m_elements = 1;
    } else if (word == "multidiscrete") {
        s.m_kind = Kind::multi_discrete;
        const Json* nvec = get("nvec");
        if (nvec == nullptr || !nvec->is_array()) throw SpaceError("a multi-discrete space needs an \"nvec\" list");
        // nvec gives both the shape and, once flattened, the count for each element.
        s.m_shape = nested_shape(*nvec);
        add_elements(s.m_elements, element_count(s.m_shape));
        s.m_nvec = flatten<std::int64_t>(*nvec, s.m_shape, "the multi-discrete space's nvec",
                                         [](const Json& v) { return whole(v, "every nvec entry"); });
        for (const std::int64_t n : s.m_nvec)
            if (n < 1) throw SpaceError("every nvec entry must be at least 1");
    } else if (word == "multibinary") {
        s.m_kind = Kind::multi_binary;
        const Json* n = get("n");
        if (n == nullptr) throw SpaceError("a multi-binary space needs \"n\"");
        // n may be a single count or a list of dimensions, as read_shape takes either.
        s.m_shape = read_shape(*n, "the multi-binary space's n");
        add_elements(s.m_elements, element_count(s.m_shape));
    } else if (word == "dict") {
        s.m_kind = Kind::dict;
        const Json* spaces = get("spaces");
        if (spaces == nullptr || !spaces->is_object()) throw SpaceError("a dict space needs a \"spaces\" mapping");
        // Each child is built and counted in turn, so a bad or oversized child, however deep,
        // fails the whole description.
        for (const auto& [key, child] : spaces->items()) {
            s.m_keys.push_back(key);
            s.m_children.push_back(from_json(child));
            add_elements(s.m_elements, s.m_children.back().m_elements);
        }
    } else if (word == "tuple") {
        s.m_kind = Kind::tuple;
        const Json* spaces = get("spaces");
        if (spaces == nullptr || !spaces->is_array()) throw SpaceError("a tuple space needs a \"spaces\" list");
        for (const Json& child : *spaces) {
            s.m_children.push_back(from_json(child));
            add_elements(s.m_elements, s.m_children.back().m_elements);
        }
    } else {
        // The message shows the type as written, not the normalised word.
        throw SpaceError("unknown space type '" + description["type"].get<std::string>() + "'");
    }
    return s;
}

Json Space::sample_box(std::mt19937_64& rng, std::size_t& flat, std::size_t dim) const {
    // The recursion builds one list level per dimension. `flat` advances once per leaf, in the
    // same row-major order that flatten used, so the leaf at `at` reads its own bounds or count.
    if (dim < m_shape.size()) {
        Json out = Json::array();
        for (std::int64_t i = 0; i < m_shape[dim]; ++i) out.push_back(sample_box(rng, flat, dim + 1));
        return out;
    }
    const std::size_t at = flat++;
    if (m_kind == Kind::multi_discrete) return std::uniform_int_distribution<std::int64_t>(0, m_nvec[at] - 1)(rng);
    if (m_kind == Kind::multi_binary) return std::uniform_int_distribution<std::int64_t>(0, 1)(rng);
    const double low = m_low[at];
    const double high = m_high[at];
    double x = 0;
    if (std::isfinite(low) && std::isfinite(high)) {
        if (low == high) {
            x = low;
        } else if (std::isfinite(high - low)) {
            x = std::uniform_real_distribution<double>(low, high)(rng);
        } else {
            // Bounds near the largest doubles: their span is no double, so weigh them instead.
            const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
            x = std::clamp(low * (1 - u) + high * u, low, high);
        }
    } else if (std::isfinite(low)) {
        // With one finite bound, the draw is an exponential of rate 1 from that bound, inward.
        // With no finite bound, it is a standard normal.
        x = low + std::exponential_distribution<double>(1.0)(rng);
    } else if (std::isfinite(high)) {
        x = high - std::exponential_distribution<double>(1.0)(rng);
    } else {
        x = std::normal_distribution<double>(0.0, 1.0)(rng);
    }
    if (!m_integral) return x;
    // With both bounds finite, the continuous draw is set aside and a fresh integer is drawn
    // uniformly from ceil(low) to floor(high). For example, low 0.5 and high 2.5 give 1 or 2.
    if (std::isfinite(low) && std::isfinite(high)) {
        const std::int64_t lo = saturated(std::ceil(low));
        const std::int64_t hi = saturated(std::floor(high));
        if (lo > hi) return lo;
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    }
    // With a bound missing, the draw is floored: low 3 and a draw of 3.7 give 3.
    return saturated(std::floor(x));
}

Json Space::sample(std::mt19937_64& rng) const {
    switch (m_kind) {
        case Kind::box:
        case Kind::multi_discrete:
        case Kind::multi_binary: {
            std::size_t flat = 0;
            return sample_box(rng, flat, 0);
        }
        case Kind::discrete:
            // The value is offset by start: n 3 and start 5 give 5, 6 or 7.
            return m_start + std::uniform_int_distribution<std::int64_t>(0, m_n - 1)(rng);
        case Kind::dict: {
            Json out = Json::object();
            for (std::size_t i = 0; i < m_keys.size(); ++i) out[m_keys[i]] = m_children[i].sample(rng);
            return out;
        }
        case Kind::tuple: {
            Json out = Json::array();
            for (const Space& child : m_children) out.push_back(child.sample(rng));
            return out;
        }
    }
    // Reached only for a kind outside the cases above; it gives null.
    return Json();
}

Json Space::sample() const {
    // Each thread seeds its own engine once from random_device, so no engine state is shared
    // between threads.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return sample(rng);
}

bool Space::box_contains(const Json& value, std::size_t& flat, std::size_t dim) const {
    if (dim < m_shape.size()) {
        if (!value.is_array() || static_cast<std::int64_t>(value.size()) != m_shape[dim]) return false;
        for (const Json& item : value)
            if (!box_contains(item, flat, dim + 1)) return false;
        return true;
    }
    const std::size_t at = flat++;
    // Boxes take any number, and whole numbers only when the dtype is integral; both bounds count
    // as inside.
    if (m_kind == Kind::box) {
        if (!value.is_number()) return false;
        const double x = value.get<double>();
        if (m_integral && std::floor(x) != x) return false;
        return x >= m_low[at] && x <= m_high[at];
    }
    // The multi kinds take integers or truth values, with true read as 1. A float such as 1.0 is
    // refused. The range is 0 up to but not including nvec, or 2 for multi-binary.
    if (!value.is_number_integer() && !value.is_boolean()) return false;
    const std::int64_t x = value.is_boolean() ? value.get<bool>() : value.get<std::int64_t>();
    const std::int64_t top = m_kind == Kind::multi_binary ? 2 : m_nvec[at];
    return x >= 0 && x < top;
}

bool Space::contains(const Json& value) const {
    switch (m_kind) {
        case Kind::box:
        case Kind::multi_discrete:
        case Kind::multi_binary: {
            std::size_t flat = 0;
            return box_contains(value, flat, 0);
        }
        case Kind::discrete:
            // Only JSON integers count, from start up to but not including start + n.
            return value.is_number_integer() && value.get<std::int64_t>() >= m_start &&
                   value.get<std::int64_t>() < m_start + m_n;
        case Kind::dict:
            // Equal sizes plus every key present means a value with extra keys fails.
            if (!value.is_object() || value.size() != m_keys.size()) return false;
            for (std::size_t i = 0; i < m_keys.size(); ++i) {
                const auto it = value.find(m_keys[i]);
                if (it == value.end() || !m_children[i].contains(*it)) return false;
            }
            return true;
        case Kind::tuple:
            if (!value.is_array() || value.size() != m_children.size()) return false;
            for (std::size_t i = 0; i < m_children.size(); ++i)
                if (!m_children[i].contains(value[i])) return false;
            return true;
    }
    return false;
}

// Dict children are prefixed with their key as pytext::repr writes it, and tuple children with
// their index. For example, a tuple of a box of shape {2} and a discrete space gives "[0][0]",
// "[0][1]", "[1]".
std::vector<std::string> Space::slot_names() const {
    std::vector<std::string> out;
    switch (m_kind) {
        case Kind::box:
        case Kind::multi_discrete:
        case Kind::multi_binary:
            index_names(m_shape, out);
            break;
        case Kind::discrete:
            out.emplace_back();
            break;
        case Kind::dict:
        case Kind::tuple:
            for (std::size_t i = 0; i < m_children.size(); ++i) {
                std::string prefix = "[";
                prefix.append(m_kind == Kind::dict ? pytext::repr(m_keys[i]) : std::to_string(i)).append("]");
                for (const std::string& name : m_children[i].slot_names()) out.push_back(prefix + name);
            }
            break;
    }
    return out;
}

Json convert_space_to_json(const Json& description) {
    Json out = Json::array();
    // Gives one {"name": ...} object per slot, in slot order; a bad description throws SpaceError.
    for (std::string& name : Space::from_json(description).slot_names()) out.push_back({{"name", std::move(name)}});
    return out;
}

}  // namespace tarvo_core::projects::space_util
