/*
 * Runs one fuzzing session of Pd objects in the host double, drawing every choice (message,
 * arguments, block size, sample rate, input signal, array step) from the FuzzBytes it holds. The
 * constructor resets the host and records emissions. create() keeps each object it made so that
 * the destructor can destroy them and then require that the host logged no fault and that no
 * getbytes memory is left. start_dsp is reached only through array_or_dsp_step, and sets the flags
 * that dsp_running(), dsp_started() and input_not_finite() report.
 */
#include "pd_session.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace fuzz {

void trace(const std::string& text) {
  // The environment is read once, on the first call, so setting the variable later changes
  // nothing.
  static const bool on = std::getenv("VELKOR_FUZZ_TRACE") != nullptr;
  if (on) std::fprintf(stderr, "fuzz: %s\n", text.c_str());
}

namespace {

std::string describe(const pdhost::Args& args) {
  std::string text;
  // Numbers go through std::to_string, which prints six decimals, so a subnormal such as 1e-40
  // shows as 0.000000.
  for (const pdhost::Arg& a : args) text += " " + (a.is_symbol ? a.s : std::to_string(a.f));
  return text;
}

}  // namespace

PdSession::PdSession(FuzzBytes* in, std::vector<std::string> symbols)
    : in_(in), symbols_(std::move(symbols)) {
  pdhost::reset();
  pdhost::record_emissions(true);
}

PdSession::~PdSession() {
  // The last object made is destroyed first, and faults are read only afterwards, so faults raised
  // while destroying are caught too.
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) pdhost::destroy(*it);
  const auto& faults = pdhost::faults();
  FUZZ_CHECK(faults.empty(), "host fault: %s", faults.empty() ? "" : faults.front().c_str());
  FUZZ_CHECK(pdhost::bytes_in_use() == 0, "%ld bytes never freed", pdhost::bytes_in_use());
  pdhost::reset();
}

t_object* PdSession::create(const std::string& class_name, const pdhost::Args& args) {
  t_object* x = pdhost::create(class_name, args);
  // A failed create is not kept, so the destructor never destroys null.
  if (x) objects_.push_back(x);
  return x;
}

void PdSession::destroy(t_object* x) {
  // Every copy of x leaves the list, so the destructor cannot destroy it a second time.
  objects_.erase(std::remove(objects_.begin(), objects_.end(), x), objects_.end());
  pdhost::destroy(x);
}

std::string PdSession::symbol() {
  // With no symbols, no byte is read.
  return symbols_.empty() ? "" : symbols_[in_->range(0, static_cast<int>(symbols_.size()) - 1)];
}

pdhost::Args PdSession::args(const char* kinds) {
  pdhost::Args out;
  for (const char* k = kinds; *k; k++) {
    if (*k == 's') {
      out.emplace_back(symbol());
    } else {
      // Any letter other than 's' reads a number.
      out.emplace_back(static_cast<double>(in_->number()));
    }
  }
  return out;
}

const Message& PdSession::send_one(t_object* x, const std::vector<Message>& table) {
  // The table must hold at least one message; with 3 messages, a byte of 7 picks index 7 mod 3 =
  // 1.
  const Message& m = table[in_->range(0, static_cast<int>(table.size()) - 1)];
  pdhost::Args a = args(m.args);
  trace("inlet " + std::to_string(m.inlet) + ": " + m.selector + describe(a));
  pdhost::send_to_inlet(x, m.inlet, m.selector, a);
  return m;
}

