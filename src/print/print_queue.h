// A print queue whose device is quireset: two-sided printing for every
// program that prints. The queue NAME has the device quireset:/PRINTER and
// a description of its own that takes PDF; the print server runs quireset
// as the queue's backend for each job, which prints the job on PRINTER as
// guided two-sided printing does: side A at once, side B held.
//
// Here: setting such a queue up and taking it away, and what the backend
// asks the server, always as the owner of the job it works for.
#pragma once

#include <cstddef>

namespace quireset::print_queue {

// The option every job made for a queue's job carries, so that a run of
// the backend for the same job finds what an earlier one made: its value
// is "QUEUE-ID". The server keeps it with the job and ignores it.
inline constexpr char tag_option[] = "quireset-queue-job";
// The choice of layout in the queue's description, and its two values.
inline constexpr char layout_option[] = "QuiresetLayout";

// A printer name as the server takes one: 1 to 127 printable characters,
// none of them a space, /, #, \, ?, ' or ".
bool printer_name_ok(const char* name);

// Where the queue's description (a PPD) is: next to the program (in the
// build folder), else where it is installed from the program's own folder.
void find_description(char* path, size_t size);

// quireset --add-queue PRINTER [NAME] and --remove-queue NAME, on the
// server that the print settings name: what was done, or why not, on
// standard error; the exit status.
int add_queue(const char* printer, const char* name, const char* description_file);
int remove_queue(const char* name);

// The server's numbers for the states of a job.
namespace job_state {
inline constexpr int pending = 3;
inline constexpr int held = 4;
inline constexpr int printing = 5;
inline constexpr int stopped = 6;
inline constexpr int cancelled = 7;
inline constexpr int aborted = 8;
inline constexpr int completed = 9;
}  // namespace job_state

// A job as the backend sees it: the server's numbers, and its words.
struct job_look {
  int state;      // the server's job-state (job_state), 0 when the job is not known
  int documents;  // the documents it holds
  int sheets;     // sheets completed, -1 when not said
  char message[256];
  char reasons[128];
};

enum class printer_look { ready, stopped, refusing, missing, unreachable };

// The print server as the backend asks it, every request made as the user
// the job is for.
class backend_server {
 public:
  backend_server() = default;
  ~backend_server();
  backend_server(const backend_server&) = delete;
  backend_server& operator=(const backend_server&) = delete;

  // Loads the print library and sets the user every request is made as;
  // false when the library cannot be loaded.
  bool start(const char* user);

  // How the printer is: its own words (or the server's) in words.
  printer_look printer(const char* name, char* words, size_t size);
  // The job; false when the server does not answer.
  bool job(int id, job_look& look);
  bool cancel(int id);
  // The jobs on the printer that carry a tag, oldest first, up to
  // capacity (with unfinished_only, those not ended); false when the
  // server does not answer.
  struct tagged_job {
    int id;
    int state;
    char tag[160];
  };
  bool tagged(const char* printer, bool unfinished_only, tagged_job* jobs, int capacity,
              int& count);

 private:
  // One request (an ipp_t, which it frees); the answer, to be let go with
  // forget, or null: then unanswered_ tells no answer from a no.
  void* ask(void* request, const char* resource);
  void forget(void* answer);
  void* http_ = nullptr;  // an http_t
  bool unanswered_ = false;
};

// The side B jobs the queues of a printer made and that may still be held,
// in a small file in the server's temporary folder: a queue's next job
// waits while one of them is held. Each line: the queue's job as
// "QUEUE-ID", side A's id, side B's id.
class side_b_record {
 public:
  struct entry {
    char queue_job[160];
    int side_a;
    int side_b;
  };
  static constexpr int capacity = 64;

  // The file for the printer in the folder (the server's TMPDIR); locked
  // while it is read and written. False when it cannot be opened.
  bool open(const char* folder, const char* printer);
  ~side_b_record();
  side_b_record() = default;
  side_b_record(const side_b_record&) = delete;
  side_b_record& operator=(const side_b_record&) = delete;

  entry entries[capacity] = {};
  int count = 0;

  void add(const char* queue_job, int side_a, int side_b);
  void drop(int index);
  // Writes the entries back and lets the lock go; false when the file does
  // not take them.
  bool save();

 private:
  int fd_ = -1;
};

}  // namespace quireset::print_queue
