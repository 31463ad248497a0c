/*
 * Puts what is known of a job and its printer into one phrase, added to a line the caller owns:
 * the state first, then the count of sheets while it prints, then the server's own words where
 * there are any.
 */
#include "print/job_words.h"

namespace quireset::turn {

const char* state_word(job_state state) {
  switch (state) {
    case job_state::pending:
      return "waiting in the queue";
    case job_state::held:
      return "held";
    case job_state::printing:
      return "printing";
    case job_state::stopped:
      return "stopped";
    case job_state::cancelled:
      return "cancelled";
    case job_state::aborted:
      return "aborted";
    case job_state::completed:
      return "completed";
    case job_state::unknown:
      break;
  }
  return "in an unknown state";
}

void describe_job(const job_report& job, const printer_report& printer, int total, turn_line& out) {
  if (job.state == job_state::pending && printer.state == printer_state::stopped) {
    out.add("waiting: the printer is stopped");
    if (printer.message[0] != '\0') out.add(": ").quote(printer.message);
    return;
  }
  out.add("%s", state_word(job.state));
  // A count past the total is a side printed again: the total is shown.
  if (job.state == job_state::printing && job.sheets > 0) {
    // With a total of 8, a count of 11 reads "8 of 8"; with a total of 0 the count is shown as it
    // stands.
    const int done = total > 0 && job.sheets > total ? total : job.sheets;
    if (total > 0) {
      out.add(", %d of %d sheets done", done, total);
    } else {
      out.add(", %d sheet%s done", done, done == 1 ? "" : "s");
    }
  }
  // The job's own message comes before the printer's, which stands in just for a held or stopped
  // job.
  const char* more = job.message[0] != '\0' ? job.message : nullptr;
  if (more == nullptr && (job.state == job_state::held || job.state == job_state::stopped) &&
      printer.message[0] != '\0') {
    more = printer.message;
  }
  if (more != nullptr) out.add(": ").quote(more);
}

}  // namespace quireset::turn
