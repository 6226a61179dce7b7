// velkor_cmd: passes named shell jobs to the command runner velkor_slave without ever
// blocking Pd, holds back repeated saves, and reports every 50 ms which jobs are running.
//
//   [velkor_cmd]                            the runner and configuration at their usual paths
//   [velkor_cmd <runner> <configuration>]   elsewhere
//
// Inlet: "cmd <name>" asks the runner for the command <name>; "cmd debug" lists every
// command on the Pd console. Outlets, every tick, left to right: 1 while any command other
// than a "sox_left..." or "sox_right..." one runs, 1 while a "sox_left..." one runs,
// 1 while a "sox_right..." one runs; else 0.
#include "command_table.h"
#include "pd_glue.h"
#include "runner_link.h"

#include <m_pd.h>

#include <climits>
#include <cstring>

using velkor::CommandRecord;

namespace {

constexpr double kPollPeriodMs = 50.0;
constexpr const char* kRunnerName = "velkor_slave";
constexpr const char* kLeftSave = "autosave";
constexpr const char* kRightSave = "autosave_right";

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
  const char* x_runner_path;  // for messages; a symbol's name or the built-in path
  CommandRecord* x_commands;
  // A record made ready in message context for the tick, which must not allocate, to use
  // when a reply names a command that has no record yet.
  CommandRecord* x_spare;
};
static_assert(velkor::is_pd_object<t_velkor_cmd>());

void keep_spare(t_velkor_cmd* x) {
  if (!x->x_spare) {
    x->x_spare = static_cast<CommandRecord*>(getbytes(sizeof(CommandRecord)));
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
  }
  return record;
}

// Sends `name` to the runner unless it is still running from an earlier request.
void send_command(t_velkor_cmd* x, const char* name) {
  CommandRecord* record = record_for(x, name);
  if (!record || record->running || x->x_runner.requests < 0) {
    return;
  }
  if (velkor::send_request(x->x_runner.requests, record->name,
                           static_cast<size_t>(record->name_length))) {
    record->running = 1;
    record->requests_sent++;
  }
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
  if (strcmp(name, "debug") == 0) {
    list_commands(x);
    return;
  }
  if (!velkor::is_sendable_name(name)) {
    pd_error(x, "velkor_cmd: '%.80s' cannot be a command name (empty, too long, or holding "
                "a newline or ':')", name);
    return;
  }
  if (x->x_runner.requests < 0) {
    pd_error(x, "velkor_cmd: no command runner (%s): '%.80s' cannot run", x->x_runner_path,
             name);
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

// Takes in one reply, if there is one. False when the runner has ended.
bool take_reply(t_velkor_cmd* x) {
  char line[velkor::kMaxReplyLine + 1];
  bool ended = false;
  velkor::read_reply_line(x->x_runner.replies, line, sizeof line, &ended);
  velkor::Reply reply;
  if (velkor::parse_reply(line, &reply)) {
    if (CommandRecord* record = record_for(x, reply.name)) {
      velkor::apply_reply(record, reply);
    }
  }
  return !ended;
}

// A runner that has ended (killed, or without a usable configuration) will answer nothing:
// no command is running any more, and later requests say that there is no runner.
void forget_runner(t_velkor_cmd* x) {
  velkor::stop_runner(&x->x_runner);
  for (CommandRecord* r = x->x_commands; r; r = r->next) {
    r->running = 0;
  }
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
  if (x->x_runner.replies < 0) {
    return;  // no runner connected: nothing to report
  }
  if (!take_reply(x)) {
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

VELKOR_EXPORT void velkor_cmd_setup() {
  velkor_cmd_class = class_new(gensym("velkor_cmd"), velkor::creator(velkor_cmd_new),
                               velkor::method(velkor_cmd_free), sizeof(t_velkor_cmd),
                               CLASS_DEFAULT, A_DEFSYM, A_DEFSYM, A_NULL);
  class_addmethod(velkor_cmd_class, velkor::method(cmd_input), gensym("cmd"), A_SYMBOL, A_NULL);
}
