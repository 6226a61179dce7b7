// velkor_cmd driven through the host double, talking to the real runner (or to a shell
// script standing in for it). Poll ticks run in virtual time; between ticks the test
// pauses for real so that the runner, a real process, can work.
#include "command_table.h"
#include "files.h"
#include "pdhost.h"
#include "process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

extern "C" void velkor_cmd_setup(void);

namespace {

using testsupport::file_exists;
using testsupport::read_file;

const std::string kRunner = VELKOR_BINDIR "/velkor_slave";

enum Outlet { kOther = 0, kSoxLeft = 1, kSoxRight = 2 };

// The process's children, each with its state letter ("Z" for a zombie).
std::map<pid_t, char> children() {
  std::map<pid_t, char> found;
  DIR* proc = opendir("/proc");
  while (dirent* e = readdir(proc)) {
    pid_t pid = atoi(e->d_name);
    if (pid <= 0) continue;
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid()) {
      found[pid] = state;
    }
  }
  closedir(proc);
  return found;
}

std::set<std::string> open_descriptors_of_a_child() {
  testsupport::ProcessResult r = testsupport::run_process({"ls", "/proc/self/fd"}, "", 10);
  std::set<std::string> fds;
  std::istringstream in(r.out);
  for (std::string fd; in >> fd;) fds.insert(fd);
  return fds;
}

class VelkorCmd : public pdhost::Test {
 protected:
  void SetUp() override {
    pdhost::Test::SetUp();
    velkor_cmd_setup();
  }

  std::string configure(const std::string& text) {
    std::string path = dir.file("velkor_slave.conf");
    testsupport::write_file(path, text);
    return path;
  }

  t_object* create(const std::string& configuration, const std::string& runner = kRunner) {
    t_object* x = pdhost::create("velkor_cmd", {runner, configuration});
    EXPECT_NE(x, nullptr);
    return x;
  }

  // Runs poll ticks until `done`, pausing for real between them; false after `seconds`.
  bool tick_until(const std::function<bool()>& done, double seconds = 10) {
    for (int i = 0; i < seconds * 500; i++) {
      pdhost::advance_ms(50);
      if (done()) return true;
      usleep(2000);
    }
    return false;
  }

  // What "cmd debug" prints, line by line.
  std::vector<std::string> debug(t_object* x) {
    pdhost::clear_console();
    pdhost::send(x, "cmd", {"debug"});
    std::vector<std::string> lines = pdhost::errors();
    pdhost::clear_console();
    return lines;
  }

  float last(t_object* x, int outlet) {
    std::vector<float> values = pdhost::floats(x, outlet);
    return values.empty() ? -1 : values.back();
  }

  // A command line that waits until the test creates `flag`.
  std::string wait_for(const std::string& flag) {
    // It gives up when the test's folder is gone, so that no runner outlives its test.
    return "while [ ! -e " + dir.file(flag) + " ]; do [ -d " + dir.path() +
           " ] || exit 1; sleep 0.01; done";
  }

  void release(const std::string& flag) { testsupport::write_file(dir.file(flag), ""); }

  testsupport::TempDir dir;
};

TEST_F(VelkorCmd, ReportsEveryTickOnThreeOutletsLeftToRight) {
  t_object* x = create(configure("x:true\n"));
  EXPECT_EQ(pdhost::inlet_count(x), 1);
  ASSERT_EQ(pdhost::outlet_count(x), 3);
  pdhost::advance_ms(500);
  const auto& e = pdhost::emissions();
  ASSERT_EQ(e.size(), 30u);
  for (size_t i = 0; i < e.size(); i++) {
    EXPECT_EQ(e[i].outlet, static_cast<int>(i % 3));
    EXPECT_EQ(e[i].number(), 0);
  }
  pdhost::destroy(x);
}

