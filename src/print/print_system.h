// The printer as a print system sees it: jobs on a destination, not a
// device file. A run with a print system sends what it writes to the printer
// names there, one job per open, through the host as a byte sink; without
// one, the printer names open the printer port like any other device.
//
// The print system's own code implements it (CUPS, in print/), and tests
// give a fake.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/byte_sink.h"
#include "print/turn_steps.h"

namespace quireset {

// Which job an open of the printer makes.
enum class print_job_kind : uint8_t {
  single,  // the whole output, printed at once
  side_a,  // two-sided: the fronts, printed at once
  side_b,  // two-sided: the backs, created held until side A's pile is back in the tray
  // A booklet on a printer that prints both sides: one job, flipped on the
  // short edge, in the order and stacking the server gives it
  short_edge
};

// What the turn between the two sides ended with; the run makes its exit
// status of it.
enum class turn_result : uint8_t {
  done,         // side B printed, or cancelled by the user, or left held with its commands
  failed,       // a side ended without printing; the other one is cancelled
  hung_up,      // the terminal hung up while waiting: side B left held, its commands printed
  interrupted,  // Ctrl-C while waiting: the same
  terminated    // told to stop (SIGTERM) while waiting: the same
};

// How a printer stacks its sheets, as the print system knows it: the
// printer type for a run that names none.
struct paper_path {
  bool collating;       // face down, the first page first (/C); else face up (/N)
  bool stored;          // the path stored for this printer: the type and the sheet feeder
  bool sheet_feeder;    // /F: said only by a stored path
  bool stacking_known;  // stored, or said by the server: not the server's assumption
  char destination[128];
  // Why, in words for a line of their own: "printer office stacks face
  // down, says the print server (...)".
  char reason[512];
};

class print_system : public byte_sink {
 public:
  // The name the jobs are called after: the input filespec. Kept as a
  // pointer, so the text must outlive the run's output.
  virtual void set_job_title(const char* title) = 0;

  // The document format of the jobs started from now on, as a MIME type
  // that outlives the run: text (the default) or "application/pdf".
  virtual void set_document_format(const char* format) { (void)format; }

  // Whether this side can make the two jobs of a two-sided print.
  virtual bool two_sided() const = 0;

  // Creates a job and opens its document: a small number >= 0 that stands
  // for the job, or -1 when there is no print server, no destination, or
  // the job is refused (failure_detail says why).
  virtual int start_job(print_job_kind kind) = 0;
  // Sends bytes to the job: n, or -1 when the server does not take them.
  // After a failure nothing more is sent.
  virtual int64_t write_job(int job, const uint8_t* bytes, size_t n) = 0;
  // Ends the job's document: true when the server accepted it. A job whose
  // writing failed is cancelled instead, and the result is false.
  virtual bool end_job(int job) = 0;
  // The host sees a job as a byte sink: its writes and its close.
  int64_t sink_write(int job, const uint8_t* bytes, size_t n) final {
    return write_job(job, bytes, n);
  }
  bool sink_end(int job) final { return end_job(job); }
  // Cancels every job of the run not yet handed to the user: a failed run
  // prints no part of a job.
  virtual void cancel_jobs() = 0;

  // How side A's pile goes back, before the two jobs start: side B's title
  // carries it, and side A's job ends with the blank sheet it asks for.
  virtual void set_pile(const turn::pile_facts& pile) { (void)pile; }

  // The sheets of each side as the run counts its pages, for the turn to
  // tell a side printed twice by; a side that does not follow the jobs
  // needs them not.
  virtual void count_sheets(int /*sheets_a*/, int /*sheets_b*/) {}

  // The two-sided print after both documents are in: follows side A, gives
  // the steps (numbered lines, each ending in a line feed) of what to do
  // with its pile, asks on the terminal, and releases or cancels side B.
  virtual turn_result turn_pile(const char* advice) = 0;

  // The paper path of the printer the jobs go to, the stored one first
  // when use_stored. False when the print system cannot tell (no server,
  // no printer): the run's type stays as it is, and starting the job says
  // what is wrong.
  virtual bool find_paper_path(bool use_stored, paper_path& path) {
    (void)use_stored;
    (void)path;
    return false;
  }

  // Whether the printer the jobs go to prints both sides flipped on the
  // short edge itself (its sides-supported has two-sided-short-edge).
  virtual bool prints_short_edge() { return false; }

  // The printer the jobs and the questions below are about, from now on:
  // null for the one the user's settings choose.
  virtual void set_destination(const char* name) { (void)name; }

  // The last single job the server accepted: its id and printer, for the
  // line that names it; 0 when there is none.
  virtual int last_single_job(const char** destination) {
    *destination = "";
    return 0;
  }

  // Whether side B of the last two-sided print was printed to its end.
  virtual bool side_b_printed() { return false; }

  // quireset --side-b: the user's own held side B jobs on the destination
  // (null: on every printer), oldest first; on a terminal each is asked
  // about and printed as at the turn, else listed with its commands.
  virtual turn_result held_side_b() { return turn_result::failed; }

  // Whether there is a terminal to ask the user on.
  virtual bool can_ask() { return false; }
  // Asks on the terminal and waits for one of the keys (letters in either
  // case): the key as listed, or a stop (key_interrupted for Ctrl-C, key_hung_up when the terminal
  // is gone); the terminal is put back as it was.
  static constexpr int key_interrupted = -130;
  static constexpr int key_hung_up = -129;
  virtual int ask_key(const char* question, const char* keys) {
    (void)question;
    (void)keys;
    return key_hung_up;
  }

  // Saves the paper path for the destination as the user's saved option
  // (root's: the system's); where names the file written. False when it
  // cannot, with the reason in where.
  virtual bool store_paper_path(const char* value, char* where, size_t size) {
    (void)value;
    (void)where;
    (void)size;
    return false;
  }

  // What the print system said about the latest failure, for the user, or
  // null when it said nothing worth showing.
  virtual const char* failure_detail() = 0;
  // The run's own words for the cause of the latest failure, where it knows
  // it ("the print server does not answer"), for a line of standard error
  // after the message; null when it knows none.
  virtual const char* failure_cause() { return nullptr; }
};

}  // namespace quireset
