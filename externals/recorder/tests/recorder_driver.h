// Drives the recorder's core without a Pd object: a recorder bound to a test array, its
// autosave file "buf_auto" in a test folder, its input fed block by block, and
// everything it reports recorded. A report can be answered, from inside the core's work,
// as a patch connected to an outlet would.
#pragma once

#include "files.h"
#include "loop_record.h"
#include "pdhost.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_recorder {

using Floats = std::vector<float>;

// Everything the core reported, in order, and an answer to one of the reports.
struct Report {
  enum Kind { kDuration, kSync, kState };

  Floats syncs;
  Floats durations;
  std::vector<unsigned> states;
  std::vector<Kind> order;

  // Called on the `answer_after`-th report of kind `answer_kind`.
  Kind answer_kind = kSync;
  int answer_after = 0;
  std::function<void()> answer;

  void sync(float f) { syncs.push_back(f), happened(kSync); }
  void duration(float f) { durations.push_back(f), happened(kDuration); }
  void state(unsigned s) { states.push_back(s), happened(kState); }

 private:
  void happened(Kind k) {
    order.push_back(k);
    int seen = 0;
    for (Kind o : order) seen += o == k;
    if (answer && k == answer_kind && seen == answer_after) answer();
  }
};

// Distinct, exactly representable input samples: 1, 2, 3, ...
inline float counting(long n) { return static_cast<float>(n + 1); }
inline float ones(long) { return 1.0f; }
inline float tenths(int i) { return 0.1f * static_cast<float>(i); }

inline Floats head(const Floats& v, size_t n) { return Floats(v.begin(), v.begin() + n); }

class RecorderDriver {
 public:
  // A recorder on an array of `size` samples (none: unbound) whose file lives in `dir`.
  RecorderDriver(int size, const std::string& dir)
      : array_(static_cast<size_t>(size)), path_(dir + "/buf_auto"), dir_(dir) {
    velkor::init_recorder(&x_);
    velkor::name_autosave_file(&x_.file, dir_.c_str(), "buf");
    velkor::set_sample_rate(&x_, 44100);
    bind();
  }
  ~RecorderDriver() { velkor::close_autosave_file(&x_.file); }
  RecorderDriver(const RecorderDriver&) = delete;
  RecorderDriver& operator=(const RecorderDriver&) = delete;

  velkor::LoopRecorder* operator->() { return &x_; }
  velkor::LoopRecorder* get() { return &x_; }
  Report& report() { return report_; }

  // What the glue's "dsp" does: binds the array, opens the file.
  bool bind() {
    return velkor::follow_array(&x_, array_.empty() ? nullptr : array_.data(),
                                static_cast<int>(array_.size()));
  }
  bool start_dsp() { return bind() && velkor::open_autosave_file(&x_.file); }

  void rec(float f) { velkor::record(&x_, f, report_); }
  void reset() { velkor::reset(&x_, report_); }

  // What the loader does: fills the array with fn(i) and reports `n` samples.
  void load(int n, float (*fn)(int)) {
    for (size_t i = 0; i < array_.size(); i++) array_[i].w_float = fn(static_cast<int>(i));
    velkor::load_loop(&x_, n, bind(), report_);
  }

  // Records `samples` samples of input(n), n counted over the driver's life, in blocks.
  void run(int samples, float (*input)(long), int block = 64) {
    std::vector<float> in(static_cast<size_t>(block));
    for (int done = 0; done < samples; done += block) {
      for (float& v : in) v = input(fed_++);
      velkor::record_block(&x_, in.data(), block, report_);
    }
  }

  Floats array() const {
    Floats out;
    for (const t_word& w : array_) out.push_back(w.w_float);
    return out;
  }
  std::vector<t_word>& words() { return array_; }

  // The file as a restart would find it: what is pending is handed to it first.
  Floats file() {
    velkor::write_pending(&x_.file);
    return testsupport::read_floats(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::vector<t_word> array_;
  std::string path_;
  std::string dir_;
  velkor::LoopRecorder x_{};
  Report report_;
  long fed_ = 0;
};

// A test with a recorder in a fresh folder. The file's path is built with Pd's getbytes:
// the host double provides it.
class RecorderCoreTest : public pdhost::Test {
 protected:
  // A recorder on an array of `size` samples, DSP on (the one made before is gone first,
  // so that the file's lock is free).
  RecorderDriver& make(int size) {
    driver_.reset();
    driver_ = std::make_unique<RecorderDriver>(size, folder_.path());
    driver_->start_dsp();
    return *driver_;
  }
  void TearDown() override {
    driver_.reset();
    pdhost::Test::TearDown();
  }
  std::string path() const { return folder_.file("buf_auto"); }

  testsupport::TempDir folder_;
  std::unique_ptr<RecorderDriver> driver_;
};

}  // namespace testing_recorder
