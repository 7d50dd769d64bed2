/*
 * Checks that get_type reads the type from a pyproject.toml's [tool.tarvo] table, gives nullopt
 * when that table is absent, and throws runtime_error for broken TOML or a missing file.
 */
#include "tarvo_core/utils/plugin_util.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace {

using tarvo_core::utils::plugin_util::get_type;

TEST(PluginType, ReadFromToolTable) {
    tarvo_test::TempDir dir;
    const auto file = (dir.path() / "pyproject.toml").string();
    std::ofstream(file) << "[project]\nname = \"pilot\"\n[tool.tarvo]\ntype = \"agent-teacher\"\n";
    EXPECT_EQ(get_type(file), "agent-teacher");
    // Each std::ofstream truncates the file, so every step replaces the whole content.
    std::ofstream(file) << "[project]\nname = \"pilot\"\n";
    EXPECT_EQ(get_type(file), std::nullopt);
    std::ofstream(file) << "[tool.tarvo\n";
    EXPECT_THROW(get_type(file), std::runtime_error);
    EXPECT_THROW(get_type((dir.path() / "missing.toml").string()), std::runtime_error);
}

}  // namespace
