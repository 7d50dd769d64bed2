#pragma once

// Spaces: the shape of a simulator's observations and actions, described in
// JSON. The kinds and their descriptions:
//   {"type": "box", "shape": [3], "low": -1.0, "high": [1, 2, 3], "dtype": "float32"}
//   {"type": "discrete", "n": 4, "start": 0}
//   {"type": "multi_discrete", "nvec": [3, 2]}
//   {"type": "multi_binary", "n": 4}            ("n" may be a shape: [2, 2])
//   {"type": "dict", "spaces": {"pos": {...}, "speed": {...}}}
//   {"type": "tuple", "spaces": [{...}, {...}]}
// A box's bounds are one number for every element or nested lists of its
// shape; null, "inf" and "-inf" stand for no bound.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pytext/ordered_json.hpp"

namespace tarvo_core::projects::space_util {

using Json = pytext::ordered_json;

// The most scalars a space may hold, all its parts together: a space is held
// whole in memory (its bounds, its samples, the names of its slots), and a
// description of a few bytes can ask for any number.
inline constexpr std::size_t k_max_space_elements = std::size_t{1} << 24;

// A space description that cannot be read; the text says what is wrong.
class SpaceError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class Space {
public:
    enum class Kind { box, discrete, multi_discrete, multi_binary, dict, tuple };

    // Throws SpaceError.
    static Space from_json(const Json& description);

    Kind kind() const { return m_kind; }
    const Json& description() const { return m_description; }

    // One random value of the space, as plain JSON (numbers, lists, mappings).
    Json sample(std::mt19937_64& rng) const;
    // Draws from a generator of this thread, seeded once at random.
    Json sample() const;

    // Whether a value lies in the space.
    bool contains(const Json& value) const;

    // The slot names of every scalar in the space, outside key first: "[0]",
    // "['pos'][1]"; "" for a space that is one scalar.
    std::vector<std::string> slot_names() const;

private:
    Space() = default;

    Json sample_box(std::mt19937_64& rng, std::size_t& flat, std::size_t dim) const;
    bool box_contains(const Json& value, std::size_t& flat, std::size_t dim) const;

    Kind m_kind = Kind::box;
    Json m_description;
    std::vector<std::int64_t> m_shape;  // box, multi_binary, multi_discrete
    std::vector<double> m_low;          // box, flattened over the shape
    std::vector<double> m_high;
    bool m_integral = false;           // box of an integer dtype
    std::vector<std::int64_t> m_nvec;  // multi_discrete, flattened
    std::int64_t m_n = 0;              // discrete
    std::int64_t m_start = 0;          // discrete
    std::vector<std::string> m_keys;   // dict
    std::vector<Space> m_children;     // dict, tuple
    std::size_t m_elements = 0;        // scalars of the whole space
};

// The slot mappings of a space: one {"name": slot} per scalar, in order.
Json convert_space_to_json(const Json& description);

}  // namespace tarvo_core::projects::space_util
