// velkor_load driven through its messages in the host double: what it puts into the
// array and what it reports, for each file it may meet.
#include "files.h"
#include "pdhost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" void velkor_load_setup(void);
extern "C" void velkor_rec_tilde_setup();

namespace {

float sample_value(int i) { return 1.0f + static_cast<float>(i) * 0.25f; }

// `count` whole samples, then `extra` stray bytes of a partial sample.
std::string file_bytes(int count, int extra = 0) {
  std::string bytes;
  for (int i = 0; i < count; i++) {
    float v = sample_value(i);
    bytes.append(reinterpret_cast<const char*>(&v), 4);
  }
  return bytes + std::string(static_cast<size_t>(extra), '\x7f');
}

// What an object sent, as "<outlet>:<value>" with "bang" for bangs, in order.
std::vector<std::string> sent(t_object* x) {
  std::vector<std::string> out;
  for (const pdhost::Emission& e : pdhost::emissions(x)) {
    std::string value =
        e.selector == "bang" ? "bang" : std::to_string(static_cast<int>(e.number()));
    out.push_back(std::to_string(e.outlet) + ":" + value);
  }
  return out;
}

class VelkorLoad : public pdhost::Test {
 protected:
  void SetUp() override {
    pdhost::Test::SetUp();
    velkor_load_setup();
    mkdir(auto_dir().c_str(), 0755);
    mkdir(load_dir().c_str(), 0755);
  }

  std::string auto_dir() const { return dir.file("auto"); }
  std::string load_dir() const { return dir.file("load"); }
  std::string auto_file() const { return auto_dir() + "/buf_auto"; }
  std::string load_file() const { return load_dir() + "/buf"; }

  t_object* create() { return pdhost::create("velkor_load", {"buf", auto_dir(), load_dir()}); }

  // An array whose every sample is -7, so that what a load wrote stands out.
  void make_marked_array(int size) {
    pdhost::make_array("buf", size);
    pdhost::fill_array("buf", [](int) { return -7.0f; });
  }

  // Checks that the array holds the file's first `loaded` samples, then zeros.
  static void expect_loaded_then_zero(int loaded) {
    std::vector<float> a = pdhost::array_floats("buf");
    ASSERT_LE(loaded, static_cast<int>(a.size()));
    for (int i = 0; i < loaded; i++) ASSERT_EQ(a[i], sample_value(i)) << "sample " << i;
    for (size_t i = static_cast<size_t>(loaded); i < a.size(); i++) {
      ASSERT_EQ(a[i], 0) << "sample " << i;
    }
  }

