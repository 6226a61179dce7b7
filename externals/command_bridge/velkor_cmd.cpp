// velkor_cmd: passes named shell jobs to the command runner velkor_slave without ever
// blocking Pd, holds back repeated saves, and reports every 50 ms which jobs are running.
//
//   [velkor_cmd]                            the runner and configuration at their usual paths
//   [velkor_cmd <runner> <configuration>]   elsewhere
//
// Inlet: "cmd <name>" asks the runner for the command <name>; "cmd debug" lists the
// commands running and the latest finished on the Pd console. Outlets, every tick, left to right: 1 while any command other
// than a "sox_left..." or "sox_right..." one runs, 1 while a "sox_left..." one runs,
// 1 while a "sox_right..." one runs; else 0.
#include "command_table.h"
#include "pd_glue.h"
#include "runner_link.h"

#include <m_pd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using velkor::CommandRecord;

namespace {

constexpr double kPollPeriodMs = 50.0;
constexpr const char* kRunnerName = "velkor_slave";
constexpr const char* kLeftSave = "autosave";
constexpr const char* kRightSave = "autosave_right";
// Reads of the reply pipe per tick: more than a pipe holds, far more replies than a runner
// can give in a tick, but a bound on a runner that writes without end.
constexpr int kReplyReadsPerTick = 16;

static_assert(velkor::kMaxCommandName + 1 <= PIPE_BUF, "a request must fit one atomic write");

t_class* velkor_cmd_class;

struct t_velkor_cmd {
  t_object x_obj;
  t_clock* x_clock;
  t_outlet* x_out_other;
  t_outlet* x_out_sox_left;
  t_outlet* x_out_sox_right;
  velkor::SaveHoldoff x_save_left;
  velkor::SaveHoldoff x_save_right;
  velkor::RunnerLink x_runner;
  int x_runner_ended;  // the runner has ended (rather than never started)
  const char* x_runner_path;  // for messages; a symbol's name or the built-in path
  CommandRecord* x_commands;
  // A record made ready in message context for the tick, which must not allocate, to use
  // when a reply names a command that has no record yet.
  CommandRecord* x_spare;
  unsigned long x_replies_taken;  // orders the records by when they finished
  velkor::ReplyReader x_replies;
};
static_assert(velkor::is_pd_object<t_velkor_cmd>());

void keep_spare(t_velkor_cmd* x) {
  if (!x->x_spare) {
    x->x_spare = static_cast<CommandRecord*>(getbytes(sizeof(CommandRecord)));
  }
}

// Finished commands beyond the latest few are forgotten here, in message context: the tick
// only marks them.
void forget_finished(t_velkor_cmd* x) {
  while (CommandRecord* record =
             velkor::unlink_longest_idle(&x->x_commands, velkor::kFinishedCommandsKept)) {
    freebytes(record, sizeof *record);
  }
}

// The record for `name`, made from the spare if there is none yet; nullptr if the tick
// already used the spare.
CommandRecord* record_for(t_velkor_cmd* x, const char* name) {
  if (CommandRecord* record = velkor::find_command(x->x_commands, name)) {
    return record;
  }
  CommandRecord* record = x->x_spare;
  if (record) {
    x->x_spare = nullptr;
    velkor::append_command(&x->x_commands, record, name);
    record->idle_since = x->x_replies_taken;
  }
  return record;
}

void say_no_runner(t_velkor_cmd* x, const char* name) {
  if (x->x_runner_ended) {
    pd_error(x, "velkor_cmd: the command runner %s has ended: '%.80s' cannot run",
             x->x_runner_path, name);
  } else {
    pd_error(x, "velkor_cmd: no command runner (%s): '%.80s' cannot run", x->x_runner_path,
             name);
  }
}

// Sends `name` to the runner unless it is still running from an earlier request; says so
// whenever a request does not go out.
void send_command(t_velkor_cmd* x, const char* name) {
  CommandRecord* record = record_for(x, name);
  if (x->x_runner.requests < 0) {
    say_no_runner(x, name);
    return;
  }
  if (record && record->running) {
    post("velkor_cmd: '%.80s' is still running: not sent again", name);
    return;
  }
  if (!record) {  // only in a tick that has used the spare record for a stranger's reply
    pd_error(x, "velkor_cmd: '%.80s' not sent: no room was ready to note it", name);
    return;
  }
  int waiting = velkor::count_running(x->x_commands);
  if (waiting >= velkor::kMaxWaitingCommands) {
    pd_error(x, "velkor_cmd: %d commands are waiting for the runner already: '%.80s' not sent",
             waiting, name);
    return;
  }
  if (!velkor::send_request(x->x_runner.requests, record->name,
                            static_cast<size_t>(record->name_length))) {
    pd_error(x, "velkor_cmd: '%.80s' could not be sent to the command runner: %s", name,
             errno == EAGAIN ? "it is not taking requests as fast as they come" : strerror(errno));
    return;
  }
  record->running = 1;
  record->requests_sent++;
}

void request_save(t_velkor_cmd* x, velkor::SaveHoldoff* holdoff, const char* name) {
  if (velkor::holdoff_request(holdoff)) {
    send_command(x, name);
  }
}

void list_commands(t_velkor_cmd* x) {
  for (const CommandRecord* r = x->x_commands; r; r = r->next) {
    pd_error(x, "[%d] %s : %s : Last error=%d - %s", r->requests_sent, r->name,
             r->has_text ? r->text : "NULL", r->last_status, r->running ? "running" : "idle");
  }
  pd_error(x, "%s = %d\n%s = %d", kLeftSave, x->x_save_left.countdown, kRightSave,
           x->x_save_right.countdown);
}

void cmd_action(t_velkor_cmd* x, const char* name) {
  forget_finished(x);
  if (strcmp(name, "debug") == 0) {
    list_commands(x);
    return;
  }
  if (!velkor::is_sendable_name(name)) {
    pd_error(x, "velkor_cmd: '%.80s' cannot be a command name (empty, too long, or holding "
                "a newline or ':')", name);
    return;
  }
  keep_spare(x);  // the tick may have used it
  if (strcmp(name, kLeftSave) == 0) {
    request_save(x, &x->x_save_left, name);
  } else if (strcmp(name, kRightSave) == 0) {
    request_save(x, &x->x_save_right, name);
  } else {
    send_command(x, name);
  }
  keep_spare(x);  // ready for the ticks to come
}

void cmd_input(t_velkor_cmd* x, t_symbol* name) { cmd_action(x, name->s_name); }

// Takes in every reply that has come. False when the runner has closed its end.
bool take_replies(t_velkor_cmd* x) {
  int reads_left = kReplyReadsPerTick;
  while (char* line = velkor::next_reply_line(&x->x_replies, x->x_runner.replies, &reads_left)) {
    velkor::Reply reply;
    if (velkor::parse_reply(line, &reply)) {
      if (CommandRecord* record = record_for(x, reply.name)) {
        velkor::apply_reply(record, reply, ++x->x_replies_taken);
      }
    }
  }
  return !x->x_replies.ended;
}

// A runner that has ended (killed, or without a usable configuration) will answer nothing:
// no command is running any more, and later requests say that it has ended. The pipe on
// which the keeper tells how it ended stays open until it has told.
void forget_runner(t_velkor_cmd* x) {
  velkor::RunnerLink pipes = {x->x_runner.requests, x->x_runner.replies, -1};
  velkor::stop_runner(&pipes);
  x->x_runner.requests = x->x_runner.replies = -1;
  x->x_runner_ended = 1;
  for (CommandRecord* r = x->x_commands; r; r = r->next) {
    if (r->running) {
      r->running = 0;
      r->idle_since = ++x->x_replies_taken;
    }
  }
}

// Says how the runner ended (or that it could not be started) once the keeper has told.
// True if it told now.
bool hear_runner_end(t_velkor_cmd* x) {
  velkor::RunnerEnd end;
  if (x->x_runner.end < 0 || !velkor::take_runner_end(x->x_runner.end, &end)) {
    return false;
  }
  close(x->x_runner.end);
  x->x_runner.end = -1;
  if (end.start_error != 0) {
    pd_error(x, "velkor_cmd: cannot start the command runner %s: %s", x->x_runner_path,
             strerror(end.start_error));
    forget_runner(x);
    x->x_runner_ended = 0;  // it never ran
    return true;
  }
  char how[64];
  if (WIFSIGNALED(end.wait_status)) {
    snprintf(how, sizeof how, "killed by signal %d", WTERMSIG(end.wait_status));
  } else {
    snprintf(how, sizeof how, "exit status %d", WEXITSTATUS(end.wait_status));
  }
  if (end.last_words[0]) {
    pd_error(x, "velkor_cmd: the command runner %s has ended (%s); its last words: %s",
             x->x_runner_path, how, end.last_words);
  } else {
    pd_error(x, "velkor_cmd: the command runner %s has ended (%s)", x->x_runner_path, how);
  }
  return true;
}

void cmd_clock(t_velkor_cmd* x) {
  clock_delay(x->x_clock, kPollPeriodMs);
  velkor::RunningFlags running = velkor::running_flags(x->x_commands);  // as the tick finds them
  if (velkor::holdoff_tick(&x->x_save_left)) {
    request_save(x, &x->x_save_left, kLeftSave);
  }
  if (velkor::holdoff_tick(&x->x_save_right)) {
    request_save(x, &x->x_save_right, kRightSave);
  }
  bool ended = hear_runner_end(x);
  if (x->x_runner.replies < 0) {
    return;  // no runner connected (or none ever started): nothing to report
  }
  if (!take_replies(x) || ended) {
    forget_runner(x);
    running = velkor::RunningFlags{};  // this tick reports the end, later ones nothing
  }
  outlet_float(x->x_out_other, running.other);
  outlet_float(x->x_out_sox_left, running.sox_left);
  outlet_float(x->x_out_sox_right, running.sox_right);
}

void* velkor_cmd_new(t_symbol* runner, t_symbol* configuration) {
  auto* x = reinterpret_cast<t_velkor_cmd*>(pd_new(velkor_cmd_class));
  x->x_clock = clock_new(x, velkor::method(cmd_clock));
  keep_spare(x);
  x->x_runner_path = *runner->s_name ? runner->s_name : VELKOR_RUNNER_PATH;
  int failure = 0;
  x->x_runner = velkor::start_runner(x->x_runner_path, kRunnerName,
                                     *configuration->s_name ? configuration->s_name
                                                            : VELKOR_RUNNER_CONFIGURATION,
                                     &failure);
  if (failure != 0) {
    pd_error(x, "velkor_cmd: cannot start the command runner %s: %s", x->x_runner_path,
             strerror(failure));
  }
  x->x_out_other = outlet_new(&x->x_obj, &s_float);
  x->x_out_sox_left = outlet_new(&x->x_obj, &s_float);
  x->x_out_sox_right = outlet_new(&x->x_obj, &s_float);
  clock_delay(x->x_clock, kPollPeriodMs);
  return x;
}

// Closing the request pipe lets the runner end after the command in progress; a save
// under way is finished, not cut short.
void velkor_cmd_free(t_velkor_cmd* x) {
  velkor::stop_runner(&x->x_runner);
  clock_free(x->x_clock);
  CommandRecord* record = x->x_commands;
  while (record) {
    CommandRecord* next = record->next;
    freebytes(record, sizeof *record);
    record = next;
  }
  if (x->x_spare) {
    freebytes(x->x_spare, sizeof *x->x_spare);
  }
}

}  // namespace

VELKOR_EXPORT void velkor_cmd_setup(void) {
  velkor_cmd_class = class_new(gensym("velkor_cmd"), velkor::creator(velkor_cmd_new),
                               velkor::method(velkor_cmd_free), sizeof(t_velkor_cmd),
                               CLASS_DEFAULT, A_DEFSYM, A_DEFSYM, A_NULL);
  class_addmethod(velkor_cmd_class, velkor::method(cmd_input), gensym("cmd"), A_SYMBOL, A_NULL);
}
