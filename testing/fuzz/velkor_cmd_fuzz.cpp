// velkor_cmd with its real runner, in the host double: requests for configured, empty and
// unknown names and for names no runner can take, floods of distinct names, the save
// names and their hold-off, "debug", ticks with pauses for the runner, runners killed by
// one of their commands or never started, objects destroyed with commands under way.
// Checks: the outlets send only 0 and 1, and nothing once the runner has ended; a tick
// never allocates; a request that does not go out is named on the console; the listing
// and the memory stay within their bounds; once the runner has answered everything, or
// has ended, nothing shows as running; every byte comes back (PdSession).
#include "command_table.h"
#include "pd_session.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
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
               "slow:sleep 0.02\n"
               "die:kill -9 $PPID\n"
               "chatty:echo said >&2\n");
    write_text(*made + "/unusable.conf", "no command\n");
    std::atexit([] {
      unlink(folder_file("velkor_slave.conf").c_str());
      unlink(folder_file("unusable.conf").c_str());
      rmdir(folder_file("").c_str());
    });
    return made;
  }();
  return *folder + "/" + name;
}

const char* const kNames[] = {"a",        "fail",      "empty",         "sox_left_take",
                              "sox_right_take", "autosave", "autosave_right", "slow",
                              "die",      "chatty",    "unknown",       "debug"};

struct Bridge {
  t_object* x = nullptr;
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

// "cmd debug", line by line; the listing of commands, then the save line.
std::vector<std::string> listing(t_object* x) {
  pdhost::clear_console();
  pdhost::send(x, "cmd", {"debug"});
  std::vector<std::string> lines = pdhost::errors();
  pdhost::clear_console();
  FUZZ_CHECK(!lines.empty(), "debug listed nothing");
  int running = 0, idle = 0;
  for (size_t i = 0; i + 1 < lines.size(); i++) {
    bool is_running = lines[i].size() >= 9 && lines[i].compare(lines[i].size() - 9, 9, "- running") == 0;
    (is_running ? running : idle)++;
  }
  FUZZ_CHECK(running <= velkor::kMaxWaitingCommands, "%d running", running);
  FUZZ_CHECK(idle <= velkor::kFinishedCommandsKept, "%d finished kept", idle);
  // The records listed, a spare one each, and the objects themselves.
  const long bound = static_cast<long>((lines.size() + 2) * sizeof(velkor::CommandRecord)) + 65536;
  FUZZ_CHECK(pdhost::bytes_in_use() <= bound, "%ld bytes held for %zu records",
             pdhost::bytes_in_use(), lines.size() - 1);
  return lines;
}

bool listed_as_running(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    if (line.find("] " + name + " : ") != std::string::npos &&
        line.compare(line.size() - 9, 9, "- running") == 0) {
      return true;
    }
  }
  return false;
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
  std::vector<std::string> lines = listing(b->x);
  for (const std::string& name : b->silent) {
    FUZZ_CHECK(listed_as_running(lines, name), "'%.80s' neither sent nor refused", name.c_str());
  }
  b->silent.clear();
}

// Ticks for `ticks` * 50 ms of logical time, pausing briefly for the runner between them.
void tick(Bridge* b, int ticks) {
  for (int i = 0; i < ticks; i++) {
    long bytes = pdhost::bytes_in_use();
    pdhost::clear_emissions();
    pdhost::clear_console();
    pdhost::advance_ms(50);
    FUZZ_CHECK(pdhost::bytes_in_use() == bytes, "a tick allocated %ld bytes",
               pdhost::bytes_in_use() - bytes);
    for (const pdhost::Emission& e : pdhost::emissions()) {
      FUZZ_CHECK(!b->ended, "an outlet sent after the runner had ended");
      FUZZ_CHECK(e.number() == 0 || e.number() == 1, "outlet %d sent %g", e.outlet, e.number());
    }
    if (said("has ended (")) b->ended = true;
    usleep(200);
  }
}

// Waits for the runner to answer everything it was asked (or to end); then nothing runs.
// The runner works at nice 10: on a busy machine it may wait seconds for a processor.
void settle(Bridge* b) {
  constexpr int kSeconds = 60;
  time_t deadline = time(nullptr) + kSeconds;
  while (time(nullptr) < deadline) {
    tick(b, 1);
    std::vector<std::string> lines = listing(b->x);
    bool running = false;
    for (const std::string& line : lines) running |= line.find("- running") != std::string::npos;
    if (!running) return;
    usleep(5000);
  }
  FUZZ_CHECK(false, "commands still running after the runner had %d seconds", kSeconds);
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes in(data, size);
  fuzz::PdSession session(&in, {});
  pdhost::allow_clock_allocation(true);  // the tick reports on the console; tick() checks memory
  velkor_cmd_setup();
  const std::string runner = in.range(0, 15) == 0 ? folder_file("no-runner") : VELKOR_BINDIR "/velkor_slave";
  Bridge b;
  b.x = session.create("velkor_cmd", {runner, config(in)});
  FUZZ_CHECK(b.x != nullptr, "not created");
  int floods = 0;
  for (int step = 0; step < 64 && !in.empty(); step++) {
    confirm(&b);
    switch (in.range(0, 9)) {
      case 0:
      case 1:
      case 2:
        send(&b, kNames[in.range(0, 11)]);
        break;
      case 3:
        // Any name, some that cannot be sent; as Pd hands it over, a C string.
        send(&b, in.line(velkor::kMaxCommandName + 8).c_str());
        break;
      case 4:
        if (floods++ < 2) {
          int base = in.range(0, 255) * 1000;
          for (int n = in.range(1, 300); n > 0; n--) send(&b, "flood" + std::to_string(base + n));
        }
        break;
      case 5:
      case 6:
      case 7:
        tick(&b, in.range(1, 8));
        break;
      case 8:
        listing(b.x);
        break;
      case 9:
        if (in.flag()) {  // a fresh bridge in its place, the old runner left to finish
          session.destroy(b.x);
          b = Bridge();
          b.x = session.create("velkor_cmd", {runner, config(in)});
          FUZZ_CHECK(b.x != nullptr, "not created");
        } else {
          tick(&b, 200);  // a save hold ends
        }
        break;
    }
  }
  confirm(&b);
  if (in.flag()) settle(&b);
  return 0;
}
