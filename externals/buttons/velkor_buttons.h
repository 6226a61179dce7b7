// velkor_buttons: the front-panel logic of both channels as a Pd control object.
//
// Button, jack, switch and recorder events arrive as float messages (on the left inlet by
// selector, or as plain floats on the 19 inlets named after them) and only change state;
// a bang derives the LED codes and writes the whole state to the 39 float outlets.
#pragma once

#include "button_logic.h"

#include <m_pd.h>

#include <array>

namespace velkor {

constexpr int kButtonEventCount = 19;

struct t_velkor_buttons {
  t_object x_obj;
  buttons::Panel panel;
  t_inlet* inlets[kButtonEventCount];
  t_outlet* outlets[buttons::kOutletCount];
};

// An event: a float message that changes the panel's state, and its handler.
struct ButtonEvent {
  const char* selector;
  void (*handler)(t_velkor_buttons* x, t_floatarg f);
};

// Every event the object takes, in the order of its inlets 1 to 19: a float on inlet n
// arrives as the selector of event n - 1. Each is also a method of the left inlet.
extern const std::array<ButtonEvent, kButtonEventCount> button_events;

}  // namespace velkor