TEST_F(VelkorCmd, AnswersAreRecordedAndAFinishedCommandCanRunAgain) {
  t_object* x = create(configure("fail:exit 1\nempty:\n"));
  EXPECT_EQ(debug(x), std::vector<std::string>{"autosave = 0\nautosave_right = 0"});
  for (const char* name : {"fail", "empty", "unknown"}) pdhost::send(x, "cmd", {name});
  ASSERT_TRUE(tick_until([&] { return last(x, kOther) == 0; }));
  pdhost::send(x, "cmd", {"fail"});
  ASSERT_TRUE(tick_until([&] { return last(x, kOther) == 1; }));
  ASSERT_TRUE(tick_until([&] { return last(x, kOther) == 0; }));
  EXPECT_EQ(debug(x), (std::vector<std::string>{
                          "[2] fail : exit 1 : Last error=256 - idle",
                          "[1] empty : NULL : Last error=-998 - idle",
                          "[1] unknown : NULL : Last error=-999 - idle",
                          "autosave = 0\nautosave_right = 0"}));
  // The longest name there is: its reply is longer still, and it must finish too.
  pdhost::send(x, "cmd", {std::string(velkor::kMaxCommandName, 'n')});
  ASSERT_TRUE(tick_until([&] { return last(x, kOther) == 1; }));
  ASSERT_TRUE(tick_until([&] { return last(x, kOther) == 0; }));
  pdhost::destroy(x);
}

TEST_F(VelkorCmd, ASaveStillRunningWhenTheHoldEndsIsNotSentAgain) {
  t_object* x = create(configure("autosave:" + wait_for("go") + "\n"));
  pdhost::allow_clock_allocation(true);  // the tick says that the pending save is not sent
  pdhost::send(x, "cmd", {"autosave"});
  pdhost::send(x, "cmd", {"autosave"});  // pending
  pdhost::advance_ms(50 * 200);          // the pending save meets the first still running
  const std::string not_sent = "velkor_cmd: 'autosave' is still running: not sent again";
  EXPECT_EQ(pdhost::posts(), std::vector<std::string>{not_sent});
  EXPECT_EQ(debug(x), (std::vector<std::string>{
                          "[1] autosave : NULL : Last error=0 - running",
                          "autosave = 200\nautosave_right = 0"}));
  pdhost::advance_ms(50 * 200);  // that hold ends with nothing pending
  pdhost::send(x, "cmd", {"autosave"});  // open again, but still running: only a new hold
  EXPECT_EQ(pdhost::posts(), std::vector<std::string>{not_sent});
  EXPECT_EQ(debug(x), (std::vector<std::string>{
                          "[1] autosave : NULL : Last error=0 - running",
                          "autosave = 200\nautosave_right = 0"}));
  release("go");
  ASSERT_TRUE(tick_until([&] { return last(x, kOther) == 0; }));
  pdhost::destroy(x);
}

TEST_F(VelkorCmd, RepliesForUnheardOfNamesAreKeptWithoutAllocatingInTheTick) {
  // A script in the runner's place: two replies nobody asked for and a line that is no
  // reply, then an answer to each request whose command line holds ':'.
  std::string script = configure(
      "printf 'ghost:made up:7\\nsecond:ghost:8\\nnoise\\n'\n"  // in one write
      "while read name; do echo \"$name:date +%H:%M:256\"; done\n");
  t_object* x = create(script, "/bin/sh");
  ASSERT_TRUE(tick_until([&] { return debug(x).size() == 2; }));  // the ghost has come
  pdhost::advance_ms(100);  // the two lines after it, already in the pipe
  pdhost::send(x, "cmd", {"clock"});
  ASSERT_TRUE(tick_until([&] { return last(x, kOther) == 0; }));
  // The tick used the one record made ready for it; the second stranger had to be dropped.
  EXPECT_EQ(debug(x), (std::vector<std::string>{
                          "[0] ghost : made up : Last error=7 - idle",
                          "[1] clock : date +%H:%M : Last error=256 - idle",
                          "autosave = 0\nautosave_right = 0"}));
  pdhost::destroy(x);
}

TEST_F(VelkorCmd, NamesThatCouldNotComeBackAsTheirReplyAreRefused) {
  t_object* x = create(configure("x:true\n"));
  for (const char* name : {"a:b", "two\nlines", ""}) pdhost::send(x, "cmd", {name});
  pdhost::send(x, "cmd", {std::string(4096, 'n')});
  EXPECT_EQ(pdhost::errors().size(), 4u);
  EXPECT_EQ(debug(x), std::vector<std::string>{"autosave = 0\nautosave_right = 0"});
  pdhost::advance_ms(100);
  EXPECT_EQ(last(x, kOther), 0);
  pdhost::destroy(x);
}

