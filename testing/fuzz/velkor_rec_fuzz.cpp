// velkor_rec~ under hostile sessions. After every step: indices and state in range, every
// report finite, the fault outlet 0 or 1; and what a musician could lose: only samples
// within a first take's or the overdub's reach change, and an overdub whose input is no
// number keeps the old material; while nothing outside the recorder has changed the
// buffer, the autosave file holds the loop as the array does, and exactly the loop once a
// take has ended, except where a write failed and a fault says so; and no file is ever
// lengthened with zeros (autosave_watch.h).
#include "autosave_watch.h"
#include "pd_session.h"
#include "velkor_rec_tilde.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

enum Inlet { kMessages, kSignal, kEntry, kLoadedLength, kReset, kDrive, kDry };
enum Outlet { kDuration, kSync, kState, kFault };

const std::vector<fuzz::Message> kMessages_ = {
    {kMessages, "rec", "f"},     {kMessages, "rec", "f"},      {kMessages, "start", "f"},
    {kMessages, "length", "f"},  {kMessages, "oneshot", "f"},  {kMessages, "dub", "f"},
    {kMessages, "degfilt", "f"}, {kMessages, "set", "s"},      {kMessages, "loaded", ""},
    {kMessages, "bang", ""},     {kReset, "bang", ""},         {kEntry, "float", "f"},
    {kLoadedLength, "float", "f"}, {kDrive, "float", "f"},     {kDry, "float", "f"},
};

// A stand-in for a patch that answers the recorder's own outlet: after `after` floats it
// sends the recorder one message, in the middle of the recorder's perform routine.
// `answered` tells the step that it did.
struct t_answer {
  t_object obj;
  int count;
  int after;
  int message;
  t_object* recorder;
};
t_class* answer_class;
bool answered;

void answer_float(t_answer* a, t_floatarg) {
  if (++a->count != a->after) return;
  answered = true;
  switch (a->message) {
    case 0: pdhost::send(a->recorder, "rec", {0}); break;
    case 1: pdhost::send(a->recorder, "rec", {1}); break;
    case 2: pdhost::send(a->recorder, "rec", {2}); break;
    case 3: pdhost::send(a->recorder, "bang"); break;
    case 4: pdhost::send(a->recorder, "loaded"); break;
    default: pdhost::send(a->recorder, "length", {1}); break;
  }
}

void* answer_new() { return pd_new(answer_class); }

std::string folder() { return fuzz::scratch_folder("rec"); }

// Whether the file can be held to the array: false once something other than the recorder
// changed the buffer (written into it, replaced it, resized it unseen, another array
// named), true again once the recorder has made the file anew (a reset, a load from a
// bound array).
struct Model {
  bool file_follows_array = true;
  bool fault_told = false;  // what the fault outlet said last
};

