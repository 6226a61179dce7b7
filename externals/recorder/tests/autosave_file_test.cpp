// The autosave file is what brings a loop back after a restart: it must hold exactly the
// array's samples, packed as 32-bit floats, and nothing a loop does may corrupt it.
#include "recorder_driver.h"

#include <sys/stat.h>

namespace {

using namespace testing_recorder;
using testsupport::file_size;
using testsupport::read_floats;

class AutosaveFile : public RecorderCoreTest {};

// After a restart "autoload" reads the whole file: it must hold the loop and nothing
// more, however long a loop it held before.
TEST_F(AutosaveFile, HoldsExactlyTheLoopAfterATakeOrALoad) {
  struct {
    const char* what;
    int array_size;
    void (*make_loop)(RecorderDriver& d);
    size_t loop;
  } cases[] = {
      {"a first take stopped by rec 0", 44100,
       [](RecorderDriver& d) {
         d.rec(1);
         d.run(1000, counting, 50);
         d.rec(0);
       },
       1000},
      {"a first take that fills the array", 1000,
       [](RecorderDriver& d) {
         d.rec(1);
         d.run(1250, counting, 50);
       },
       1000},
      {"a load of fewer samples than the file holds", 2000,
       [](RecorderDriver& d) { d.load(500, tenths); }, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::write_floats(path(), Floats(3000, 9.0f));  // an older, longer loop
    RecorderDriver& d = make(c.array_size);
    c.make_loop(d);
    EXPECT_EQ(d.file(), head(d.array(), c.loop));
  }
}

TEST_F(AutosaveFile, AResetEmptiesItAndTheNextTakeIsAllItHolds) {
  RecorderDriver& d = make(44100);
  d.rec(1);
  d.run(1000, counting, 50);
  d.rec(0);
  d.reset();
  EXPECT_EQ(file_size(path()), 0);
  EXPECT_EQ(d.array()[999], 1000);  // a reset leaves the array alone
  d.rec(1);
  d.run(500, counting, 50);
  d.rec(0);
  // Four bytes a sample, although each array element is a t_word of sizeof(t_word) bytes.
  EXPECT_EQ(file_size(path()), 2000);
  EXPECT_EQ(read_floats(path()), head(d.array(), 500));
}

TEST_F(AutosaveFile, AnOverdubRewritesOnlyTheBytesItRecordedOver) {
  RecorderDriver& d = make(1000);
  d.load(1000, tenths);
  std::string before = testsupport::read_file(path());
  ASSERT_EQ(before.size(), 4000u);

  velkor::request_length(d.get(), 1);
  d->entry = 0.2f;
  d.rec(1);
  d.run(100, ones, 50);  // indices 200 to 299
  d.rec(0);

  std::string after = testsupport::read_file(path());
  ASSERT_EQ(after.size(), 4000u);
  EXPECT_EQ(after.substr(0, 800), before.substr(0, 800));
  EXPECT_EQ(after.substr(1200), before.substr(1200));
  Floats file = read_floats(path());
  for (int i = 200; i < 300; i++) ASSERT_EQ(file[i], 1 + tenths(i)) << i;
  EXPECT_EQ(file, d.array());
}

}  // namespace
