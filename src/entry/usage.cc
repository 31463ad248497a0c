/*
 * Holds the program's two fixed answers about itself and picks one of them by the command line.
 * The choice needs only the words, no job or host, and prints nothing: the caller gets a pointer
 * to static text, or nullptr when the run is to go on. Nothing is filled into the texts at run
 * time, so what they say of switches, names and limits is kept in step by hand with the code that
 * acts on them.
 */
#include "entry/usage.h"

#include <cstring>

namespace quireset {

// The help panel spells out its own V1.0, so a change of version has to be made in both places.
const char version_text[] = "quireset 1.0\n";

// One string joined from its lines, each ending in its own line feed. The ranges are typed in, not
// taken from constants: the 99 sheets of /Q=n repeat max_quire_sheets, and the 0 to 99 of /L=nn
// repeats the range read_page_length accepts.
const char usage_text[] =
    "Usage: quireset INPUT [OUTPUT] [SWITCH...]\n"
    "       quireset              (in a terminal: a panel asks for each item)\n"
    "       quireset --calibrate [PRINTER]   (test sheets: the printer's paper path)\n"
    "       quireset --side-b [PRINTER]      (a side B held since an earlier run)\n"
    "       quireset --add-queue PRINTER [NAME] | --remove-queue NAME\n"
    "                 (a queue that prints two-sided on PRINTER, for any program)\n"
    "       quireset --help | --version\n"
    "\n"
    "Puts the pages of a plain-text file in printing order, so that the sheets\n"
    "come out as wanted: last page first for a printer that stacks face up, or\n"
    "split in two files, one for each side of the sheets, for two-sided printing\n"
    "on a printer without duplex. Pages end at form feeds. A PDF goes through\n"
    "the same order, its pages as they are; two-sided its sides are OUTPUT up\n"
    "to its first full stop, plus .A.pdf and .B.pdf.\n"
    "\n"
    "  INPUT     the text file or PDF, or a device name\n"
    "  OUTPUT    the file to write, or a device name; none: temp0.fil\n"
    "\n"
    "Switches, in either case, each a word of its own after INPUT:\n"
    "  /B        two-sided: OUTPUT up to its first full stop, plus .A and .B\n"
    "  /L=nn     page length: a page also ends after every nn lines (0 to 99;\n"
    "            texts only)\n"
    "  /N        for a printer that stacks face up: last page first (default;\n"
    "            to a printer name with no /N, /C or /F: the paper path stored by\n"
    "            quireset --calibrate, else the type the printer says)\n"
    "  /C        for a printer that stacks face down: first page first\n"
    "  /D        double spacing (texts only)\n"
    "  /F        a sheet feeder is in use\n"
    "  /Q        a booklet of a PDF: two pages to a face, the sheets folded\n"
    "            together (/Q=n: quires of n sheets, 1 to 99); with /B the two\n"
    "            passes, side B turned; to PRN: one job on a duplex printer\n"
    "\n"
    "Device names, exactly so, colon included:\n"
    "  CON: con:                                            the terminal\n"
    "  PRN: prn: LST: lst: LPT: lpt: LPT1: lpt1:            the printer\n"
    "  AUX: aux: COM: com: COM1: com1: RDR: rdr: PUN: pun:  the serial port\n"
    "  NUL: nul: NULL: null:                                the null device\n"
    "\n"
    "Exit status:\n"
    "  0         the job is done, or --help or --version printed\n"
    "  1         any failure: its message on standard output\n"
    "  130       guided two-sided printing interrupted (129 hang-up, 143 SIGTERM)\n"
    "\n"
    "Hints go to standard error, each line beginning \"quireset: \".\n"
    "\n"
    "More in the manual page (man quireset), a topic a line:\n"
    "  the input, the output, the switches          man quireset, OPTIONS\n"
    "  the printer, the serial port, the console    man quireset, DEVICES\n"
    "  the .A and .B files, temp0.fil               man quireset, FILES\n"
    "  two-sided printing, the operator notes       man quireset, NOTES\n"
    "  PDF documents, what limits them              man quireset, NOTES\n"
    "  booklets, quires, how to fold                man quireset, NOTES\n"
    "  the order on paper, the test sheets          man quireset, NOTES\n"
    "  printing with lp, examples                   man quireset, EXAMPLES\n"
    "  a two-sided queue for any program            man quireset, NOTES\n"
    "  hints and the progress line                  man quireset, DIAGNOSTICS\n";

const char* info_text(int argument_count, const char* const* argument_list) {
  // Two entries mean the program's own and one word. With "--help out.txt" the count is 3, so
  // "--help" is an input name there. The null test must come before strcmp, which may not be given
  // a null pointer.
  if (argument_count != 2 || argument_list[1] == nullptr) return nullptr;
  // The match is exact and heeds case: "--Help" or "./--help" gives nullptr and is left to the
  // caller, as are words such as "--calibrate".
  if (std::strcmp(argument_list[1], "--help") == 0) return usage_text;
  if (std::strcmp(argument_list[1], "--version") == 0) return version_text;
  return nullptr;
}

}  // namespace quireset
