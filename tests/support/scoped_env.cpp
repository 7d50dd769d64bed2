/*
 * Sets and unsets environment variables, recording each one's value from before its first change
 * and putting those back in reverse order on destruction.
 */
#include "support/scoped_env.hpp"

#include <algorithm>
#include <cstdlib>

namespace tarvo_test {
namespace {

void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace

ScopedEnv::ScopedEnv(std::initializer_list<Change> changes) {
    for (const auto& [name, value] : changes) set(name, value);
}

ScopedEnv::~ScopedEnv() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) apply(it->first, it->second);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
    // Only a name's first change saves a value; saving on a later change would record this
    // object's own earlier value instead of the original.
    const bool seen = std::any_of(m_saved.begin(), m_saved.end(), [&](const Change& c) { return c.first == name; });
    if (!seen) {
        const char* previous = std::getenv(name.c_str());
        m_saved.emplace_back(name, previous != nullptr ? std::optional<std::string>(previous) : std::nullopt);
    }
    apply(name, value);
    return *this;
}

}  // namespace tarvo_test
