// The printing order for every mode, and the order state it starts from.
#include "output/page_order.h"

#include "output/blank_sheets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quireset {
namespace {

// The state as the scan and the options leave it, the order set up.
run_state set_up(int pages, int two_sided, int collating, int sheet_feeder) {
  run_state s{};
  s.page_count = static_cast<uint16_t>(pages);
  s.two_sided = static_cast<uint8_t>(two_sided);
  s.collating = static_cast<uint8_t>(collating);
  s.sheet_feeder = static_cast<uint8_t>(sheet_feeder);
  setup_order(s, s.page_count, s);
  return s;
}

// The slots of a run as the order table writes them: "3 2 1", or "B3 A2 B1".
std::string order_of(int pages, int two_sided, int collating, int sheet_feeder) {
  run_state s = set_up(pages, two_sided, collating, sheet_feeder);
  std::string out;
  while (s.slot < s.slot_total - s.slots_dropped) {
    const page_choice c = choose_page(s, s);
    if (!out.empty()) out += ' ';
    if (two_sided) {
      out += c.output == plan_output::side_a ? "A" : c.output == plan_output::side_b ? "B" : "?";
    }
    if (!two_sided && c.output != plan_output::single) out += "?";
    out += std::to_string(c.page);
    advance_order(s, s);
  }
  return out;
}

struct order_case {
  int two_sided, collating, sheet_feeder;
  const char* orders[6];  // 1 to 6 pages
};

void PrintTo(const order_case& c, std::ostream* os) {
  *os << (c.two_sided ? "two-sided" : "single-sided") << (c.collating ? " collating" : "")
      << (c.sheet_feeder ? " feeder" : "");
}

class page_order_table : public ::testing::TestWithParam<order_case> {};

TEST_P(page_order_table, gives_every_page_once_in_printing_order) {
  const order_case& c = GetParam();
  for (int n = 1; n <= 6; ++n) {
    EXPECT_EQ(order_of(n, c.two_sided, c.collating, c.sheet_feeder), c.orders[n - 1])
        << n << " pages";
  }
}

// In two-sided rows odd pages go to B and even pages to A. The feeder matters only when collating,
// and there only for the order within A: with 4 pages, A gets 4 then 2 without a feeder, but 2
// then 4 with one. B gets 1 then 3 either way.
INSTANTIATE_TEST_SUITE_P(
    modes, page_order_table,
    ::testing::Values(
        order_case{0, 0, 0, {"1", "2 1", "3 2 1", "4 3 2 1", "5 4 3 2 1", "6 5 4 3 2 1"}},
        order_case{0, 0, 1, {"1", "2 1", "3 2 1", "4 3 2 1", "5 4 3 2 1", "6 5 4 3 2 1"}},
        order_case{0, 1, 0, {"1", "1 2", "1 2 3", "1 2 3 4", "1 2 3 4 5", "1 2 3 4 5 6"}},
        order_case{0, 1, 1, {"1", "1 2", "1 2 3", "1 2 3 4", "1 2 3 4 5", "1 2 3 4 5 6"}},
        order_case{
            1,
            0,
            0,
            {"B1", "B1 A2", "B3 A2 B1", "B3 A2 B1 A4", "B5 A2 B3 A4 B1", "B5 A2 B3 A4 B1 A6"}},
        order_case{
            1,
            0,
            1,
            {"B1", "B1 A2", "B3 A2 B1", "B3 A2 B1 A4", "B5 A2 B3 A4 B1", "B5 A2 B3 A4 B1 A6"}},
        order_case{
            1,
            1,
            0,
            {"B1", "B1 A2", "B1 A2 B3", "B1 A4 B3 A2", "B1 A4 B3 A2 B5", "B1 A6 B3 A4 B5 A2"}},
        order_case{
            1,
            1,
            1,
            {"B1", "B1 A2", "B1 A2 B3", "B1 A2 B3 A4", "B1 A2 B3 A4 B5", "B1 A2 B3 A4 B5 A6"}}));

struct start_case {
  int two_sided, collating, sheet_feeder, pages;
  int slot_total, slots_dropped, reverse_skip, alternating;
};

void PrintTo(const start_case& c, std::ostream* os) {
  *os << c.pages << " pages" << (c.two_sided ? " two-sided" : "")
      << (c.collating ? " collating" : "") << (c.sheet_feeder ? " feeder" : "");
}

class page_order_start : public ::testing::TestWithParam<start_case> {};

TEST_P(page_order_start, sets_up_the_state) {
  const start_case& c = GetParam();
  const run_state s = set_up(c.pages, c.two_sided, c.collating, c.sheet_feeder);
  EXPECT_EQ(s.slot_total, c.slot_total);
  EXPECT_EQ(s.slots_dropped, c.slots_dropped);
  EXPECT_EQ(s.reverse_skip, c.reverse_skip);
  EXPECT_EQ(s.alternating, c.alternating);
  EXPECT_EQ(s.to_file_a, 0);
  EXPECT_EQ(s.forward_now, c.collating);
  EXPECT_EQ(s.slot, 0);
}

// An even two-sided count is rounded up to an odd number of slots and one is dropped: 6 gives 7
// and 1, 998 gives 999 and 1. Only the even counts without collating also expect a reverse_skip of
// 2.
INSTANTIATE_TEST_SUITE_P(cases, page_order_start,
                         ::testing::Values(
                             // sided, collating, feeder, N: slot_total, dropped, skip, alternating
                             start_case{0, 0, 0, 4, 4, 0, 0, 1}, start_case{0, 1, 1, 4, 4, 0, 0, 0},
                             start_case{1, 0, 0, 5, 5, 0, 0, 1}, start_case{1, 0, 1, 4, 5, 1, 2, 1},
                             start_case{1, 1, 0, 5, 5, 0, 0, 1}, start_case{1, 1, 0, 4, 5, 1, 0, 1},
                             start_case{1, 1, 1, 6, 7, 1, 0, 0},
                             // The largest counts stay inside the table.
                             start_case{1, 0, 0, 999, 999, 0, 0, 1},
                             start_case{1, 0, 0, 998, 999, 1, 2, 1}));

// Every mode and every count up to the capacity: each page exactly once, on
// the side of its parity.
TEST(page_order, every_page_once_for_every_count) {
  for (int two_sided = 0; two_sided <= 1; ++two_sided) {
    for (int collating = 0; collating <= 1; ++collating) {
      for (int feeder = 0; feeder <= 1; ++feeder) {
        for (int n = 1; n <= 999; ++n) {
          run_state s = set_up(n, two_sided, collating, feeder);
          std::vector<int> seen(static_cast<size_t>(n) + 1, 0);
          int slots = 0;
          while (s.slot < s.slot_total - s.slots_dropped) {
            const page_choice c = choose_page(s, s);
            ASSERT_GE(c.page, 1);
            ASSERT_LE(c.page, n);
            ++seen[c.page];
            if (two_sided) {
              ASSERT_EQ(c.output, c.page % 2 == 1 ? plan_output::side_b : plan_output::side_a) << n;
            }
            advance_order(s, s);
            ++slots;
          }
          ASSERT_EQ(slots, n);
          for (int p = 1; p <= n; ++p)
            ASSERT_EQ(seen[static_cast<size_t>(p)], 1) << p;
        }
      }
    }
  }
}

// The plan is the order written down: for every mode and count, its slots
// after the blank sheet are the order's, each page once on its side, and
// side A begins with a blank exactly where the rule for it asks. A PDF's
// count, past what a text's page index holds, plans the same way in storage
// of its own.
TEST(page_plan, holds_the_order_and_the_blank_sheet_for_every_count) {
  for (const int n : {1, 2, 3, 4, 5, 6, 7, 998, 999, 1001, 65533, 65534}) {
    for (int two_sided = 0; two_sided <= 1; ++two_sided) {
      for (int collating = 0; collating <= 1; ++collating) {
        for (int feeder = 0; feeder <= 1; ++feeder) {
          auto s = std::make_unique<run_state>();
          s->page_count = static_cast<uint16_t>(n);
          s->two_sided = static_cast<uint8_t>(two_sided);
          s->collating = static_cast<uint8_t>(collating);
          s->sheet_feeder = static_cast<uint8_t>(feeder);
          std::vector<plan_slot> storage(static_cast<size_t>(n) + 1);
          make_plan(*s, s->page_count, *s, storage.data(), static_cast<uint32_t>(storage.size()), n,
                    0);
          const run_plan& p = s->plan;
          const bool blank = two_sided && n % 2 == 1 && collating && !feeder;
          ASSERT_EQ(p.blank_first, blank ? 1 : 0) << n;
          ASSERT_EQ(p.length, static_cast<uint32_t>(n) + (blank ? 1 : 0)) << n;
          ASSERT_EQ(p.page_slots, static_cast<uint32_t>(n));
          if (blank) {
            EXPECT_EQ(p.slots[0].page, 0);
            EXPECT_EQ(p.slots[0].output, plan_output::side_a);
          }
          // The same order as the slot loop gives.
          auto order = std::make_unique<run_state>(*s);
          setup_order(*order, order->page_count, *order);
          std::vector<int> seen(static_cast<size_t>(n) + 1, 0);
          for (uint32_t i = p.blank_first; i < p.length; ++i) {
            const plan_slot& slot = p.slots[i];
            ASSERT_EQ(slot.page, choose_page(*order, *order).page) << n << " slot " << i;
            ASSERT_GE(slot.page, 1);
            ASSERT_LE(slot.page, n);
            ++seen[slot.page];
            if (two_sided) {
              ASSERT_EQ(slot.output,
                        slot.page % 2 == 1 ? plan_output::side_b : plan_output::side_a);
            } else {
              ASSERT_EQ(slot.output, plan_output::single);
            }
            advance_order(*order, *order);
          }
          for (int page = 1; page <= n; ++page)
            ASSERT_EQ(seen[static_cast<size_t>(page)], 1) << page;
        }
      }
    }
  }
}

#ifndef NDEBUG
// Debug builds stop at a broken promise rather than read past a table: a
// slot outside the plan, a plan larger than its storage, and a page count
// (a PDF's) that the text's page index does not hold.
TEST(page_plan_death, stops_where_an_index_leaves_its_table) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  auto s = std::make_unique<run_state>();
  s->page_count = 3;
  std::vector<plan_slot> storage(4);
  make_plan(*s, s->page_count, *s, storage.data(), 4, 3, 0);
  EXPECT_DEATH(slot_at(s->plan, 3), "i < p.length");
  EXPECT_DEATH(make_plan(*s, s->page_count, *s, storage.data(), 2, 3, 0), "p.length < p.capacity");
  s->page_count = 1200;
  EXPECT_DEATH(pages_with_text(*s), "page_table_size");
}
#endif

}  // namespace
}  // namespace quireset