TEST_F(VelkorCmd, ARunnerThatCannotStartIsReportedWithItsPathAndNothingShowsAsRunning) {
  std::string missing = dir.file("no-such-runner");
  std::map<pid_t, char> before = children();  // runners of earlier tests may still be ending
  t_object* x = create(configure("x:true\n"), missing);
  EXPECT_EQ(pdhost::errors(), std::vector<std::string>{"velkor_cmd: cannot start the command "
                                                       "runner " + missing +
                                                       ": No such file or directory"});
  for (const auto& child : children()) {  // the child that tried was collected at once
    EXPECT_EQ(before.count(child.first), 1u) << child.first;
  }
  EXPECT_TRUE(pdhost::emissions().empty());
  pdhost::clear_console();
  pdhost::send(x, "cmd", {"x"});
  pdhost::send(x, "cmd", {"sox_right"});
  EXPECT_EQ(pdhost::errors(), (std::vector<std::string>{
                                  "velkor_cmd: no command runner (" + missing + "): 'x' cannot run",
                                  "velkor_cmd: no command runner (" + missing +
                                      "): 'sox_right' cannot run"}));
  pdhost::advance_ms(100);
  EXPECT_TRUE(pdhost::emissions().empty());
  EXPECT_EQ(debug(x), (std::vector<std::string>{"[0] x : NULL : Last error=0 - idle",
                                                "[0] sox_right : NULL : Last error=0 - idle",
                                                "autosave = 0\nautosave_right = 0"}));
  pdhost::destroy(x);
}

TEST_F(VelkorCmd, ARunnerThatEndsIsReportedStopsShowingItsCommandsAndNeverEndsTheHost) {
  auto* previous = signal(SIGPIPE, SIG_DFL);  // as in a host that does not ignore it
  pdhost::allow_clock_allocation(true);        // the tick reports the end on the console
  // A runner that takes one request and ends without answering it.
  std::string leaving = dir.file("leaving");
  t_object* x = create(configure("read name; echo gone >&2; touch " + leaving + "; exit 3\n"),
                       "/bin/sh");
  pdhost::send(x, "cmd", {"sox_left"});
  for (int i = 0; i < 1000 && !(file_exists(leaving) && children().empty()); i++) usleep(10000);
  ASSERT_TRUE(children().empty());  // ended and collected, with no tick to notice
  pdhost::send(x, "cmd", {"x"});    // meets the closed pipe
  ASSERT_TRUE(tick_until([&] { return last(x, kSoxLeft) == 0; }));
  EXPECT_EQ(last(x, kOther), 0);
  ASSERT_TRUE(tick_until([&] { return pdhost::errors().size() == 2; }));
  EXPECT_EQ(pdhost::errors(),
            (std::vector<std::string>{
                "velkor_cmd: 'x' could not be sent to the command runner: Broken pipe",
                "velkor_cmd: the command runner /bin/sh has ended (exit status 3); its last "
                "words: gone"}));
  size_t reported = pdhost::emissions().size();
  pdhost::advance_ms(500);
  EXPECT_EQ(pdhost::emissions().size(), reported);  // nothing more to report
  EXPECT_EQ(debug(x), (std::vector<std::string>{"[1] sox_left : NULL : Last error=0 - idle",
                                                "[0] x : NULL : Last error=0 - idle",
                                                "autosave = 0\nautosave_right = 0"}));
  pdhost::send(x, "cmd", {"x"});
  EXPECT_EQ(pdhost::errors(), std::vector<std::string>{"velkor_cmd: the command runner "
                                                       "/bin/sh has ended: 'x' cannot run"});
  pdhost::destroy(x);
  signal(SIGPIPE, previous);
}

