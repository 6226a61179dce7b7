// One channel of the instrument under hostile sessions: a recorder, a player and a loader
// on one array, wired as the instrument wires them (the recorder's loop length to the
// player's "duration", the loader's count and bang to the recorder's "loaded", the window
// knobs to both, sent again after every new loop length); arrays of up to four seconds,
// so that the longest crossfades are reached unshrunk; samples of any magnitude written
// into the array; a disk that fills, keeps no file past a size, turns read-only or fails
// its writes or cuts (at the recorder's file-call seam); the file removed, replaced, or a
// FIFO or a folder in its place; a second recorder on the same file; and restarts: a new
// recorder, player and loader on the same folder, the loop loaded back as at start-up.
//
// Checks, after every step: every sample of the array and every sample played is finite;
// what autosave_watch.h checks (only what the recorder can reach changes, an overdub of
// input that is no number keeps the old material, the file keeps the loop except where a
// fault says why, and never holds zeros that were not recorded); the fault outlet says
// whether the file keeps the loop; the player plays the window the recorder overdubs, or
// has refused it by its rule (a part shorter than three crossfades), its playhead inside
// it; after a restart, what comes back is what the file kept, and the loop the musician
// had whenever the file kept it.
#include "autosave_watch.h"
#include "faulty_disk.h"
#include "loop_buffer.h"
#include "pd_session.h"
#include "play_window.h"
#include "velkor_play_tilde.h"
#include "velkor_rec_tilde.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

extern "C" void velkor_play_tilde_setup(void);
extern "C" void velkor_load_setup(void);

