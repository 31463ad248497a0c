// Everything one run holds, in one record that is all zero at the start.
// Buffers are fixed fields: nothing is allocated while a run goes on.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "print/print_system.h"
#include "run/plan.h"
#include "video/video.h"

namespace quireset {

constexpr int max_arguments = 32;  // entry 0, the program, included
constexpr int name_size = 255;     // 254 characters and the terminator
constexpr int max_pages = 999;
constexpr int page_table_size = max_pages + 1;
// A text's plan: a slot for each page, and the blank sheet side A may begin with.
constexpr int max_text_slots = page_table_size + 1;
// Larger than a page needs: the scan reads its blocks here, and fewer, larger
// reads cost less. Pages longer than it go through it in pieces.
constexpr int page_buffer_size = 128 * 1024;
constexpr int help_row_count = 20;
constexpr int help_row_size = 68;  // 67 characters and a NUL
constexpr int screen_rows = 25;
constexpr int screen_columns = 80;
constexpr int option_answer_count = 7;

// The run's state comes in records, each written by the folder named
// above it and read elsewhere through the record's type (a function takes
// const job& when it only reads the job). run_state holds them all, so
// that every field keeps its one name (s.page_count). A function is handed
// the records it uses; run_context, which every failure needs, is the
// first of them.

// run/: what a run reaches the world through, and how it ends. Only ever
// the first base of a run_state: fail_run and end_run (run/run_end.cc)
// reach the rest of the state from it, to close its files and tell its
// notes; nothing else does.
struct run_context {
  host* sys;      // where files, devices and the console are reached
  video* screen;  // the text display of the entry screen; null when there is none
  // Where the printer names print, one job per open; null when they open
  // the printer port instead.
  print_system* printer;
  int exit_status;  // 0 unless the run failed
};

// The job: what the command line or the entry screen asked for. Written by
// entry/, the printer's own type by choose_printer_type (output/); read
// only after that.
struct job {
  // Arguments, as the entry point received them; absent entries are null.
  int argument_count;
  const char* argument_list[max_arguments];
  const char* input_arg;
  const char* second_arg;
  const char* option_arg;

  // Options.
  uint8_t two_sided;
  uint16_t page_length;
  uint8_t collating;
  uint8_t double_space;
  uint8_t sheet_feeder;
  uint8_t output_named;
  const char* text_option;     // the first /D or /L word: a PDF has no lines to space or count
  uint8_t type_named;          // /C or /N was given
  uint8_t feeder_named;        // /F was given
  uint8_t booklet;             // /Q: the pages laid out two to a face, the sheets folded
  uint8_t quire_sheets;        // /Q=n: quires of n sheets; 0 is one booklet of all of them
  const char* booklet_option;  // the /Q word as given
  // The printer's own type and feeder, when the output is a print job that
  // names no type (choose_printer_type).
  paper_path printer_path;
  const char* job_title;  // what print jobs are called: the input filespec when null

  // File names.
  char input_name[name_size];
  char output_name[name_size];
};

// entry/: the entry screen's buffers.
struct entry_buffers {
  // Entry screen.
  const char* help_rows[help_row_count];
  uint8_t screen_save[screen_rows * screen_columns * 2];
  uint8_t box_attr;
  uint8_t video_mode;
  uint8_t video_page;
  uint8_t entered_count;
  char input_answer[name_size];
  char output_answer[name_size];
  char option_answer_1[80];
  char option_answer_2[80];
  char option_answer_3[8];
  char option_answer_4[8];
  char option_answer_5[8];
  char option_answer_6[8];
  char option_answer_7[8];
};

// pages/: the text's page index (the scan); a PDF's route writes its page
// count and size here too.
struct text_pages {
  // Page index. Offsets are 64-bit so that texts over 4 GiB do not wrap.
  uint64_t page_table[page_table_size];
  uint16_t page_count;
  uint16_t slot_count;
  uint64_t byte_offset;
  uint16_t lines_in_page;
  alignas(4096) uint8_t page_buffer[page_buffer_size];  // page-aligned: reads copy in aligned

  // A PDF input: "%PDF-" at its first byte, or at pdf_start behind what
  // mail and web servers leave ahead of it (then pdf_guessed: it is a PDF
  // only if the library finds one there, else a text after all, and
  // pdf_declined keeps the scan from taking it for one again). The scan
  // stops at its first block and leaves it open, input_size bytes read.
  uint8_t input_is_pdf;
  uint8_t pdf_guessed;
  uint8_t pdf_declined;
  uint64_t pdf_start;
  uint64_t input_size;
  file_version input_version;  // what the first pass read, when it can tell
  uint8_t input_versioned;
};

// output/: the open files of the run, and the pair's names (the job's
// output_name to its stem, then .A and .B: form_two_sided_names).
struct output_files {
  char name_a[name_size];
  char name_b[name_size];

  // Open files.
  file_handle input_file;
  file_handle output_file;
  file_handle file_a;
  file_handle file_b;
  uint8_t printing_sides;     // file_a and file_b are the two jobs of a two-sided print
  uint8_t printing_one_page;  // two-sided, one page: file_b is a job, file_a the null device
};

// output/: the order's cursor and the plan it made.
struct order_cursor {
  // Order state.
  uint8_t forward_now;
  uint8_t alternating;
  uint8_t to_file_a;
  uint8_t reverse_skip;
  uint16_t slots_dropped;
  uint16_t slot;
  uint16_t slot_total;  // the page count, one more where both sides must pair up

  // The plan the order made: a text's in plan_slots, a PDF's in its route's
  // storage.
  run_plan plan;
  plan_slot plan_slots[max_text_slots];
};

// output/: the text writer's page in hand.
struct emission {
  // Emission.
  int64_t page_bytes;
  uint32_t page_fill;    // bytes of piece_buffer taken
  uint8_t control_byte;  // single control bytes are written from here
  uint8_t mid_line;      // double spacing: a line goes on into the next piece
  // The pieces of a page that are read rather than moved inside the host:
  // a double-spaced page, the edited end of a page. Page-aligned, as the
  // scan's buffer is.
  alignas(4096) uint8_t piece_buffer[page_buffer_size];
};

// run/: what a failure tells after its message.
struct failure_record {
  // Lines for standard error that a failure gives after its message.
  char failure_notes[1024];
};

// run/: the progress line.
struct progress_record {
  // Progress line.
  uint8_t progress_on;  // this pass may show it
  uint8_t progress_pass;
  uint16_t progress_pages;  // pages found or written in this pass
  uint64_t
      progress_bytes;  // bytes of text scanned or written in this pass (a PDF's: read or written)
  uint32_t progress_total;         // a writing pass's: the pages its outputs take in all
  uint64_t progress_total_bytes;   // a text's writing pass: the bytes of text its pages hold
  uint64_t progress_pass_started;  // the clock at the start of this pass
  uint64_t progress_next;          // the clock at which to draw next
};

// Everything one run holds, all zero at the start.
struct run_state : run_context,
                   job,
                   entry_buffers,
                   text_pages,
                   output_files,
                   order_cursor,
                   emission,
                   failure_record,
                   progress_record {};

// True when the filespecs were typed at the entry screen: the lines keep
// the cuts of typed input (blanks, line feeds). Words of the command line
// are names as they stand.
inline bool words_typed(const entry_buffers& s) {
  return s.entered_count > 0;
}

}  // namespace quireset
