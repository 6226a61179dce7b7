#include "steady_value.h"

#include "whole_number.h"

#include <cmath>
#include <cstdlib>

namespace velkor {

void steadyval_setArgs(SteadyValue* s, float windowSize, float minDif, float jumpThreshold) {
  if (windowSize > 0) {
    // Below 1 the divisions by N are undefined; above kMaxWindow the rings would overrun.
    int32_t n = truncate_to_int(windowSize);
    s->windowSize = n < 1 ? 1 : n > kMaxWindow ? kMaxWindow : n;
  } else {
    s->windowSize = kDefaultWindow;
  }
  s->minDif = minDif;
  s->jumpThreshold = jumpThreshold > 0 ? truncate_to_int(jumpThreshold) : kDefaultJumpThreshold;
}

void steadyval_setMinDif(SteadyValue* s, float f) {
  s->minDif = static_cast<float>(truncate_to_int(f));
}

float steadyval_calcWeightDiv(SteadyValue* s) {
  const int32_t n = s->windowSize;
  const float count = static_cast<float>(n);
  s->upCount = 0;
  s->downCount = 0;
  s->trend = 0;
  const float w = 0.5f / count;

  float stepSum = 0;
  for (int32_t j = 0; j < n; j++) {
    stepSum += s->steps[j];
    if (s->steps[j] > 0) s->upCount++;
    if (s->steps[j] < 0) s->downCount++;
  }
  const float mean = stepSum / count;
  s->trend = s->upCount - s->downCount;
  s->meanStepSquared = mean * mean;

  float readingSum = 0;
  for (int32_t j = 0; j < n; j++) readingSum += static_cast<float>(s->readings[j]);
  s->average = truncate_to_int(readingSum / count);

  // Newest step first, then on around the ring: the oldest reading's step comes second.
  // Each weighted difference is single precision; squares and sum are taken in double and
  // the sum is rounded back to single after every term.
  float acc = 0;
  int32_t pos = s->writeIndex;
  for (int32_t k = 0; k < n; k++) {
    const float weighted = (1.0f - static_cast<float>(k) * w) * (s->steps[pos] - mean);
    acc = static_cast<float>(static_cast<double>(acc) +
                             static_cast<double>(weighted) * static_cast<double>(weighted));
    pos = pos + 1 == n ? 0 : pos + 1;
  }

  const float deviation = std::sqrt(acc / count);
  return mean < 0 ? -deviation : deviation;
}

namespace {

// A jump restarts the window from the new reading, so its steps no longer count as noise.
void restart_window(SteadyValue* s, int32_t v) {
  for (int32_t j = 0; j < s->windowSize; j++) {
    s->readings[j] = v;
    s->steps[j] = 0;
  }
}

void send_value(SteadyOutput* out, int32_t value) {
  out->hasValue = true;
  out->value = static_cast<float>(value);
}

// Jump, quiet or noisy: moves the follow/hold state and picks the value to send.
void decide(SteadyValue* s, int32_t v, float step, float deviation, SteadyOutput* out) {
  if (std::fabs(step) > static_cast<float>(s->jumpThreshold)) {
    send_value(out, v);
    s->moving = 1;
    s->settleCount = 0;
    restart_window(s, v);
  } else if (-s->minDif < deviation && deviation < s->minDif) {
    if (s->moving == 1 && s->settleCount < kSettleReadings) {
      send_value(out, v);
      s->settleCount++;
    } else if (std::abs(s->trend) > s->windowSize * 0.4) {
      // A slow one-sided drift is a knob being turned, not noise: follow it.
      send_value(out, v);
      s->settleCount = 0;
      s->moving = 1;
    } else {
      s->moving = 0;
      s->settleCount = 0;
    }
  } else {
    s->moving = 1;
    s->settleCount = 0;
    send_value(out, s->average);
  }
}

}  // namespace

SteadyOutput steadyval_takeReading(SteadyValue* s, float f) {
  const int32_t n = s->windowSize;
  const int32_t v = truncate_to_int(f);
  const int32_t i = s->writeIndex;
  s->readings[i] = v;
  // In 64 bits: the difference of two extreme readings does not fit 32.
  const float step = static_cast<float>(int64_t{v} - int64_t{s->previous});
  s->steps[i] = step / static_cast<float>(n);

  SteadyOutput out{};
  out.meanStepSquared = s->meanStepSquared;
  out.deviation = steadyval_calcWeightDiv(s);
  decide(s, v, step, out.deviation, &out);

  s->previous = v;
  s->writeIndex = i + 1 == n ? 0 : i + 1;
  return out;
}

}  // namespace velkor
