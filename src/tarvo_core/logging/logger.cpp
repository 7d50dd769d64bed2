/*
 * Filters records by the level in the settings and writes each remaining record to standard error
 * as one soft-wrapped, level-styled line.
 */
#include "tarvo_core/logging/logger.hpp"

#include "tarvo_core/settings.hpp"
#include "term/console.hpp"

namespace tarvo_core::logging::logger {

Level threshold() {
    // The setting is read again on every call. Any value other than debug, warning or error,
    // including a misspelling, gives info.
    const std::string level = settings::log_level();
    if (level == "debug") return Level::debug;
    if (level == "warning") return Level::warning;
    if (level == "error") return Level::error;
    return Level::info;
}

void Logger::log(Level level, std::string_view message) const {
    // Relies on the enum order debug < info < warning < error.
    if (level < threshold()) return;
    // Records carry outside text: names, replies, error details.
    const std::string text = term::visible(message);
    term::Text record;
    switch (level) {
        case Level::debug:
            // Only debug records show the logger's name, and both parts are dimmed.
            record = term::Text::plain(m_name + ": ", term::Style{.dim = true});
            record.append(text, term::Style{.dim = true});
            break;
        case Level::info:
            record = term::Text::plain(text);
            break;
        case Level::warning:
            record = term::Text::plain(text, term::Style{.foreground = term::Colour::yellow});
            break;
        case Level::error:
            record = term::Text::plain(text, term::Style{.foreground = term::Colour::red});
            break;
    }
    const term::Console console(term::Stream::err);
    console.print(record, term::PrintOptions{.soft_wrap = true});
}

Logger get_logger(std::string_view name) { return Logger(std::string(name)); }

}  // namespace tarvo_core::logging::logger
