// A velkor_rec~ on an array called "buf", run in the Pd host double, with a fresh
// autosave folder per test.
#pragma once

#include "files.h"
#include "pdhost.h"
#include "velkor_rec_tilde.h"

#include <string>
#include <vector>

// Inlets and outlets of velkor_rec~, left to right.
enum RecorderInlet { kMessages, kSignal, kEntry, kLoadedLength, kReset, kDrive, kDry };
enum RecorderOutlet { kDuration, kSync, kState, kFault };

class RecorderTest : public pdhost::Test {
 protected:
  void SetUp() override {
    pdhost::Test::SetUp();
    // The recorder tells faults on the console from its clock, never from the perform
    // routine.
    pdhost::allow_clock_allocation(true);
    velkor_rec_tilde_setup();
  }

  void TearDown() override {
    if (object_) pdhost::destroy(object_);
    pdhost::Test::TearDown();
  }

  // Creates the array (if `size` > 0) and the recorder, autosaving into `dir` (the
  // test's folder by default).
  void make(int size, std::string dir = "") {
    if (size > 0) pdhost::make_array("buf", size);
    object_ = pdhost::create("velkor_rec~", {"buf", dir.empty() ? folder.path() : dir});
  }

  void destroy() {
    pdhost::destroy(object_);
    object_ = nullptr;
  }

  t_object* obj() const { return object_; }

  void send(const std::string& selector, const pdhost::Args& args = {}) {
    pdhost::send(object_, selector, args);
  }

  // Switches DSP on with the input sample n being `input(n)`, n counted from here.
  void start_dsp(float (*input)(long), int block = 64) {
    pdhost::dsp(object_, 44100, block);
    pdhost::set_input(object_, 0, [input](long n) { return static_cast<t_sample>(input(n)); });
  }

  // What the loader does: fills the array with fn(i) and reports `n` samples.
  void load(int n, float (*fn)(int)) {
    pdhost::fill_array("buf", fn);
    pdhost::float_to_inlet(object_, kLoadedLength, static_cast<t_float>(n));
    send("loaded");
  }

  std::vector<float> out(RecorderOutlet outlet) const { return pdhost::floats(object_, outlet); }
  std::vector<float> array() const { return pdhost::array_floats("buf"); }
  std::string autosave_path() const { return folder.file("buf_auto"); }

  // The file as a restart would find it: what the recorder holds back is written first.
  std::vector<float> file(const std::string& name = "buf_auto") const {
    velkor::write_pending(&reinterpret_cast<t_velkor_rec_tilde*>(object_)->recorder.file);
    return testsupport::read_floats(folder.file(name));
  }

  testsupport::TempDir folder;

 private:
  t_object* object_ = nullptr;
};

using Floats = std::vector<float>;

// Distinct, exactly representable input samples: 1, 2, 3, ...
inline float counting(long n) { return static_cast<float>(n + 1); }
inline float ones(long) { return 1.0f; }
inline float tenths(int i) { return 0.1f * static_cast<float>(i); }

inline Floats head(const Floats& v, size_t n) { return Floats(v.begin(), v.begin() + n); }
