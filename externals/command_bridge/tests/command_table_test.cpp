// The table decides what the outlets report and whether a request goes out at all.
#include "command_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

namespace {

using velkor::CommandRecord;

// Records as the object keeps them, without Pd's allocator.
struct Table {
  // head is the list's first record (nullptr while the table is empty); the records live in
  // storage, and append_command links them through next.
  CommandRecord* head = nullptr;
  // A deque keeps every record at its address as more are added, which the next links between
  // records rely on; a vector could move them when it grows.
  std::deque<CommandRecord> storage;

  CommandRecord* add(const char* name, bool running = false) {
    storage.emplace_back();
    velkor::append_command(&head, &storage.back(), name);
    // Set after append_command, so a record can start out running without a request being sent.
    storage.back().running = running;
    return &storage.back();
  }
};

TEST(CommandTable, RecordsKeepTheOrderOfFirstAppearanceAndMatchNamesExactly) {
  Table t;
  CommandRecord* a = t.add("sox_left");
  CommandRecord* b = t.add("sox_left2");
  EXPECT_EQ(t.head, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(velkor::find_command(t.head, "sox_left2"), b);
  // "sox_lef" is a prefix of both names yet matches neither: find_command compares whole names.
  EXPECT_EQ(velkor::find_command(t.head, "sox_lef"), nullptr);
  EXPECT_EQ(b->name_length, 9);
  EXPECT_FALSE(b->running || b->has_text || b->requests_sent || b->last_status);
}

TEST(CommandTable, RunningNamesSetTheFlagOfTheirKind) {
  struct Case {
    std::vector<std::pair<const char*, bool>> records;
    bool other, sox_left, sox_right;
  };
  // The cases show that a running name starting with "sox_left" or "sox_right" sets that side's
  // flag, that any other running name ("sox_lef", "x", "autosave") sets other, and that records
  // not running set nothing.
  const Case cases[] = {
      {{}, false, false, false},
      {{{"sox_left", true}}, false, true, false},
      {{{"sox_left_take2", true}}, false, true, false},
      {{{"sox_right_take2", true}}, false, false, true},
      {{{"sox_lef", true}}, true, false, false},
      {{{"autosave", true}, {"sox_left", false}}, true, false, false},
      {{{"sox_right", true}, {"sox_left", true}, {"x", true}}, true, true, true},
  };
  for (const Case& c : cases) {
    Table t;
    for (auto [name, running] : c.records) t.add(name, running);
    velkor::RunningFlags f = velkor::running_flags(t.head);
    // The record count is streamed so that a failure names its case.
    EXPECT_EQ(f.other, c.other) << c.records.size();
    EXPECT_EQ(f.sox_left, c.sox_left) << c.records.size();
    EXPECT_EQ(f.sox_right, c.sox_right) << c.records.size();
  }
}

TEST(CommandTable, RepliesSplitIntoNameCommandAndStatus) {
  struct Case {
    std::string line;
    bool parsed;
    std::string name, text;
    int status;
  };
  const Case cases[] = {
      {"sox_left:sox a b:0", true, "sox_left", "sox a b", 0},
      {"fail:exit 1:256", true, "fail", "exit 1", 256},
      {"x:NULL:-999", true, "x", "NULL", -999},
      {"url:curl http://h:80/:1792", true, "url", "curl http://h:80/", 1792},
      {"odd:cmd:12abc", true, "odd", "cmd", 12},
      {"odd:cmd:", true, "odd", "cmd", 0},
      {"odd:cmd:99999999999", true, "odd", "cmd", 2147483647},
      {"one:colon", false, "", "", 0},
      {"", false, "", "", 0},
  };
  for (const Case& c : cases) {
    // parse_reply takes a writable char*, so each case's line is first copied into a string of its
    // own.
    std::string buffer = c.line;
    velkor::Reply r;
    ASSERT_EQ(velkor::parse_reply(&buffer[0], &r), c.parsed) << c.line;
    if (c.parsed) {
      EXPECT_STREQ(r.name, c.name.c_str());
      EXPECT_STREQ(r.text, c.text.c_str());
      EXPECT_EQ(r.status, c.status) << c.line;
    }
  }
}

TEST(CommandTable, AReplyEndsTheRunAndKeepsTheLatestTextAndStatus) {
  Table t;
  CommandRecord* r = t.add("fail", true);
  // The third argument becomes idle_since; a second reply for a record no longer running still
  // replaces its text and status.
  velkor::apply_reply(r, {"fail", "exit 1", 256}, 1);
  velkor::apply_reply(r, {"fail", "exit 2", 512}, 2);
  EXPECT_FALSE(r->running);
  EXPECT_STREQ(r->text, "exit 2");
  EXPECT_EQ(r->last_status, 512);
  EXPECT_EQ(r->idle_since, 2u);
}

TEST(CommandTable, TheCommandsIdleLongestAreForgottenFirstAndRunningOnesNever) {
  Table t;
  CommandRecord* a = t.add("a");
  CommandRecord* b = t.add("b", true);
  CommandRecord* c = t.add("c");
  CommandRecord* d = t.add("d");
  // b is running, so its idle_since never matters; with a 5, c 3 and d 7, the smallest value is
  // idle longest.
  a->idle_since = 5;
  c->idle_since = 3;
  d->idle_since = 7;
  EXPECT_EQ(velkor::count_running(t.head), 1);
  // The second argument is how many idle records may stay: one is unlinked per call only while
  // more than that many are idle, and running b is never a candidate.
  EXPECT_EQ(velkor::unlink_longest_idle(&t.head, 3), nullptr);  // three idle: all kept
  EXPECT_EQ(velkor::unlink_longest_idle(&t.head, 1), c);
  EXPECT_EQ(velkor::unlink_longest_idle(&t.head, 1), a);
  EXPECT_EQ(velkor::unlink_longest_idle(&t.head, 1), nullptr);
  EXPECT_EQ(t.head, b);
  EXPECT_EQ(b->next, d);
  EXPECT_EQ(d->next, nullptr);
  EXPECT_EQ(velkor::unlink_longest_idle(&t.head, 0), d);
  EXPECT_EQ(t.head, b);
  EXPECT_EQ(velkor::unlink_longest_idle(&t.head, 0), nullptr);
}

TEST(CommandTable, OnlyNamesThatComeBackAsTheirReplysNameAreSendable) {
  EXPECT_TRUE(velkor::is_sendable_name("sox_left"));
  EXPECT_TRUE(velkor::is_sendable_name(std::string(4095, 'n').c_str()));
  EXPECT_FALSE(velkor::is_sendable_name(std::string(4096, 'n').c_str()));
  EXPECT_FALSE(velkor::is_sendable_name(""));
  // A newline or colon in a name would break the reply line apart, so such names are refused.
  EXPECT_FALSE(velkor::is_sendable_name("two\nlines"));
  EXPECT_FALSE(velkor::is_sendable_name("a:b"));
}

// Drives one side's hold-off: "s" is a save request, "t" a tick. Returns what was sent
// when: "S" for a request sent at once, "P" for a pending one sent by a tick.
std::string drive(const std::string& events, velkor::SaveHoldoff* h) {
  std::string sent;
  for (char e : events) {
    if (e == 's' && velkor::holdoff_request(h)) sent += 'S';
    // holdoff_request runs on a tick only when holdoff_tick says a pending save is due; the
    // request then goes out and starts the next hold.
    if (e == 't' && velkor::holdoff_tick(h) && velkor::holdoff_request(h)) sent += 'P';
  }
  return sent;
}

TEST(CommandTable, SavesWithinTheHoldCollapseIntoOneSentWhenItEnds) {
  // Both fields zero: no hold is running and nothing is pending.
  velkor::SaveHoldoff h = {0, 0};
  const std::string hold(velkor::kSaveHoldoffTicks, 't');
  // The first save goes out at once and starts the hold; the other two collapse into one pending
  // save.
  EXPECT_EQ(drive("sss", &h), "S");
  // All but one tick of the hold leaves countdown at 1, with the save still pending.
  EXPECT_EQ(drive(hold.substr(1), &h), "");
  EXPECT_EQ(h.countdown, 1);
  EXPECT_EQ(drive("t", &h), "P");  // the 200th tick sends it and starts a new hold
  EXPECT_EQ(h.countdown, velkor::kSaveHoldoffTicks);
  EXPECT_EQ(drive(hold, &h), "");  // nothing pending: the hold just ends
  // With the hold over, the next save goes out at once again.
  EXPECT_EQ(drive("s", &h), "S");
}

}  // namespace
