/*
 * Hands a term::KeyReader a fixed list of keys, front first; used_up tells a test whether the
 * question read every key it was given. The constants and key() spell the keys a script is made
 * of.
 */
#pragma once

// Keys for interactive questions, given in advance; after the last one the input ends.

#include <deque>
#include <initializer_list>
#include <vector>

#include "term/input.hpp"

namespace tarvo_test {

class ScriptedKeys : public term::KeyReader {
public:
    ScriptedKeys(std::initializer_list<term::Key> keys) : m_keys(keys) {}
    explicit ScriptedKeys(const std::vector<term::Key>& keys) : m_keys(keys.begin(), keys.end()) {}
    term::Key next() override {
        // Every call past the script answers end_of_input, not just the first, so a question that
        // keeps reading sees the input end.
        if (m_keys.empty()) return {term::KeyKind::end_of_input};
        const term::Key key = m_keys.front();
        m_keys.pop_front();
        return key;
    }
    bool used_up() const { return m_keys.empty(); }

private:
    std::deque<term::Key> m_keys;
};

inline constexpr term::Key k_up{term::KeyKind::up}, k_down{term::KeyKind::down}, k_left{term::KeyKind::left},
    k_right{term::KeyKind::right}, k_enter{term::KeyKind::enter}, k_escape{term::KeyKind::escape},
    k_ctrl_c{term::KeyKind::interrupt}, k_space{term::KeyKind::character, U' '};

constexpr term::Key key(char32_t c) { return {term::KeyKind::character, c}; }

}  // namespace tarvo_test
