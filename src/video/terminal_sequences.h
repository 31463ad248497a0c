// The control sequences the terminal is sent, ECMA-48 and the xterm
// private modes: by the renderer, and by the restore steps that give the
// screen back and take it again.
#pragma once

namespace quireset {

#define CSI "\x1b["
// SGR 0: every attribute back to the terminal's default.
#define SGR_RESET CSI "0m"
// DECTCEM set: the cursor is shown.
#define SHOW_CURSOR CSI "?25h"
// xterm mode 1049 set: save the cursor, switch to the alternate screen and
// clear it.
#define ENTER_ALTERNATE CSI "?1049h"
// xterm mode 1049 reset: back to the normal screen, the cursor saved on
// entering put back.
#define LEAVE_ALTERNATE CSI "?1049l"
// CUP with no numbers: the cursor to the top left; then ED 2: the whole
// screen erased (in the current background, hence after SGR 0).
#define CLEAR_SCREEN CSI "H" CSI "2J"
// CUP row;column, both counted from 1.
inline constexpr char cursor_position_format[] = CSI "%d;%dH";

// Leave the display as the user had it.
inline constexpr char give_back_sequence[] = SGR_RESET SHOW_CURSOR LEAVE_ALTERNATE;
inline constexpr char enter_sequence[] = ENTER_ALTERNATE;
inline constexpr char clear_sequence[] = SGR_RESET CLEAR_SCREEN;

}  // namespace quireset
