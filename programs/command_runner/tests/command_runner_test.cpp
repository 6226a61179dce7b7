// The configuration parser decides which command a name runs: a wrongly split line would
// run the wrong shell command.
#include "command_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

TEST(ConfigurationLine, SplitsAtTheFirstColonAndSkipsWhatIsNotAnEntry) {
  struct Case {
    std::string line;
    bool accepted;
    std::string name, command;
  };
  const std::string longest(velkor::kMaxConfigurationLine - 2, 'x');
  const Case cases[] = {
      {"sox_left:sox a b\n", true, "sox_left", "sox a b"},
      {"empty:\n", true, "empty", ""},
      {":true\n", true, "", "true"},
      {"url:curl http://host:80/x\n", true, "url", "curl http://host:80/x"},
      {" name : cmd \r\n", true, " name ", " cmd \r"},  // nothing is trimmed
      {" #x:true\n", true, " #x", "true"},              // not a comment
      {"#x:true\n", false, "", ""},
      {"no colon\n", false, "", ""},
      {"last:true", false, "", ""},  // unterminated last line
      {"\n", false, "", ""},
      {"n:" + longest + "\n", true, "n", longest},
      {"n:" + longest + "y\n", false, "", ""},  // one over the limit: skipped whole
  };
  for (const Case& c : cases) {
    std::string name = "unset", command = "unset";
    EXPECT_EQ(velkor::ParseConfigurationLine(c.line, &name, &command), c.accepted) << c.line;
    if (c.accepted) {
      EXPECT_EQ(name, c.name) << c.line;
      EXPECT_EQ(command, c.command) << c.line;
    }
  }
}

TEST(ConfigurationLine, TheExampleConfigurationNamesTheCommandsTheBridgeSends) {
  std::ifstream file(EXAMPLE_CONFIGURATION);
  ASSERT_TRUE(file) << EXAMPLE_CONFIGURATION;
  std::set<std::string> names;
  for (std::string line; std::getline(file, line);) {
    std::string name, command;
    if (velkor::ParseConfigurationLine(line + "\n", &name, &command)) {
      EXPECT_EQ(command.find(':'), std::string::npos) << "keep replies unambiguous: " << line;
      names.insert(name);
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"autosave", "autosave_right", "sox_left", "sox_right"}));
}

}  // namespace
