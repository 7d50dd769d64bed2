#pragma once

// A small terminal emulator: feeds the bytes a program wrote and tells what
// the screen then shows. It knows the cursor moves, erasures and line ends
// the toolkit uses; colours are dropped.

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_test {

class Screen {
public:
    Screen(int width = 80, int height = 24);

    void feed(std::string_view bytes);

    // The window resized, as terminals that rewrap do: lines the terminal wrapped are joined and wrapped
    // again at the new width, the cursor staying on its character; what no longer fits scrolls into history.
    void resize(int width, int height);

    // Every line, those scrolled off the top first; blanks at line ends and empty lines at the end dropped.
    std::vector<std::string> lines() const;
    std::string text() const;
    bool cursor_visible() const { return m_cursor_visible; }

private:
    void put(std::string glyph, int width);
    void new_line();
    void control(char final_byte, const std::string& params);
    std::string row_text(const std::vector<std::string>& row) const;

    int m_width;
    int m_height;
    int m_row = 0;
    int m_col = 0;
    bool m_cursor_visible = true;
    std::vector<std::vector<std::string>> m_cells;  // "" after a wide glyph
    std::vector<bool> m_wrapped;                    // by row: the terminal wrapped it onto the next
    std::vector<std::string> m_history;
    std::string m_pending;  // an escape sequence or UTF-8 character cut by the end of a feed
};

}  // namespace tarvo_test
