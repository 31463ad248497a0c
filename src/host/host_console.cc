// The console and standard error: console text buffered for standard
// output, console line input, and the notices and the status line on
// standard error.
#include <cstdarg>
#include <cstring>

#include "host/host.h"
#include "host/standard_error.h"

namespace quireset {

void host::console(const char* text) {
  console_bytes(text, std::strlen(text));
}

void host::console_bytes(const char* bytes, size_t n) {
  if (console_watch_ != nullptr) console_watch_->console_coming(bytes, n);
  console_written_ += n;
  // Text that standard output cannot take is shown on standard error, whole.
  if (console_failed_ || standard_output_refused_ || console_text_to_error_ ||
      !put_console(bytes, n)) {
    notice_bytes(bytes, n);
  }
}

void host::console_text_to_error() {
  // What is held is console text: nothing has gone to the device yet.
  if (console_fill_ > 0) notice_bytes(console_buffer_, console_fill_);
  console_fill_ = 0;
  console_text_to_error_ = true;
}

void host::refuse_standard_output() {
  standard_output_refused_ = true;
  if (console_fill_ > 0) notice_bytes(console_buffer_, console_fill_);
  console_fill_ = 0;
}

bool host::put_console(const char* bytes, size_t n) {
  while (n > 0) {
    if (console_fill_ == console_buffer_size && !flush_console()) return false;
    size_t room = console_buffer_size - console_fill_;
    size_t part = n < room ? n : room;
    std::memcpy(console_buffer_ + console_fill_, bytes, part);
    console_fill_ += part;
    bytes += part;
    n -= part;
  }
  return true;
}

bool host::flush_console() {
  if (console_watch_ != nullptr) console_watch_->console_flushing();
  if (status_shown_ && console_fill_ > 0 && console_to_terminal()) clear_status();
  size_t done = 0;
  while (done < console_fill_ && !console_failed_) {
    const int64_t w = sys_console_write(console_buffer_ + done, console_fill_ - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w != sys_console_again || !sys_console_wait()) {
      // No progress is a failure too, not a reason to spin.
      const char* reason = sys_reason();
      standard_error::format(note_, sizeof note_, true, "cannot write to standard output: %s",
                             reason);
      console_failed_ = true;
    }
  }
  console_fill_ = 0;
  if (console_watch_ != nullptr) console_watch_->console_flushed();
  return !console_failed_;
}

size_t host::read_console_line(char* buffer, size_t size) {
  flush_console();  // the prompt is on the screen before the answer is read
  size_t length = 0;
  auto store = [&](char c) {
    if (length + 1 < size) buffer[length] = c;
    ++length;
  };
  // One byte at a time: nothing past the line is taken from standard input,
  // so a later read of the console device goes on where the line ended.
  bool carriage_return = false;
  bool line_feed = false;
  while (!console_input_ended_) {
    uint8_t c = 0;
    if (sys_console_read(&c, 1) != 1 || c == 26) {
      console_input_ended_ = true;
      break;
    }
    if (c == '\n') {
      carriage_return = false;
      line_feed = true;
      break;
    }
    if (carriage_return) store('\r');
    carriage_return = c == '\r';
    if (!carriage_return) store(static_cast<char>(c));
  }
  if (carriage_return) store('\r');  // a CR at the end of input is no line end
  if (size > 0) buffer[length < size ? length : size - 1] = '\0';
  if (line_feed && console_watch_ != nullptr && size > 0) {
    console_watch_->console_line_read(buffer, length < size ? length : size - 1, length);
  }
  return length;
}

bool host::is_terminal(stream which) {
  uint8_t& known = terminal_known_[static_cast<int>(which)];
  if (known == 0) known = sys_is_terminal(which) ? 2 : 1;
  return known == 2;
}

bool host::notices_to_terminal() {
  return is_terminal(stream::error);
}

bool host::console_to_terminal() {
  return is_terminal(stream::output);
}

bool host::console_from_terminal() {
  return is_terminal(stream::input);
}

void host::notice_bytes(const char* bytes, size_t n) {
  standard_error::put(errors_, bytes, n);  // a hint that cannot be shown changes nothing
}

void host::notice(const char* lines) {
  clear_status();
  flush_console();
  notice_bytes(lines, std::strlen(lines));
}

void host::vsay(const char* format, va_list arguments) {
  clear_status();
  flush_console();
  standard_error::vsay(errors_, format, arguments);
}

void host::say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsay(format, arguments);
  va_end(arguments);
}

void host::show_status(const char* line) {
  // Carriage return, the line, then EL (erase to the end of the line) for
  // what a longer line before it left.
  if (!status_shown_) sys_status_line(true);
  notice_bytes("\r", 1);
  notice_bytes(line, std::strlen(line));
  notice_bytes("\x1b[K", 3);
  status_shown_ = true;
}

void host::clear_status() {
  if (!status_shown_) return;
  notice_bytes("\r\x1b[K", 4);
  status_shown_ = false;
  sys_status_line(false);
}

}  // namespace quireset
