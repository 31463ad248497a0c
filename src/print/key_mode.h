// A question that one key answers, on the controlling terminal: the
// terminal taken into key mode while it waits, and given back as it was on
// every way out. The turn's question and the test sheets' questions both
// ask this way.
#pragma once

namespace quireset::keys {

// Opens the controlling terminal for reading keys and writing the
// question: a descriptor, or -1 when the process has none.
int open_terminal();

// Takes tty into key mode: no line editing and no echo, each key read as
// it is pressed. With signal_keys_as_bytes, Ctrl-C (and the other keys that
// raise signals) come as bytes, so that the question itself puts the
// terminal back; without it they raise their signals as before. While key
// mode is on, a signal that ends or stops the process gives the terminal
// its modes back first and ends the question's line, and the continue after
// a stop takes key mode again (see resumed). False when tty has no
// terminal modes: nothing is changed then. One terminal at a time.
bool enter_key_mode(int tty, bool signal_keys_as_bytes);
// Gives the terminal the modes it had before enter_key_mode; nothing when
// key mode is not on.
void leave_key_mode();
// Whether the process was stopped and went on since key mode was entered
// or since the last call: the question has scrolled out of sight under the
// shell's words, and is to be asked again.
bool resumed();

// One key from tty: its byte (0 to 255), key_gone when the terminal is gone
// (end of input, or a failed read), key_not_ready when a non-blocking tty
// has none yet. A read that a signal interrupts is made again.
constexpr int key_gone = -1;
constexpr int key_not_ready = -2;
int read_key(int tty);

}  // namespace quireset::keys
