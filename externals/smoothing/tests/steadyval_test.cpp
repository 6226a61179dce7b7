// steadyval as Pd drives it: inlets, creation arguments and the order its outlets fire in.
#include "pdhost.h"

#include <vector>

extern "C" void steadyval_setup(void);

namespace {

class Steadyval : public pdhost::Test {
 protected:
  void SetUp() override {
    pdhost::Test::SetUp();
    steadyval_setup();
  }
  // What one reading sent, as (outlet, value) in the order it was sent.
  static std::vector<std::pair<int, float>> sent(t_object* x) {
    std::vector<std::pair<int, float>> out;
    for (const pdhost::Emission& e : pdhost::emissions(x)) out.emplace_back(e.outlet, e.number());
    pdhost::clear_emissions();
    return out;
  }
};

TEST_F(Steadyval, EachReadingFiresMeanStepThenDeviationThenValue) {
  t_object* x = pdhost::create("steadyval");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(pdhost::inlet_count(x), 3);
  EXPECT_EQ(pdhost::outlet_count(x), 3);

  pdhost::float_to_inlet(x, 1, 512);
  auto first = sent(x);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], (std::pair<int, float>{2, 0}));
  EXPECT_EQ(first[1].first, 1);
  EXPECT_NEAR(first[1].second, 15.0333, 1e-4);
  EXPECT_EQ(first[2], (std::pair<int, float>{0, 512}));

  pdhost::send(x, "newValue", {512});
  auto second = sent(x);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].first, 2);
  EXPECT_NEAR(second[0].second, 26.2144, 1e-4);
  EXPECT_EQ(second[1], (std::pair<int, float>{1, 0}));
  EXPECT_EQ(second[2], (std::pair<int, float>{0, 512}));
}

TEST_F(Steadyval, BangSendsTheMeanOfTheWindow) {
  t_object* x = pdhost::create("steadyval", {4});
  pdhost::send(x, "bang");
  EXPECT_EQ(pdhost::floats(x, 0), std::vector<float>{0});
  pdhost::float_to_inlet(x, 1, 100);  // a jump: the window holds 100 four times
  pdhost::float_to_inlet(x, 1, 110);  // (3 * 100 + 110) / 4
  pdhost::clear_emissions();
  pdhost::send(x, "bang");
  EXPECT_EQ(pdhost::floats(x, 0), std::vector<float>{102});
  EXPECT_TRUE(pdhost::floats(x, 1).empty());
}

TEST_F(Steadyval, CreationArgumentsSetWindowBandAndThreshold) {
  t_object* x = pdhost::create("steadyval", {2, 0, 5, 9, 9});
  pdhost::float_to_inlet(x, 1, 10);  // above a threshold of 5: passes as it is
  pdhost::float_to_inlet(x, 1, 14);  // at most 5: the mean of a window of two
  EXPECT_EQ(pdhost::floats(x, 0), (std::vector<float>{10, 12}));
}

TEST_F(Steadyval, MinDifFromAMessageOrTheThirdInletIsTruncated) {
  // After a jump to 400, a reading of 401 is quiet only inside a band of at least 1: it
  // passes raw there and becomes the window's mean (400) elsewhere.
  t_object* message = pdhost::create("steadyval");
  t_object* inlet = pdhost::create("steadyval");
  pdhost::send(message, "minDif", {0.5});  // truncated to 0: an empty band
  pdhost::float_to_inlet(inlet, 2, 2.7);   // truncated to 2
  for (t_object* x : {message, inlet}) {
    pdhost::send(x, "newValue", {400});
    pdhost::send(x, "newValue", {401});
  }
  EXPECT_EQ(pdhost::floats(message, 0), (std::vector<float>{400, 400}));
  EXPECT_EQ(pdhost::floats(inlet, 0), (std::vector<float>{400, 401}));
}

TEST_F(Steadyval, ABareFloatOnTheLeftIsNotAReading) {
  t_object* x = pdhost::create("steadyval");
  pdhost::send(x, "float", {512});
  EXPECT_TRUE(pdhost::emissions(x).empty());
  ASSERT_EQ(pdhost::faults().size(), 1u);  // Pd's "no method for 'float'"
  EXPECT_NE(pdhost::faults()[0].find("no method for 'float'"), std::string::npos);
  pdhost::destroy(x);
  pdhost::reset();  // the fault was the point of this test
}

}  // namespace
