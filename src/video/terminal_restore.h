// What the terminal is given back when the process stops or ends with the
// alternate screen up, and what it is given again when the process goes
// on: the screen's restore step, registered with the owner of the signals
// (host/signals.h) while a real terminal's alternate screen is up.
//
// The signal handlers write only bytes prepared in advance: the fixed
// sequences, and the repaint that the renderer publishes after each flush,
// built in one buffer while the handlers may read the other.
//
// The same step keeps the echo of the typed answers visible: while the
// screen is up, the terminal on standard input echoes a control byte as ^
// and a letter (ECHOCTL), so a typed or pasted escape sequence is shown,
// not obeyed. Where the terminal had that off, it is switched off again
// wherever the screen is given back: release, the exit path, an ending
// signal, a stop; and on again at the continue.
#pragma once

#include <cstddef>

namespace quireset {

namespace terminal_restore {

// The one whose alternate screen is up: at the ordinary end of the process
// it gives the screen back itself, with what it has to say after.
class screen_owner {
 public:
  virtual void give_back_at_exit() = 0;

 protected:
  ~screen_owner() = default;
};

// The owner's alternate screen is up: the restore step is registered, and
// the exit path gives the terminal back through the owner.
void take(screen_owner& owner);
// The owner has given its screen back, or is going: the step goes. False
// when the step was not this owner's.
bool release(const screen_owner& owner);

// The owner's answers are read from the terminal on standard input, in
// its own line mode with echo: control bytes are echoed visibly until the
// owner releases its step. Nothing changes where they are already.
void show_typed_controls();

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
