// velkor_slave run as the bridge runs it: requests on a pipe to its standard input,
// replies read from a pipe on its standard output.
#include "files.h"
#include "process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::Process;
using testsupport::TempDir;

// The built program's path, from the build system.
const std::string kRunner = VELKOR_BINDIR "/velkor_slave";

// Writes velkor_slave.conf, the name the program reads when given no path, and returns its path.
std::string configure(const TempDir& dir, const std::string& text) {
  std::string path = dir.file("velkor_slave.conf");
  testsupport::write_file(path, text);
  return path;
}

std::string next_reply(Process& runner) {
  std::string line;
  // EXPECT rather than ASSERT, so a missing reply fails the test while the comparisons after it
  // still run.
  EXPECT_TRUE(runner.read_line(&line, 10)) << "no reply";
  return line;
}

TEST(VelkorSlave, AnswersEachRequestWithTheCommandItRanAndItsStatus) {
  TempDir dir;
  // One file holding each kind of line: a comment, an empty command, a repeated name, a colon
  // inside a command, a space before '#', a line without colon, and an unterminated last line.
  Process runner({kRunner, configure(dir,
                                     "# comment:exit 7\n"
                                     "empty:\n"
                                     "fail:exit 1\n"
                                     "first:exit 2\n"
                                     "first:exit 3\n"
                                     "colon:true :x\n"
                                     " #spaced:exit 4\n"
                                     "no colon here\n"
                                     "last:true")});
  struct Case {
    std::string request, reply;
  };
  // Statuses are raw wait statuses: exit n gives n times 256, so exit 2 is 512 and exit 4 is 1024.
  const Case cases[] = {
      {"empty", "empty:NULL:-998"},
      {"unknown", "unknown:NULL:-999"},
      {"fail", "fail:exit 1:256"},            // the raw wait status
      {"first", "first:exit 2:512"},          // the first entry for a name wins
      {"colon", "colon:true :x:0"},           // three colons in the reply
      {"# comment", "# comment:NULL:-999"},   // comments configure nothing
      {" #spaced", " #spaced:exit 4:1024"},   // ... but a space first is no comment
      {"no colon here", "no colon here:NULL:-999"},
      {"last", "last:NULL:-999"},             // unterminated last line
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(runner.write(c.request + "\n"));
    EXPECT_EQ(next_reply(runner), c.reply) << c.request;
  }
  // A bare newline gets no reply: the next line out answers the next request.
  ASSERT_TRUE(runner.write("\nfail\n"));
  EXPECT_EQ(next_reply(runner), "fail:exit 1:256");
}

TEST(VelkorSlave, EndOfInputEndsItWithStatus0AfterTheRunningCommand) {
  TempDir dir;
  std::string marker = dir.file("done");
  // The marker is touched only after the sleep, so finding it after exit shows the program waited
  // for the command before ending.
  Process runner({kRunner, configure(dir, "slow:sleep 0.3; touch " + marker + "\n")});
  // "unfinished" has no newline, so closing standard input leaves Run with a partial request at
  // end of input.
  ASSERT_TRUE(runner.write("slow\nunfinished"));
  runner.close_stdin();
  testsupport::ProcessResult result = runner.wait(10);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(testsupport::file_exists(marker));
  // The finished command is answered; the partial line before the end is not.
  EXPECT_EQ(result.out, "slow:sleep 0.3; touch " + marker + ":0\n");
}

TEST(VelkorSlave, ALineEndedTheDosWayRunsItsCommandAndUnusableLinesAreNamed) {
  TempDir dir;
  std::string conf = configure(dir,
                               "# saved on another system\r\n"
                               "dos:test -d " + dir.path() + "\r\n"
                               "\r\n"
                               "no colon\r\n"
                               "dos:exit 4\r\n"
                               "last:true");
  testsupport::ProcessResult result = testsupport::run_process({kRunner, conf}, "dos\n", 10);
  // The first dos entry wins, so test -d on the folder runs with status 0 rather than exit 4.
  EXPECT_EQ(result.out, "dos:test -d " + dir.path() + ":0\n");
  EXPECT_EQ(result.err, "velkor_slave: " + conf + ":4: no ':' between a name and a command "
                        "line; line skipped\n"
                        "velkor_slave: " + conf + ":5: 'dos' is configured on an earlier line, "
                        "which wins\n"
                        "velkor_slave: " + conf + ":6: no newline at its end; line skipped\n");
}

