#include "entry/usage.h"

#include <cstring>

namespace quireset {

const char version_text[] = "quireset 1.0\n";

const char usage_text[] =
    "Usage: quireset INPUT [OUTPUT] [SWITCH...]\n"
    "       quireset                 (in a terminal: a panel asks for each item)\n"
    "       quireset --help | --version\n"
    "\n"
    "Rearranges the pages of a plain-text file into printing order, so that the\n"
    "sheets come out in the order they are wanted: last page first for a printer\n"
    "that stacks its sheets face up, or split into two files, one for each side\n"
    "of the sheets, for two-sided printing on a printer without duplex. Pages end\n"
    "at form feeds and, with /L=nn, after every nn lines.\n"
    "\n"
    "  INPUT    the text file to rearrange, or a device name below; with no\n"
    "           words and no terminal the text comes from standard input\n"
    "  OUTPUT   the file to write (created, or overwritten in place), or a device\n"
    "           name; left out, the pages go to temp0.fil. With /B the pages go to\n"
    "           a pair of files named OUTPUT up to its first full stop, plus .A\n"
    "           (the even pages) and .B (the odd pages): out.txt gives out.A and\n"
    "           out.B\n"
    "\n"
    "Switches, in either case, each a word of its own after INPUT:\n"
    "  /B       two-sided printing (default: single-sided)\n"
    "  /L=nn    page length: a page also ends after every nn lines, 0 to 99\n"
    "           (default 0: pages end only at form feeds)\n"
    "  /N       for a non collating printer, sheets stacked face up (default):\n"
    "           last page first\n"
    "  /C       for a collating printer, sheets stacked face down: first page\n"
    "           first\n"
    "  /D       double space the output (default: single space)\n"
    "  /F       a sheet feeder is in use (default: not in use)\n"
    "\n"
    "Device names, exactly as written here, colon included:\n"
    "  CON: con:                             the terminal: standard input when\n"
    "                                        read, standard output when written\n"
    "  PRN: prn: LST: lst: LPT: lpt: LPT1: lpt1:\n"
    "                                        the printer: a print job for the\n"
    "                                        printer lp would use (/dev/lp0 in a\n"
    "                                        build without CUPS)\n"
    "  AUX: aux: COM: com: COM1: com1: RDR: rdr: PUN: pun:\n"
    "                                        the serial port, /dev/ttyS0\n"
    "  NUL: nul: NULL: null:                 the null device, /dev/null\n"
    "\n"
    "Examples:\n"
    "  quireset report.txt PRN:\n"
    "      print report.txt single-sided, last page first, for a printer that\n"
    "      stacks face up\n"
    "  quireset report.txt PRN: /B\n"
    "      two-sided on the printer: side A prints, side B waits for Enter\n"
    "  quireset report.txt out /B\n"
    "      two-sided: writes out.A and out.B and shows notes about the pile of\n"
    "      sheets that printing out.A makes (its front is the sheet printed\n"
    "      first, its end the sheet printed last). Print out.A FIRST; remove or\n"
    "      add sheets as the notes say; put the pile back in the tray so that\n"
    "      its blank sides get printed, the sheet printed last going in first\n"
    "      (with /C /F: the sheet printed first); then print out.B. Print each\n"
    "      with lp -o document-format=text/plain\n"
    "\n"
    "Exit status: 0 when the job is done, 1 after any failure.\n"
    "The manual page (man quireset) describes the two-sided procedure step by\n"
    "step.\n";

const char* info_text(int argument_count, const char* const* argument_list) {
  if (argument_count != 2 || argument_list[1] == nullptr) return nullptr;
  if (std::strcmp(argument_list[1], "--help") == 0) return usage_text;
  if (std::strcmp(argument_list[1], "--version") == 0) return version_text;
  return nullptr;
}

}  // namespace quireset
