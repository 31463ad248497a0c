// The PDF module's interface: plain C, so that the program can load the
// module (and the PDF library behind it) only when a PDF is seen, and so
// that no C++ object and no exception crosses between the program's own
// runtime and the module's.
//
// The module reads a document through a source of bytes, checks that every
// page can be read, and writes documents made of its pages, in any order,
// through a sink. It allocates as it needs: a PDF run is not a text run.
//
// The module exports one symbol, quireset_pdf_interface: data, which the
// program checks (version and size) before it calls any function in it.
// Every function that can fail runs its work inside the module's one trap:
// whatever the library throws comes back as a status and a reason in the
// report, never as an exception.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// The interface's version: raised whenever a function, a field of the
// report or the meaning of either changes. A module of another version is
// not called.
enum { quireset_pdf_version = 3 };

// The bytes of the document: size bytes, any of which read_at gives.
// read_at fills exactly n bytes from offset and returns 0, or -1 when it
// cannot.
struct quireset_pdf_source {
  void* context;
  uint64_t size;
  int (*read_at)(void* context, uint64_t offset, uint8_t* buffer, size_t n);
};

// Where a written document goes: write takes all n bytes and returns 0, or
// -1 when they cannot be written (nothing more is then sent). written, when
// not null, is told as the writing goes how many of the document's pages
// are written by now (a share of its objects, counted as pages), rising to
// the page count at the end.
struct quireset_pdf_sink {
  void* context;
  int (*write)(void* context, const uint8_t* bytes, size_t n);
  void (*written)(void* context, size_t pages);
};

enum quireset_pdf_status {
  quireset_pdf_ok = 0,
  quireset_pdf_damaged,          // not readable as a PDF, even repaired
  quireset_pdf_password,         // encrypted, and opening needs a password
  quireset_pdf_no_pages,         // a document without a page
  quireset_pdf_pages_missing,    // the page tree counts more pages than can be found
  quireset_pdf_page_unreadable,  // a page (page_number) that cannot be read
  quireset_pdf_read_failed,      // the source failed
  quireset_pdf_write_failed,     // the sink failed
  quireset_pdf_failed,           // the library failed otherwise while writing
  quireset_pdf_tree_too_deep     // the page tree is deeper than the module walks
};

// The deepest page tree the module reads: /Pages within /Pages, counted
// from the root (a root that holds its pages is 1 deep).
enum { quireset_pdf_max_tree_depth = 1000 };

struct quireset_pdf_report {
  int status;
  int repaired;      // open: the library had to repair the document to read it
  int encrypted;     // open: encrypted, read without a password (an owner's
                     // restrictions); every output is written with the same
                     // encryption
  long page_number;  // the page of page_unreadable, from 1
  long pages_found;  // pages_missing: found, of pages_counted
  long pages_counted;
  // write: the warnings the library gave while it wrote, such as stream
  // data of the source that could not be read and was passed over; the
  // first one's words are in reason. The document was written (status ok)
  // but may lack what those reads would have given.
  long warnings;
  char reason[512];  // the library's words, where it gave any
};

struct quireset_pdf_document;

// One face of a booklet's sheet: two pages side by side (from 1; 0 leaves
// that half blank), turned a half turn when turned is set. The face is the
// size of the first page as shown, turned a quarter (a portrait page: the
// same paper in landscape); each page is shown as it is shown alone (its
// crop box, its rotation), scaled the same in both directions to fit its
// half and centred in it.
struct quireset_pdf_face {
  uint32_t left;
  uint32_t right;
  int turned;
};

struct quireset_pdf_api {
  uint32_t version;  // quireset_pdf_version, as the module was built
  uint32_t size;     // sizeof (quireset_pdf_api), as the module was built
  // Reads the document and every page of it. Null on failure, report says
  // why; report->repaired and report->encrypted are set also when the
  // document opens.
  quireset_pdf_document* (*open)(const quireset_pdf_source* source, quireset_pdf_report* report);
  // The pages of an open document. Cannot fail.
  long (*page_count)(const quireset_pdf_document* document);
  // Writes one document of count pages: pages[i] is a page of the source,
  // from 1, or 0 for a blank page the size and rotation of the source's
  // last page. What the document holds besides its pages (bookmarks, named
  // destinations, page labels, form fields, layers, attachments, its
  // information and encryption) comes along; what names a page that is not
  // among these is left out of this document. Returns report->status.
  int (*write)(quireset_pdf_document* document, const uint32_t* pages, size_t count,
               const quireset_pdf_sink* sink, quireset_pdf_report* report);
  // Lets the document go; null is allowed.
  void (*close)(quireset_pdf_document* document);
  // The size of a page (from 1) as it is shown: its crop box, turned by its
  // rotation. 0, or -1 when there is no such page.
  int (*shown_size)(const quireset_pdf_document* document, long page, double* width,
                    double* height);
  // Writes one document of count faces (a booklet's sheets, face by face):
  // each page's own content as a form placed on its face, its links and
  // form fields moved with it, links and outlines to a page pointing at the
  // face that holds it. Returns report->status.
  int (*write_faces)(quireset_pdf_document* document, const quireset_pdf_face* faces, size_t count,
                     const quireset_pdf_sink* sink, quireset_pdf_report* report);
};

// The module's one exported symbol.
extern const quireset_pdf_api quireset_pdf_interface;

}  // extern "C"