namespace {

constexpr const char* kArray = "loop";
enum RecorderOutlet { kDuration, kSync, kState, kFault };
enum PlayerInlet { kPlayerMessages, kRetrigger, kCrossfade };
enum Tap { kTapDuration, kTapState, kTapFault, kTapCount, kTapDone };

const std::vector<fuzz::Message> kRecorderSettings = {
    {0, "dub", "f"},   {0, "oneshot", "f"}, {0, "degfilt", "f"}, {0, "fade", "f"},
    {2, "float", "f"}, {5, "float", "f"},   {6, "float", "f"},
};
const std::vector<fuzz::Message> kPlayerSettings = {
    {kPlayerMessages, "speed", "f"}, {kPlayerMessages, "speed", "f"},
    {kPlayerMessages, "bang", ""},   {kRetrigger, "bang", ""},
    {kPlayerMessages, "oneshot", ""}, {kPlayerMessages, "clkdiv", "f"},
    {kPlayerMessages, "rematch", "f"},
};

std::string folder() { return fuzz::scratch_folder("session"); }

std::string autosave_path() { return folder() + "/" + kArray + "_auto"; }

void remove_any(const std::string& path) {
  if (unlink(path.c_str()) != 0) rmdir(path.c_str());
}

FUZZ_UNTRACED void write_floats(const std::string& path, const std::vector<float>& samples) {
  remove_any(path);
  if (FILE* f = fopen(path.c_str(), "wb")) {
    if (!samples.empty()) fwrite(samples.data(), sizeof(float), samples.size(), f);
    fclose(f);
  }
}

bool is_regular_file(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The harness's objects: taps on the outlets, a probe that looks at the array at the end
// of every block, and the window knobs' resend clocks.
struct t_tap {
  t_object obj;
  int role;
};
struct t_probe {
  t_object obj;
};
struct t_knobs {
  t_object obj;
  t_clock* soon;
  t_clock* later;
};

struct Channel;
Channel* channel;  // the one the harness's objects report to

struct Channel {
  explicit Channel(fuzz::FuzzBytes* in) : session(in, {}), in(*in) {}

  fuzz::PdSession session;
  fuzz::FuzzBytes& in;
  testing_recorder::FaultyDisk disk;
  fuzz::AutosaveWatch watch;  // over the disk: it sees what the disk refuses
  fuzz::ReachWatch reach;
  int size = 0;
  float sample_rate = 44100;
  int block = 64;
  t_object* rec = nullptr;
  t_object* play = nullptr;
  t_object* load = nullptr;
  t_object* probe = nullptr;
  t_object* knobs = nullptr;
  std::vector<t_object*> taps;
  // The knobs as the instrument has them: start and length 0..1, crossfade in units.
  float start = 0;
  float length = 1;
  int crossfade = 0;
  // What the outlets said.
  float duration = 0;
  bool fault_told = false;
  int count = -1;  // the loader's last count, -1 for none
  size_t played = 0;
  // Samples the harness wrote: the file need not follow the array there.
  std::vector<char> exempt;
  // The file was removed or replaced since the recorder last looked at it (it does when a
  // recording stops, at a reset, a load and "dsp"): until it looks, the file may not keep
  // the loop, and nothing can tell.
  bool tampered = false;
  std::function<t_sample(long)> input;
  bool input_not_finite = false;

  velkor::LoopRecorder& recorder() {
    return reinterpret_cast<t_velkor_rec_tilde*>(rec)->recorder;
  }
  velkor::LoopLayout& layout() {
    return reinterpret_cast<velkor::t_velkor_play_tilde*>(play)->layout;
  }
  t_word* words() { return pdhost::array_words(kArray); }
};

t_class* tap_class;
t_class* probe_class;
t_class* knobs_class;

// ---- the instrument's wiring ------------------------------------------------------------

// The window knobs to both objects, with the instrument's bounds: a crossfade of at most
// the loop length / 192, a length of at least three crossfades and 4096 samples.
void send_window() {
  Channel& c = *channel;
  const float d = c.duration;
  int crossfade = c.crossfade;
  float length = c.length;
  if (d > 0) {
    crossfade = std::min(crossfade, static_cast<int>(d / 192));
    length = std::min(std::max(length, (std::max(192.0f * crossfade, 4096.0f) + 0.5f) / d), 1.0f);
  }
  pdhost::float_to_inlet(c.play, kCrossfade, static_cast<t_float>(crossfade));
  for (t_object* x : {c.play, c.rec}) {
    pdhost::send(x, "start", {c.start});
    pdhost::send(x, "length", {length});
  }
  // Sent by a clock as well, between the harness's looks: the overdub may reach the new
  // window from now on.
  c.reach.note(c.recorder());
}

// Sent 10 ms after a change and again 250 ms later: the player takes a crossfade only
// after it has taken a new loop length, and a length only above the crossfade's bound.
void window_changed() {
  auto* k = reinterpret_cast<t_knobs*>(channel->knobs);
  clock_delay(k->soon, 10);
  clock_delay(k->later, 250);
}

void tap_float(t_tap* t, t_floatarg f) {
  Channel& c = *channel;
  FUZZ_CHECK(std::isfinite(f), "tap %d got %g", t->role, f);
  switch (t->role) {
    case kTapDuration:
      FUZZ_CHECK(f >= 0 && f <= c.size, "loop length %g of %d", f, c.size);
      c.duration = f;
      pdhost::send(c.play, "duration", {f});
      window_changed();
      break;
    case kTapState:
      FUZZ_CHECK(f >= 0 && f <= 3, "state %g", f);
      if (f == velkor::kLoopHeld || f == velkor::kNoLoop) c.tampered = false;
      break;
    case kTapFault:
      FUZZ_CHECK(f == 0 || f == 1, "fault %g", f);
      c.fault_told = f == 1;
      break;
    case kTapCount:
      c.count = static_cast<int>(f);
      break;
  }
}

void tap_bang(t_tap*) { pdhost::send(channel->rec, "loaded"); }

t_int* probe_perform(t_int* w) {
  channel->reach.note(channel->recorder());
  return w + 2;
}

void probe_dsp(t_probe* x, t_signal**) { dsp_add(probe_perform, 1, x); }

void* harness_new(t_class* c) { return pd_new(c); }

void setup_harness_classes() {
  tap_class = class_new(gensym("fuzz_tap"), reinterpret_cast<t_newmethod>(+[] {
                          return harness_new(tap_class);
                        }), nullptr, sizeof(t_tap), CLASS_DEFAULT, A_NULL);
  class_addfloat(tap_class, reinterpret_cast<t_method>(tap_float));
  class_addbang(tap_class, reinterpret_cast<t_method>(tap_bang));
  probe_class = class_new(gensym("fuzz_probe~"), reinterpret_cast<t_newmethod>(+[] {
                            return harness_new(probe_class);
                          }), nullptr, sizeof(t_probe), CLASS_DEFAULT, A_NULL);
  class_addmethod(probe_class, reinterpret_cast<t_method>(probe_dsp), gensym("dsp"), A_CANT,
                  A_NULL);
  knobs_class = class_new(
      gensym("fuzz_knobs"), reinterpret_cast<t_newmethod>(+[]() -> void* {
        auto* k = static_cast<t_knobs*>(harness_new(knobs_class));
        k->soon = clock_new(k, reinterpret_cast<t_method>(send_window));
        k->later = clock_new(k, reinterpret_cast<t_method>(send_window));
        return k;
      }),
      reinterpret_cast<t_method>(+[](t_knobs* k) {
        clock_free(k->soon);
        clock_free(k->later);
      }),
      sizeof(t_knobs), CLASS_DEFAULT, A_NULL);
}

void tap(Channel& c, t_object* from, int outlet, Tap role) {
  t_object* t = c.session.create("fuzz_tap", {});
  reinterpret_cast<t_tap*>(t)->role = role;
  c.taps.push_back(t);
  pdhost::connect(from, outlet, t, 0);
}

// The instrument at start-up: the objects made and wired, DSP on, the loop loaded back.
void start_instrument(Channel& c) {
  const std::string dir = folder();
  c.load = c.session.create("velkor_load", {kArray, dir, dir + "/saved"});
  c.rec = c.session.create("velkor_rec~", {kArray, dir});
  c.play = c.session.create("velkor_play~", {kArray});
  c.probe = c.session.create("fuzz_probe~", {});
  FUZZ_CHECK(c.load && c.rec && c.play && c.probe, "not created");
  pdhost::connect(c.load, 0, c.rec, 3);
  tap(c, c.load, 0, kTapCount);
  tap(c, c.load, 1, kTapDone);
  tap(c, c.rec, kDuration, kTapDuration);
  tap(c, c.rec, kState, kTapState);
  tap(c, c.rec, kFault, kTapFault);
  for (t_object* x : {c.rec, c.play, c.probe}) pdhost::dsp(x, c.sample_rate, c.block);
  pdhost::set_input(c.rec, 0, c.input);
  c.played = 0;
  c.duration = 0;
  c.fault_told = false;
  c.tampered = false;
  c.count = -1;
  send_window();
  pdhost::send(c.load, "autoload");
}

void stop_instrument(Channel& c) {
  for (t_object* t : c.taps) c.session.destroy(t);
  c.taps.clear();
  for (t_object* x : {c.probe, c.play, c.rec, c.load}) c.session.destroy(x);
}

// ---- the steps -----------------------------------------------------------------------

// An array (or file) length: mostly short, or long enough for a loop whose longest
// crossfade is not shrunk, and now and then up to four seconds (rarely, as every load,
// take and check walks the whole array).
int pick_length(fuzz::FuzzBytes& in, int shortest) {
  switch (in.range(0, 7)) {
    case 0:
    case 1:
    case 2: return in.range(shortest, 4096);
    case 3:
    case 4:
    case 5: return in.range(2112, 30000);
    default: return in.range(24576, in.range(0, 3) == 0 ? 176400 : 49152);
  }
}

float any_sample(fuzz::FuzzBytes& in) {
  const float v = in.number();
  return std::isfinite(v) ? v : 3e38f;
}

void choose_input(Channel& c) {
  c.input_not_finite = false;
  const int kind = c.in.range(0, 4);
  fuzz::trace("input " + std::to_string(kind));
  switch (kind) {
    case 0:
      c.input = [](long) { return 0.0f; };
      break;
    case 1: {
      const float step = 2 * static_cast<float>(M_PI) * c.in.range(20, 2000) / c.sample_rate;
      const float gain = c.in.flag() ? 1.0f : 1000.0f;
      c.input = [step, gain](long n) { return gain * std::sin(step * static_cast<float>(n % 100000)); };
      break;
    }
    case 2:
      c.input = [](long n) { return static_cast<float>(n % 10000); };
      break;
    case 3: {
      const float v = c.in.number();
      c.input_not_finite = !std::isfinite(v);
      c.input = [v](long) { return v; };
      break;
    }
    default:
      c.input = [](long n) {
        uint32_t h = static_cast<uint32_t>(n) * 2654435761u;
        return static_cast<float>(h >> 8) / 8388608.0f - 1.0f;
      };
      break;
  }
  if (c.rec) pdhost::set_input(c.rec, 0, c.input);
}

void run(Channel& c) {
  int blocks;
  if (c.in.range(0, 3) != 0) {
    blocks = c.in.range(1, 8);
  } else {  // up to four seconds in one go, or twice the array (fewer with tiny blocks)
    const int samples = std::min(c.in.range(1, 48) * 4096, 2 * c.size + 4096);
    blocks = std::min((samples + c.block - 1) / c.block, 4096);
  }
  fuzz::trace(std::to_string(blocks) + " blocks");
  pdhost::run_blocks(blocks);
}

void change_disk(Channel& c) {
  testing_recorder::FaultyDisk& d = c.disk;
  const int kind = c.in.range(0, 6);
  fuzz::trace("disk " + std::to_string(kind));
  switch (kind) {
    case 0:  // healthy again
      d.space = LONG_MAX;
      d.capacity = LONG_MAX;
      d.open_error = d.write_error = d.truncate_error = 0;
      break;
    case 1:  // fills after so many bytes, maybe in the middle of a sample
      d.space = c.in.range(0, 65535) * 4L + c.in.range(0, 3);
      break;
    case 2:  // keeps no file past a size
      d.capacity = c.in.range(0, 800000);
      break;
    case 3:
      d.open_error = d.write_error = d.truncate_error = EROFS;
      break;
    case 4:
      d.write_error = EIO;
      break;
    case 5:
      d.truncate_error = EIO;
      break;
    default:
      d.open_error = EACCES;
      break;
  }
}

// Another program at work in the folder.
void tamper(Channel& c) {
  const std::string path = autosave_path();
  const int kind = c.in.range(0, 4);
  fuzz::trace("tamper " + std::to_string(kind));
  c.tampered = true;
  switch (kind) {
    case 0:
      remove_any(path);
      break;
    case 1: {  // a file put in its place
      std::vector<float> samples(static_cast<size_t>(c.in.range(0, 3000)));
      for (float& v : samples) v = c.in.number();
      const std::string other = path + ".new";
      write_floats(other, samples);
      rename(other.c_str(), path.c_str());
      break;
    }
    case 2:
      remove_any(path);
      mkfifo(path.c_str(), 0644);
      break;
    case 3:
      remove_any(path);
      mkdir(path.c_str(), 0755);
      break;
    default:
      remove_any(path);
      if (c.in.flag()) write_floats(path, {});
      break;
  }
}

void write_sample(Channel& c) {
  if (c.size == 0) return;
  const int index = c.in.range(0, c.size - 1);
  const float v = any_sample(c.in);
  fuzz::trace("array[" + std::to_string(index) + "] = " + std::to_string(v));
  c.words()[index].w_float = v;
  c.exempt[index] = 1;
  c.reach.written_by_others(index);
}

// A second instrument on the same folder: its recorder is refused the file while this one
// keeps it, and then neither its reset nor a load touches it.
void second_recorder(Channel& c) {
  fuzz::trace("second recorder");
  const std::vector<float> before = fuzz::AutosaveWatch::read_floats(autosave_path());
  t_object* other = c.session.create("velkor_rec~", {kArray, folder()});
  FUZZ_CHECK(other != nullptr, "not created");
  pdhost::dsp(other, c.sample_rate, c.block);
  auto* x = reinterpret_cast<t_velkor_rec_tilde*>(other);
  const bool refused = x->recorder.file.fault == velkor::FileFault::kLocked;
  if (refused) {
    pdhost::send(other, "bang");
    pdhost::float_to_inlet(other, 3, static_cast<t_float>(c.in.range(1, 100)));
    pdhost::send(other, "loaded");
  }
  c.session.destroy(other);
  if (refused) {
    FUZZ_CHECK(fuzz::AutosaveWatch::read_floats(autosave_path()) == before,
               "a recorder refused the file changed it");
  }
  pdhost::clear_console();
}

// ---- the checks ------------------------------------------------------------------------

bool inside_window(const velkor::LoopLayout& p, int index) {
  if (p.win_start <= p.win_end) return index >= p.win_start && index <= p.win_end;
  return index >= p.win_start || index <= p.win_end;
}

// The player plays the window the recorder overdubs, once both hold the same request and
// the player has applied it; unless the player refused it by its rule.
FUZZ_UNTRACED void check_player(Channel& c) {
  const velkor::LoopRecorder& r = c.recorder();
  const velkor::LoopLayout& p = c.layout();
  const std::vector<t_sample>& out = pdhost::output(c.play, 0);
  for (; c.played < out.size(); c.played++) {
    FUZZ_CHECK(std::isfinite(out[c.played]), "sample %zu played as %g", c.played,
               out[c.played]);
  }
  const bool in_window = p.current == &p.seg_low || p.current == &p.seg_high;
  // A player may stand in a segment that a new window emptied (one-shot mode places the
  // playhead without a crossfade, and the player may have left one-shot mode since); its
  // next block leaves it before it plays.
  const bool parked = in_window && p.current->len == 0;
  if (in_window && p.win_length > 0 && !parked) {
    const velkor::Segment& s = *p.current;
    FUZZ_CHECK(s.pos >= 0 && s.pos < s.len && inside_window(p, s.offset + s.pos),
               "playhead %d+%d of %d outside the window %d..%d", s.offset, s.pos, s.len,
               p.win_start, p.win_end);
  }
  const int units = p.oneshot ? 0 : velkor::crossfade_units(p.xfade_size);
  const bool applied = p.duration == p.req_duration && p.start == p.req_start &&
                       p.length == p.req_length && p.xfade_units == units && p.current;
  if (!applied || (r.state != velkor::kLoopHeld && r.state != velkor::kOverdub)) return;
  // A loop shorter than the player's shortest is played as that.
  if (p.duration != static_cast<float>(r.duration) || r.duration < 2112) return;
  if (p.start != r.start || p.length != r.length) return;
  const velkor::LoopWindow& w = r.window;
  const int m = p.min_window;
  const bool refused = w.win_start > w.win_end
                           ? w.win_end + 1 < m || r.duration - w.win_start < m
                           : w.win_length < m;
  // A length of 0, taken before the loop had one, leaves both without a window (each
  // marks it its own way) until the instrument sends the window again.
  if (refused || (p.win_length == 0 && w.win_length == 0)) return;
  FUZZ_CHECK(p.win_start == w.win_start && p.win_length == w.win_length && p.win_end == w.win_end,
             "the player plays %d..%d (%d), the recorder overdubs %d..%d (%d) of %d",
             p.win_start, p.win_end, p.win_length, w.win_start, w.win_end, w.win_length,
             r.duration);
}

FUZZ_UNTRACED void check(Channel& c) {
  pdhost::advance_ms(0);  // the recorder tells its faults from a clock, at once
  velkor::LoopRecorder& r = c.recorder();
  FUZZ_CHECK(r.array_data == c.words() && r.array_size == c.size, "the recorder lost its array");
  c.reach.check(r, c.words(), c.size, c.input_not_finite);
  FUZZ_CHECK(c.fault_told == (r.file.fault != velkor::FileFault::kNone),
             "the fault outlet says %d, the file's fault is %d", c.fault_told,
             static_cast<int>(r.file.fault));
  c.watch.check_file(r, c.exempt);
  check_player(c);
}

// The instrument starts with the file at the autosave path as it is: what comes back is
// what the file kept (samples no player can play come back as silence).
FUZZ_UNTRACED void load_back(Channel& c) {
  const std::vector<float> file = fuzz::AutosaveWatch::read_floats(autosave_path());
  const bool regular = is_regular_file(autosave_path());
  pdhost::make_array(kArray, c.size);
  c.exempt.assign(static_cast<size_t>(c.size), 0);
  start_instrument(c);

  // Without a file the recorder makes an empty one as DSP starts, which loads as nothing.
  const size_t expected = regular ? std::min(file.size(), static_cast<size_t>(c.size)) : 0;
  if (c.count >= 0) {
    FUZZ_CHECK(static_cast<size_t>(c.count) == expected,
               "%d samples loaded from a file of %zu for an array of %d", c.count, file.size(),
               c.size);
  }
  const t_word* words = c.words();
  for (int i = 0; i < c.size; i++) {
    const float v = words[i].w_float;
    if (i >= c.count) {
      FUZZ_CHECK(v == 0, "sample %d is %g after loading %d", i, v, c.count);
      continue;
    }
    const float kept = file[i];
    FUZZ_CHECK(v == (velkor::playable_sample(kept) ? kept : 0),
               "sample %d came back as %g, the file kept %g", i, v, kept);
  }
  const velkor::LoopRecorder& r = c.recorder();
  if (c.count > 0) {
    FUZZ_CHECK(r.state == velkor::kLoopHeld && r.duration == c.count,
               "loaded %d samples, the recorder holds %d in state %u", c.count, r.duration,
               r.state);
  } else {
    FUZZ_CHECK(r.state == velkor::kNoLoop, "nothing loaded, the recorder in state %u", r.state);
  }
  c.reach.restart(c.words(), c.size);
}

// Pd quits and starts again: the loop comes back whenever the file kept it.
FUZZ_UNTRACED void restart(Channel& c) {
  const velkor::LoopRecorder& r = c.recorder();
  const bool kept = r.file.open && r.file.fault == velkor::FileFault::kNone &&
                    (r.state == velkor::kLoopHeld || r.state == velkor::kOverdub);
  std::vector<float> loop(static_cast<size_t>(kept ? r.duration : 0));
  bool written_by_others = false;
  for (size_t i = 0; i < loop.size(); i++) {
    loop[i] = c.words()[i].w_float;
    written_by_others |= c.exempt[i] != 0;
  }
  const size_t errors = pdhost::errors().size();
  stop_instrument(c);
  // The last samples, written as the recorder closes its file, reach it too, unless the
  // console says otherwise.
  if (kept && !written_by_others && !c.tampered && pdhost::errors().size() == errors) {
    const std::vector<float> file = fuzz::AutosaveWatch::read_floats(autosave_path());
    FUZZ_CHECK(file == loop, "the file holds %zu samples, not the loop of %zu it kept",
               file.size(), loop.size());
  }
  if (c.in.flag()) c.size = pick_length(c.in, 1);  // a patch with another array size
  fuzz::trace("restart, array of " + std::to_string(c.size));
  load_back(c);
}

// An autosave file left from before: a waveform, maybe with samples no player survives.
FUZZ_UNTRACED void leave_a_file_from_before(Channel& c) {
  std::vector<float> samples(static_cast<size_t>(pick_length(c.in, 0)));
  const float step = 0.001f * c.in.range(1, 200);
  for (size_t i = 0; i < samples.size(); i++) samples[i] = std::sin(step * static_cast<float>(i % 100000));
  for (int n = c.in.range(0, 3); n > 0 && !samples.empty(); n--) {
    samples[c.in.range(0, static_cast<int>(samples.size()) - 1)] = c.in.number();
  }
  write_floats(autosave_path(), samples);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes in(data, size);
  remove_any(autosave_path());
  mkdir((folder() + "/saved").c_str(), 0755);
  auto c = std::make_unique<Channel>(&in);
  channel = c.get();
  pdhost::record_emissions(false);  // a sync and a position for every sample: too many
  pdhost::allow_clock_allocation(true);  // faults are told from the recorder's clock
  velkor_rec_tilde_setup();
  velkor_play_tilde_setup();
  velkor_load_setup();
  setup_harness_classes();
  c->knobs = c->session.create("fuzz_knobs", {});

  static const int kBlocks[] = {64, 64, 64, 128, 256, 1024, 1, 3};
  static const float kRates[] = {44100, 44100, 48000, 22050, 96000, 8000, 44100, 192000};
  c->block = kBlocks[in.range(0, 7)];
  c->sample_rate = kRates[in.range(0, 7)];
  c->size = pick_length(in, 1);
  if (in.flag()) leave_a_file_from_before(*c);
  choose_input(*c);
  load_back(*c);

  for (int step = 0; step < 48 && !in.empty(); step++) {
    switch (in.range(0, 15)) {
      case 0:
      case 1:
      case 2:
        run(*c);
        break;
      case 3: {
        static const float kRec[] = {1, 0, 2, 0};
        const float f = kRec[in.range(0, 3)];
        fuzz::trace("rec " + std::to_string(f));
        pdhost::send(c->rec, "rec", {f});
        break;
      }
      case 4:  // the window knobs (converter counts)
        c->start = in.range(0, 1023) / 1023.0f;
        c->length = in.range(0, 1023) / 1023.0f;
        c->crossfade = in.range(0, 1023) / 8;
        fuzz::trace("knobs " + std::to_string(c->start) + " " + std::to_string(c->length) + " " +
                    std::to_string(c->crossfade));
        send_window();
        window_changed();
        break;
      case 5:
        c->session.send_one(c->rec, kRecorderSettings);
        break;
      case 6:
        c->session.send_one(c->play, kPlayerSettings);
        break;
      case 7:
        choose_input(*c);
        break;
      case 8:
        write_sample(*c);
        break;
      case 9:
        change_disk(*c);
        break;
      case 10:
        tamper(*c);
        break;
      case 11:
        fuzz::trace("erase");
        pdhost::send(c->rec, "bang");
        break;
      case 12:
        restart(*c);
        break;
      case 13:
        second_recorder(*c);
        break;
      case 14:
        if (in.flag()) {
          fuzz::trace("dsp off");
          pdhost::dsp_off();
        } else {
          fuzz::trace("dsp on");
          pdhost::dsp_on();
          c->tampered = false;
        }
        break;
      default: {
        const int ms = in.range(1, 300);
        fuzz::trace(std::to_string(ms) + " ms");
        pdhost::advance_ms(ms);
        break;
      }
    }
    check(*c);
  }
  // Every session ends with a restart: nothing the file kept is lost on the way.
  c->disk.open_error = c->disk.write_error = c->disk.truncate_error = 0;
  restart(*c);
  check(*c);
  stop_instrument(*c);
  c.reset();
  channel = nullptr;
  remove_any(autosave_path());
  return 0;
}
