#pragma once

// A spinner with a line of text below the printed output while work goes on.
// Prints step aside for it. On a stream that is not a terminal it shows nothing.

#include <memory>
#include <string>
#include <string_view>

#include "term/console.hpp"
#include "term/live.hpp"
#include "term/terminal.hpp"
#include "term/text.hpp"

namespace term {

class Status final : public LiveDisplay {
public:
    // Shows `text` (markup) beside a spinner until stopped or destroyed.
    Status(const Console& console, std::string_view text, std::string_view spinner_style = "green");
    ~Status() override;
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    // Replaces the text (markup).
    void update(std::string_view text);
    // Takes the spinner off the screen, so that something else can use the terminal.
    void stop();
    // Puts it back after stop().
    void start();

    std::string erase() override;
    std::string draw() override;

private:
    Terminal& m_terminal;
    Style m_spinner_style;
    Text m_text;
    std::size_t m_frame = 0;
    bool m_shown = false;
    LiveDisplay* m_previous = nullptr;
    std::unique_ptr<Ticker> m_ticker;
};

// The spinner's frames, one cell each, shown in turn.
inline constexpr std::string_view k_spinner_frames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

}  // namespace term
