/*
 * Keeps the bridge's list of command records and the save hold-off, using only storage the caller
 * owns. Records are looked up by exact name, appended at the tail, counted and sorted by kind
 * while running, and the longest-idle one is unlinked once more than a given number are idle. A
 * reply line is split in place into name, command text and a clamped status, and apply_reply
 * stores those on a record and marks it idle at the caller's time. The hold-off is a countdown:
 * holdoff_request starts it or marks a request pending, and holdoff_tick, called once per poll
 * tick, reports when a pending request may be made.
 */
#include "command_table.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace velkor {

namespace {

bool starts_with(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

void copy_text(char* to, size_t size, const char* from) {
  // Bounding by size - 1 leaves room for the terminator, so a longer source is cut to size - 1
  // bytes; size must be at least 1.
  size_t length = strnlen(from, size - 1);
  memcpy(to, from, length);
  to[length] = '\0';
}

int parse_status(const char* text) {
  // Text with no leading digits gives 0. long may be wider than int, so on such a platform
  // "99999999999" is clamped to INT_MAX rather than wrapping.
  long value = strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

CommandRecord* find_command(CommandRecord* head, const char* name) {
  for (CommandRecord* record = head; record; record = record->next) {
    if (strcmp(record->name, name) == 0) {
      return record;
    }
  }
  return nullptr;
}

void append_command(CommandRecord** head, CommandRecord* record, const char* name) {
  // Zeroing leaves the record not running, without text, with no requests sent and with next null,
  // so it becomes the new tail.
  memset(record, 0, sizeof *record);
  copy_text(record->name, sizeof record->name, name);
  record->name_length = static_cast<int>(strlen(record->name));
  // Walking the next links by address lets the same assignment fill an empty head and an existing
  // tail, which keeps the list in order of first appearance.
  CommandRecord** link = head;
  while (*link) {
    link = &(*link)->next;
  }
  *link = record;
}

bool is_sendable_name(const char* name) {
  // Scanning at most one byte past the limit is enough to detect an overlong name without reading
  // all of it.
  size_t length = strnlen(name, kMaxCommandName + 1);
  return length > 0 && length <= kMaxCommandName && !strchr(name, '\n') && !strchr(name, ':');
}

bool parse_reply(char* line, Reply* reply) {
  char* first = strchr(line, ':');
  // The search for the last ':' starts after the first one, so a line with a single ':' is refused
  // and is left unchanged. For "a:b:c:0" the text is "b:c" and the status is 0.
  char* last = first ? strrchr(first + 1, ':') : nullptr;
  if (!last) {
    return false;
  }
  *first = '\0';
  *last = '\0';
  reply->name = line;
  reply->text = first + 1;
  reply->status = parse_status(last + 1);
  return true;
}

void apply_reply(CommandRecord* record, const Reply& reply, unsigned long now) {
  copy_text(record->text, sizeof record->text, reply.text);
  record->has_text = 1;
  record->last_status = reply.status;
  record->running = 0;
  record->idle_since = now;
}

int count_running(const CommandRecord* head) {
  int running = 0;
  for (const CommandRecord* record = head; record; record = record->next) {
    running += record->running ? 1 : 0;
  }
  return running;
}

CommandRecord* unlink_longest_idle(CommandRecord** head, int keep) {
  int idle = 0;
  CommandRecord** oldest = nullptr;
  for (CommandRecord** link = head; *link; link = &(*link)->next) {
    if (!(*link)->running) {
      idle++;
      // The strict comparison keeps the earlier record in list order when idle times are equal.
      if (!oldest || (*link)->idle_since < (*oldest)->idle_since) {
        oldest = link;
      }
    }
  }
  // With keep 32, the 33rd idle record makes this unlink exactly one record. Running records are
  // never counted or removed.
  if (idle <= keep) {
    return nullptr;
  }
  CommandRecord* record = *oldest;
  *oldest = record->next;
  record->next = nullptr;
  return record;
}

RunningFlags running_flags(const CommandRecord* head) {
  RunningFlags flags = {false, false, false};
  for (const CommandRecord* record = head; record; record = record->next) {
    if (!record->running) {
      continue;
    }
    // These are prefix tests, so "sox_left2" also counts as sox_left; each running record sets
    // exactly one flag.
    if (starts_with(record->name, "sox_left")) {
      flags.sox_left = true;
    } else if (starts_with(record->name, "sox_right")) {
      flags.sox_right = true;
    } else {
      flags.other = true;
    }
  }
  return flags;
}

bool holdoff_request(SaveHoldoff* holdoff) {
  // A request during the hold only sets pending, so any number of requests collapse into one.
  if (holdoff->countdown != 0) {
    holdoff->pending = 1;
    return false;
  }
  holdoff->countdown = kSaveHoldoffTicks;
  return true;
}

bool holdoff_tick(SaveHoldoff* holdoff) {
  // An open hold (countdown 0) stays open. Example: a request sets the countdown to 200 and a
  // second request sets pending. The 200th tick then returns true once, and the caller's
  // holdoff_request finds the countdown at 0 and starts a new hold.
  if (holdoff->countdown <= 0) {
    return false;
  }
  holdoff->countdown--;
  if (holdoff->countdown == 0 && holdoff->pending) {
    holdoff->pending = 0;
    return true;
  }
  return false;
}

}  // namespace velkor
