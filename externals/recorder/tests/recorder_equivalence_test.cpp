// velkor_rec~ against the recorder as it was before its core was taken out of the glue
// (reference_rec~, frozen), side by side in the host double. Over many random scenarios
// (takes, overdubs, one-shot passes, window moves, loads, resets, resized and deleted
// arrays, DSP restarts at block lengths from 1 to 2048) and a script answered from every
// outlet at every moment, both must leave the same array and the same autosave file, and
// send the same messages out of the same outlets in the same order.
//
// The scenarios stay where the recorder's behaviour is meant to be unchanged: input that
// is finite and of sensible size, drives that do not overflow the degrade filter, a
// working disk with the autosave folder in place, and fades off.
#include "recorder_fixture.h"
#include "reference_rec_tilde.h"

#include <cmath>
#include <random>
#include <utility>

namespace {

// Index of the first difference, or -1.
template <class T>
long first_difference(const std::vector<T>& a, const std::vector<T>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    if (!(a[i] == b[i])) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

// A patch answering one of the recorder's outlets: on the `after`-th float there, the
// message `selector` (with `arg`, if any) goes back to the recorder.
struct Answer {
  int outlet;
  int after;
  const char* selector;
  float arg;
  bool has_arg;
};

const Answer kAnswers[] = {
    {0, 0, "rec", 0, true},    {0, 0, "rec", 1, true},     {0, 0, "rec", 2, true},
    {0, 0, "bang", 0, false},  {0, 0, "loaded", 0, false}, {0, 0, "length", 1, true},
    {0, 0, "oneshot", 1, true}, {0, 0, "oneshot", 0, true}, {0, 0, "start", 0.3f, true},
};

struct t_echo {
  t_object obj;
  int count;
  Answer answer;
  t_object* recorder;
};
t_class* echo_class;

void echo_float(t_echo* e, t_floatarg) {
  if (++e->count != e->answer.after) return;
  if (e->answer.has_arg) {
    pdhost::send(e->recorder, e->answer.selector, {e->answer.arg});
  } else {
    pdhost::send(e->recorder, e->answer.selector);
  }
}

void* echo_new() { return pd_new(echo_class); }

void setup_classes() {
  pdhost::allow_clock_allocation(true);  // velkor_rec~ tells a missing array from a clock
  velkor_rec_tilde_setup();
  reference_rec_tilde_setup();
  echo_class = class_new(gensym("echo"), reinterpret_cast<t_newmethod>(echo_new), nullptr,
                         sizeof(t_echo), CLASS_DEFAULT, A_NULL);
  class_addfloat(echo_class, reinterpret_cast<t_method>(echo_float));
}

// The two recorders, each on its own array ("new_buf", "ref_buf") in one folder, given
// the same input and the same messages.
class Pair {
 public:
  Pair(const std::string& folder, int size, int block, const std::vector<float>& older_loop)
      : folder_(folder), block_(block) {
    for (const char* side : kSides) {
      pdhost::make_array(name(side, "buf"), size);
      if (!older_loop.empty()) {
        // An older loop in the array and a longer one in the file.
        pdhost::fill_array(name(side, "buf"),
                           [&](int i) { return older_loop[static_cast<size_t>(i)]; });
        testsupport::write_floats(file_of(side, "buf"), older_loop);
      }
    }
    rec_[0] = pdhost::create("velkor_rec~", {name("new", "buf"), folder});
    rec_[1] = pdhost::create("reference_rec~", {name("ref", "buf"), folder});
  }

  void answer(const Answer& a) {
    note("outlet " + std::to_string(a.outlet) + " answers float " + std::to_string(a.after) +
         " with " + a.selector + " " + std::to_string(a.arg));
    for (t_object* r : rec_) {
      auto* e = reinterpret_cast<t_echo*>(pdhost::create("echo"));
      e->answer = a;
      e->recorder = r;
      pdhost::connect(r, a.outlet, &e->obj, 0);
      echoes_.push_back(&e->obj);
    }
  }

  void start_dsp(float tone, float level) {
    pdhost::clear_emissions();
    for (t_object* r : rec_) {
      pdhost::dsp(r, 44100, block_);
      pdhost::set_input(r, 0, [tone, level](long n) {
        return level * std::sin(tone * static_cast<float>(n)) + 0.25f * std::sin(0.9f * n);
      });
    }
  }

  void message(const std::string& selector, const pdhost::Args& args = {}) {
    note(selector + (args.empty() ? "" : " " + std::to_string(args[0].f)));
    for (t_object* r : rec_) pdhost::send(r, selector, args);
  }

  void to_inlet(int inlet, float f) {
    note("inlet " + std::to_string(inlet) + " " + std::to_string(f));
    for (t_object* r : rec_) pdhost::float_to_inlet(r, inlet, f);
  }

  void reset_inlet() {
    note("bang to the reset inlet");
    for (t_object* r : rec_) pdhost::bang_to_inlet(r, kReset);
  }

  // What the loader does: fills the array's first samples with `loop` and reports
  // `count`, which may not fit the array.
  void load(const std::vector<float>& loop, float count) {
    note("loaded " + std::to_string(count));
    for (int i = 0; i < 2; i++) {
      const std::string array = name(kSides[i], "buf");
      t_word* words = pdhost::array_words(array);
      const int n = std::min(static_cast<int>(loop.size()), pdhost::array_size(array));
      for (int k = 0; words && k < n; k++) words[k].w_float = loop[static_cast<size_t>(k)];
      pdhost::float_to_inlet(rec_[i], kLoadedLength, count);
      pdhost::send(rec_[i], "loaded");
    }
  }

  void restart_dsp(int block) {
    note("dsp at " + std::to_string(block));
    block_ = block;
    for (t_object* r : rec_) pdhost::dsp(r, 44100, block);
  }

  void dsp_switch(bool on) {
    note(on ? "dsp on" : "dsp off");
    on ? pdhost::dsp_on() : pdhost::dsp_off();
  }

  bool array_exists(const std::string& array) {
    return pdhost::array_words(name("new", array)) != nullptr;
  }

  void resize(const std::string& array, int size) {
    note("resize " + array + " to " + std::to_string(size));
    for (const char* side : kSides) pdhost::resize_array(name(side, array), size);
  }

  void remove(const std::string& array) {
    note("delete " + array);
    for (const char* side : kSides) pdhost::delete_array(name(side, array));
  }

  void make(const std::string& array, int size) {
    note("make " + array + " of " + std::to_string(size));
    for (const char* side : kSides) pdhost::make_array(name(side, array), size);
  }

  void set(const std::string& array) {
    note("set " + array);
    for (int i = 0; i < 2; i++) pdhost::send(rec_[i], "set", {name(kSides[i], array)});
  }

  void run(int blocks) {
    note("run " + std::to_string(blocks) + " x " + std::to_string(block_));
    pdhost::run_blocks(blocks);
  }

  int block() const { return block_; }

  // Both recorders have sent the same messages, and left the same arrays and files.
  void compare() {
    const auto newer = outlet_messages(rec_[0]), older = outlet_messages(rec_[1]);
    const long at = first_difference(newer, older);
    ASSERT_EQ(at, -1) << "outlet messages:" << around(newer, at) << " instead of"
                      << around(older, at) << log_;
    pdhost::clear_emissions();
    velkor::write_pending(&reinterpret_cast<t_velkor_rec_tilde*>(rec_[0])->recorder.file);
    reference_rec_tilde_flush(rec_[1]);
    for (const std::string array : {"buf", "other"}) {
      ASSERT_EQ(first_difference(pdhost::array_floats(name("new", array)),
                                 pdhost::array_floats(name("ref", array))),
                -1)
          << "array " << array << log_;
      const std::string newer_file = testsupport::read_file(file_of("new", array));
      const std::string older_file = testsupport::read_file(file_of("ref", array));
      ASSERT_EQ(first_difference(std::vector<char>(newer_file.begin(), newer_file.end()),
                                 std::vector<char>(older_file.begin(), older_file.end())),
                -1)
          << "byte of the file of " << array << ", " << newer_file.size()
          << " bytes instead of " << older_file.size() << log_;
    }
  }

  // Destroys everything and checks that the host saw nothing wrong.
  void finish() {
    for (t_object* r : rec_) pdhost::destroy(r);
    for (t_object* e : echoes_) pdhost::destroy(e);
    EXPECT_EQ(pdhost::faults(), std::vector<std::string>{});
    EXPECT_EQ(pdhost::bytes_in_use(), 0);
  }

 private:
  static constexpr const char* kSides[] = {"new", "ref"};

  static std::string name(const char* side, const std::string& array) {
    return std::string(side) + "_" + array;
  }
  std::string file_of(const char* side, const std::string& array) const {
    return folder_ + "/" + name(side, array) + "_auto";
  }

  void note(const std::string& what) { log_ += "\n" + what; }

  // Every message a recorder sent, as (outlet, value), in order.
  static std::vector<std::pair<int, float>> outlet_messages(t_object* r) {
    std::vector<std::pair<int, float>> out;
    for (const pdhost::Emission& e : pdhost::emissions(r)) out.emplace_back(e.outlet, e.number());
    return out;
  }

  // A few messages from `at` on, as " outlet:value".
  static std::string around(const std::vector<std::pair<int, float>>& m, long at) {
    std::string out;
    for (size_t i = static_cast<size_t>(at); i < m.size() && i < static_cast<size_t>(at) + 6;
         i++) {
      out += " " + std::to_string(m[i].first) + ":" + std::to_string(m[i].second);
    }
    return out;
  }

  std::string folder_;
  int block_;
  t_object* rec_[2] = {};
  std::vector<t_object*> echoes_;
  std::string log_;  // what the scenario did, shown when it fails
};

// Random changes between random runs of blocks.
class RandomScenario {
 public:
  RandomScenario(unsigned seed, const std::string& folder) : random_(seed) {
    size_ = chance(0.2) ? between(10, 600) : between(600, 30000);
    std::vector<float> older_loop;
    if (chance(0.4)) older_loop = some_loop(size_ + between(0, 2000));
    pair_ = std::make_unique<Pair>(folder, size_, any_block(), older_loop);
    if (chance(0.8)) pair_->answer(any_answer());
    pair_->start_dsp(0.01f + 0.1f * fraction(), 0.2f + fraction());
  }

  void run(int samples) {
    for (int done = 0; done < samples && !testing::Test::HasFatalFailure();) {
      if (chance(0.25)) change_something();
      const int blocks = between(1, std::max(1, 2048 / pair_->block()));
      pair_->run(blocks);
      done += blocks * pair_->block();
      pair_->compare();
    }
    pair_->finish();
  }

 private:
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  float fraction() { return std::uniform_real_distribution<float>(0, 1)(random_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

  std::vector<float> some_loop(int n) {
    std::vector<float> loop(static_cast<size_t>(std::max(n, 0)));
    for (float& v : loop) v = 2 * fraction() - 1;
    return loop;
  }

  int any_block() {
    const int blocks[] = {64, 64, 64, 1, 2, 3, 16, 63, 100, 128, 256, 1000, 2048};
    return blocks[between(0, 12)];
  }

  // A fraction, now and then one beyond 0..1 or not a number at all.
  float any_fraction() {
    const float odd[] = {-1, 0, 1, 1.5f, 2, NAN, INFINITY, -INFINITY, 1e30f};
    return chance(0.1) ? odd[between(0, 8)] : fraction();
  }

  // Often at the sample that fills the array in a first take.
  Answer any_answer() {
    Answer a = kAnswers[between(0, std::size(kAnswers) - 1)];
    a.outlet = chance(0.5) ? kSync : chance(0.5) ? kDuration : kState;
    a.after = a.outlet != kSync ? between(1, 4)
              : chance(0.3)     ? size_
              : chance(0.6)     ? between(1, 3 * size_)
                                : between(1, 20000);
    return a;
  }

  void change_something() {
    Pair& p = *pair_;
    switch (between(0, 15)) {
      case 0: case 1: case 2: case 3:
        p.message("rec", {chance(0.4) ? 0 : chance(0.8) ? 1 : 2});
        break;
      case 4: p.message("start", {any_fraction()}); break;
      case 5: case 6: p.message("length", {any_fraction()}); break;
      case 7: p.to_inlet(kEntry, any_fraction()); break;
      case 8: p.message("oneshot", {chance(0.5) ? 1 : 0}); break;
      case 9: p.message("dub", {any_fraction()}); break;
      case 10: p.message("degfilt", {chance(0.5) ? 1 : 0}); break;
      case 11:
        p.to_inlet(kDrive, 8 * fraction());
        p.to_inlet(kDry, any_fraction());
        break;
      case 12: chance(0.5) ? p.message("bang") : p.reset_inlet(); break;
      case 13: {
        // A loader reports only what it put into an array. (A count taken on trust
        // without one could leave the file shorter than the loop, which the recorder
        // now never makes up with zeros.)
        const int n = chance(0.1) ? between(-5, size_ + 500) : between(0, size_);
        if (p.array_exists("buf") && p.array_exists("other")) {
          p.load(some_loop(n), static_cast<float>(n) + 0.5f * fraction());
        }
        break;
      }
      case 14:
        if (chance(0.3)) {
          p.dsp_switch(false);
          if (chance(0.5)) resize_or_delete();
          p.dsp_switch(true);
        } else {
          p.restart_dsp(any_block());
        }
        break;
      default: resize_or_delete();
    }
  }

  void resize_or_delete() {
    Pair& p = *pair_;
    const std::string array = chance(0.8) ? "buf" : "other";
    if (!p.array_exists(array)) {
      p.make(array, between(1, size_));
    } else if (chance(0.2)) {
      p.remove(array);
    } else {
      p.resize(array, between(1, size_ + 1000));
    }
    if (chance(0.3)) p.set(chance(0.5) ? "buf" : "other");
  }

  std::mt19937 random_;
  int size_ = 0;
  std::unique_ptr<Pair> pair_;
};

class RecorderEquivalence : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    setup_classes();
  }

  // Starts afresh for the next scenario.
  void again() {
    pdhost::reset();
    setup_classes();
  }
};

TEST_F(RecorderEquivalence, RandomScenariosRecordWhatTheyRecordedBefore) {
  for (unsigned seed = 1; seed <= 40 && !HasFatalFailure(); seed++) {
    SCOPED_TRACE(testing::Message() << "scenario " << seed);
    testsupport::TempDir dir;
    RandomScenario(seed, dir.path()).run(120000);
    again();
  }
}

// A first take stopped by "rec 0", a one-shot pass, an overdub stopped, a first take that
// fills the array, a load, a reset and a one-shot first take, with one answer from one
// outlet.
void play_script(Pair& p) {
  p.to_inlet(kLoadedLength, 500);  // what an answering "loaded" loads
  p.message("rec", {1});
  p.run(10);
  p.message("rec", {0});
  p.message("length", {1});
  p.message("oneshot", {1});
  p.message("rec", {1});
  p.run(12);
  p.message("oneshot", {0});
  p.to_inlet(kEntry, 0.5f);
  p.message("rec", {1});
  p.run(3);
  p.message("rec", {0});
  p.message("bang");
  p.message("rec", {1});
  p.run(20);
  p.message("rec", {0});
  p.load(std::vector<float>(300, 0.5f), 300);
  p.message("bang");
  p.message("oneshot", {1});
  p.message("rec", {1});
  p.run(20);
  p.compare();
  p.finish();
}

TEST_F(RecorderEquivalence, EveryAnswerFromEveryOutletAtEveryMomentOfAScript) {
  constexpr int kArray = 1000, kBlock = 64;
  // Every float on the duration and state outlets, and the sync values at which the
  // script's takes, passes and stops happen.
  std::vector<std::pair<int, int>> moments;
  for (int k = 1; k <= 6; k++) moments.emplace_back(kDuration, k);
  for (int k = 1; k <= 14; k++) moments.emplace_back(kState, k);
  for (int k : {1, 639, 640, 641, 1279, 1280, 1281, 1472, 1473, 2471, 2472, 2473, 2728, 2729,
                3727, 3728}) {
    moments.emplace_back(kSync, k);
  }
  for (const Answer& answer : kAnswers) {
    for (auto [outlet, after] : moments) {
      Answer a = answer;
      a.outlet = outlet;
      a.after = after;
      SCOPED_TRACE(testing::Message() << "outlet " << outlet << ", float " << after << ": "
                                      << a.selector << " " << a.arg);
      testsupport::TempDir dir;
      Pair p(dir.path(), kArray, kBlock, {});
      p.answer(a);
      p.start_dsp(0.05f, 0.7f);
      play_script(p);
      again();
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