TEST(VelkorSlave, WithoutAUsableConfigurationItEndsAtOnceWithStatus0AndSaysWhy) {
  TempDir dir;
  struct Case {
    std::string configuration, complaint;
  };
  // Its one line has no newline, so nothing is accepted and both complaints appear.
  const std::string unterminated = configure(dir, "only:true");
  const Case cases[] = {
      {dir.file("missing.conf"), "cannot read the configuration " + dir.file("missing.conf") +
                                     ": No such file or directory"},
      {unterminated, unterminated + ":1: no newline at its end; line skipped\n"
                     "velkor_slave: the configuration " + unterminated + " names no command"},
      {dir.path(), "cannot read the configuration " + dir.path() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    // Each case gets empty input and must exit 0 without a reply.
    testsupport::ProcessResult result = testsupport::run_process({kRunner, c.configuration}, "", 10);
    EXPECT_EQ(result.exit_code, 0) << c.configuration;
    EXPECT_EQ(result.out, "") << c.configuration;
    EXPECT_EQ(result.err, "velkor_slave: " + c.complaint + "\n");
  }
  // It does not wait for a request first: its input is left open here.
  Process runner({kRunner, dir.file("missing.conf")});
  EXPECT_EQ(runner.wait(10).exit_code, 0);
}

TEST(VelkorSlave, ReadsVelkorSlaveConfInItsFolderWhenGivenNoPath) {
  TempDir dir;
  configure(dir, "here:true\n");
  testsupport::ProcessOptions options;
  // Only the working directory is set and no path is passed, so the file is found relative to it.
  options.cwd = dir.path();
  testsupport::ProcessResult result = testsupport::run_process({kRunner}, "here\n", 10, options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "here:true:0\n");
}

TEST(VelkorSlave, AReadErrorEndsItWithStatus255) {
  TempDir dir;
  std::string conf = configure(dir, "x:true\n");
  testsupport::ProcessResult result =
      testsupport::run_process({"sh", "-c", "exec " + kRunner + " " + conf + " < /"}, "", 10);
  EXPECT_EQ(result.exit_code, 255);
}

TEST(VelkorSlave, CommandsCanNeitherForgeRepliesNorSwallowRequests) {
  TempDir dir;
  // chatty prints text shaped like a reply, and cat would read standard input if it got the
  // request pipe.
  Process runner({kRunner, configure(dir,
                                     "chatty:echo forged:NULL:0\n"
                                     "reader:cat\n")});
  ASSERT_TRUE(runner.write("chatty\nreader\nnext\n"));
  EXPECT_EQ(next_reply(runner), "chatty:echo forged:NULL:0:0");
  // cat ends without taking "next", which gets its own reply.
  EXPECT_EQ(next_reply(runner), "reader:cat:0");
  EXPECT_EQ(next_reply(runner), "next:NULL:-999");
  runner.close_stdin();
  testsupport::ProcessResult result = runner.wait(10);
  // Nothing follows the three replies on standard output, so the echoed text never mixed with
  // them.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "forged:NULL:0\n");  // the command's output lands on standard error
}

TEST(VelkorSlave, TheRestOfAnOverlongRequestIsNotRunAsAnotherRequest) {
  TempDir dir;
  std::string marker = dir.file("ran");
  Process runner({kRunner, configure(dir, "touch:touch " + marker + "\n")});
  // 4095 bytes fill the request buffer exactly; "touch" follows on the same line and must be
  // dropped with the rest of it.
  std::string name(4095, 'a');
  ASSERT_TRUE(runner.write(name + "touch\nnext\n"));
  EXPECT_EQ(next_reply(runner), name + ":NULL:-999");  // answered under its first 4095 bytes
  EXPECT_EQ(next_reply(runner), "next:NULL:-999");
  // No marker means the dropped tail never ran as the touch command.
  EXPECT_FALSE(testsupport::file_exists(marker));
}

}  // namespace
