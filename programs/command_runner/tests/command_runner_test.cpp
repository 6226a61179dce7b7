// The configuration parser decides which command a name runs: a wrongly split line would
// run the wrong shell command.
#include "command_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

TEST(ConfigurationLine, SplitsAtTheFirstColonAndSkipsWhatIsNotAnEntry) {
  using velkor::LineKind;
  struct Case {
    std::string line;
    LineKind kind;
    std::string name, command;
  };
  // With the "n:" prefix this is exactly kMaxConfigurationLine characters, the longest accepted
  // line; one more makes it too long.
  const std::string longest(velkor::kMaxConfigurationLine - 2, 'x');
  const Case cases[] = {
      {"sox_left:sox a b\n", LineKind::kEntry, "sox_left", "sox a b"},
      {"empty:\n", LineKind::kEntry, "empty", ""},
      {":true\n", LineKind::kEntry, "", "true"},
      {"url:curl http://host:80/x\n", LineKind::kEntry, "url", "curl http://host:80/x"},
      {" name : cmd \n", LineKind::kEntry, " name ", " cmd "},  // nothing is trimmed
      {"dos:exit 2\r\n", LineKind::kEntry, "dos", "exit 2"},   // ... but a DOS line end
      {"cr:a\rb\r\r\n", LineKind::kEntry, "cr", "a\rb\r"},      // only the one before \n
      {" #x:true\n", LineKind::kEntry, " #x", "true"},          // not a comment
      {"#x:true\n", LineKind::kComment, "", ""},
      {"\n", LineKind::kBlank, "", ""},
      {"\r\n", LineKind::kBlank, "", ""},
      {"no colon\n", LineKind::kNoColon, "", ""},
      {"last:true", LineKind::kUnterminated, "", ""},
      {"n:" + longest + "\n", LineKind::kEntry, "n", longest},
      {"n:" + longest + "y\n", LineKind::kTooLong, "", ""},  // one over the limit: skipped whole
  };
  for (const Case& c : cases) {
    // Both start as "unset" and are compared only for entries, where the parser must overwrite
    // them.
    std::string name = "unset", command = "unset";
    EXPECT_EQ(velkor::ParseConfigurationLine(c.line, &name, &command), c.kind) << c.line;
    if (c.kind == LineKind::kEntry) {
      EXPECT_EQ(name, c.name) << c.line;
      EXPECT_EQ(command, c.command) << c.line;
    }
  }
}

TEST(ConfigurationLine, TheExampleConfigurationNamesTheCommandsTheBridgeSends) {
  // EXAMPLE_CONFIGURATION is a path from the build; std::getline strips newlines, so one is added
  // back, or every line would parse as unterminated.
  std::ifstream file(EXAMPLE_CONFIGURATION);
  ASSERT_TRUE(file) << EXAMPLE_CONFIGURATION;
  std::set<std::string> names;
  for (std::string line; std::getline(file, line);) {
    std::string name, command;
    if (velkor::ParseConfigurationLine(line + "\n", &name, &command) == velkor::LineKind::kEntry) {
      // Replies join name, command and status with ':', so a colon in an example command would
      // make a reply split ambiguously.
      EXPECT_EQ(command.find(':'), std::string::npos) << "keep replies unambiguous: " << line;
      names.insert(name);
    }
  }
  // An exact match: an extra or missing name fails.
  EXPECT_EQ(names, (std::set<std::string>{"autosave", "autosave_right", "sox_left", "sox_right"}));
}

}  // namespace