void check(t_velkor_rec_tilde* x, Model* model, const fuzz::AutosaveWatch& disk,
           fuzz::ReachWatch* reach, bool input_not_finite) {
  velkor::LoopRecorder* r = &x->recorder;
  pdhost::advance_ms(0);  // the recorder tells its faults from a clock, at once
  FUZZ_CHECK(r->state <= velkor::kOverdub, "state %u", r->state);
  fuzz::check_emissions_finite();
  for (float d : pdhost::floats(&x->x_obj, kDuration)) {
    FUZZ_CHECK(d >= 0, "duration %g", d);
  }
  for (float s : pdhost::floats(&x->x_obj, kSync)) {
    FUZZ_CHECK(s >= 0 && s <= 1, "sync %g", s);
  }
  for (float f : pdhost::floats(&x->x_obj, kFault)) {
    FUZZ_CHECK(f == 0 || f == 1, "fault %g", f);
    model->fault_told = f == 1;
  }
  // A file that cannot keep the loop is never passed over in silence, nor one that does
  // again.
  FUZZ_CHECK(model->fault_told == (r->file.fault != velkor::FileFault::kNone),
             "the fault outlet says %d, the file's fault is %d", model->fault_told,
             static_cast<int>(r->file.fault));
  pdhost::clear_emissions();

  // Only an array the recorder holds as Pd now has it can be checked (with DSP off, Pd
  // has not told it about a resize yet).
  const std::string name = x->array_name->s_name;
  if (!r->array_data || r->array_data != pdhost::array_words(name) ||
      r->array_size != pdhost::array_size(name)) {
    return;
  }
  const int size = r->array_size;
  FUZZ_CHECK(r->duration >= 0 && r->duration <= size, "duration %d of %d", r->duration, size);
  FUZZ_CHECK(r->write_pos >= 0 && r->write_pos < size, "write_pos %d of %d", r->write_pos,
             size);
  // A first take writes from index 0 on and ignores the window, which is computed anew
  // when the take ends; a restarted take can be shorter than the window for a while.
  if (!velkor::awaits_first_take(r)) {
    const velkor::LoopWindow& w = r->window;
    const int last = r->duration > 0 ? r->duration - 1 : 0;
    for (int index : {w.win_start, w.win_end, w.entry_index}) {
      FUZZ_CHECK(index >= 0 && index <= last, "window index %d, loop %d", index, r->duration);
    }
    FUZZ_CHECK(w.win_length >= 0 && w.win_length <= r->duration, "window %d", w.win_length);
  }
  reach->check(*r, r->array_data, size, input_not_finite);

  // A file with a fault (no folder here) need not follow the array.
  if (model->file_follows_array) disk.check_file(*r, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes in(data, size);
  for (const char* name : {"buf_auto", "other_auto"}) unlink((folder() + "/" + name).c_str());
  fuzz::PdSession session(&in, {"buf", "other", ""});
  fuzz::AutosaveWatch disk;
  fuzz::ReachWatch reach;
  answered = false;
  session.feed_signal_inputs();
  pdhost::allow_clock_allocation(true);  // faults are told from the recorder's clock
  velkor_rec_tilde_setup();
  answer_class = class_new(gensym("fuzz_answer"), reinterpret_cast<t_newmethod>(answer_new),
                           nullptr, sizeof(t_answer), CLASS_DEFAULT, A_NULL);
  class_addfloat(answer_class, reinterpret_cast<t_method>(answer_float));

  if (in.flag()) pdhost::make_array("buf", in.range(1, 3000));
  // Creation arguments: the array name, and the folder (or one that does not exist).
  std::string dir = in.range(0, 7) == 0 ? folder() + "/missing" : folder();
  t_object* obj = session.create("velkor_rec~", {session.symbol(), dir});
  FUZZ_CHECK(obj != nullptr, "not created");
  auto* x = reinterpret_cast<t_velkor_rec_tilde*>(obj);

  // Maybe a patch that answers one of the outlets.
  if (in.flag()) {
    t_object* a = session.create("fuzz_answer", {});
    auto* answer = reinterpret_cast<t_answer*>(a);
    answer->after = in.range(1, 3000);
    answer->message = in.range(0, 5);
    answer->recorder = obj;
    pdhost::connect(obj, in.flag() ? kSync : kState, a, 0);
  }

  Model model;
  for (int step = 0; step < 64 && !in.empty(); step++) {
    fuzz::PdSession::Effect effect = session.array_or_dsp_step({obj});
    // With DSP off, or before the recorder is in the DSP chain, Pd tells it nothing of a
    // resize: a shrink and a growth before DSP restarts leave zeros where the loop was,
    // and the file rightly keeps the loop.
    const bool unseen_resize = effect == fuzz::PdSession::kArrayResized &&
                               !(session.dsp_running() && session.dsp_started());
    if (effect == fuzz::PdSession::kArrayReplaced || effect == fuzz::PdSession::kArrayWritten ||
        unseen_resize) {
      model.file_follows_array = false;
      if (effect == fuzz::PdSession::kArrayWritten) {
        reach.written_by_others(session.written_index());
      } else {
        reach.lose_sight();
      }
    } else if (effect == fuzz::PdSession::kArrayResized) {
      // Pd zeroes what a resize adds: a shrink and a growth back between two looks (the
      // recorder held another array meanwhile) change samples no recorder wrote.
      reach.lose_sight();
    } else if (effect == fuzz::PdSession::kNone) {
      reach.note(x->recorder);
      const bool had_array = x->recorder.array_size != 0;
      const fuzz::Message& m = session.send_one(obj, kMessages_);
      const std::string selector = m.selector;
      if (selector == "set") {
        model.file_follows_array = false;
        reach.lose_sight();
      }
      if (selector == "bang" && had_array) model.file_follows_array = true;
      if (selector == "loaded") model.file_follows_array = x->recorder.array_data != nullptr;
    }
    if (answered) reach.lose_sight();
    answered = false;
    check(x, &model, disk, &reach, session.input_not_finite());
  }
  return 0;
}
