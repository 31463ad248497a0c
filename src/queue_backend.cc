#include "queue_backend.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "print/print_queue.h"
#include "queue_child_run.h"
#include "queue_follow.h"
#include "queue_job.h"
#include "run_sequence.h"

namespace quireset {

using namespace backend;

namespace {

void on_stop(int) {
  told_to_stop = 1;
}

[[noreturn]] void end_with(int status) {
  std::_Exit(status);
}

}  // namespace

bool started_as_backend(int argument_count, char** argument_list) {
  if (argument_count >= 1 && std::strncmp(argument_list[0], "quireset:", 9) == 0) return true;
  // The server lists devices by starting each backend with no word, from
  // its own folder of them, as the user of its filters.
  const char* software = std::getenv("SOFTWARE");
  return argument_count == 1 && std::getenv("CUPS_SERVERBIN") != nullptr && software != nullptr &&
         std::strncmp(software, "CUPS/", 5) == 0 && std::getenv("DEVICE_URI") == nullptr;
}

namespace {

// The job the server started the backend for, from its words and
// environment: its printer (the queue's device), id, copies, user, title,
// queue, the layout its options choose and the server's temporary folder.
// Ends the backend, failed, when any is missing or wrong.
void read_job(int argument_count, char** argument_list, job_at_hand& job) {
  if (argument_count < 6 || argument_count > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argument_list[0]);
    end_with(backend_failed);
  }
  const char* uri = std::getenv("DEVICE_URI");
  if (uri == nullptr) uri = argument_list[0];
  if (!printer_of(uri, job.printer, sizeof job.printer)) {
    state_line("ERROR",
               "the queue's device %s names no printer: it is quireset:/PRINTER (quireset "
               "--add-queue PRINTER sets one up)",
               shown(uri));
    end_with(backend_failed);
  }
  job.id = job_number(argument_list[1]);
  job.copies_word = argument_list[4];
  job.copies = job_number(job.copies_word);
  job.user = argument_list[2];
  job.title = argument_list[3];
  const char* queue = std::getenv("PRINTER");
  if (job.id == 0 || job.copies == 0 || job.copies > 9999 || job.user[0] == '\0' ||
      queue == nullptr || !print_queue::printer_name_ok(queue)) {
    state_line("ERROR",
               "the print server started the backend without a job, its copies, a user or a queue");
    end_with(backend_failed);
  }
  std::snprintf(job.queue, sizeof job.queue, "%s", queue);
  std::snprintf(job.tag, sizeof job.tag, "%s-%d", job.queue, job.id);
  if (std::strcmp(job.queue, job.printer) == 0) {
    state_line("ERROR", "the queue %s prints on itself: its device must name another printer",
               job.queue);
    end_with(backend_failed);
  }
  char why[2048];
  if (!layout_of(argument_list[5], job.chosen, why, sizeof why)) {
    state_line("ERROR", "%s: nothing is printed", why);
    end_with(backend_failed);
  }
  // Nothing is written anywhere but in the server's temporary folder.
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || folder[0] != '/' || std::strlen(folder) >= sizeof job.folder) {
    state_line("ERROR", "the print server gave the backend no temporary folder (TMPDIR)");
    end_with(backend_failed);
  }
  std::snprintf(job.folder, sizeof job.folder, "%s", folder);
}

}  // namespace

void run_backend(run_state& s, int argument_count, char** argument_list) {
  // No device to list: a queue names its printer in its own device.
  if (argument_count == 1) end_with(backend_ok);
  static job_at_hand job{};
  read_job(argument_count, argument_list, job);

  struct sigaction stop {};
  stop.sa_handler = on_stop;
  ::sigaction(SIGTERM, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  print_queue::backend_server server;
  if (!server.start(job.user)) {
    state_line("ERROR", "the print library (libcups2) cannot be loaded");
    end_with(backend_failed);
  }
  static run_words sides{};
  if (made_before(server, job, sides)) {
    // Tried again: what was made goes on; nothing is made twice.
    state_line("INFO", "the sides of this job were made before: following them");
    end_with(follow_to_end(server, job, sides));
  }

  char why[2048];
  int from = 0;
  if (argument_count == 7) {
    from = ::open(argument_list[6], O_RDONLY | O_CLOEXEC);
    if (from < 0) {
      state_line("ERROR", "the document %s cannot be opened: %s", shown(argument_list[6]),
                 std::strerror(errno));
      end_with(backend_failed);
    }
  }
  if (!take_document(job, from, why, sizeof why)) {
    drop_document(job);
    state_line("ERROR", "%s", why);
    end_with(backend_failed);
  }
  if (!wait_for_held_sides(server, job)) {
    drop_document(job);
    end_with(backend_ok);
  }
  const int not_ready = printer_not_ready(server, job);
  if (not_ready >= 0) {
    drop_document(job);
    end_with(not_ready);
  }
  state_line("INFO", "printing %s on %s two-sided", shown(job.title), job.printer);
  child_pipes pipes{};
  const pid_t child = start_child_run(job, pipes);
  if (child == 0) {
    // The child run: the guided two-sided print of the document on the
    // printer, as quireset DOCUMENT PRN: /B runs it (a booklet: /B /Q), its
    // jobs called by the queue's job's title.
    if (s.printer != nullptr) s.printer->set_destination(job.printer);
    const char* words[] = {"quireset", job.document, "PRN:", "/B", "/Q"};
    run(s, job.chosen == layout::booklet ? 5 : 4, words, job.title);
  }
  const int status = child < 0 ? -1 : follow_child_run(child, pipes, sides);
  drop_document(job);
  if (status != 0) {
    // A failed run cancels what it made; the printer may have gone meanwhile.
    const int made[] = {sides.side_a, sides.side_b, sides.single};
    for (const int id : made)
      if (id > 0) server.cancel(id);
    const int again = printer_not_ready(server, job);
    if (again >= 0) end_with(again);
    failure_words(sides, job, why, sizeof why);
    state_line("ERROR", "%s: nothing is printed", why);
    end_with(backend_failed);
  }
  if (sides.side_b > 0) {
    print_queue::side_b_record record;
    if (record.open(job.folder, job.printer)) {
      record.add(job.tag, sides.side_a, sides.side_b);
      record.save();
    }
  }
  end_with(follow_to_end(server, job, sides));
}

}  // namespace quireset
