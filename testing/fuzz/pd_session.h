// One fuzzing session of Pd objects in the host double: messages decoded from the bytes
// with extreme arguments, DSP switched on and off with odd block sizes and sample rates,
// and the loop buffer resized, deleted, made again and written into, the way Pd does
// these things (with DSP off a resize or a delete calls no "dsp" method).
#pragma once

#include "fuzz_bytes.h"
#include "pdhost.h"

#include <string>
#include <vector>

namespace fuzz {

// With VELKOR_FUZZ_TRACE=1 in the environment, prints a step to see what a finding's
// input does.
void trace(const std::string& text);

// A message a target may receive: on inlet `inlet` (0 the main inlet), the selector
// ("float" and "bang" included) and one letter per argument, 'f' a number and 's' a
// symbol.
struct Message {
  int inlet;
  const char* selector;
  const char* args;
};

class PdSession {
 public:
  // Starts from a clean host. `symbols` are the names symbol arguments are drawn from.
  PdSession(FuzzBytes* in, std::vector<std::string> symbols);
  // Destroys every object made with create() and checks that the host saw no fault and
  // that every byte taken with getbytes came back.
  ~PdSession();

  FuzzBytes& in() { return *in_; }

  t_object* create(const std::string& class_name, const pdhost::Args& args);
  void destroy(t_object* x);
  pdhost::Args args(const char* kinds);
  std::string symbol();
  // Sends one message picked from `table`; returns it.
  const Message& send_one(t_object* x, const std::vector<Message>& table);

  // ---- the loop buffer "buf" and DSP ----
  static constexpr const char* kArray = "buf";
  bool array_exists() const { return pdhost::array_size(kArray) > 0; }
  bool dsp_running() const { return dsp_running_; }
  // True once the objects have been given to DSP (and so have signal vectors).
  bool dsp_started() const { return dsp_started_; }
  // The objects given to DSP take a signal on their first signal inlet.
  void feed_signal_inputs() { signal_inputs_ = true; }
  // Whether the signal inputs are no number throughout (NaN or infinite).
  bool input_not_finite() const { return input_not_finite_; }
  // The array index that the last kArrayWritten step wrote.
  int written_index() const { return written_index_; }

  // One step on the array or the DSP switch, picked by the next byte. Returns false if the
  // byte picked none of them (the caller then does something else).
  enum Effect { kNone, kArrayReplaced, kArrayResized, kArrayWritten, kOther };
  Effect array_or_dsp_step(const std::vector<t_object*>& signal_objects);

 private:
  void start_dsp(const std::vector<t_object*>& objects);

  FuzzBytes* in_;
  std::vector<std::string> symbols_;
  std::vector<t_object*> objects_;
  bool dsp_running_ = false;
  bool dsp_started_ = false;
  bool signal_inputs_ = false;
  bool input_not_finite_ = false;
  int written_index_ = -1;
};

// A folder for the files of the target `name`, made on the first call and removed at
// exit; in memory where the system has a file system there, as file calls cost less.
const std::string& scratch_folder(const char* name);

// Every float the objects sent since the last clear is finite.
void check_emissions_finite();

}  // namespace fuzz