  testsupport::TempDir dir;
};

struct SizeCase {
  const char* name;
  int file_samples;
  int extra_bytes;
  int array_size;
  int loaded;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class VelkorLoadSizes : public VelkorLoad, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(VelkorLoadSizes, AutoloadCopiesWholeSamplesZeroesTheRestAndReportsTheCount) {
  const SizeCase& c = GetParam();
  make_marked_array(c.array_size);
  testsupport::write_file(auto_file(), file_bytes(c.file_samples, c.extra_bytes));
  t_object* x = create();

  pdhost::send(x, "autoload");

  EXPECT_EQ(sent(x), (std::vector<std::string>{"0:" + std::to_string(c.loaded), "1:bang"}));
  expect_loaded_then_zero(c.loaded);
  pdhost::destroy(x);
}

INSTANTIATE_TEST_SUITE_P(
    Files, VelkorLoadSizes,
    ::testing::Values(
        SizeCase{"ShorterThanTheArray", 10000, 0, 44100, 10000},  // 40000 bytes
        SizeCase{"LongerThanTheArray", 2000, 0, 1000, 1000},
        SizeCase{"ExactlyOneChunk", 32768, 0, 44100, 32768},      // 131072 bytes
        SizeCase{"OneChunkAndOneByte", 32768, 1, 44100, 32768},   // 131073 bytes
        SizeCase{"SeveralChunksAndARemainder", 100001, 0, 150000, 100001},
        SizeCase{"EndingInAPartialSample", 10, 3, 100, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VelkorLoad, LoadAndAutoloadEachReadTheirOwnFile) {
  make_marked_array(100);
  testsupport::write_file(auto_file(), file_bytes(30));
  testsupport::write_file(load_file(), file_bytes(60));
  t_object* x = create();

  pdhost::send(x, "load");
  EXPECT_EQ(sent(x), (std::vector<std::string>{"0:60", "1:bang"}));
  expect_loaded_then_zero(60);

  pdhost::clear_emissions();
  pdhost::send(x, "autoload");
  EXPECT_EQ(sent(x), (std::vector<std::string>{"0:30", "1:bang"}));
  expect_loaded_then_zero(30);
  pdhost::destroy(x);
}

// A way for an operation to fail, and what each operation then reports.
struct Failure {
  const char* name;
  std::vector<std::string> autoload_sends;
  std::vector<std::string> load_sends;
};
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class VelkorLoadFailures : public VelkorLoad, public ::testing::WithParamInterface<Failure> {
 protected:
  // Sets the failure up for both files, or for the one the operation reads.
  void arrange(const std::string& name, const std::string& operation) {
    if (name != "NoArray") make_marked_array(50);
    if (name == "FileMissing") return;
    if (name == "Fifo" || name == "FifoWithoutWriter") {
      // Only regular files are read. Opening a FIFO without a writer used to block
      // for good; holding a write end open shows that a FIFO with one is refused too.
      for (const std::string& path : {auto_file(), load_file()}) {
        mkfifo(path.c_str(), 0644);
        if (name == "Fifo") pipe_ends.push_back(open(path.c_str(), O_RDWR | O_NONBLOCK));
      }
      return;
    }
    if (name == "OwnDirectoryMissing") {
      rmdir((operation == "load" ? load_dir() : auto_dir()).c_str());
    }
    testsupport::write_file(auto_file(), file_bytes(20));  // into a missing folder: no file
    testsupport::write_file(load_file(), file_bytes(20));
  }

  void close_pipes() {
    for (int fd : pipe_ends) close(fd);
    pipe_ends.clear();
  }

  std::vector<int> pipe_ends;
};

TEST_P(VelkorLoadFailures, EachOperationReportsAsDocumentedAndStaysInsideTheArray) {
  const Failure& c = GetParam();
  for (const char* operation : {"autoload", "load"}) {
    SCOPED_TRACE(operation);
    pdhost::clear_emissions();
    mkdir(auto_dir().c_str(), 0755);
    mkdir(load_dir().c_str(), 0755);
    unlink(auto_file().c_str());
    unlink(load_file().c_str());
    arrange(c.name, operation);
    t_object* x = create();

    alarm(10);  // a hang ends the test instead of the suite
    pdhost::send(x, operation);
    alarm(0);

    EXPECT_EQ(sent(x), std::string(operation) == "load" ? c.load_sends : c.autoload_sends);
    if (pdhost::array_size("buf") > 0) {
      std::vector<float> a = pdhost::array_floats("buf");
      EXPECT_EQ(a, std::vector<float>(a.size(), -7.0f));  // left as it was
    }
    EXPECT_TRUE(pdhost::posts().empty());
    EXPECT_TRUE(pdhost::errors().empty());
    pdhost::destroy(x);
    close_pipes();
  }
}

const std::vector<std::string> kNothing;
const std::vector<std::string> kBang{"1:bang"};
const std::vector<std::string> kZeroAndBang{"0:0", "1:bang"};

INSTANTIATE_TEST_SUITE_P(
    Rows, VelkorLoadFailures,
    ::testing::Values(Failure{"NoArray", kBang, kNothing},
                      Failure{"OwnDirectoryMissing", kZeroAndBang, kNothing},
                      Failure{"FileMissing", kBang, kNothing},
                      Failure{"Fifo", kBang, kNothing},
                      Failure{"FifoWithoutWriter", kBang, kNothing}),
    [](const auto& info) { return std::string(info.param.name); });

// An undo from an empty or damaged saved copy must not wipe the loop that plays: the
// array stays as it is, the recorder is told nothing ("load" sends nothing, "autoload"
// only its closing bang, as when the file is missing) and the console says why.
TEST_F(VelkorLoad, AFileWithoutAWholeSampleLeavesTheLoopAndSaysSo) {
  const struct {
    std::string bytes;
    bool error;        // pd_error rather than post
    std::string text;  // the line on the console, after the file's path
  } cases[] = {
      {"", false, " is empty; buf is left as it is"},
      {"abc", true, " is damaged: 3 bytes, not one whole sample; buf is left as it is"},
  };
  for (const auto& c : cases) {
    for (const char* operation : {"autoload", "load"}) {
      SCOPED_TRACE(std::string(operation) + " of " + std::to_string(c.bytes.size()) + " bytes");
      make_marked_array(50);
      const bool load = std::string(operation) == "load";
      const std::string path = load ? load_file() : auto_file();
      testsupport::write_file(path, c.bytes);
      t_object* x = create();
      pdhost::clear_emissions();
      pdhost::clear_console();

      pdhost::send(x, operation);

      EXPECT_EQ(sent(x), load ? kNothing : kBang);
      EXPECT_EQ(pdhost::array_floats("buf"), std::vector<float>(50, -7.0f));
      const std::vector<std::string> expected{"velkor_load: " + path + c.text};
      EXPECT_EQ(c.error ? pdhost::errors() : pdhost::posts(), expected);
      EXPECT_TRUE((c.error ? pdhost::posts() : pdhost::errors()).empty());
      pdhost::destroy(x);
    }
  }
}

// The instrument's undo in the host: a loader whose "load" reads the saved copy, wired to
// the recorder (count, then "loaded"). An unusable copy leaves the recorder's loop, the
// array and the autosave file as they were, and a restart brings the same loop back.
TEST_F(VelkorLoad, AnUndoFromAnUnusableSavedCopyKeepsTheRecordersLoopAndFile) {
  velkor_rec_tilde_setup();
  make_marked_array(2000);
  t_object* rec = pdhost::create("velkor_rec~", {"buf", auto_dir()});
  t_object* x = create();
  pdhost::connect(x, 0, rec, 3);
  pdhost::dsp(rec);
  pdhost::set_input(rec, 0, [](long n) { return 0.001f * static_cast<float>(n % 500); });
  pdhost::send(rec, "rec", {1});
  pdhost::run_blocks(10);
  pdhost::send(rec, "rec", {0});
  const std::vector<float> take = pdhost::array_floats("buf");
  ASSERT_EQ(pdhost::floats(rec, 0), std::vector<float>{640});
  const std::vector<float> loop(take.begin(), take.begin() + 640);

  testsupport::write_file(load_file(), "abc");
  pdhost::clear_emissions();
  pdhost::send(x, "load");
  if (pdhost::bangs(x, 1) > 0) pdhost::send(rec, "loaded");
  EXPECT_TRUE(pdhost::emissions().empty()) << "the recorder heard of the undo";
  EXPECT_EQ(pdhost::array_floats("buf"), take);
  EXPECT_EQ(testsupport::read_floats(auto_file()), loop);
  pdhost::destroy(x);
  pdhost::destroy(rec);

  // Restart: a new array, a new recorder and loader, and the start-up autoload.
  pdhost::delete_array("buf");
  make_marked_array(2000);
  rec = pdhost::create("velkor_rec~", {"buf", auto_dir()});
  x = create();
  pdhost::connect(x, 0, rec, 3);
  pdhost::send(x, "autoload");
  pdhost::send(rec, "loaded");
  EXPECT_EQ(pdhost::floats(rec, 0), std::vector<float>{640});
  const std::vector<float> back = pdhost::array_floats("buf");
  EXPECT_EQ(std::vector<float>(back.begin(), back.begin() + 640), loop);
  EXPECT_EQ(testsupport::read_floats(auto_file()), loop);
  pdhost::destroy(x);
  pdhost::destroy(rec);
}

// A damaged autosave file of huge samples once loaded and then played as NaN.
TEST_F(VelkorLoad, SamplesThatCannotBePlayedLoadAsSilenceAndTheFileIsNamedOnce) {
  make_marked_array(100);
  std::string bytes = file_bytes(40);
  for (int i : {3, 17, 30}) {
    const float huge = i == 17 ? -3e38f : 3e38f;
    memcpy(&bytes[static_cast<size_t>(i) * 4], &huge, 4);
  }
  testsupport::write_file(auto_file(), bytes);
  t_object* x = create();

  pdhost::send(x, "autoload");

  EXPECT_EQ(sent(x), (std::vector<std::string>{"0:40", "1:bang"}));
  std::vector<float> a = pdhost::array_floats("buf");
  for (int i = 0; i < 40; i++) {
    ASSERT_EQ(a[i], (i == 3 || i == 17 || i == 30) ? 0.0f : sample_value(i)) << i;
  }
  EXPECT_EQ(pdhost::errors(),
            (std::vector<std::string>{"velkor_load: " + auto_file() +
                                      " is damaged: 3 samples that cannot be played (infinite, "
                                      "NaN or beyond 1e+37) loaded into buf as silence"}));
  pdhost::destroy(x);
}

TEST_F(VelkorLoad, TheArrayIsLookedUpAgainAtEveryOperation) {
  make_marked_array(100);
  testsupport::write_file(auto_file(), file_bytes(200));
  t_object* x = create();

  pdhost::send(x, "autoload");
  pdhost::resize_array("buf", 300);
  pdhost::send(x, "autoload");
  EXPECT_EQ(pdhost::floats(x, 0), (std::vector<float>{100, 200}));
  expect_loaded_then_zero(200);

  // Deleted: the storage the loader last wrote is gone, and nothing may touch it.
  pdhost::delete_array("buf");
  pdhost::clear_emissions();
  pdhost::send(x, "autoload");
  EXPECT_EQ(sent(x), kBang);

  make_marked_array(50);
  pdhost::clear_emissions();
  pdhost::send(x, "autoload");
  EXPECT_EQ(sent(x), (std::vector<std::string>{"0:50", "1:bang"}));
  expect_loaded_then_zero(50);
  pdhost::destroy(x);
}

// A power cut during the first take, before any saved copy made the load folder: the
// take comes back. And an undo reads the saved copy whatever became of the other folder.
TEST_F(VelkorLoad, EachOperationNeedsOnlyItsOwnFolder) {
  for (const char* operation : {"autoload", "load"}) {
    SCOPED_TRACE(operation);
    const bool load = std::string(operation) == "load";
    make_marked_array(100);
    unlink(auto_file().c_str());
    unlink(load_file().c_str());
    testsupport::write_file(load ? load_file() : auto_file(), file_bytes(40));
    rmdir((load ? auto_dir() : load_dir()).c_str());
    t_object* x = create();
    pdhost::clear_emissions();

    pdhost::send(x, operation);

    EXPECT_EQ(sent(x), (std::vector<std::string>{"0:40", "1:bang"}));
    expect_loaded_then_zero(40);
    pdhost::destroy(x);
    mkdir(auto_dir().c_str(), 0755);
    mkdir(load_dir().c_str(), 0755);
  }
}

TEST_F(VelkorLoad, ADirectoryMissingAtOneOperationIsLookedForAgainAtTheNext) {
  make_marked_array(100);
  t_object* x = pdhost::create("velkor_load", {"buf", dir.file("later"), load_dir()});

  pdhost::send(x, "autoload");
  mkdir(dir.file("later").c_str(), 0755);
  testsupport::write_file(dir.file("later/buf_auto"), file_bytes(40));
  pdhost::send(x, "autoload");

  EXPECT_EQ(sent(x), (std::vector<std::string>{"0:0", "1:bang", "0:40", "1:bang"}));
  expect_loaded_then_zero(40);
  pdhost::destroy(x);
}

}  // namespace