// The runner ends at once when it cannot use its configuration: the console says so in
// the runner's own words, rather than blaming a missing runner.
TEST_F(VelkorCmd, ARunnerWithoutAUsableConfigurationIsReportedInItsOwnWords) {
  pdhost::allow_clock_allocation(true);  // the tick reports the end on the console
  struct Case {
    std::string configuration, words;
  };
  const Case cases[] = {
      {dir.file("missing.conf"), "velkor_slave: cannot read the configuration " +
                                     dir.file("missing.conf") + ": No such file or directory"},
      {configure("no command here\n"),
       "velkor_slave: the configuration " + dir.file("velkor_slave.conf") + " names no command"},
  };
  for (const Case& c : cases) {
    pdhost::clear_console();
    t_object* x = create(c.configuration);
    ASSERT_TRUE(tick_until([] { return !pdhost::errors().empty(); }));
    pdhost::send(x, "cmd", {"autosave"});
    EXPECT_EQ(pdhost::errors(),
              (std::vector<std::string>{"velkor_cmd: the command runner " + kRunner +
                                            " has ended (exit status 0); its last words: " +
                                            c.words,
                                        "velkor_cmd: the command runner " + kRunner +
                                            " has ended: 'autosave' cannot run"}));
    pdhost::destroy(x);
  }
}

TEST_F(VelkorCmd, AKilledRunnerIsReportedWithItsSignal) {
  pdhost::allow_clock_allocation(true);  // the tick reports the end on the console
  t_object* x = create(configure("die:kill -9 $PPID\n"));
  pdhost::send(x, "cmd", {"die"});
  ASSERT_TRUE(tick_until([] { return !pdhost::errors().empty(); }));
  EXPECT_EQ(pdhost::errors(), std::vector<std::string>{"velkor_cmd: the command runner " +
                                                       kRunner + " has ended (killed by signal 9)"});
  EXPECT_EQ(debug(x)[0], "[1] die : NULL : Last error=0 - idle");
  pdhost::destroy(x);
}

// Replies are taken in as fast as they come; the commands that have finished are
// forgotten but for the latest few, so a flood of names costs memory only while it lasts.
TEST_F(VelkorCmd, AFloodOfNamesIsTakenInWithinATickAndForgottenOnceFinished) {
  std::string marker = dir.file("marker");
  t_object* x = create(configure("done:touch " + marker + "\n"));
  long before = pdhost::bytes_in_use();  // the object and its spare record
  for (int i = 0; i + 1 < velkor::kMaxWaitingCommands; i++) {
    pdhost::send(x, "cmd", {"name" + std::to_string(i)});
  }
  pdhost::send(x, "cmd", {"done"});
  EXPECT_TRUE(pdhost::errors().empty());
  pdhost::send(x, "cmd", {"one-too-many"});
  EXPECT_EQ(pdhost::errors(),
            std::vector<std::string>{"velkor_cmd: " + std::to_string(velkor::kMaxWaitingCommands) +
                                     " commands are waiting for the runner already: "
                                     "'one-too-many' not sent"});
  // The runner answers in order: once "done" has run, every other answer is in the pipe.
  for (int i = 0; i < 1000 && !file_exists(marker); i++) usleep(10000);
  ASSERT_TRUE(file_exists(marker));
  pdhost::advance_ms(50);
  std::vector<std::string> listed = debug(x);  // forgets all but the latest finished
  int idle = 0;
  for (const std::string& line : listed) {
    if (line.find(" - idle") != std::string::npos) {
      idle++;
      EXPECT_EQ(line.find("[1] name0 "), std::string::npos) << "the first finished is kept";
    } else if (line.find(" - running") != std::string::npos) {
      EXPECT_EQ(line.rfind("[1] done ", 0), 0u) << line;
    }
  }
  EXPECT_EQ(idle, velkor::kFinishedCommandsKept);
  // Those kept and "done", a record each.
  EXPECT_LE(pdhost::bytes_in_use() - before,
            static_cast<long>((velkor::kFinishedCommandsKept + 1) * sizeof(velkor::CommandRecord)));
  pdhost::destroy(x);
}

