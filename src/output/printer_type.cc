/*
 * Fills in a print job's collating and sheet feeder settings from the printer's paper path and
 * tells the user in one hint which type was taken. Every early return comes before those two
 * settings are written, so the job then keeps what it had.
 */
#include "output/printer_type.h"

#include "host/device_names.h"
#include "run/hint.h"

namespace quireset {

void choose_printer_type(run_context& r, job& j) {
  if (!j.output_named || device_named(j.output_name) != device_kind::printer) return;
  print_system* printer = r.printer;
  if (printer == nullptr || j.type_named) return;
  paper_path& path = j.printer_path;
  if (!printer->find_paper_path(!j.feeder_named, path)) return;
  j.collating = path.collating ? 1 : 0;
  const char* type = path.collating ? "/C" : "/N";
  // Only a stored path decides the sheet feeder; otherwise j.sheet_feeder stays as it was, so a /F
  // given alone still counts.
  if (path.stored) {
    j.sheet_feeder = path.sheet_feeder ? 1 : 0;
    hint(r,
         "printing for %s%s: %s; name /C, /N or /F to print otherwise, or remove it: lpoptions -p "
         "%s -r quireset-paper-path",
         type, path.sheet_feeder ? " /F" : "", path.reason, path.destination);
    return;
  }
  hint(r,
       "printing for %s, the %s page first: %s; if it stacks the other way, name %s, or learn its "
       "paper path once: quireset --calibrate %s",
       type, path.collating ? "first" : "last", path.reason, path.collating ? "/N" : "/C",
       path.destination);
}

}  // namespace quireset