void PdSession::start_dsp(const std::vector<t_object*>& objects) {
  static const int kBlocks[] = {64, 1, 3, 64, 100, 128, 256, 64};
  // Down to 1 kHz, below any audio interface: lower still, one block lasts seconds of the
  // player's 1 ms ticks and an input takes seconds to run.
  static const float kRates[] = {44100, 48000, 8000, 96000, 1000, 44100, 22050, 192000};
  // Each draw takes one byte modulo 8, so a byte of 9 picks the second entry.
  int block = kBlocks[in_->range(0, 7)];
  float sr = kRates[in_->range(0, 7)];
  trace("dsp at " + std::to_string(sr) + " Hz, blocks of " + std::to_string(block));
  for (t_object* x : objects) {
    pdhost::dsp(x, sr, block);
    if (!signal_inputs_) continue;
    // The input: silence, a sine, counting samples, or one value from the table of
    // extremes (NaN included).
    int kind = in_->range(0, 3);
    float value = in_->number();
    std::function<t_sample(long)> fn;
    switch (kind) {
      case 0: fn = [](long) { return 0.0f; }; break;
      case 1: fn = [](long n) { return std::sin(0.01f * static_cast<float>(n)); }; break;
      case 2: fn = [](long n) { return static_cast<float>(n % 10000); }; break;
      default: fn = [value](long) { return value; }; break;
    }
    // With several objects, the flag is the one set for the last object.
    input_not_finite_ = kind == 3 && !std::isfinite(value);
    pdhost::set_input(x, 0, fn);
  }
  dsp_running_ = true;
  dsp_started_ = true;
}

PdSession::Effect PdSession::array_or_dsp_step(const std::vector<t_object*>& signal_objects) {
  // One byte modulo 10 picks the step: 3 and 4 both run blocks, and 9 touches nothing and returns
  // kNone.
  switch (in_->range(0, 9)) {
    case 0:
      start_dsp(signal_objects);
      return kOther;
    case 1:
      trace("dsp off");
      pdhost::dsp_off();
      dsp_running_ = false;
      return kOther;
    case 2:
      // Turning DSP on again while it runs would be a no-op, so nothing is done.
      if (!dsp_running_) {
        trace("dsp on");
        pdhost::dsp_on();
        dsp_running_ = true;
      }
      return kOther;
    case 3:
    case 4: {
      int blocks = in_->range(1, 8);
      trace(std::to_string(blocks) + " blocks");
      pdhost::run_blocks(blocks);
      return kOther;
    }
    case 5: {
      int ms = in_->range(0, 20);
      trace(std::to_string(ms) + " ms");
      pdhost::advance_ms(ms);
      return kOther;
    }
    case 6: {
      if (array_exists()) {
        // A span of 3000 takes two bytes.
        int size = in_->range(1, 3000);
        trace("array resized to " + std::to_string(size));
        pdhost::resize_array(kArray, size);
        return kArrayResized;
      }
      int size = in_->range(1, 3000);
      trace("array made, " + std::to_string(size));
      pdhost::make_array(kArray, size);
      return kArrayReplaced;
    }
    case 7:
      trace("array deleted");
      pdhost::delete_array(kArray);
      return kArrayReplaced;
    case 8: {
      // A patch writing into the buffer, with any finite value.
      int size = pdhost::array_size(kArray);
      if (size == 0) return kOther;
      int index = in_->range(0, size - 1);
      float v = in_->number();
      // Non-finite values become 0, so the harness itself only ever writes finite samples.
      v = std::isfinite(v) ? v : 0.0f;
      trace("array[" + std::to_string(index) + "] = " + std::to_string(v));
      pdhost::array_words(kArray)[index].w_float = v;
      // Kept so that written_index() can report which sample the harness wrote.
      written_index_ = index;
      return kArrayWritten;
    }
    default:
      return kNone;
  }
}

const std::string& scratch_folder(const char* name) {
  // Never destroyed, so that it is still there when the folder is removed at exit.
  static const std::string* path = [name] {
    std::string made;
    for (const char* parent : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(parent) + "/velkor-fuzz-" + name + "-XXXXXX";
      if (mkdtemp(pattern.data()) != nullptr) {
        made = pattern;
        break;
      }
    }
    FUZZ_CHECK(!made.empty(), "no temporary folder");
    // The handler reads path at exit, by which time the lambda has returned and path is set.
    std::atexit([] { std::filesystem::remove_all(*path); });
    return new std::string(made);
  }();
  return *path;
}

void check_emissions_finite() {
  for (const pdhost::Emission& e : pdhost::emissions()) {
    for (size_t i = 0; i < e.atoms.size(); i++) {
      // Only float atoms are checked; symbols and pointers are skipped.
      if (e.atoms[i].a_type != A_FLOAT) continue;
      FUZZ_CHECK(std::isfinite(e.atoms[i].a_w.w_float), "outlet %d sent %g", e.outlet,
                 e.atoms[i].a_w.w_float);
    }
  }
}

}  // namespace fuzz
