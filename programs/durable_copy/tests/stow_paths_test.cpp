// The paths decide where a copy lands and where its temporary file is made.
#include "stow_paths.h"

#include <gtest/gtest.h>

namespace {

TEST(StowPaths, TheSourceIsRebuiltFromItsFolderAndName) {
  struct Case {
    std::string argument, folder, name, path;
  };
  // Two cases show splitting and cleaning together: "a//b//take.raw" splits at its last "/" so the
  // folder keeps "a//b/" and only clean_path drops the doubles, while ".//take.raw" gives folder
  // "./" with bare false, so source_path adds a "/" that cleaning then collapses.
  const Case cases[] = {
      {"take.raw", "./", "take.raw", "./take.raw"},
      {"loops/take.raw", "loops", "take.raw", "loops/take.raw"},
      {"/take.raw", "", "take.raw", "/take.raw"},
      {"a//b//take.raw", "a//b/", "take.raw", "a/b/take.raw"},
      {".//take.raw", "./", "take.raw", "./take.raw"},
  };
  for (const Case& c : cases) {
    velkor::SourceParts parts = velkor::split_source(c.argument);
    EXPECT_EQ(parts.folder, c.folder) << c.argument;
    EXPECT_EQ(parts.name, c.name) << c.argument;
    EXPECT_EQ(velkor::clean_path(velkor::source_path(parts)), c.path) << c.argument;
  }
}

TEST(StowPaths, CleaningCollapsesEveryRunOfSlashes) {
  EXPECT_EQ(velkor::clean_path("//a///b/c//"), "/a/b/c/");
  EXPECT_EQ(velkor::clean_path("a/b"), "a/b");
  EXPECT_EQ(velkor::clean_path(""), "");
  // The joined "out///f" needs clean_path, because destination_path itself never removes slashes.
  EXPECT_EQ(velkor::clean_path(velkor::destination_path("out//", true, "f")), "out/f");
  EXPECT_EQ(velkor::destination_path("out/f", false, "g"), "out/f");
}

TEST(StowPaths, TheTemporaryFileIsAHiddenNameBesideTheDestination) {
  EXPECT_EQ(velkor::temporary_pattern("saved/loopL_auto"), "saved/.loopL_auto.stowfile-XXXXXX");
  EXPECT_EQ(velkor::temporary_pattern("loopL_auto"), "./.loopL_auto.stowfile-XXXXXX");
  EXPECT_EQ(velkor::temporary_pattern("/loopL_auto"), "/.loopL_auto.stowfile-XXXXXX");
  EXPECT_EQ(velkor::temporary_pattern("saved/"), "");
  std::string longest = velkor::temporary_pattern("d/" + std::string(255, 'n'));
  // The 255-byte name is cut to 200, so the pattern is "d/." plus 200 bytes plus the 16-byte
  // suffix; without the "d/" that leaves 217.
  EXPECT_LE(longest.size() - 2, 255u);  // still a valid file name
  EXPECT_EQ(velkor::folder_of("saved/x"), "saved");
  EXPECT_EQ(velkor::folder_of("/x"), "/");
  EXPECT_EQ(velkor::folder_of("x"), ".");
}

}  // namespace
