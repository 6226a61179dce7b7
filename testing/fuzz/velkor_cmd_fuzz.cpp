// velkor_cmd with its runner (velkor_slave, its shell answered in the process by
// fake_shell.cpp), in the host double: requests for configured, empty and
// unknown names and for names no runner can take, floods of distinct names, the save
// names and their hold-off, "debug", ticks, runners killed by one of their commands or
// never started, objects destroyed with commands under way.
// Checks: the outlets send only 0 and 1, and nothing once the runner has ended; a tick
// never allocates; a request that does not go out is named on the console; the listing
// and the memory stay within their bounds; once the runner has answered everything, or
// has ended, nothing shows as running; no host fault; every byte comes back at exit.
//
// Starting a runner costs more than most inputs, so the bridge with the usual
// configuration is kept from one input to the next (and made anew only when its runner
// has ended or an input destroyed it). Each input finds it as a new one would be, as far
// as what it checks can tell: nothing running and no save held back. Nothing here sleeps
// for a fixed time: waiting for the runner is polling with a deadline.
#include "command_table.h"
#include "fuzz_bytes.h"
#include "pdhost.h"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" void velkor_cmd_setup();

namespace {

void write_text(const std::string& path, const char* text) {
  FILE* file = fopen(path.c_str(), "w");
  FUZZ_CHECK(file != nullptr, "cannot write %s", path.c_str());
  fputs(text, file);
  fclose(file);
}

// The runner's configurations, in a folder made once and removed at exit.
std::string folder_file(const char* name) {
  static const std::string* folder = [] {
    char pattern[] = "/tmp/velkor-fuzz-cmd-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern) != nullptr, "no temporary folder");
    auto* made = new std::string(pattern);
    write_text(*made + "/velkor_slave.conf",
               "a:true\n"
               "fail:exit 3\n"
               "empty:\n"
               "sox_left_take:true\n"
               "sox_right_take:true\n"
               "autosave:true\n"
               "autosave_right:true\n"
               "slow:sleep 0.005\n"
               "die:kill -9 $PPID\n"
               "chatty:echo said >&2\n");
    write_text(*made + "/unusable.conf", "no command\n");
    return made;
  }();
  return *folder + "/" + name;
}

void remove_folder() {
  unlink(folder_file("velkor_slave.conf").c_str());
  unlink(folder_file("unusable.conf").c_str());
  rmdir(folder_file("").c_str());
}

const char* const kNames[] = {"a",        "fail",      "empty",         "sox_left_take",
                              "sox_right_take", "autosave", "autosave_right", "slow",
                              "die",      "chatty",    "unknown",       "debug"};

struct Bridge {
  t_object* x = nullptr;
  std::string config;
  long others_bytes = 0;  // held by the other bridge alive when this one was made
  bool ended = false;  // the console said that its runner has ended
  std::vector<std::string> silent;  // names sent without a word on the console
};

std::vector<std::string> console_lines() {
  std::vector<std::string> lines = pdhost::errors();
  lines.insert(lines.end(), pdhost::posts().begin(), pdhost::posts().end());
  return lines;
}

bool said(const std::string& text) {
  for (const std::string& line : console_lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

bool ends_with(const std::string& line, const char* tail) {
  const size_t n = std::char_traits<char>::length(tail);
  return line.size() >= n && line.compare(line.size() - n, n, tail) == 0;
}

// "cmd debug", line by line; the listing of commands, then the save line.
std::vector<std::string> listing(const Bridge* b) {
  pdhost::clear_console();
  pdhost::send(b->x, "cmd", {"debug"});
  std::vector<std::string> lines = pdhost::errors();
  pdhost::clear_console();
  FUZZ_CHECK(!lines.empty(), "debug listed nothing");
  // Pd cuts a console line at 1000 bytes or so: a line with a longer name shows neither.
  int running = 0, idle = 0;
  for (size_t i = 0; i + 1 < lines.size(); i++) {
    running += ends_with(lines[i], "- running");
    idle += ends_with(lines[i], "- idle");
  }
  FUZZ_CHECK(running <= velkor::kMaxWaitingCommands, "%d running", running);
  FUZZ_CHECK(idle <= velkor::kFinishedCommandsKept, "%d finished kept", idle);
  // The records listed, a spare one, the object itself, and the other bridge, idle.
  const long bound = b->others_bytes +
                     static_cast<long>((lines.size() + 2) * sizeof(velkor::CommandRecord)) + 65536;
  FUZZ_CHECK(pdhost::bytes_in_use() <= bound, "%ld bytes held for %zu records",
             pdhost::bytes_in_use(), lines.size() - 1);
  return lines;
}

bool listed_as_running(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    if (line.find("] " + name + " : ") != std::string::npos && ends_with(line, "- running")) {
      return true;
    }
  }
  return false;
}

// The save line's two countdowns ("autosave = 12\nautosave_right = 0"), as one sum.
int save_holds(const std::vector<std::string>& lines) {
  int left = 0, right = 0;
  std::sscanf(lines.back().c_str(), "autosave = %d autosave_right = %d", &left, &right);
  return left + right;
}

// Sends a request; one without a word on the console must have gone out (confirm()).
void send(Bridge* b, const std::string& name) {
  pdhost::clear_console();
  pdhost::send(b->x, "cmd", {name});
  if (name == "debug" || name.rfind("autosave", 0) == 0) return;  // the hold-off may keep it
  // Pd cuts a console line at 1000 bytes or so: the listing cannot show a longer name.
  if (console_lines().empty() && name.size() <= 900) b->silent.push_back(name);
}

// Every request sent without a word since the last tick shows as running: it went out.
void confirm(Bridge* b) {
  if (b->silent.empty()) return;
  std::vector<std::string> lines = listing(b);
  for (const std::string& name : b->silent) {
    FUZZ_CHECK(listed_as_running(lines, name), "'%.80s' neither sent nor refused", name.c_str());
  }
  b->silent.clear();
}

// What a bridge's outlets said in a tick.
struct Outlets {
  bool sent;     // anything: a runner is connected
  bool running;  // a command was running as the tick began
};

// Ticks for `ticks` * 50 ms of logical time; what the last tick's outlets said.
Outlets tick(Bridge* b, int ticks) {
  Outlets said_last = {false, false};
  for (int i = 0; i < ticks; i++) {
    long bytes = pdhost::bytes_in_use();
    pdhost::clear_emissions();
    pdhost::clear_console();
    pdhost::advance_ms(50);
    FUZZ_CHECK(pdhost::bytes_in_use() == bytes, "a tick allocated %ld bytes",
               pdhost::bytes_in_use() - bytes);
    said_last = {false, false};
    for (const pdhost::Emission& e : pdhost::emissions(b->x)) {
      FUZZ_CHECK(!b->ended, "an outlet sent after the runner had ended");
      FUZZ_CHECK(e.number() == 0 || e.number() == 1, "outlet %d sent %g", e.outlet, e.number());
      said_last.sent = true;
      said_last.running |= e.number() == 1;
    }
    if (said("has ended (")) b->ended = true;
  }
  return said_last;
}

// Whether the listing shows a command running.
bool listed_running(const Bridge* b) {
  for (const std::string& line : listing(b)) {
    if (ends_with(line, "- running")) return true;
  }
  return false;
}

// Waits for the runner to answer everything it was asked (or to end); then nothing runs,
// as the outlets and the listing say. The runner works at nice 10: on a busy machine it
// may wait seconds for a processor. Waiting is polling, first by yielding the processor,
// then by ever longer naps.
void settle(Bridge* b) {
  using Clock = std::chrono::steady_clock;
  constexpr int kSeconds = 60;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kSeconds);
  useconds_t nap = 0;
  // Two ticks: the outlets tell what ran as a tick began, before it took the replies; and
  // the listing, as a save that a hold sent in the last tick is not in its outlets yet.
  while (tick(b, 1).running || tick(b, 1).running || listed_running(b)) {
    FUZZ_CHECK(Clock::now() < deadline, "commands still running after the runner had %d seconds",
               kSeconds);
    if (nap == 0) {
      sched_yield();
    } else {
      usleep(nap);
    }
    nap = nap == 0 ? 20 : std::min<useconds_t>(nap * 2, 2000);
  }
}

// As a new bridge: nothing running, and both save holds over (with a save held back
// meanwhile, its hold ends too). Ticks cost no time: no runner is waited for here.
void make_like_new(Bridge* b) {
  settle(b);
  for (int round = 0; round < 3; round++) {
    const int holds = save_holds(listing(b));
    if (holds == 0) break;
    tick(b, holds);
    settle(b);
  }
  // A runner that has closed its end is gone before the bridge is told how it ended.
  if (!tick(b, 1).sent) b->ended = true;
  b->silent.clear();
  pdhost::clear_console();
  pdhost::clear_emissions();
}

// Any name, some that cannot be sent; as Pd hands it over, a C string.
std::string any_name(fuzz::FuzzBytes& in) { return in.line(velkor::kMaxCommandName + 8).c_str(); }

std::string config(fuzz::FuzzBytes& in) {
  switch (in.range(0, 7)) {
    case 0:
      return folder_file("unusable.conf");
    case 1:
      return folder_file("missing.conf");
    default:
      return folder_file("velkor_slave.conf");
  }
}

// Starting a runner (and waiting for one to end), or a flood past the bridge's bound
// that the runner answers a byte at a time, costs milliseconds, a hundred times more than
// the rest of an input: whatever starts or ends a runner (a runner that is missing or
// ends at once, a fresh bridge, "die") or floods it with more than kSmallFlood names is
// done at most every 200 ms of wall time, and otherwise left out or cut down (an input
// replayed alone does it all).
constexpr int kSmallFlood = 16;
bool may_start_runner() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last;
  const Clock::time_point now = Clock::now();
  if (last != Clock::time_point() && now - last < std::chrono::milliseconds(200)) return false;
  last = now;
  return true;
}

