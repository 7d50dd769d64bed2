#pragma once

// The world of the `tarvo guidance` and `tarvo scenario` tests: a user signed
// in to the fake platform, in organization org-1 with one project p-1 and two
// simulators. Questions are answered through standard input, one line each;
// the working directory is the sandbox's home.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "support/scoped_env.hpp"
#include "support/tarvo_run.hpp"
#include "tarvo_api/auth/session.hpp"

namespace tarvo_test {

using Json = pytext::ordered_json;

class ProjectItemsWorld : public testing::Test {
protected:
    void SetUp() override {
        m_env.set("HOME", sandbox.home().string());
        platform.start();
        sandbox.set_env("TARVO_URL_API", platform.url());
        tarvo_api::auth::session::save(platform.url(), {.access_token = "test-token"});
    }

    RunResult tarvo(const std::vector<std::string>& args, const std::string& input = {}) const {
        return sandbox.run(args, {.input = input});
    }

    void write(const std::filesystem::path& relative, const std::string& content) const {
        const auto path = sandbox.home() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    std::vector<std::string> operations() const {
        std::vector<std::string> names;
        for (const auto& request : platform.journal()) names.push_back(request.operation);
        return names;
    }

    tarvo_fakes::FakePlatform platform{Json::parse(R"({
        "tokens": ["test-token"],
        "organizations": [{"uuid": "org-1", "name": "Acme"}],
        "projects": [{"id": "p-1", "name": "Robots", "organizationId": "org-1"}],
        "simulators": [{"id": "s-1", "name": "cartpole", "organizationId": "org-1"},
                       {"id": "s-2", "name": "lift", "organizationId": "org-1"}]})")};
    Sandbox sandbox;

private:
    ScopedEnv m_env;
};

}  // namespace tarvo_test
