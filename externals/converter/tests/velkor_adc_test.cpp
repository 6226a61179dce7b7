// velkor_adc as Pd drives it, reading the simulated board's converter: the counts of the
// converter's file come out as lists in input order, and a converter that is missing,
// refused or back again is told once each time.
#include "files.h"
#include "pdhost.h"
#include "simulated_board.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

// The plug-in's setup, called in SetUp so that each test can create the object.
extern "C" void velkor_adc_setup(void);

namespace {

namespace board = velkor::simulated_board;
using Strings = std::vector<std::string>;

class VelkorAdc : public pdhost::Test {
 protected:
  // Points the board's folder variable at the temporary folder, where the tests write the
  // converter files, and clears the board before registering the class.
  void SetUp() override {
    pdhost::Test::SetUp();
    setenv(board::kFolderVariable, dir_.path().c_str(), 1);
    board::reset();
    velkor_adc_setup();
  }
  // Unsets the variable and clears the board again so that no state carries into the next test.
  void TearDown() override {
    unsetenv(board::kFolderVariable);
    board::reset();
    pdhost::Test::TearDown();
  }

  // The lists a bang sent, as "<input> <count>".
  Strings read(t_object* x) {
    // Emissions are cleared first, so only this bang's lists are returned.
    pdhost::clear_emissions();
    pdhost::send(x, "bang");
    Strings lists;
    for (const pdhost::Emission& e : pdhost::emissions(x)) {
      EXPECT_EQ(e.selector, "list");
      lists.push_back(std::to_string(static_cast<int>(e.number(0))) + " " +
                      std::to_string(static_cast<int>(e.number(1))));
    }
    return lists;
  }

  testsupport::TempDir dir_;
};

// With argument 1 the object reads spidev0.1 only; the file of ones in spidev0.0 checks that chip
// select 0 is left alone.
TEST_F(VelkorAdc, EachBangSendsTheEightCountsOfItsChipSelect) {
  testsupport::write_file(dir_.file("spidev0.1"), "0 100 512 1023 7 8 9 1000\n");
  testsupport::write_file(dir_.file("spidev0.0"), "1 1 1 1 1 1 1 1\n");
  t_object* x = pdhost::create("velkor_adc", {1});
  EXPECT_EQ(read(x), (Strings{"0 0", "1 100", "2 512", "3 1023", "4 7", "5 8", "6 9", "7 1000"}));
  testsupport::write_file(dir_.file("spidev0.1"), "12 abc\n");
  EXPECT_EQ(read(x), (Strings{"0 12", "1 0", "2 0", "3 0", "4 0", "5 0", "6 0", "7 0"}))
      << "a short or damaged file reads 0 for what it lacks";
  EXPECT_EQ(pdhost::posts(), Strings{});
  EXPECT_EQ(pdhost::errors(), Strings{});
  pdhost::destroy(x);
}

// Two bangs without a file give one post and no error; once the file appears, the next bang sends
// eight lists and posts that the converter answers.
TEST_F(VelkorAdc, AMissingConverterIsNewsOnceAndItsReturnToo) {
  t_object* x = pdhost::create("velkor_adc", {0});
  EXPECT_EQ(read(x), Strings{});
  EXPECT_EQ(read(x), Strings{});
  EXPECT_EQ(pdhost::posts(), Strings{"velkor_adc: no converter on SPI channel 0 (No such device): "
                                     "the knobs stay where they are."});
  testsupport::write_file(dir_.file("spidev0.0"), "5 6 7 8 9 10 11 12");
  EXPECT_EQ(read(x).size(), 8u);
  EXPECT_EQ(pdhost::posts().back(), "velkor_adc: the converter on SPI channel 0 answers.");
  EXPECT_EQ(pdhost::errors(), Strings{});
  pdhost::destroy(x);
}

// Channel 2 fails with EINVAL, which is not a missing device, so it is an error, and the second
// bang repeats nothing.
TEST_F(VelkorAdc, AChannelTheBusLacksIsAnErrorOnce) {
  t_object* x = pdhost::create("velkor_adc", {2, 500000});
  EXPECT_EQ(read(x), Strings{});
  EXPECT_EQ(read(x), Strings{});
  EXPECT_EQ(pdhost::errors(),
            Strings{"velkor_adc: cannot read the converter on SPI channel 2: Invalid argument"});
  pdhost::destroy(x);
}

// A FIFO in place of the converter file gives no lists and one post, as a missing converter does.
TEST_F(VelkorAdc, AFifoNamedAsTheConverterFileCountsAsNoConverter) {
  ASSERT_EQ(mkfifo(dir_.file("spidev0.0").c_str(), 0644), 0);
  t_object* x = pdhost::create("velkor_adc");
  EXPECT_EQ(read(x), Strings{});
  EXPECT_EQ(pdhost::posts().size(), 1u);
  pdhost::destroy(x);
}

}  // namespace