// A request that does not reach the runner is never dropped without a word.
TEST_F(VelkorCmd, ARequestThatCannotGoOutIsNamedOnTheConsole) {
  t_object* x = create(configure("block:" + wait_for("go") + "\n"));
  pdhost::send(x, "cmd", {"block"});
  pdhost::send(x, "cmd", {"block"});
  EXPECT_EQ(pdhost::posts(),
            std::vector<std::string>{"velkor_cmd: 'block' is still running: not sent again"});
  // Long names fill the request pipe while the runner waits in its first command.
  int sent = 0;
  for (int i = 0; pdhost::errors().empty() && i < 100; i++, sent++) {
    pdhost::send(x, "cmd", {std::to_string(i) + std::string(4000, 'n')});
  }
  ASSERT_EQ(pdhost::errors().size(), 1u);
  EXPECT_EQ(pdhost::errors()[0].rfind("velkor_cmd: '" + std::to_string(sent - 1) + "nnn", 0), 0u);
  EXPECT_NE(pdhost::errors()[0].find("' could not be sent to the command runner: it is not "
                                     "taking requests as fast as they come"),
            std::string::npos)
      << pdhost::errors()[0];
  EXPECT_GT(sent, 10);  // a pipe's worth went out first
  release("go");
  pdhost::destroy(x);
}

