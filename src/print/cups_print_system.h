// Inside the CUPS print system: the run's jobs and what it keeps of them,
// for the three files that work on them (cups_printer.cc, the jobs;
// cups_turn_server.cc, the turn's requests; cups_held_jobs.cc, a held
// side B printed by a later run). Not for use outside print/.
#pragma once

#include <cups/cups.h>

#include <cstddef>
#include <cstdint>

#include "print/print_library.h"
#include "print/print_system.h"
#include "print/turn_seam.h"

namespace quireset {

// One job per side of a two-sided print; a single job is side A's.
struct print_job {
  http_t* http;       // the job's own connection, so that both sides can stream at once
  cups_dest_t* dest;  // owned: freed when the job is released
  int job_id;
  bool open;      // the document is being written
  bool failed;    // a write failed: nothing more is sent
  bool finished;  // the document's request is ended
  bool ours;      // created by this run and not yet handed to the user
  bool a_side;    // one of the two jobs of a two-sided print
};

// Closes the job's connection and frees its destination; the job is empty
// after.
void release(print_job& job);
// Whether the server's status is a success.
inline bool accepted(ipp_status_t status) {
  return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

class cups_print_system final : public print_system {
 public:
  void set_job_title(const char* title) override { job_title_ = title; }
  void set_document_format(const char* format) override { document_format_ = format; }
  bool two_sided() const override { return true; }
  int start_job(print_job_kind kind) override;
  int64_t write_job(int side, const uint8_t* bytes, size_t n) override;
  bool end_job(int side) override;
  void cancel_jobs() override;
  void set_pile(const turn::pile_facts& facts) override {
    pile_ = facts;
    pile_set_ = true;
  }
  turn_result held_side_b() override;
  void count_sheets(int sheets_a, int sheets_b) override {
    side_sheets_[0] = sheets_a;
    side_sheets_[1] = sheets_b;
  }
  turn_result turn_pile(const char* advice) override;
  bool find_paper_path(bool use_stored, paper_path& path) override;
  bool prints_short_edge() override;
  void set_destination(const char* name) override { chosen_destination_ = name; }
  bool side_b_printed() override { return b_printed_; }
  int last_single_job(const char** destination) override {
    *destination = single_destination_;
    return single_id_;
  }
  bool can_ask() override;
  int ask_key(const char* question, const char* keys) override;
  bool store_paper_path(const char* value, char* where, size_t size) override;
  const char* failure_detail() override;
  const char* failure_cause() override;

  // Every job made from now on carries the queue's tag and its copies, and
  // its id goes to report_fd (see make_jobs_for_queue).
  void make_jobs_for_queue(const char* tag, const char* copies, int report_fd) {
    queue_tag_ = tag;
    queue_copies_ = copies;
    queue_report_ = report_fd;
  }

  // Connects the job to the print server: false with the reason kept
  // for failure_detail (or the server's silence, said as the cause).
  bool connect(print_job& job);

  // The jobs of the run, by side (turn::side_a, turn::side_b), for the
  // turn's requests.
  print_job jobs[2] = {};
  // Whether side A's destination lists a two-sided value among its sides.
  bool both_sides_reported = false;

 private:
  // The end of a side's text as the print server's text filter sets it
  // into pages: after a form feed, any byte but the end-of-text byte 26
  // begins a page, so the line ends that follow the last form feed (as
  // they do after every page cut by /L) make an empty sheet. Those bytes,
  // and the blank sheet side A prints for side B's last page, are settled
  // at the end of the document: what may be the end of the text is held
  // until more text comes.
  struct text_end {
    char held[4096];
    size_t count;
    bool after_form_feed;  // the last byte sent was a form feed
  };

  void keep_server_error();
  void keep_error(const char* text);
  bool find_destination(print_job& job);
  bool create(print_job& job, print_job_kind kind);
  bool settles_end() const;
  bool send_held(int side);
  bool send_end(int side);
  int64_t send(int side, const uint8_t* bytes, size_t n);

  const char* job_title_ = nullptr;
  // What the jobs' documents are: text, or a PDF.
  const char* document_format_ = CUPS_FORMAT_TEXT;
  const char* chosen_destination_ = nullptr;  // null: the user's settings choose
  bool b_printed_ = false;
  int side_sheets_[2] = {0, 0};  // as the run counted its pages
  bool has_error_ = false;
  char error_[512] = {};
  // The last single job the server took, for the line that names it.
  int single_id_ = 0;
  char single_destination_[128] = {};
  // How side A's pile goes back: side B's title says it, side A's end
  // follows it.
  turn::pile_facts pile_ = {};
  bool pile_set_ = false;
  text_end ends_[2] = {};
  // The queue's job the jobs are made for, and where their ids go.
  const char* queue_tag_ = nullptr;
  const char* queue_copies_ = nullptr;
  int queue_report_ = -1;
};

// The two jobs of a two-sided print as the turn sees them, on the
// system's side A connection (cups_turn_server.cc).
class cups_turn_server final : public turn::print_server {
 public:
  explicit cups_turn_server(cups_print_system& system) : system_(system) {}
  turn::reply job(int side, turn::job_report& report) override;
  turn::reply printer(turn::printer_report& report) override;
  turn::reply queue(turn::queue_job* out, int capacity, int& count) override;
  turn::reply release_b(char* why, size_t size) override;
  turn::reply cancel(int side) override;
  int job_id(int side) override { return system_.jobs[side].job_id; }
  const char* destination() override;
  const char* server_name() override { return lib.cupsServer(); }
  bool prints_both_sides() override { return system_.both_sides_reported; }

 private:
  turn::reply ask(ipp_op_t operation, const char* uri_name, const char* uri, const char* resource,
                  const char* const* attributes, int count, ipp_t*& answer,
                  const char* which_jobs = nullptr);
  cups_print_system& system_;
};

// The URI of a job and of a printer, as the server names them, escaped
// where the name needs it; false when it does not fit.
bool job_uri(int job_id, char* uri, size_t size);
bool printer_uri(const char* name, char* uri, size_t size);

}  // namespace quireset
