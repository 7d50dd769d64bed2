#pragma once

// Named loggers writing one record per call to standard error. Records carry
// outside text, so they are never read as markup.

#include <string>
#include <string_view>

namespace tarvo_core::logging::logger {

enum class Level { debug, info, warning, error };

class Logger {
public:
    explicit Logger(std::string name) : m_name(std::move(name)) {}

    void debug(std::string_view text) const { log(Level::debug, text); }
    void info(std::string_view text) const { log(Level::info, text); }
    void warning(std::string_view text) const { log(Level::warning, text); }
    void error(std::string_view text) const { log(Level::error, text); }

    void log(Level level, std::string_view text) const;
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

// A logger by its dotted name, which debug records show; docs/architecture.md
// lists the names in use and the code behind each.
Logger get_logger(std::string_view name);

// The level below which records are dropped, from the settings.
Level threshold();

}  // namespace tarvo_core::logging::logger
