// What the terminal is given back when the process stops or ends with the
// alternate screen up, and what it is given again when the process goes
// on: the screen's restore step, registered with the owner of the signals
// (host/signals.h) while a real terminal's alternate screen is up.
//
// The signal side writes only bytes prepared in advance: the fixed
// sequences, and the repaint that the renderer publishes after each flush,
// built in one buffer while the handlers may read the other.
#pragma once

#include <cstddef>

namespace quireset {

class terminal_video;

namespace terminal_restore {

// The terminal's alternate screen is up: its restore step is registered,
// and the exit path gives the terminal back through it.
void take(terminal_video& terminal);
// The terminal has given its screen back, or is going: the step goes.
// False when the step was not this terminal's.
bool release(const terminal_video& terminal);

// Whether the alternate screen is on the terminal, as the latest flush
// left it.
void set_shown(bool shown);

// The repaint: the renderer writes at most repaint_size bytes into the
// buffer repaint_room gives, then publishes their count.
inline constexpr size_t repaint_size = 256 * 1024;
char* repaint_room();
void publish_repaint(size_t length);

// The bytes a continue after a stop writes to the terminal: the alternate
// screen entered again and the latest repaint. At most room bytes.
size_t continue_bytes(char* out, size_t room);

}  // namespace terminal_restore

}  // namespace quireset