Bridge make_bridge(const std::string& runner, const std::string& configuration) {
  Bridge b;
  b.config = configuration;
  b.others_bytes = pdhost::bytes_in_use();
  b.x = pdhost::create("velkor_cmd", {runner, configuration});
  FUZZ_CHECK(b.x != nullptr, "not created");
  return b;
}

// The bridge kept from one input to the next: the real runner, the usual configuration.
// Destroyed at exit, when every byte must have come back.
Bridge* kept() {
  static Bridge* bridge = [] {
    pdhost::reset();
    pdhost::allow_clock_allocation(true);  // the tick reports on the console; tick() checks memory
    velkor_cmd_setup();
    std::atexit([] {
      if (kept()->x) pdhost::destroy(kept()->x);
      FUZZ_CHECK(pdhost::bytes_in_use() == 0, "%ld bytes never freed", pdhost::bytes_in_use());
      remove_folder();
    });
    return new Bridge();
  }();
  return bridge;
}

void destroy(Bridge* b) {
  if (b->x) pdhost::destroy(b->x);
  *b = Bridge();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes in(data, size);
  Bridge* usual = kept();
  const bool no_runner = in.range(0, 15) == 0;
  const std::string usual_config = folder_file("velkor_slave.conf");
  std::string first_config = config(in);
  const bool unusual = no_runner || first_config != usual_config;
  const bool allowed = unusual && may_start_runner();
  if (unusual && !allowed) first_config = usual_config;
  const std::string runner = no_runner && allowed ? folder_file("no-runner") : VELKOR_FUZZ_RUNNER;
  // This input's bridge: the kept one if it fits, else one of its own.
  Bridge own;
  Bridge* b = &own;
  if (runner == VELKOR_FUZZ_RUNNER && first_config == usual_config) {
    if (!usual->x) *usual = make_bridge(runner, usual_config);
    b = usual;
  } else {
    own = make_bridge(runner, first_config);
  }

  int floods = 0;
  for (int step = 0; step < 64 && !in.empty(); step++) {
    confirm(b);
    switch (in.range(0, 9)) {
      case 0:
      case 1:
      case 2: {
        std::string name = kNames[in.range(0, 11)];
        if (name == "die" && !may_start_runner()) name = "a";  // the next input starts one
        send(b, name);
        break;
      }
      case 3:
        send(b, any_name(in));
        break;
      case 4:
        if (floods++ < 2) {
          const int base = in.range(0, 255) * 1000;
          int names = in.range(1, 300);
          if (names > kSmallFlood && !may_start_runner()) names = kSmallFlood;
          for (int n = names; n > 0; n--) send(b, "flood" + std::to_string(base + n));
        }
        break;
      case 5:
      case 6:
      case 7:
        tick(b, in.range(1, 8));
        break;
      case 8:
        listing(b);
        break;
      case 9:
        if (in.flag()) {  // a fresh bridge in its place, the old runner left to finish
          const std::string configuration = config(in);
          if (!may_start_runner()) break;
          destroy(b);
          own = make_bridge(runner, configuration);
          b = &own;
        } else {
          tick(b, 200);  // a save hold ends
        }
        break;
    }
  }
  confirm(b);
  if (in.flag()) settle(b);
  // A bridge of the input's own goes; one with the usual runner becomes the kept one if
  // that has gone. The kept one is made like new now, so that nothing it says later (its
  // runner ending) is taken for what the next input's bridge says.
  if (b == &own && !usual->x && own.x && runner == VELKOR_FUZZ_RUNNER &&
      own.config == usual_config) {
    *usual = own;
    usual->others_bytes = 0;
  } else if (b == &own) {
    destroy(&own);
  }
  if (usual->x) make_like_new(usual);
  if (usual->ended) destroy(usual);
  const auto& faults = pdhost::faults();
  FUZZ_CHECK(faults.empty(), "host fault: %s", faults.empty() ? "" : faults.front().c_str());
  return 0;
}
