// What velkor_cmd knows about its commands: every name it sent or was answered for,
// whether each is still running and what the runner last answered; and the hold-off that
// keeps save requests at least 10 seconds apart. Nothing here touches Pd or the pipes.
#pragma once

#include <cstddef>

namespace velkor {

// The runner reads at most this many bytes of a request name.
constexpr size_t kMaxCommandName = 4095;
// The bridge reads at most this many bytes of a reply line, enough for any reply of the
// runner to a name it can be sent: "<name>:NULL:<status>", or a configuration line of at
// most 4,094 bytes ("<name>:<command line>") with ':' and a status, which is at most 11
// characters ("-2147483648"). A shorter limit would cut the reply to a long name, and the
// name would show as running for good.
constexpr size_t kMaxReplyLine = kMaxCommandName + sizeof ":NULL:" - 1 + 11;

// One command name. Records are fixed-size so that one prepared in message context can be
// filled by the poll tick, which must not allocate. A singly linked list in order of first
// appearance.
struct CommandRecord {
  char name[kMaxCommandName + 1];
  char text[kMaxReplyLine + 1];  // command line of the latest reply, if has_text
  int has_text;
  int requests_sent;  // requests written in full
  int name_length;
  int running;  // set when a request is written, cleared by its reply
  int last_status;
  unsigned long idle_since;  // when it last stopped running, in the caller's count
  CommandRecord* next;
};

// The bookkeeping stays bounded: a request is refused while this many commands wait for
// the runner, and of the commands that have finished only the latest few are remembered.
constexpr int kMaxWaitingCommands = 256;
constexpr int kFinishedCommandsKept = 32;

// How many records are running.
int count_running(const CommandRecord* head);

// Unlinks and returns the idle record that has been idle longest, if more than `keep`
// records are idle; else nullptr. The caller frees it.
CommandRecord* unlink_longest_idle(CommandRecord** head, int keep);

// The record whose name equals `name` exactly, or nullptr.
CommandRecord* find_command(CommandRecord* head, const char* name);

// Makes `record` an idle record for `name` (at most kMaxCommandName bytes) that never
// sent anything, and appends it at the tail of the list.
void append_command(CommandRecord** head, CommandRecord* record, const char* name);

// True if `name` reaches the runner as exactly one request and comes back as the name of
// its reply: not empty, at most kMaxCommandName bytes, no newline (it would end the
// request early) and no ':' (it would end the reply's name early). Any other name would
// stay "running" for good.
bool is_sendable_name(const char* name);

// A reply line "<name>:<command line>:<status>". The name ends at the first ':' and the
// status follows the last one, so a command line that itself holds ':' stays whole.
struct Reply {
  const char* name;
  const char* text;
  int status;  // a decimal number; 0 where there is none
};

// Splits `line` in place; false for a line without two ':'.
bool parse_reply(char* line, Reply* reply);

// Records the reply: its command text and status, and the command as no longer running
// since `now`.
void apply_reply(CommandRecord* record, const Reply& reply, unsigned long now);

// Which kinds of command are running: a name beginning with "sox_left", one beginning
// with "sox_right", any other.
struct RunningFlags {
  bool other;
  bool sox_left;
  bool sox_right;
};

RunningFlags running_flags(const CommandRecord* head);

// Save hold-off of one side. After a save has been sent (or attempted) further save
// requests only mark one as pending for 200 poll ticks (10 seconds); a pending request is
// made when the hold ends, which starts a new hold.
constexpr int kSaveHoldoffTicks = 200;

struct SaveHoldoff {
  int countdown;  // ticks left in the hold, 0 when open
  int pending;
};

// A save request: true if it is to be sent now (the hold starts), false if held back.
bool holdoff_request(SaveHoldoff* holdoff);

// One poll tick: true if the hold has just ended with a request pending, which the caller
// then makes with holdoff_request.
bool holdoff_tick(SaveHoldoff* holdoff);

}  // namespace velkor
