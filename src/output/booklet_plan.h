// A booklet: the pages laid out two to a face on sheets that are folded
// together, sheet 1 outside. Its faces are numbered as the pages of a
// two-sided document would be: face 2k-1 is the outer face of sheet k and
// face 2k its inner face, so that the order of the two passes, the blank
// sheet and the notes are those of a document of that many pages.
#pragma once

#include <cstdint>

namespace quireset {

// The most pages a booklet lays out: four to a sheet, faces counted in 16
// bits.
constexpr long max_booklet_pages = 65532;

struct booklet_face {
  uint32_t left;  // a page from 1, or 0 for a blank half
  uint32_t right;
};

// The sheets the pages need: quires of quire_sheets sheets (0: one booklet
// of them all), the last holding ceil(r/4) sheets for the r pages left.
long booklet_sheets(long pages, int quire_sheets);

// The faces to print: two a sheet; one for a single page, whose sheet has
// nothing on its inner face.
long booklet_faces(long pages, int quire_sheets);

// The pages of face n (from 1). In a quire of S sheets whose pages are
// numbered 1 to 4S, sheet k's outer face holds [4S-2k+2 | 2k-1] and its
// inner face [2k | 4S-2k+1]; a quire's pages follow the quires before it,
// and those past the document's last page are blank.
booklet_face booklet_face_pages(long pages, int quire_sheets, long face);

}  // namespace quireset
