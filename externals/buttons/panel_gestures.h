// What the record and erase logic share: how an event's float reads, which retrigger
// buttons are held while a record or erase button acts, and which channel's button it is.
#pragma once

#include "button_logic.h"

namespace velkor::buttons {

// An event's float: non-zero is pressed, high or on; 0 released, low or off.
inline bool pressed(float value) { return value != 0; }

inline void toggle(int& flag) { flag = flag ? 0 : 1; }

// Whose button acts, where the left and right buttons differ on purpose.
enum class Side { L, R };

// The retrigger buttons are modifier keys: which of them are down decides what a record
// or erase button does.
enum class Retriggers { None, OtherHeld, OwnHeld, BothHeld };

inline Retriggers held_retriggers(const Channel& own, const Channel& other) {
  if (own.retrig_held) return other.retrig_held ? Retriggers::BothHeld : Retriggers::OwnHeld;
  return other.retrig_held ? Retriggers::OtherHeld : Retriggers::None;
}

}  // namespace velkor::buttons
