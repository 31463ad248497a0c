// The job as the print server hands it to the backend of a queue (the words
// it starts the backend with, the job's options, the document on standard
// input), and the backend's words back to the server: its state lines and
// its exit statuses.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace quireset::backend {

// A backend's exit statuses, as the print server reads them.
constexpr int backend_ok = 0;
constexpr int backend_failed = 1;  // the queue's error policy (abort-job) aborts the job
constexpr int backend_hold = 3;    // the job is held until it is released
constexpr int backend_retry = 6;   // the job is tried again later

constexpr int poll_ms = 1000;
// How long the server may stay silent before the job is tried again.
constexpr int patience_s = 5 * 60;

// Set when the server tells the backend to stop (SIGTERM: the job is
// cancelled, or the server stops).
extern volatile sig_atomic_t told_to_stop;

// One state line for the server: "INFO: ...", "WARNING: ...", "ERROR: ...".
// The server takes lines, so no line end may be in the words.
void state_line(const char* kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The job's title in a state line: its control bytes shown escaped.
const char* shown(const char* title);

// Sleeps ms milliseconds, or less when told to stop meanwhile; false when
// told to stop.
bool sleep_or_stop(int ms);

// The printer of the queue's device, "quireset:/PRINTER", its %XX undone.
bool printer_of(const char* uri, char* printer, size_t size);

// A job number as the server gives it: digits only, at least 1.
int job_number(const char* word);

enum class layout : uint8_t { two_sided, booklet };

// The layout from the job's options, as the server writes them for its
// backends: apart by spaces, each "name=value" (several values apart by
// commas), or a name alone for a yes (a "no" before it for a no); in a
// value a backslash stands before each space, tab, line end, backslash and
// quote. Only the layout is taken from them; a list that is not of that
// form, or a layout that is not one of the two, is refused (false, why
// set).
bool layout_of(const char* options, layout& chosen, char* why, size_t size);

// What the backend works with.
struct job_at_hand {
  int id;
  int copies;  // the queue's job's, which the server's filter leaves to the device
  const char* copies_word;
  const char* user;
  const char* title;
  char queue[160];    // the queue's name
  char printer[160];  // where it prints
  char tag[200];      // QUEUE-ID
  layout chosen;
  char folder[1024];  // the server's temporary folder
  char document[1100];
};

// The document, copied from standard input (or the file named) into the
// server's temporary folder: a PDF is read from anywhere in it. False
// with why set when it is no PDF or cannot be copied.
bool take_document(job_at_hand& job, int from, char* why, size_t size);

// Removes the document's copy, if one was made.
void drop_document(job_at_hand& job);

}  // namespace quireset::backend
