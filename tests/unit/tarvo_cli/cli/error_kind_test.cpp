// The kind an error line of the container commands names.

#include "tarvo_cli/cli/kit/error_kind.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "tarvo_core/networking/sim/client.hpp"

namespace {

namespace client = tarvo_core::networking::sim::client;

// SimTimeoutError yields "TimeoutError" and SimError yields its second constructor argument. Other
// exceptions yield their bare type name without namespaces.
TEST(ErrorKind, NamesTheSimulatorsKindOrTheTypeWithoutItsNamespaces) {
    struct Case {
        std::function<void()> raise;
        std::string kind;
    };
    const Case cases[] = {
        {[] { throw client::SimTimeoutError("no answer"); }, "TimeoutError"},
        {[] { throw client::SimError("refused", "ConnectionError"); }, "ConnectionError"},
        {[] { throw std::invalid_argument("bad"); }, "invalid_argument"},
        {[] { throw std::filesystem::filesystem_error("gone", std::error_code()); }, "filesystem_error"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            // This guards against a case whose lambda returns without throwing, which would
            // otherwise pass silently.
            FAIL() << "nothing was thrown for " << c.kind;
        } catch (const std::exception& error) {
            EXPECT_EQ(tarvo_cli::cli::error_kind(error), c.kind);
        }
    }
}

}  // namespace
