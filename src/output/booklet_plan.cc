/*
 * Works out, from the page count and quire size alone, how many sheets a booklet takes and which
 * two pages share a face; sheets_for rounds up for both, so counts and layout agree.
 */
#include "output/booklet_plan.h"

#include <cassert>

namespace quireset {

namespace {

long sheets_for(long pages) {
  return (pages + 3) / 4;
}

}  // namespace

long booklet_sheets(long pages, int quire_sheets) {
  if (quire_sheets == 0) return sheets_for(pages);
  const long per_quire = 4L * quire_sheets;
  return pages / per_quire * quire_sheets + sheets_for(pages % per_quire);
}

long booklet_faces(long pages, int quire_sheets) {
  return pages == 1 ? 1 : 2 * booklet_sheets(pages, quire_sheets);
}

booklet_face booklet_face_pages(long pages, int quire_sheets, long face) {
  assert(face >= 1 && face <= booklet_faces(pages, quire_sheets));
  const long sheet = (face + 1) / 2;  // from 1, over all quires
  const long per_quire = quire_sheets == 0 ? sheets_for(pages) : quire_sheets;
  const long quire = (sheet - 1) / per_quire;
  const long first_page = 4 * per_quire * quire;  // the pages before this quire
  const long left = pages - first_page;
  // Only the last quire can be short, and the formulas go by its own size. With 10 pages in quires
  // of 2 sheets, face 5 is sheet 3, so first_page is 8, left 2 and in_quire 1: blank | page 9.
  const long in_quire = left >= 4 * per_quire ? per_quire : sheets_for(left);
  const long k = (sheet - 1) % per_quire + 1;
  const long s = in_quire;
  const bool outer = face % 2 == 1;
  const long l = outer ? 4 * s - 2 * k + 2 : 2 * k;
  const long r = outer ? 2 * k - 1 : 4 * s - 2 * k + 1;
  auto page = [&](long n) { return n <= left ? static_cast<uint32_t>(first_page + n) : 0u; };
  return {page(l), page(r)};
}

}  // namespace quireset
