#pragma once

// A small terminal emulator: feeds the bytes a program wrote and tells what
// the screen then shows. It knows the cursor moves, erasures and line ends
// the toolkit uses; colours are dropped. Clearing from the top-left corner
// down keeps what the screen showed in history, as tmux does.

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_test {

// What a terminal does with the lines on its screen when the window's width changes.
enum class OnResize {
    // Lines are joined where the terminal wrapped them and wrapped again at the new width, the cursor
    // staying on its character; what no longer fits scrolls into history.
    reflow,
    // Each row stays where it is, cut at the new width or widened with blanks, as xterm does; rows the
    // shorter window has no room for go into history from the top, keeping the cursor's row in view.
    keep_rows,
};

class Screen {
public:
    Screen(int width = 80, int height = 24, OnResize on_resize = OnResize::reflow);

    void feed(std::string_view bytes);

    // The window resized: the lines on the screen change as `on_resize` says.
    void resize(int width, int height);

    // Every line, those scrolled off the top first; blanks at line ends and empty lines at the end dropped.
    std::vector<std::string> lines() const;
    std::string text() const;
    bool cursor_visible() const { return m_cursor_visible; }

private:
    void put(std::string glyph, int width);
    void new_line();
    void control(char final_byte, const std::string& params);
    void reflow_to(int width, int height);
    void keep_rows_at(int width, int height);
    // With the rows at the new width: those beyond `height` go into history from the top.
    void settle(int width, int height);
    std::string row_text(const std::vector<std::string>& row) const;

    int m_width;
    int m_height;
    OnResize m_on_resize;
    int m_row = 0;
    int m_col = 0;
    bool m_cursor_visible = true;
    bool m_autowrap = true;  // off: what reaches the last column overwrites it instead of wrapping
    std::vector<std::vector<std::string>> m_cells;  // "" after a wide glyph
    std::vector<bool> m_wrapped;                    // by row: the terminal wrapped it onto the next
    std::vector<std::string> m_history;
    std::string m_pending;  // an escape sequence or UTF-8 character cut by the end of a feed
};

}  // namespace tarvo_test
