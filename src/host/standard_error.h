// Standard error, written in one place.
//
// Everything the program says to the user outside its console texts goes
// to standard error as a line that starts "quireset: ": hints, the progress
// line, the print turn's words, the host's own notices. They are all made
// here, in one fixed buffer each, and written to a sink: the process's own
// standard error, or the host's stand-in for it. The program's own console
// texts that standard output cannot take come here too, as they are.
//
// Standard error may be unwritable for a whole run (when it is the run's
// input or one of its outputs, say): then nothing at all is written to it.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace quireset {

// Where the bytes for standard error go. Writes as far as it goes:
// nothing is left to report its failure to.
class error_sink {
 public:
  virtual ~error_sink() = default;
  virtual void error_bytes(const char* bytes, size_t n) = 0;
  // A terminal takes the lines: names in them are shown escaped.
  virtual bool to_terminal() { return false; }
  // The terminal's width, for lines broken between words: 0 when none.
  virtual int width() { return 0; }
};

namespace standard_error {

inline constexpr char prefix[] = "quireset: ";
inline constexpr size_t prefix_length = sizeof prefix - 1;
// The longest line: room for a full path and the words around it. A longer
// line is cut, its line end kept.
inline constexpr size_t line_size = 4096 + 256;

// The process's standard error, descriptor 2; its writes are
// async-signal-safe.
error_sink& process();

// Whether standard error may be written at all; yes until said otherwise.
void set_writable(bool writable);
bool writable();

// Until it is known whether standard error may be written (it may be the
// very file the run reads or writes), what comes for it is held, in a
// fixed buffer, in the order it came. end_hold ends it: with
// `writable` (and standard error not made unwritable before), what was
// held goes out and standard error is written from then on; without it,
// what was held is dropped and nothing more is written.
void hold();
void end_hold(bool writable);
// Whether what comes is held now.
bool held();

// The process's standard error is a terminal, where a line can be drawn
// over in place with control sequences; and its width, 0 when not known.
bool is_terminal();
int columns();

// The prefix and the formatted text, NUL-terminated in out, with a line
// feed when line_end is set: the length, cut to fit size.
size_t vformat(char* out, size_t size, bool line_end, const char* format, va_list arguments);
size_t format(char* out, size_t size, bool line_end, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// A text as it may be shown on a terminal: every control byte (below 32,
// 127, and the C1 range 128 to 159, as a single byte or as UTF-8) in a
// visible escaped form ("\033", "\n", "\t", "\r", else three octal
// digits), so that no name can move the cursor, clear the screen or set a
// title. Valid UTF-8 and every other byte stay as they are. NUL-terminated
// in out, cut at a whole character or escape to fit size; the length.
size_t shown_on_terminal(const char* text, size_t n, char* out, size_t size);

// A line as a terminal of width columns shows it: the prefix and its text
// (no line end), broken at blanks between words so that no part is wider
// than the terminal, each continuation indented by the prefix's width; a
// word wider than the room left is cut at the width. A width of 0, or one
// too narrow to hold the prefix and a word, leaves the line as it is.
// Characters count as columns by UTF-8 character. NUL-terminated in out,
// cut to fit size; the length.
size_t wrapped(const char* line, size_t n, int width, char* out, size_t size);

// The one writer of a line: the prefix, the formatted text and a line
// feed, cut to line_size, to the sink; on a terminal the text as
// shown_on_terminal gives it.
void vsay(error_sink& to, const char* format, va_list arguments);
void say(error_sink& to, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Bytes as they are: a line made already, the status line's controls, a
// console text that standard output could not take.
void put(error_sink& to, const char* bytes, size_t n);

}  // namespace standard_error

}  // namespace quireset
