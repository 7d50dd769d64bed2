#pragma once

// Environment variables (HOME among them) changed for as long as this lives:
// each comes back to what it was before, set or not.
//
//   tarvo_test::ScopedEnv env{{"HOME", home.path().string()}, {"TARVO_LOG_LEVEL", std::nullopt}};
//   env.set("DOCKER_HOST", "unix:///tmp/x.sock");

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_test {

class ScopedEnv {
public:
    using Change = std::pair<std::string, std::optional<std::string>>;  // no value: unset

    ScopedEnv() = default;
    ScopedEnv(std::initializer_list<Change> changes);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // The variable's value until this goes out of scope, or until the next change.
    ScopedEnv& set(const std::string& name, const std::optional<std::string>& value);
    ScopedEnv& unset(const std::string& name) { return set(name, std::nullopt); }

private:
    // Each variable's value from before its first change, restored in reverse order.
    std::vector<Change> m_saved;
};

}  // namespace tarvo_test
