// Window arithmetic of the loop player: where in the recording a window of a given start
// and length lies, and how long its crossfades may be.
#pragma once

namespace velkor {

// One unit of crossfade size is 64 samples; a window part must hold three crossfades.
constexpr int kCrossfadeUnit = 64;
constexpr int kMaxCrossfadeUnits = 128;
constexpr int kMinWindowPerUnit = 3 * kCrossfadeUnit;

// A window of a recording. It is plain when start <= end and covers start..end; it is
// wrapped when start > end and runs from start to the recording's last sample, then on
// from sample 0 to end. Its two parts are given as array stretches: `low` begins at the
// lower index (the whole window if plain, 0..end if wrapped), `high` is start..the last
// sample (wrapped only; empty and placed at `start` if plain).
struct PlayWindow {
  bool accepted;  // false: a part would be shorter than the shortest allowed window
  int start;
  int end;
  int length;
  int low_offset, low_len;
  int high_offset, high_len;

  bool wrapped() const { return start > end; }
};

// The window of a recording of `duration` samples that starts at fraction `start` and
// lasts fraction `length` (at most 1) of it, with no part shorter than `min_window`
// samples (which the crossfade sizing keeps at or below the duration). Start 0 and
// length 1 is the whole recording.
PlayWindow compute_play_window(float duration, float start, float length, int min_window);

// A count of samples as a float that does not exceed it: above 2^24 the nearest float
// may lie beyond the count, and a duration must never reach past the array.
float samples_at_most(int count);

// A crossfade size as received (a float in units of 64 samples), made whole and held
// within 0 to 128 units.
int crossfade_units(float size);

// The crossfade a recording of `duration` samples can take at `units` units: normally
// 64 * units samples with windows of at least three such crossfades. When the recording
// is too short for that, the crossfade shrinks so that three fit into it (and the whole
// recording becomes the shortest window).
struct CrossfadeFit {
  int units;
  int len;
  int min_window;
  float min_length;  // min_window as a fraction of the duration, at most 1
  bool shrunk;
};
CrossfadeFit fit_crossfade(int units, float duration);

}  // namespace velkor
