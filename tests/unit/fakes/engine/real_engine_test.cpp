#include "fakes/engine/real_engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing::HasSubstr;

// Under the engine fixture (TARVO_ENGINE_MANAGED=1) a test takes only the
// locks ctest queued it for (TARVO_ENGINE_CTEST_LOCKS), so that none of its
// time-out goes by waiting for another test; run by hand, it takes any.
TEST(EngineLocks, UnderTheFixtureATestTakesOnlyTheLocksCtestGaveIt) {
    struct Case {
        const char* what;
        std::optional<std::string> managed;
        std::optional<std::string> given;
        bool taken;
    };
    const Case cases[] = {
        {"run by hand", std::nullopt, std::nullopt, true},
        {"by hand, the fixture's value off", "0", std::nullopt, true},
        {"given alone", "1", "historian", true},
        {"given among others", "1", "image-records,historian,host-ports-8000-8888", true},
        {"others given", "1", "image-records,host-ports-8000-8888", false},
        {"none given", "1", std::nullopt, false},
        {"an empty list", "1", "", false},
        {"a longer name given", "1", "historians", false},
        {"a shorter name given", "1", "histor", false},
    };
    const tarvo_test::TempDir state;
    for (const Case& c : cases) {
        const tarvo_test::ScopedEnv env{{"TARVO_ENGINE_STATE", state.path().string()},
                                        {"TARVO_ENGINE_MANAGED", c.managed},
                                        {"TARVO_ENGINE_CTEST_LOCKS", c.given}};
        if (c.taken) {
            EXPECT_NO_THROW(tarvo_fakes::EngineLock("historian")) << c.what;
            continue;
        }
        try {
            tarvo_fakes::EngineLock("historian");
            ADD_FAILURE() << c.what << ": the lock was taken";
        } catch (const std::logic_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("'historian'")) << c.what;
            EXPECT_THAT(e.what(), HasSubstr("tests/engine/locks.cmake")) << c.what;
        }
    }
}

// The machine's ports are a lock ctest gives by name too.
TEST(EngineLocks, TheHostPortsAreTakenOnlyWhereCtestGaveThem) {
    const tarvo_test::ScopedEnv env{{"TARVO_ENGINE_MANAGED", "1"}, {"TARVO_ENGINE_CTEST_LOCKS", "image-records"}};
    EXPECT_THROW(tarvo_fakes::HostPortsLock(), std::logic_error);
}

}  // namespace
