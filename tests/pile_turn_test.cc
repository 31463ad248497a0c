// The turn between the two sides, in memory: a print server and a console
// told a story on one clock, so that waits of minutes take no time. Each
// case is a story and what the person at the printer is told.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "print/memory_turn.h"
#include "print/pile_turn.h"

namespace {

using namespace quireset;
using namespace quireset::turn;

// Story times are milliseconds on the memory clock, counted from 0. An outage of 60 * minute lasts
// until 3,600,000 ms, well past the five minutes after which the turn gives up on the server.
constexpr int64_t minute = 60 * 1000;

using story_steps = std::function<void(memory_print_server&, memory_console&)>;

// One case of the table. The entries fill it by position, so the order of the fields is part of
// every entry and a new field in the middle would shift them all.
struct turn_story {
  // Printed by PrintTo and made into the test's name by story_name, so two cases of one suite may
  // not share it.
  std::string name;
  // Side A prints three sheets from 0 to 3 s; then the case's own story.
  story_steps story;
  // What run_turn must return. A cancelled side B still counts as done, while a server that gives
  // no answer for too long is failed.
  turn_result result;
  // Pieces of text, not whole lines. A piece listed twice must be said twice, because each search
  // starts after the piece found before it.
  std::vector<std::string> said;  // in this order
  // Pieces that may stand nowhere in the transcript, whatever came before or after them.
  std::vector<std::string> unsaid;
  // Read from the server's own report, so that right words over a wrong job state still fail.
  job_state side_b;  // at the end
};

// Handed to run_turn in the plan and looked for in the transcript as it is, with its line feed.
const char advice[] = "1. Take the printed sheets out of the output tray as they lie.\n";
// Looked for as one unbroken text, so the turn may not wrap it. Cases where side B is left held
// expect it in said. Cases where side B is cancelled or lost list it in unsaid, since the commands
// would then name a job nobody can resume.
const char commands[] =
    "side B stays held as job 12 on cap. Once side A's pile is back in the tray, print it: "
    "quireset --side-b, or lp -i 12 -H resume";

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// turn_story. Without it a failing case would be shown as the bytes of the struct.
void PrintTo(const turn_story& c, std::ostream* os) {
  *os << c.name;
}

// Both suites below use this one fixture and its one test body. They differ only in where their
// stories come from.
class turn_stories : public ::testing::TestWithParam<turn_story> {};

// Plays one story and compares what was said and what became of side B. The server and the console
// share one clock, so a key press, an outage and a printed sheet fall in the order of their times.
// Everything is set up before run_turn, which then plays it through.
TEST_P(turn_stories, end_as_told) {
  const turn_story& c = GetParam();
  memory_clock clock;
  memory_print_server server(clock);
  memory_console console(clock);
  // Starts at 0 with a sheet each second: one is out at 1 s, two at 2 s, three at 3 s. An event at
  // 1'500 therefore comes in the middle of the second sheet, and one at 2'500 in the middle of the
  // third.
  server.side_a_prints(0, 3, 1000);
  // The story only sets switches and books events for later times. A field it writes directly
  // holds from the first moment of the turn, while one written inside at() changes at that time.
  c.story(server, console);
  const turn_plan plan{advice, 3, 3};
  EXPECT_EQ(run_turn(server, console, plan), c.result);
  const std::string all = console.transcript();
  // Where the next search begins. It moves only on a match, so after a missing piece the later
  // ones are still looked for from the last one found, and one fault does not hide the rest.
  size_t from = 0;
  for (const std::string& line : c.said) {
    const size_t at = all.find(line, from);
    EXPECT_NE(at, std::string::npos) << "not said (in its place): " << line << "\n" << all;
    if (at != std::string::npos) from = at + line.size();
  }
  for (const std::string& line : c.unsaid)
    EXPECT_EQ(all.find(line), std::string::npos) << "said: " << line << "\n" << all;
  EXPECT_EQ(server.reports[side_b].state, c.side_b) << all;
  // A count is never shown past its total.
  for (const std::string& line : console.shown)
    EXPECT_EQ(line.find("4 of 3"), std::string::npos) << line;
}

// The time is absolute, not a delay after the last event. Side A is normally done at 3 s, so an
// Enter at 10'000 comes when the question has been up for a while.
void enter_at(memory_console& console, int64_t ms) {
  console.press(ms, key::enter);
}

const std::vector<turn_story> stories = {
    {"Enter prints side B",
     [](memory_print_server&, memory_console& c) { enter_at(c, 10'000); },
     turn_result::done,
     {"side A went to printer cap as job 11; side B is job 12", "~ side A (job 11): printing",
      "~ side A (job 11): printing, 2 of 3 sheets done", "~ side A (job 11): completed", advice,
      "? 2. Press Enter", "> enter", "both sides are printed."},
     {"waiting for the print server", "extra"},
     job_state::completed},
    {"q cancels side B",
     [](memory_print_server&, memory_console& c) { c.press(10'000, key::quit); },
     turn_result::done,
     {"> quit", "side B (job 12) is cancelled: side A's sheets hold the even pages only",
      "run the same quireset command again"},
     {commands},
     job_state::cancelled},
    {"Ctrl-C at the question leaves side B held with its commands",
     [](memory_print_server&, memory_console& c) { c.stop_at(10'000, key::interrupted); },
     turn_result::interrupted,
     {"? 2. Press Enter", "interrupted.", commands, "or cancel it: cancel 12"},
     {},
     job_state::held},
    {"a hang-up at the question is status 129, side B held, its commands said",
     [](memory_print_server&, memory_console& c) { c.press(10'000, key::hung_up); },
     turn_result::hung_up,
     {commands},
     {"both sides"},
     job_state::held},
    {"a request to stop is 143",
     [](memory_print_server&, memory_console& c) { c.stop_at(10'000, key::terminated); },
     turn_result::terminated,
     {commands},
     {},
     job_state::held},
    {"nobody to ask: the advice and the commands",
     [](memory_print_server&, memory_console& c) { c.terminal = false; },
     turn_result::done,
     {"once side A is printed:", advice, commands},
     {"? 2. Press Enter"},
     job_state::held},
    {"nobody to ask and the server away: status 1, the commands all the same",
     [](memory_print_server& s, memory_console& c) {
       // Without a terminal there is no key to wait for, so the turn must end by itself and leave
       // side B held.
       c.terminal = false;
       // Away from the start, so nothing can be learned of either job. The turn may then say that
       // side B may still be held, but not that it is gone.
       s.out_of_reach(0, 60 * minute);
     },
     turn_result::failed,
     {"the print server at /run/cups/cups.sock does not answer: side B may still be held there.",
      commands},
     {"no longer on the print server"},
     job_state::held},
    {"other keys are told what Enter and q do, and the question stays",
     [](memory_print_server&, memory_console& c) {
       // Only the Enter one second later may release side B. The other key has to leave it held.
       c.press(5'000, key::other);
       enter_at(c, 6'000);
     },
     turn_result::done,
     {"? 2. Press Enter",
      "Enter prints side B, once side A's pile is back in the tray; q cancels "
      "side B.",
      "both sides are printed."},
     {},
     job_state::completed},
    {"after Ctrl-Z and fg the question is asked again",
     [](memory_print_server&, memory_console& c) {
       // The question stands twice in said, so it has to appear a second time after the first, and
       // before the Enter.
       c.press(5'000, key::resumed);
       enter_at(c, 6'000);
     },
     turn_result::done,
     {"? 2. Press Enter", "? 2. Press Enter", "> enter", "both sides are printed."},
     {},
     job_state::completed},

    // The server away for a while.
    {"Enter while the server is away: side B is released once it is back",
     [](memory_print_server& s, memory_console& c) {
       // The arguments are the start and the end of the outage: 9 s to 129 s. Enter falls one
       // second into it, and two minutes are fewer than the five the turn waits, so the release
       // still goes through.
       s.out_of_reach(9'000, 9'000 + 2 * minute);
       enter_at(c, 10'000);
     },
     turn_result::done,
     {"> enter", "waiting for the print server at /run/cups/cups.sock",
      "the print server at /run/cups/cups.sock answers again.", "both sides are printed."},
     {"no longer on the print server"},
     job_state::completed},
    {"a server away for five minutes ends with status 1 and the commands",
     [](memory_print_server& s, memory_console& c) {
       // The outage outlasts the five minutes of waiting, so side B is never released and has to
       // be left with its commands.
       s.out_of_reach(9'000, 60 * minute);
       enter_at(c, 10'000);
     },
     turn_result::failed,
     {"waiting for the print server at /run/cups/cups.sock", "has not answered for 5 minutes",
      commands, "or cancel it: cancel 12"},
     {"no longer on the print server", "both sides", "answers again"},
     job_state::held},
    {"Ctrl-C while the server is away still names side B",
     [](memory_print_server& s, memory_console& c) {
       s.out_of_reach(9'000, 60 * minute);
       enter_at(c, 10'000);
       // Twenty seconds after Enter, well inside the five minutes, so it is the interrupt that
       // ends the wait and not the time limit.
       c.stop_at(30'000, key::interrupted);
     },
     turn_result::interrupted,
     {"waiting for the print server", "interrupted.", commands},
     {"no longer on the print server"},
     job_state::held},
    {"a server away while side A prints: its first sheets are extra",
     [](memory_print_server& s, memory_console& c) {
       // One sheet is out when the server goes at 1.5 s. Side A starts afresh at 40 s, so that
       // sheet is printed a second time and the person has to be told.
       s.out_of_reach(1'500, 40'000);
       // Started again from its first sheet once the server is back.
       s.at(40'000, [](memory_print_server& s) { s.side_a_prints(40'000, 3, 1000); });
       // The second printing ends at 43 s (40'000 + 3 * 1000), so this Enter answers the question
       // and does not come during the printing.
       enter_at(c, 60'000);
     },
     turn_result::done,
     {"waiting for the print server", "answers again", "~ side A (job 11): completed",
      "the sheets printed before that are extra", advice, "both sides are printed."},
     {},
     job_state::completed},
    {"a server away for five minutes while side A prints",
     [](memory_print_server& s, memory_console&) { s.out_of_reach(1'500, 60 * minute); },
     turn_result::failed,
     {"waiting for the print server", "has not answered for 5 minutes about side A", commands},
     {"? 2. Press Enter"},
     job_state::held},
    {"side B gone from the server: said so, no commands",
     [](memory_print_server& s, memory_console& c) {
       // Between the end of side A at 3 s and Enter at 10 s. Only the lost mark changes, which is
       // why the report checked at the end still reads held.
       s.at(8'000, [](memory_print_server& s) { s.lost[side_b] = true; });
       enter_at(c, 10'000);
     },
     turn_result::failed,
     {"side B (job 12) is no longer on the print server."},
     {commands},
     job_state::held},
    {"side A gone from the server while it prints",
     [](memory_print_server& s, memory_console&) {
       // Side B is untouched and still held, so here the commands are said, unlike in the case
       // where side B itself is lost.
       s.at(1'500, [](memory_print_server& s) { s.lost[side_a] = true; });
     },
     turn_result::failed,
     {"side A (job 11) is no longer on the print server.", commands},
     {"? 2. Press Enter"},
     job_state::held},
    {"side B that holds no pages is cancelled",
     [](memory_print_server& s, memory_console&) { s.reports[side_b].documents = 0; },
     turn_result::failed,
     {"side B (job 12) holds no pages: it is cancelled."},
     {"? 2. Press Enter", commands},
     job_state::cancelled},
    {"a release refused keeps the commands",
     [](memory_print_server& s, memory_console& c) {
       // The text is the server's answer and is repeated after the colon. A refused release
       // changes nothing on the server, so side B stays held and its commands still work.
       s.release_refused = "Forbidden";
       enter_at(c, 10'000);
     },
     turn_result::failed,
     {"side B (job 12) could not be released: Forbidden", commands},
     {},
     job_state::held},

    // The server's words.
    {"side A aborted: the server's message, not its keyword",
     [](memory_print_server& s, memory_console&) {
       // Both texts are set, so the case shows which one wins: the message is said, and the
       // keyword stands in unsaid.
       s.at(2'500, [](memory_print_server& s) {
         job_report& a = s.reports[side_a];
         a.state = job_state::aborted;
         std::snprintf(a.reason, sizeof a.reason, "processing-to-stop-point");
         std::snprintf(a.message, sizeof a.message, "Job submission timed out.");
       });
     },
     turn_result::failed,
     {"side A (job 11) ended aborted (Job submission timed out.): side B (job 12) is "
      "cancelled too."},
     {"processing-to-stop-point"},
     job_state::cancelled},
    {"side A aborted and side B's cancel unanswered: it may still be held, its commands said",
     [](memory_print_server& s, memory_console&) {
       s.at(2'500, [](memory_print_server& s) {
         s.reports[side_a].state = job_state::aborted;
         std::snprintf(s.reports[side_a].message, sizeof s.reports[side_a].message, "Stopped");
       });
       // With no answer to the cancel, the turn cannot know whether side B is gone. It must say
       // "is not printed" in place of "cancelled too" and give the commands, as the job may still
       // be there.
       s.cancel_unanswered = true;
     },
     turn_result::failed,
     {"side A (job 11) ended aborted (Stopped): side B (job 12) is not printed.", commands},
     {"cancelled too"},
     job_state::held},
    {"side A aborted without a message: the keyword",
     [](memory_print_server& s, memory_console&) {
       // Only the keyword is set this time, so it takes the place of the message between the
       // brackets.
       s.at(2'500, [](memory_print_server& s) {
         job_report& a = s.reports[side_a];
         a.state = job_state::aborted;
         std::snprintf(a.reason, sizeof a.reason, "job-aborted-by-system");
       });
     },
     turn_result::failed,
     {"side A (job 11) ended aborted (job-aborted-by-system)"},
     {},
     job_state::cancelled},
    {"side B aborted after its release",
     [](memory_print_server& s, memory_console& c) {
       // The state side B takes once it is released. Until Enter it stays held like any other side
       // B.
       s.b_after_release = job_state::aborted;
       // Set from the start, while side B is held, but it is to be told only as the reason side B
       // ended.
       std::snprintf(s.reports[side_b].message, sizeof s.reports[side_b].message, "Filter failed");
       enter_at(c, 10'000);
     },
     turn_result::failed,
     {"side B (job 12) ended aborted (Filter failed)."},
     {"both sides"},
     job_state::aborted},

    // Side A printed again.
    {"a printer stopped during side A and started again: the first sheets are extra",
     [](memory_print_server& s, memory_console& c) {
       // One sheet is out at the stop. The second printing runs from 20 s to 23 s and adds three,
       // so a count that simply ran on would reach 4 of 3, which is what unsaid rules out.
       s.printer_stops_during_a(1'500, "out of paper");
       s.at(20'000, [](memory_print_server& s) { s.side_a_prints(20'000, 3, 1000); });
       enter_at(c, 40'000);
     },
     turn_result::done,
     {"~ side A (job 11): waiting: the printer is stopped: out of paper",
      "~ side A (job 11): printing, 3 of 3 sheets done",
      "side A was printed again from its first sheet after the printer stopped or the print "
      "server restarted: the sheets printed before that are extra.",
      advice, "? 2. Press Enter"},
     {"4 of 3", "5 of 3"},
     job_state::completed},
    {"a count past side A's total says the first sheets are extra",
     [](memory_print_server& s, memory_console& c) {
       // Five sheets of three can only mean that some were printed twice. The line shown stops at
       // 3 of 3, and the surplus is told as extra sheets.
       s.at(2'500, [](memory_print_server& s) { s.reports[side_a].sheets = 5; });
       enter_at(c, 10'000);
     },
     turn_result::done,
     {"~ side A (job 11): printing, 3 of 3 sheets done", "are extra", advice},
     {},
     job_state::completed},

    // Other jobs between the sides.
    {"another job printed onto the pile before the question is named",
     [](memory_print_server& s, memory_console& c) {
       // At 3 s, just as side A ends, the job prints and is done in one event. Its sheets lie on
       // side A's pile before the question is asked, so the warning has to come before the advice.
       s.at(3'000, [](memory_print_server& s) {
         s.other_job_prints(20, "report.txt");
         s.other_job_done(20);
       });
       enter_at(c, 10'000);
     },
     turn_result::done,
     {"another job, job 20 (report.txt), printed on printer cap after side A, onto its pile: "
      "take its sheets off the pile before you put it back.",
      advice, "? 2. Press Enter", "both sides are printed."},
     {},
     job_state::completed},
    {"another job printed while the question waits is named before side B prints",
     [](memory_print_server& s, memory_console& c) {
       // Begun at 6 s and done at 7 s, while the question waits. Nothing is printing any more at
       // Enter, so one Enter is enough. The empty title leaves out the brackets: "job 21, " and
       // not "job 21 ()".
       s.at(6'000, [](memory_print_server& s) { s.other_job_prints(21, ""); });
       s.at(7'000, [](memory_print_server& s) { s.other_job_done(21); });
       enter_at(c, 10'000);
     },
     turn_result::done,
     {"? 2. Press Enter", "another job, job 21, ", "take its sheets off the pile",
      "both sides are printed."},
     {},
     job_state::completed},
    {"a job that printed before side A ended is not named",
     [](memory_print_server& s, memory_console& c) {
       // Done at 0, before side A's last sheet at 3 s, so its sheets are not on top of the
       // finished pile and there is nothing to take off.
       s.at(0, [](memory_print_server& s) {
         s.other_job_prints(9, "earlier.txt");
         s.other_job_done(9);
       });
       enter_at(c, 10'000);
     },
     turn_result::done,
     {"both sides are printed."},
     {"earlier.txt"},
     job_state::completed},
    {"a job waiting ahead of side B at Enter: the pile comes out, and side B waits for it",
     [](memory_print_server& s, memory_console& c) {
       // Still waiting at the first Enter. Releasing side B then would let this job print first,
       // onto the pile put back for side B, so the question has to be asked again.
       s.at(5'000, [](memory_print_server& s) { s.other_job_waits(10, "ahead.txt"); });
       enter_at(c, 10'000);
       // The job prints and ends at 20 s, between the two presses, so the second Enter at 30 s
       // finds nothing ahead of side B and releases it.
       s.at(20'000, [](memory_print_server& s) {
         s.other_job_prints(10, "ahead.txt");
         s.other_job_done(10);
       });
       enter_at(c, 30'000);
     },
     turn_result::done,
     {"> enter", "job 10 (ahead.txt) is waiting on printer cap ahead of side B",
      "Take the pile out", "? 2. Press Enter", "both sides are printed."},
     // It printed with the pile out of the tray.
     {"onto its pile"},
     job_state::completed},
};

// googletest takes only letters, digits and underscores in these names, and each name once in a
// suite. "q cancels side B" becomes "q_cancels_side_B", and names that differ only in punctuation
// would clash.
std::string story_name(const ::testing::TestParamInfo<turn_story>& info) {
  std::string name;
  // The cast matters for bytes above 127: where char is signed they are negative, and std::isalnum
  // is undefined for such values.
  for (const char c : info.param.name)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(stories, turn_stories, ::testing::ValuesIn(stories), story_name);

// Words that came from the print server or from other users, in a story
// told twice: on a terminal, where their control bytes are shown escaped
// and none reaches it as it is, and into a file, where they stay as they
// are. The turn's own line feeds and words are the same in both.
struct words_story {
  // Gets " on a terminal" or " into a file" added, which keeps the names of the two tellings
  // apart.
  const char* name;
  story_steps story;
  // The same for both tellings, as is the state of side B: where the words go must not change what
  // the turn does.
  turn_result result;
  // Each line as a terminal shows it, and as it is.
  std::vector<std::pair<std::string, std::string>> said;
  job_state side_b;
};

// Sets the window's title and clears the screen.
constexpr char paint[] = "\033]2;X\007\033[2J";
// Each control byte becomes a backslash and three octal digits, so ESC (27) is \033 and BEL (7) is
// \007. The printable bytes between them stay as they are.
constexpr char paint_shown[] = "\\033]2;X\\007\\033[2J";

const std::vector<words_story> words_stories = {
    {"other users' job titles",
     [](memory_print_server& s, memory_console& c) {
       // The line expected says "is printing", so it has to be said during the one second before
       // the job is done at 7 s.
       s.at(6'000, [](memory_print_server& s) { s.other_job_prints(21, paint); });
       s.at(7'000, [](memory_print_server& s) { s.other_job_done(21); });
       // In this title the two-byte letters pass unchanged, the line feed becomes \n, and the
       // bytes C2 9B become \302\233. The job waits ahead of side B, so the first Enter names it
       // and the second, after its end at 20 s, releases side B.
       s.at(8'000, [](memory_print_server& s) {
         // Valid UTF-8 as it is; a line feed and a C1 control as UTF-8 not.
         s.other_job_waits(10,
                           "r\xc3\xa9sum\xc3\xa9\n\xc2\x9b"
                           "2J");
       });
       enter_at(c, 10'000);
       s.at(20'000, [](memory_print_server& s) { s.other_job_done(10); });
       enter_at(c, 30'000);
     },
     turn_result::done,
     {{std::string("another job, job 21 (") + paint_shown +
           "), is printing on printer cap after side A",
       std::string("another job, job 21 (") + paint + "), is printing on printer cap after side A"},
      {"job 10 (r\xc3\xa9sum\xc3\xa9\\n\\302\\233"
       "2J) is waiting on printer cap ahead of side B",
       "job 10 (r\xc3\xa9sum\xc3\xa9\n\xc2\x9b"
       "2J) is waiting on printer cap ahead of side B"},
      {"both sides are printed.", "both sides are printed."}},
     job_state::completed},
    {"a stopped printer's message",
     [](memory_print_server& s, memory_console& c) {
       // The timing of the plain stopped printer story again, now with an escape sequence in the
       // printer's message.
       s.printer_stops_during_a(1'500, "\033[31mout of paper");
       s.at(20'000, [](memory_print_server& s) { s.side_a_prints(20'000, 3, 1000); });
       enter_at(c, 40'000);
     },
     turn_result::done,
     {{"~ side A (job 11): waiting: the printer is stopped: \\033[31mout of paper",
       "~ side A (job 11): waiting: the printer is stopped: \033[31mout of paper"},
      {std::string(advice, sizeof advice - 2), std::string(advice, sizeof advice - 2)}},
     job_state::completed},
    {"a job's message",
     [](memory_print_server& s, memory_console&) {
       s.at(2'500, [](memory_print_server& s) {
         job_report& a = s.reports[side_a];
         a.state = job_state::aborted;
         std::snprintf(a.message, sizeof a.message, "\033[31mFilter failed\033[0m");
       });
     },
     turn_result::failed,
     {{"side A (job 11) ended aborted (\\033[31mFilter failed\\033[0m): side B (job 12) is "
       "cancelled too.",
       "side A (job 11) ended aborted (\033[31mFilter failed\033[0m): side B (job 12) is "
       "cancelled too."}},
     job_state::cancelled},
    {"the printer's name and the server's host name",
     [](memory_print_server& s, memory_console& c) {
       // Set before the turn begins, so the name is already in the first line said, and it comes
       // again in the commands at the end.
       s.destination_name = std::string("cap") + paint;
       s.server_host = "host\033[2J";
       // The outage is needed to bring out the lines that name the server: the one about waiting
       // and the one about five minutes without an answer.
       s.out_of_reach(9'000, 60 * minute);
       enter_at(c, 10'000);
     },
     turn_result::failed,
     {{std::string("side A went to printer cap") + paint_shown + " as job 11;",
       std::string("side A went to printer cap") + paint + " as job 11;"},
      {"waiting for the print server at host\\033[2J (it does not answer)...",
       "waiting for the print server at host\033[2J (it does not answer)..."},
      {"the print server at host\\033[2J has not answered for 5 minutes",
       "the print server at host\033[2J has not answered for 5 minutes"},
      {std::string("side B stays held as job 12 on cap") + paint_shown + ". Once side A",
       std::string("side B stays held as job 12 on cap") + paint + ". Once side A"}},
     job_state::held},
    {"a refusal's words",
     [](memory_print_server& s, memory_console& c) {
       s.release_refused = "Forbidden\033[2J";
       enter_at(c, 10'000);
     },
     turn_result::failed,
     {{"side B (job 12) could not be released: Forbidden\\033[2J",
       "side B (job 12) could not be released: Forbidden\033[2J"}},
     job_state::held},
};

// Makes two turn_story cases of each words_story, so five stories give ten tests run by the same
// body as the others.
std::vector<turn_story> on_terminal_and_in_file() {
  std::vector<turn_story> told;
  for (const words_story& w : words_stories) {
    for (const bool terminal : {true, false}) {
      // The story is captured by value because it runs long after this loop has ended, when a
      // reference to terminal would dangle. The two empty lists are said and unsaid, filled in
      // below.
      turn_story t{std::string(w.name) + (terminal ? " on a terminal" : " into a file"),
                   [w, terminal](memory_print_server& s, memory_console& c) {
                     // Not the same switch as terminal: that one says whether there is anybody to
                     // ask, this one whether the words are escaped. The stories here press Enter
                     // in both tellings.
                     c.on_terminal = terminal;
                     w.story(s, c);
                   },
                   w.result,
                   {},
                   {},
                   w.side_b};
      for (const auto& [shown, raw] : w.said) {
        t.said.push_back(terminal ? shown : raw);
        // The form meant for the other place must not appear. A line without control bytes, such
        // as "both sides are printed.", has two equal forms, and listing it here would forbid what
        // said requires.
        if (shown != raw) t.unsaid.push_back(terminal ? raw : shown);
      }
      // No control byte of theirs reaches a terminal at all.
      if (terminal) t.unsaid.insert(t.unsaid.end(), {"\033", "\007", "\xc2\x9b"});
      told.push_back(t);
    }
  }
  return told;
}

// The prefix has to differ from the first suite's, as both instantiate the same fixture.
INSTANTIATE_TEST_SUITE_P(server_words, turn_stories, ::testing::ValuesIn(on_terminal_and_in_file()),
                         story_name);

// Two things hold up one release, one after the other. Job 30 prints from 5 s to 15 s, so the
// Enter at 10 s may not release side B. The server is away from 19 s to 259 s, so the Enter at 20
// s has to wait for it.
TEST(turn_release, waits_for_the_job_ahead_and_for_the_server) {
  memory_clock clock;
  memory_print_server server(clock);
  memory_console console(clock);
  server.side_a_prints(0, 3, 1000);
  server.at(5'000, [](memory_print_server& s) { s.other_job_prints(30, "ahead.txt"); });
  server.at(15'000, [](memory_print_server& s) { s.other_job_done(30); });
  // Four minutes, one fewer than the turn waits before it gives up, so the end is still done.
  server.out_of_reach(19'000, 19'000 + 4 * minute);
  console.press(10'000, key::enter);  // while job 30 prints
  console.press(20'000, key::enter);  // once it is done, with the server away
  const turn_plan plan{advice, 3, 3};
  EXPECT_EQ(run_turn(server, console, plan), turn_result::done) << console.transcript();
  // Neither the first Enter nor the tries during the outage may count as a release.
  EXPECT_EQ(server.releases, 1);
  // Released once the server was back, not before.
  EXPECT_GE(server.released_at, 19'000 + 4 * minute);
  // The release has to come within a minute of the server's return: before 319 s, when it is back
  // at 259 s.
  EXPECT_LT(server.released_at, 19'000 + 5 * minute);
  // Shows that the turn did ask during the outage. Otherwise the times above could hold without
  // the wait being tested.
  EXPECT_GT(server.requests_out_of_reach, 0);
}

}  // namespace
