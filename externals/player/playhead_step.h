// The playhead's step: every sample adds the speed to the fractional playhead and moves
// the playhead by the whole samples that makes, truncated toward zero. Done as written,
// in floats, each step waits for the conversions of the one before (a float to an integer
// and back), the longest chain of the sample loop; and a sample loop that calls an outlet
// on every sample must keep it in memory across the call, which makes it longer still.
// Two other ways give the same values: at a whole-number speed the fraction soon stops
// changing at all, and otherwise the fraction can be counted in whole units of 2^-24,
// in an integer register that outlet calls leave alone, and rounded as a float would be
// with a few integer operations, whose chain is shorter than the conversions'.
//
// Each step keeps the fraction itself: current() is the fraction to interpolate at,
// operator() makes the step and returns its whole samples.
#pragma once

namespace velkor {

// As written. Any fraction, any speed.
struct AnyStep {
  float speed;
  float frac;

  AnyStep(float s, float f) : speed(s), frac(f) {}

  float current() const { return frac; }
  int operator()() {
    frac += speed;
    const int k = static_cast<int>(frac);
    frac -= static_cast<float>(k);
    return k;
  }
};

// A whole-number speed whose step leaves the fraction as it is: every later step does the
// same, moving the playhead by the speed.
inline bool steady(float speed, float frac) {
  AnyStep step{speed, frac};
  return speed == static_cast<float>(step()) && step.frac == frac;
}

// kWhole 0: the speed is read at run time.
template <int kWhole>
struct SteadyStep {
  int whole;
  float frac;

  float current() const { return frac; }
  int operator()() const { return kWhole != 0 ? kWhole : whole; }
};

// The fraction and the speed in units of 2^-24, when both are whole numbers of them and
// the fraction lies on the side the playhead moves to (0 <= frac < 1 forward, -1 < frac
// <= 0 backward): counted as magnitudes, frac + speed is a whole number below 2^28, and
// rounding it to a float's 24 significant bits rounds it exactly as the float addition
// rounds frac + speed.
// Its whole samples and the fraction left are then its bits above and below 2^24. (A
// fraction of 0 going backward is +0, as frac - k gives it.)
constexpr int kFractionBits = 24;
constexpr float kFractionUnit = 1.0f / (1 << kFractionBits);

inline bool on_the_side_of(float speed, float frac) { return speed < 0 ? frac <= 0 : frac >= 0; }

// Whether `x` is a whole number of units; if so, stores their count.
inline bool units_of(float x, int* count) {
  const float scaled = x * (1 << kFractionBits);
  if (!(scaled >= -134217728.0f && scaled <= 134217728.0f)) return false;
  *count = static_cast<int>(scaled);
  return static_cast<float>(*count) == scaled;
}

inline bool counts_in_units(float speed, float frac) {
  int f = 0, s = 0;
  return speed != 0 && on_the_side_of(speed, frac) && units_of(frac, &f) && units_of(speed, &s);
}

template <bool kBackward>
struct UnitStep {
  int units = 0;  // of the fraction, as a magnitude
  int speed_units = 0;
  // units + speed_units lies within 2^24 of speed_units, where a float keeps its
  // multiples of 2^shift: one shift, or that of speed_units below `split` and one more
  // from it on. Shifted up by 4 - shift, the bits to round off are the low four.
  unsigned up_below_split = 0;
  int split = 0;

  // For a speed and fraction it counts in units.
  UnitStep(float speed, float frac) {
    units_of(kBackward ? -frac : frac, &units);
    units_of(kBackward ? -speed : speed, &speed_units);
    int shift = 0;
    while (shift < 4 && speed_units >= 1 << (kFractionBits + shift)) shift++;
    up_below_split = 4 - shift;
    const int next = 1 << (kFractionBits + shift);  // where the next shift starts
    split = shift < 4 && speed_units + (1 << kFractionBits) > next ? next : 0x7fffffff;
  }

  int signed_units() const { return kBackward ? -units : units; }
  float current() const { return static_cast<float>(signed_units()) * kFractionUnit; }
  int operator()() {
    // The sum rounded to a float's 24 significant bits: to the nearer multiple of
    // 2^shift, a tie to the one whose 2^shift bit is 0. No branch: the shift, which
    // changes at every other step, would be mispredicted.
    const int sum = units + speed_units;
    const unsigned up = up_below_split - (static_cast<unsigned>(split - 1 - sum) >> 31);
    const unsigned raised = static_cast<unsigned>(sum) << up;
    const int rounded = static_cast<int>(((raised + 7 + ((raised >> 4) & 1)) & ~15u) >> up);
    units = rounded & ((1 << kFractionBits) - 1);
    return kBackward ? -(rounded >> kFractionBits) : rounded >> kFractionBits;
  }
};

}  // namespace velkor
