/*
 * Tests that loggers from get_logger write to the terminal's standard error, filtered by
 * TARVO_LOG_LEVEL, and that settings are read from the environment on every call. logged() sets or
 * unsets the level variable, redirects standard error into a string while the body runs, and
 * returns what was written.
 */
#include "tarvo_core/logging/logger.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "support/scoped_env.hpp"
#include "tarvo_core/settings.hpp"
#include "term/terminal.hpp"

namespace {

using tarvo_core::logging::logger::get_logger;

// A null level_setting unsets TARVO_LOG_LEVEL so that the default level applies. ScopedEnv puts
// the variable back when the helper returns.
std::string logged(const char* level_setting, const std::function<void()>& body) {
    const tarvo_test::ScopedEnv env{
        {"TARVO_LOG_LEVEL", level_setting != nullptr ? std::optional<std::string>(level_setting) : std::nullopt}};
    std::ostringstream err;
    std::istringstream in;
    {
        // The redirect lives in its own scope, so it is undone before err is read.
        term::Terminal::Redirect capture(term::Terminal::standard_error(), err, in, {});
        body();
    }
    return err.str();
}

TEST(Logger, InfoAndAboveShowByDefault) {
    const auto logger = get_logger("tarvo_cli.cli.debug_commands");
    const std::string out = logged(nullptr, [&] {
        logger.debug("hidden");
        logger.info("version : 1");
        logger.warning("careful");
        logger.error("failed [red]x[/red]");
        logger.error("detail \x1b[2J\rx");
    });
    // At the default level lines carry no logger-name prefix, and debug is dropped. Markup-like
    // text passes through verbatim, while the ESC and CR control characters are written escaped as
    // \x1b and \r.
    EXPECT_EQ(out, "version : 1\ncareful\nfailed [red]x[/red]\ndetail \\x1b[2J\\rx\n");
}

TEST(Logger, LevelSettingChoosesWhatShows) {
    const auto logger = get_logger("tarvo_cli.dataset.ml_jobs");
    // At debug level each line is prefixed with the logger's name and a colon.
    EXPECT_EQ(logged("debug", [&] { logger.debug("polling"); }), "tarvo_cli.dataset.ml_jobs: polling\n");
    // At error level the warning is dropped and only the error shows.
    EXPECT_EQ(logged("error",
                     [&] {
                         logger.warning("w");
                         logger.error("e");
                     }),
              "e\n");
}

TEST(Settings, ReadFromTheEnvironmentWhenCalled) {
    tarvo_test::ScopedEnv env{{"TARVO_URL_API", std::nullopt}, {"TARVO_ENV", std::nullopt}};
    // With both variables unset, the defaults come back.
    EXPECT_EQ(tarvo_core::settings::URL_API(), tarvo_core::settings::k_default_url_api);
    EXPECT_EQ(tarvo_core::settings::TARVO_ENV(), "production");
    // Set after the first reads; the new values show at once, so nothing is cached. The trailing
    // slash of the URL is dropped.
    env.set("TARVO_URL_API", "http://127.0.0.1:9000/").set("TARVO_ENV", "staging");
    EXPECT_EQ(tarvo_core::settings::URL_API(), "http://127.0.0.1:9000");
    EXPECT_EQ(tarvo_core::settings::TARVO_ENV(), "staging");
}

}  // namespace
