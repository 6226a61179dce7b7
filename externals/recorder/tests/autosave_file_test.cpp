// The autosave file is what brings a loop back after a restart: it must hold exactly the
// array's samples, packed as 32-bit floats, and nothing a loop does may corrupt it.
#include "recorder_fixture.h"

#include <sys/stat.h>

#include <type_traits>

namespace {

using testsupport::file_size;
using testsupport::read_floats;

// After a restart "autoload" reads the whole file: it must hold the loop and nothing
// more, however long a loop it held before.
TEST_F(RecorderTest, TheFileHoldsExactlyTheLoopAfterATakeOrALoad) {
  using Self = std::remove_pointer_t<decltype(this)>;
  struct {
    const char* what;
    int array_size;
    void (*make_loop)(Self* t);
    size_t loop;
  } cases[] = {
      {"a first take stopped by rec 0", 44100,
       [](Self* t) {
         t->send("rec", {1});
         pdhost::run_blocks(20);
         t->send("rec", {0});
       },
       1000},
      {"a first take that fills the array", 1000,
       [](Self* t) {
         t->send("rec", {1});
         pdhost::run_blocks(25);
       },
       1000},
      {"a load of fewer samples than the file holds", 2000,
       [](Self* t) { t->load(500, tenths); }, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::write_floats(autosave_path(), Floats(3000, 9.0f));  // an older, longer loop
    make(c.array_size);
    start_dsp(counting, 50);
    c.make_loop(this);
    fflush(rec()->auto_file);
    EXPECT_EQ(read_floats(autosave_path()), head(array(), c.loop));
    destroy();
    pdhost::delete_array("buf");
  }
}

TEST_F(RecorderTest, AResetEmptiesTheFileAndTheNextTakeIsAllItHolds) {
  make(44100);
  start_dsp(counting, 50);
  send("rec", {1});
  pdhost::run_blocks(20);
  send("rec", {0});
  send("bang");
  EXPECT_EQ(file_size(autosave_path()), 0);
  EXPECT_EQ(array()[999], 1000);  // a reset leaves the array alone
  send("rec", {1});
  pdhost::run_blocks(10);
  send("rec", {0});
  // Four bytes a sample, although each array element is a t_word of sizeof(t_word) bytes.
  EXPECT_EQ(file_size(autosave_path()), 2000);
  EXPECT_EQ(read_floats(autosave_path()), head(array(), 500));
}

TEST_F(RecorderTest, AnOverdubRewritesOnlyTheBytesItRecordedOver) {
  make(1000);
  load(1000, tenths);
  std::string before = testsupport::read_file(autosave_path());
  ASSERT_EQ(before.size(), 4000u);

  send("length", {1});
  pdhost::float_to_inlet(obj(), kEntry, 0.2f);
  start_dsp(ones, 50);
  send("rec", {1});
  pdhost::run_blocks(2);  // indices 200 to 299
  send("rec", {0});

  std::string after = testsupport::read_file(autosave_path());
  ASSERT_EQ(after.size(), 4000u);
  EXPECT_EQ(after.substr(0, 800), before.substr(0, 800));
  EXPECT_EQ(after.substr(1200), before.substr(1200));
  Floats file = read_floats(autosave_path());
  for (int i = 200; i < 300; i++) ASSERT_EQ(file[i], 1 + tenths(i)) << i;
  EXPECT_EQ(file, array());
}

TEST_F(RecorderTest, AMissingAutosaveFolderCreatesNoFileAndRecordsNothing) {
  std::string missing = folder.file("no-such-folder");
  t_velkor_rec_tilde* x = make(1000, missing);
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(5);
  EXPECT_EQ(array(), Floats(1000, 0.0f));
  EXPECT_TRUE(out(kSync).empty());
  EXPECT_FALSE(testsupport::file_exists(missing));

  // "loaded" still takes the loop over, without a file.
  send("rec", {0});
  load(300, tenths);
  EXPECT_EQ(x->state, 2u);
  EXPECT_EQ(x->duration, 300);
  EXPECT_FALSE(testsupport::file_exists(missing + "/buf_auto"));

  // Once the folder exists, the next "dsp" opens the file and recording works.
  ASSERT_EQ(mkdir(missing.c_str(), 0755), 0);
  send("bang");
  start_dsp(ones);
  send("rec", {1});
  pdhost::run_blocks(1);
  send("rec", {0});
  EXPECT_EQ(testsupport::file_size(missing + "/buf_auto"), 256);
}

}  // namespace
