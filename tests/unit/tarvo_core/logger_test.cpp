#include "tarvo_core/utils/logger.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tarvo_core/settings.hpp"
#include "term/terminal.hpp"

namespace {

using tarvo_core::utils::logger::get_logger;

std::string logged(const char* level_setting, const std::function<void()>& body) {
    if (level_setting != nullptr) {
        setenv("TARVO_LOG_LEVEL", level_setting, 1);
    } else {
        unsetenv("TARVO_LOG_LEVEL");
    }
    std::ostringstream err;
    std::istringstream in;
    {
        term::Terminal::Redirect capture(term::Terminal::standard_error(), err, in, {});
        body();
    }
    unsetenv("TARVO_LOG_LEVEL");
    return err.str();
}

TEST(Logger, InfoAndAboveShowByDefault) {
    const auto logger = get_logger("tarvo_cli.cli.debug_commands");
    const std::string out = logged(nullptr, [&] {
        logger.debug("hidden");
        logger.info("version : 1");
        logger.warning("careful");
        logger.error("failed [red]x[/red]");
    });
    EXPECT_EQ(out, "version : 1\ncareful\nfailed [red]x[/red]\n");
}

TEST(Logger, LevelSettingChoosesWhatShows) {
    const auto logger = get_logger("tarvo_cli.dataset.ml_jobs");
    EXPECT_EQ(logged("debug", [&] { logger.debug("polling"); }), "tarvo_cli.dataset.ml_jobs: polling\n");
    EXPECT_EQ(logged("error",
                     [&] {
                         logger.warning("w");
                         logger.error("e");
                     }),
              "e\n");
}

TEST(Settings, ReadFromTheEnvironmentWhenCalled) {
    unsetenv("TARVO_URL_API");
    unsetenv("TARVO_ENV");
    EXPECT_EQ(tarvo_core::settings::URL_API(), tarvo_core::settings::k_default_url_api);
    EXPECT_EQ(tarvo_core::settings::TARVO_ENV(), "production");
    setenv("TARVO_URL_API", "http://127.0.0.1:9000/", 1);
    setenv("TARVO_ENV", "staging", 1);
    EXPECT_EQ(tarvo_core::settings::URL_API(), "http://127.0.0.1:9000");
    EXPECT_EQ(tarvo_core::settings::TARVO_ENV(), "staging");
    unsetenv("TARVO_URL_API");
    unsetenv("TARVO_ENV");
}

}  // namespace
