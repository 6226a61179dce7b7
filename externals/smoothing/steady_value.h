// The smoothing maths of steadyval, free of Pd so that it can be tested on its own.
//
// Readings are whole converter counts. A jump larger than the threshold passes at once; a
// noisy stream is replaced by the mean of the last N readings; once the readings go quiet,
// up to ten raw readings pass and then the value holds until the reading moves again. The
// decision rests on W, a deviation of the recent steps weighted toward the newest.
#pragma once

#include <cstdint>

namespace velkor {

constexpr int kMaxWindow = 100;
constexpr int kDefaultWindow = 10;
constexpr int kDefaultJumpThreshold = 50;
constexpr int kSettleReadings = 10;  // raw readings passed once the readings are quiet

// Everything one smoother remembers. It lives inside the Pd object, which Pd zero-fills,
// so it is a plain record; the rings are part of it and nothing is allocated later.
struct SteadyValue {
  int32_t average;        // mean of the window, truncated toward zero
  int32_t previous;       // last reading
  int32_t jumpThreshold;  // a step larger than this passes at once
  int32_t windowSize;     // N, 1 to kMaxWindow
  int32_t readings[kMaxWindow];
  float steps[kMaxWindow];  // entry i: (readings[i] - its predecessor) / N
  float meanStepSquared;
  float minDif;           // half-width of the quiet band of W
  int32_t writeIndex;     // where the next reading goes, 0 to N-1
  int32_t moving;         // 1 while the output follows the input
  int32_t settleCount;    // raw readings passed since the readings went quiet
  int32_t upCount;        // steps in the window above 0
  int32_t downCount;      // steps in the window below 0
  int32_t trend;          // upCount - downCount
};

// What one reading sends, listed in the order it is sent (right outlet first).
struct SteadyOutput {
  float meanStepSquared;  // as computed at the previous reading
  float deviation;        // W of this reading
  bool hasValue;          // whether the value outlet fires at all
  float value;
};

// Applies the creation arguments to a zeroed smoother (0 stands for an omitted one): window
// size and jump threshold fall back to their defaults unless positive, and the window is
// clamped into 1..kMaxWindow so that it always fits the rings.
void steadyval_setArgs(SteadyValue* s, float windowSize, float minDif, float jumpThreshold);

// "minDif" from a message or the third inlet: truncated toward zero, unlike the creation
// argument, which keeps its fraction.
void steadyval_setMinDif(SteadyValue* s, float f);

// Takes one reading and says what to send.
SteadyOutput steadyval_takeReading(SteadyValue* s, float f);

// W for the window as it stands, with the newest reading at writeIndex; also refreshes
// average, meanStepSquared, upCount, downCount and trend.
float steadyval_calcWeightDiv(SteadyValue* s);

}  // namespace velkor
