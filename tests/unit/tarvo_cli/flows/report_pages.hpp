#pragma once

// What the validation report tests share: a fixed start time, the environment
// rows a page shows on this machine, and a temporary HOME.

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_core/logging/debug.hpp"

namespace report_pages {

// 2024-03-05 14:07:09, local time.
inline std::chrono::local_seconds fixed_start() {
    using namespace std::chrono;
    return local_days{year{2024} / 3 / 5} + hours{14} + minutes{7} + seconds{9};
}

inline constexpr const char* k_fixed_stamp = "20240305-140709";

// The four environment rows, each ending in a line feed.
inline std::string environment_rows(const std::string& date = "2024-03-05 14:07:09") {
    namespace debug = tarvo_core::logging::debug;
    utsname system{};
    uname(&system);
    return "| Date | " + date + " |\n| tarvo-cli | " + debug::get_tarvo_cli_version() + " |\n| tarvo-core | " +
           debug::get_tarvo_core_version() + " |\n| Python | " + debug::get_runtime_version() + " (" + system.sysname +
           " " + system.machine + ") |\n";
}

// HOME points into a temporary folder for the length of a test.
class TempHome : public ::testing::Test {
protected:
    const std::filesystem::path& home() const { return m_home.path(); }
    std::filesystem::path logs() const { return m_home.path() / ".tarvo" / "logs"; }

private:
    tarvo_test::TempDir m_home;
    tarvo_test::ScopedEnv m_env{{"HOME", m_home.path().string()}};
};

}  // namespace report_pages