// One thread looks after every runner: a runner's output that Pd's standard error cannot
// take (a pipe nobody drains) must not hold up the others.
TEST_F(VelkorCmd, ARunnerWhoseOutputHasNowhereToGoHoldsUpNoOtherRunner) {
  int undrained[2];
  ASSERT_EQ(pipe(undrained), 0);
  // Filled through a descriptor of its own, so that standard error itself stays blocking.
  int filler = open(("/proc/self/fd/" + std::to_string(undrained[1])).c_str(),
                    O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  std::string block(4096, 'x');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  int saved = dup(2);
  dup2(undrained[1], 2);
  std::string conf = configure("noisy:head -c 200000 /dev/zero >&2\nx:true\n");
  t_object* noisy = create(conf);
  pdhost::send(noisy, "cmd", {"noisy"});
  t_object* other = create(conf);
  pdhost::send(other, "cmd", {"x"});
  bool answered = tick_until([&] { return last(noisy, kOther) == 0 && last(other, kOther) == 0; });
  dup2(saved, 2);
  close(saved);
  EXPECT_TRUE(answered);
  pdhost::destroy(noisy);
  pdhost::destroy(other);
  for (int fd : {undrained[0], undrained[1], filler}) close(fd);
}

TEST_F(VelkorCmd, WithoutPipesItMakesRecordsButNeverReports) {
  std::string configuration = configure("x:true\n");
  int lowest_free = dup(0);
  close(lowest_free);
  rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit none = {static_cast<rlim_t>(lowest_free), saved.rlim_max};
  setrlimit(RLIMIT_NOFILE, &none);  // no descriptor can be made now
  t_object* x = create(configuration);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(pdhost::errors(), std::vector<std::string>{"velkor_cmd: cannot start the command "
                                                       "runner " + kRunner +
                                                       ": Too many open files"});
  pdhost::send(x, "cmd", {"x"});
  pdhost::advance_ms(500);
  EXPECT_TRUE(pdhost::emissions().empty());
  EXPECT_EQ(debug(x)[0], "[0] x : NULL : Last error=0 - idle");
  pdhost::destroy(x);
}

TEST_F(VelkorCmd, TheRunnerAndItsCommandsStartCleanWhateverTheHostChanged) {
  // Pd ignores SIGPIPE; a host may block signals and leave descriptors inheritable.
  auto* previous = signal(SIGPIPE, SIG_IGN);
  sigset_t usr1, saved_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, &saved_mask);
  int inheritable = open("/dev/null", O_RDONLY);
  std::set<std::string> before = open_descriptors_of_a_child();

  std::string out = dir.file("probe");
  t_object* x = create(configure("probe:grep -E '^Sig(Ign|Blk)' /proc/self/status > " + out +
                                 "; ls /proc/self/fd >> " + out + "\n"));
  EXPECT_EQ(open_descriptors_of_a_child(), before);  // the bridge's pipes stay its own
  pdhost::send(x, "cmd", {"probe"});
  ASSERT_TRUE(tick_until([&] { return last(x, kOther) == 0; }));
  unsigned long long blocked = 0, ignored = 0;
  std::string probe = read_file(out);
  ASSERT_EQ(sscanf(probe.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << probe;
  EXPECT_EQ(blocked, 0u);
  // Only the classic signals (1 to 31) are the host's to leave ignored. The real-time ones
  // above them belong to the C library, whose system() leaves two of its own ignored, and
  // an emulator such as qemu moves those to other numbers.
  EXPECT_EQ(ignored & ((1ULL << 31) - 1), 0u);
  // Standard input, output and error, and the descriptor ls reads /proc/self/fd through.
  EXPECT_EQ(probe.substr(probe.find("\n0\n")), "\n0\n1\n2\n3\n");
  pdhost::destroy(x);
  close(inheritable);
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
  signal(SIGPIPE, previous);
}

TEST_F(VelkorCmd, DestroyingTheObjectEndsItsRunnerAndLeavesNoZombie) {
  std::string conf = configure("x:true\n");
  for (int i = 0; i < 10; i++) {
    t_object* x = create(conf);
    pdhost::send(x, "cmd", {"x"});
    pdhost::destroy(x);
  }
  t_object* survivor = create(conf);
  // Left: the survivor's runner, once it has read its configuration and waits for requests.
  ASSERT_TRUE(tick_until([] {
    std::map<pid_t, char> left = children();
    return left.size() == 1 && left.begin()->second == 'S';
  })) << children().size() << " children";
  pdhost::destroy(survivor);
  EXPECT_TRUE(tick_until([] { return children().empty(); }));
}

// More runners than any fixed table would hold, all ending after the last bridge is gone.
TEST_F(VelkorCmd, AHundredBridgesCreatedAndDestroyedLeaveNoZombie) {
  std::string conf = configure("x:true\n");
  std::vector<t_object*> bridges;
  for (int i = 0; i < 100; i++) bridges.push_back(create(conf));
  for (t_object* x : bridges) pdhost::destroy(x);
  // No bridge is left to tick: the runners must be collected all the same (within a minute:
  // they run at nice 10, and a loaded machine starves them). None left in two looks 50 ms
  // apart: under an emulator one look once found none while a runner still ran.
  const auto none_left = [] { return children().empty() && (usleep(50000), children().empty()); };
  for (int i = 0; i < 1200 && !none_left(); i++) usleep(50000);
  std::map<pid_t, char> left = children();
  EXPECT_TRUE(left.empty()) << left.size() << " runners left, the first in state "
                            << left.begin()->second << ": "
                            << read_file("/proc/" + std::to_string(left.begin()->first) + "/cmdline");
}

// Pd as root runs with a real-time policy; the runner and its jobs must not inherit it.
TEST_F(VelkorCmd, TheRunnerRunsAtOrdinaryPriorityWhateverPriorityTheHostHas) {
  sched_param real_time = {};
  real_time.sched_priority = 10;
  if (sched_setscheduler(0, SCHED_FIFO, &real_time) != 0) {
    GTEST_SKIP() << "this process may not take a real-time policy";
  }
  // A runner in its place that reports its own scheduling: fields 19 (nice) and 41
  // (policy) of its /proc stat.
  std::string report = dir.file("stat");
  t_object* x = create(configure("cat /proc/$$/stat > " + report + ".tmp; mv " + report +
                                 ".tmp " + report + "; cat > /dev/null\n"),
                       "/bin/sh");
  sched_param normal = {};
  sched_setscheduler(0, SCHED_OTHER, &normal);
  ASSERT_TRUE(tick_until([&] { return file_exists(report); }));
  std::string stat = read_file(report);
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // from field 3 on
  std::vector<std::string> field(3);
  for (std::string f; fields >> f;) field.push_back(f);
  ASSERT_GT(field.size(), 41u) << stat;
  EXPECT_EQ(field[19], "10") << "nice";
  EXPECT_EQ(field[41], "0") << "policy (SCHED_OTHER)";
  pdhost::destroy(x);
}

}  // namespace
