// What a careless or hostile patch can send the recorder: non-finite and huge values on
// every input, loop lengths taken on trust, arrays deleted and renamed, and messages that
// arrive from its own outlets in the middle of a block. The loop, its file and its
// reports must stay sound.
#include "recorder_fixture.h"

#include <cmath>
#include <limits>

namespace {

using testsupport::file_exists;
using testsupport::file_size;
using testsupport::read_floats;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void expect_all_finite(const Floats& v) {
  for (size_t i = 0; i < v.size(); i++) ASSERT_TRUE(std::isfinite(v[i])) << "index " << i;
}

TEST_F(RecorderTest, NonFiniteAndHugeInputsNeverReachAnIndexOrAStoredSample) {
  using Self = std::remove_pointer_t<decltype(this)>;
  struct {
    const char* what;
    void (*hostile)(Self* t);
    float (*input)(long);
  } cases[] = {
      {"entry NaN", [](Self* t) { pdhost::float_to_inlet(t->obj(), kEntry, kNaN); }, ones},
      {"entry inf", [](Self* t) { pdhost::float_to_inlet(t->obj(), kEntry, kInf); }, ones},
      {"dub NaN", [](Self* t) { t->send("dub", {kNaN}); }, ones},
      {"dub inf", [](Self* t) { t->send("dub", {kInf}); }, ones},
      {"dub -inf", [](Self* t) { t->send("dub", {-kInf}); }, ones},
      {"drive NaN", [](Self* t) { pdhost::float_to_inlet(t->obj(), kDrive, kNaN); }, ones},
      {"drive inf", [](Self* t) { pdhost::float_to_inlet(t->obj(), kDrive, kInf); }, ones},
      {"drive huge", [](Self* t) { pdhost::float_to_inlet(t->obj(), kDrive, 1e30f); }, ones},
      {"dry NaN", [](Self* t) { pdhost::float_to_inlet(t->obj(), kDry, kNaN); }, ones},
      {"dry -inf", [](Self* t) { pdhost::float_to_inlet(t->obj(), kDry, -kInf); }, ones},
      {"start NaN", [](Self* t) { t->send("start", {kNaN}); }, ones},
      {"length NaN", [](Self* t) { t->send("length", {kNaN}); }, ones},
      {"input NaN", [](Self*) {}, [](long) { return kNaN; }},
      {"input inf", [](Self*) {}, [](long n) { return n % 2 ? kInf : -kInf; }},
      {"input that overflows when mixed", [](Self*) {}, [](long) { return 3e38f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make(5000);
    load(5000, tenths);
    send("length", {1});
    send("degfilt", {1});
    pdhost::float_to_inlet(obj(), kDrive, 1);
    pdhost::float_to_inlet(obj(), kDry, 0.5f);
    c.hostile(this);
    start_dsp(c.input);
    send("rec", {1});
    pdhost::run_blocks(100);
    for (float s : out(kSync)) ASSERT_TRUE(s >= 0 && s <= 1) << s;
    send("rec", {0});
    expect_all_finite(array());
    EXPECT_EQ(read_floats(autosave_path()), array());
    destroy();
    pdhost::clear_emissions();
  }
}

// A count beyond the int range on the loaded-length inlet before the array exists: the
// loop length is taken on trust, then pulled inside the array once it is bound, and the
// window with it (also where no autosave folder lets the recorder record).
TEST_F(RecorderTest, ALoopLengthTakenOnTrustIsClampedWhenTheArrayAppears) {
  for (bool with_folder : {true, false}) {
    SCOPED_TRACE(with_folder ? "autosave folder" : "no autosave folder");
    make(0, with_folder ? "" : folder.file("missing"));
    pdhost::float_to_inlet(obj(), kLoadedLength, 4294967296.0f);
    send("length", {1});
    pdhost::float_to_inlet(obj(), kEntry, 1);
    send("loaded");
    send("rec", {1});
    pdhost::make_array("buf", 1000);
    start_dsp(ones);
    pdhost::clear_emissions();
    pdhost::run_blocks(40);

    // The loop is the array's 1000 samples, overdubbed from its last sample on.
    if (with_folder) {
      Floats sync = out(kSync);
      ASSERT_EQ(sync.size(), 2560u);
      EXPECT_EQ(sync[0], 0);
      EXPECT_FLOAT_EQ(sync[1], 1.0f / 999);
      // 2560 samples of ones overdubbed around the whole 1000-sample loop.
      EXPECT_EQ(array()[0], 3);
      EXPECT_EQ(array()[999], 3);
    }
    destroy();
    pdhost::delete_array("buf");
    pdhost::clear_emissions();
  }
}

// Pd tells nobody about a deleted array while DSP is off; either way, a recorder given
// another array records into that array's own file.
TEST_F(RecorderTest, SetAfterTheArrayWasDeletedRecordsIntoTheNewArraysFile) {
  for (bool dsp_on_while_deleted : {true, false}) {
    SCOPED_TRACE(dsp_on_while_deleted ? "DSP on" : "DSP off");
    make(1000);
    start_dsp(counting);
    if (!dsp_on_while_deleted) pdhost::dsp_off();
    pdhost::delete_array("buf");
    pdhost::make_array("other", 1000);
    send("set", {"other"});
    pdhost::dsp_on();
    send("rec", {1});
    pdhost::run_blocks(10);
    send("rec", {0});

    EXPECT_EQ(file_size(autosave_path()), 0);
    Floats other = pdhost::array_floats("other");
    EXPECT_EQ(other[639], 640);
    EXPECT_EQ(read_floats(folder.file("other_auto")), head(other, 640));
    destroy();
    pdhost::delete_array("other");
    remove(autosave_path().c_str());
    remove(folder.file("other_auto").c_str());
  }
}

// A patch that answers one of the recorder's outlets: on the `after`-th float it receives
// it sends the recorder a message, from inside whatever the recorder was doing.
struct t_answer {
  t_object obj;
  int count;
  int after;
  void (*answer)(t_object* recorder);
  t_object* recorder;
};
t_class* answer_class;

void answer_float(t_answer* a, t_floatarg) {
  if (++a->count == a->after) a->answer(a->recorder);
}

void* answer_new() { return pd_new(answer_class); }

t_answer* make_answer(t_object* recorder, int outlet, int after, void (*answer)(t_object*)) {
  if (!answer_class) {
    answer_class = class_new(gensym("answer"), reinterpret_cast<t_newmethod>(answer_new),
                             nullptr, sizeof(t_answer), CLASS_DEFAULT, A_NULL);
    class_addfloat(answer_class, reinterpret_cast<t_method>(answer_float));
  }
  auto* a = reinterpret_cast<t_answer*>(pdhost::create("answer"));
  a->after = after;
  a->answer = answer;
  a->recorder = recorder;
  pdhost::connect(recorder, outlet, &a->obj, 0);
  return a;
}

// Counting the sync outlet to stop a take at an exact length: "rec 0" arrives in the
// middle of the recorder's block.
TEST_F(RecorderTest, Rec0FromTheSyncOutletStopsTheTakeAtThatSample) {
  for (bool first_take : {true, false}) {
    SCOPED_TRACE(first_take ? "first take" : "overdub");
    answer_class = nullptr;  // the host forgets classes between tests, not within one
    make(5000);
    if (!first_take) {
      load(5000, [](int) { return 0.0f; });
      send("length", {1});
    }
    t_answer* a = make_answer(obj(), kSync, 1000,  // 15 blocks and 40 samples
                              [](t_object* r) { pdhost::send(r, "rec", {0}); });
    pdhost::clear_emissions();
    start_dsp(counting);
    send("rec", {1});
    pdhost::run_blocks(20);

    Floats a_ = array();
    EXPECT_EQ(a_[999], 1000);
    EXPECT_EQ(a_[1000], 0);
    EXPECT_EQ(read_floats(autosave_path()), first_take ? head(a_, 1000) : a_);
    EXPECT_EQ(out(kState).back(), 2);
    EXPECT_EQ(out(kSync).size(), 1000u);
    if (first_take) {
      EXPECT_EQ(out(kDuration), Floats{1000});
    }
    pdhost::destroy(&a->obj);
    destroy();
  }
}

// A load started by the state a reset reports finds the reset complete: the file then
// holds the loaded loop, not nothing.
TEST_F(RecorderTest, ALoadAnsweringAResetKeepsItsLoopInTheFile) {
  answer_class = nullptr;
  make(1000);
  load(800, tenths);
  pdhost::float_to_inlet(obj(), kLoadedLength, 500);
  t_answer* a = make_answer(obj(), kState, 1, [](t_object* r) { pdhost::send(r, "loaded"); });
  pdhost::clear_emissions();
  send("bang");

  EXPECT_EQ(out(kState), (Floats{0, 2}));
  EXPECT_EQ(out(kDuration), Floats{500});
  EXPECT_EQ(read_floats(autosave_path()), head(array(), 500));
  pdhost::destroy(&a->obj);
}

}  // namespace
