// Erase, retrigger and link logic. An erase gesture is a press and a release: the press
// arms the erase (or, with retriggers held, toggles an option), the release decides
// whether the loop is erased, the recording only stopped, or the gesture cancelled. The
// retrigger buttons fire on release unless they served as modifier keys meanwhile.
#include "button_logic.h"
#include "panel_gestures.h"
#include "whole_number.h"

namespace velkor::buttons {
namespace {

// Cancelling a channel's erase gesture clears its erase output and everything armed.
void cancel_erase(Channel& channel) {
  channel.erase_out = 0;
  channel.rec_erase = 0;
  channel.erase_armed = 0;
  channel.erase_alt_armed = 0;
}

// An erase released with only its own retrigger held asks for the alternate erase (the
// undo of the last erase) instead.
void request_alternate_erase(Channel& own) {
  cancel_erase(own);
  own.erase_alt = 1;
  own.retrig_used = 1;
}

// Erase press, unlinked, the same for both channels: the retrigger buttons choose between
// arming an erase, arming an alternate erase, and toggling opt1 of the other channel or
// opt5 of this one.
void erase_press(Channel& own, Channel& other) {
  own.erase_out = 0;
  own.erase_held = 1;
  switch (held_retriggers(own, other)) {
    case Retriggers::None:
      own.erase_armed = 1;
      own.erase_alt_armed = 0;
      own.retrig_used = 0;
      break;
    case Retriggers::OtherHeld:
      toggle(other.opt1);
      own.erase_armed = 0;
      own.erase_alt_armed = 0;
      own.retrig_used = 1;
      other.retrig_used = 1;
      break;
    case Retriggers::OwnHeld:
      own.erase_alt = 0;
      own.erase_armed = 1;
      own.erase_alt_armed = 1;
      own.retrig_used = 0;
      break;
    case Retriggers::BothHeld:
      toggle(own.opt5);
      own.erase_armed = 0;
      own.erase_alt_armed = 0;
      own.retrig_used = 1;
      break;
  }
}

// Erase release, unlinked. A plain release erases the loop, or only stops a recording;
// the R button clears more of its armed state than the L one on the way.
void erase_release(Channel& own, const Channel& other, Side side) {
  if (!own.erase_held) return;  // no press seen
  own.erase_held = 0;
  const bool right_button = side == Side::R;
  const bool was_recording = own.recording, was_playing = own.play;

  if (own.retrig_used || own.noerase_flag) {  // the press served as a modifier, or erasing is off
    cancel_erase(own);
    if (own.loop_mode == kLoopModeStopPlay || right_button) own.retrig_used = 0;
    return;
  }
  switch (held_retriggers(own, other)) {
    case Retriggers::OwnHeld:
      request_alternate_erase(own);
      return;
    case Retriggers::OtherHeld:
    case Retriggers::BothHeld:  // the other channel's retrigger is down: no erase
      if (right_button) own.erase_armed = 0;
      return;
    case Retriggers::None:
      break;
  }
  const int erase_unless_recording = was_recording ? 0 : 1;
  switch (own.loop_mode) {
    case kLoopModeToggle:
      own.recording = 0;
      own.erase_out = erase_unless_recording;
      own.erase_alt = 0;
      own.erase_armed = 0;
      own.erase_alt_armed = 0;
      if (right_button) own.rec_erase = 0;
      break;
    case kLoopModeOneShot:
      own.recording = 0;
      own.erase_out = erase_unless_recording;
      own.erase_armed = 0;
      if (right_button) {
        own.erase_alt = 0;
        own.rec_erase = 0;
        own.erase_alt_armed = 0;
      }
      break;
    default:  // record, stop and play: a recording made while stopped goes on
      if (was_recording && !was_playing) {
        if (right_button) own.erase_armed = 0;
        break;
      }
      own.erase_out = !was_recording && !was_playing ? 1 : 0;
      own.recording = 0;
      own.play = 0;
      own.erase_alt = 0;
      own.rec_erase = 0;
      own.erase_armed = 0;
      own.erase_alt_armed = 0;
      break;
  }
}

// "erase_L" press while linked: arms both channels.
void linked_erase_L_press(Panel& panel) {
  Channel& left = panel.L;
  Channel& right = panel.R;
  left.erase_held = 1;
  switch (held_retriggers(left, right)) {
    case Retriggers::None:
      left.erase_out = right.erase_out = 0;
      left.erase_armed = right.erase_armed = 1;
      left.erase_alt_armed = 0;
      left.retrig_used = 0;
      break;
    case Retriggers::OwnHeld:
      left.erase_out = right.erase_out = 0;
      left.erase_alt = 0;
      left.erase_armed = 1;
      right.erase_armed = 0;
      left.erase_alt_armed = 1;
      left.retrig_used = 0;
      break;
    case Retriggers::BothHeld:
      left.erase_out = right.erase_out = 0;
      left.erase_alt_armed = 0;
      toggle(left.opt5);
      left.retrig_used = 1;
      break;
    case Retriggers::OtherHeld:
      break;
  }
}

// "erase_L" release while linked: decides for both channels by L's state.
void linked_erase_L_release(Panel& panel) {
  Channel& left = panel.L;
  Channel& right = panel.R;
  const bool was_recording = left.recording, was_playing = left.play;
  left.erase_held = 0;

  if (left.retrig_used) {  // the press served as a modifier
    cancel_erase(left);
    cancel_erase(right);
    return;
  }
  if (left.noerase_flag) {  // erasing is off; the alternate requests survive outside mode 0
    const int left_alt_armed = left.erase_alt_armed, right_alt_armed = right.erase_alt_armed;
    cancel_erase(left);
    cancel_erase(right);
    if (left.loop_mode != kLoopModeToggle) {
      left.erase_alt_armed = left_alt_armed;
      right.erase_alt_armed = right_alt_armed;
    }
    return;
  }
  switch (held_retriggers(left, right)) {
    case Retriggers::OwnHeld:
      request_alternate_erase(left);  // R untouched
      return;
    case Retriggers::OtherHeld:
    case Retriggers::BothHeld:  // the R retrigger is down: no erase
      return;
    case Retriggers::None:
      break;
  }
  switch (left.loop_mode) {
    case kLoopModeToggle:
      left.recording = right.recording = 0;
      left.erase_out = right.erase_out = was_recording ? 0 : 1;
      left.erase_alt = right.erase_alt = 0;
      left.erase_armed = right.erase_armed = 0;
      left.erase_alt_armed = right.erase_alt_armed = 0;
      break;
    case kLoopModeOneShot:
      left.erase_armed = right.erase_armed = 0;
      if (was_recording) {
        // Both channels stop: R recording on alone would overdub while its LED,
        // which shows L's state while linked, says stopped.
        left.recording = right.recording = 0;
        left.erase_out = right.erase_out = 0;
      } else {
        left.erase_out = right.erase_out = 1;
      }
      break;
    default:  // record, stop and play: a recording made while stopped goes on
      if (was_recording && !was_playing) break;
      left.erase_out = right.erase_out = !was_recording && !was_playing ? 1 : 0;
      if (was_playing) left.play = right.play = 0;
      left.erase_alt = right.erase_alt = 0;
      left.rec_erase = right.rec_erase = 0;
      left.erase_armed = right.erase_armed = 0;
      left.erase_alt_armed = right.erase_alt_armed = 0;
      if (was_recording || !was_playing) left.recording = right.recording = 0;
      break;
  }
}

// "erase_R" release while linked: the R button cancels or takes its alternate erase, but
// never erases.
void linked_erase_R_release(Panel& panel) {
  Channel& right = panel.R;
  if (!right.erase_held) return;
  right.erase_held = 0;
  if (right.retrig_used || right.noerase_flag) {
    cancel_erase(right);
    right.retrig_used = 0;
  } else if (held_retriggers(right, panel.L) == Retriggers::OwnHeld) {
    request_alternate_erase(right);
  } else {
    right.erase_armed = 0;
  }
}

// What both retrigger buttons do first: store the float, hold the button on a press (and
// clear its output), let it go on a release. Returns the previously stored value; a
// release counts only when it is non-zero (a press of 0.5 is held but stores 0).
int store_retrigger(Channel& channel, float value) {
  const int previous = channel.retrig_last;
  channel.retrig_last = truncate_to_int(value);
  channel.retrig_held = pressed(value) ? 1 : 0;
  if (pressed(value)) channel.retrig_fire = 0;
  return previous;
}

}  // namespace

// A retrigger release fires unless the press served as a modifier.
void retrig_L(Panel& panel, float value) {
  Channel& left = panel.L;
  const int previous = store_retrigger(left, value);
  if (pressed(value)) {
    if (panel.link) panel.R.retrig_fire = 0;
    return;
  }
  if (previous == 0) return;
  if (!left.retrig_used) {
    left.retrig_fire = 1;
    if (panel.link) panel.R.retrig_fire = 1;
  } else {
    left.retrig_fire = 0;
    left.retrig_used = 0;
    panel.rec_combo = 0;
  }
}

// While linked the R retrigger never fires its own output: it reports on linked_retrig_R.
void retrig_R(Panel& panel, float value) {
  Channel& right = panel.R;
  const int previous = store_retrigger(right, value);
  if (pressed(value)) {
    if (panel.link) panel.linked_retrig_R = 0;
    return;
  }
  if (!panel.link) {
    panel.rec_combo = 0;
    if (previous == 0) {
      right.retrig_fire = 0;
      panel.linked_retrig_R = 0;
    } else if (!right.retrig_used) {
      right.retrig_fire = 1;
    } else {
      right.retrig_fire = 0;
      right.retrig_used = 0;
    }
    return;
  }
  if (previous == 0) return;
  if (right.retrig_used) {
    right.retrig_fire = 0;
    panel.linked_retrig_R = 0;
    right.retrig_used = 0;
  } else if (!panel.L.retrig_used) {
    right.retrig_fire = 0;
    panel.linked_retrig_R = 1;
  }
}

void link(Panel& panel, float value) {
  panel.link = pressed(value) ? 1 : 0;
  if (panel.link) {
    panel.R.recording = panel.L.recording;
    panel.R.play = panel.L.play;
  }
}

void erase_L(Panel& panel, float value) {
  if (panel.link && pressed(value)) {
    linked_erase_L_press(panel);
  } else if (panel.link) {
    linked_erase_L_release(panel);
  } else if (pressed(value)) {
    erase_press(panel.L, panel.R);
  } else {
    erase_release(panel.L, panel.R, Side::L);
  }
}

// Linking makes no difference to the R press, only to its release.
void erase_R(Panel& panel, float value) {
  if (pressed(value)) {
    erase_press(panel.R, panel.L);
  } else if (panel.link) {
    linked_erase_R_release(panel);
  } else {
    erase_release(panel.R, panel.L, Side::R);
  }
}

void erase_jack_L(Panel& panel, float value) { panel.L.erase_out = pressed(value) ? 1 : 0; }
void erase_jack_R(Panel& panel, float value) { panel.R.erase_out = pressed(value) ? 1 : 0; }
void noerase_L(Panel& panel, float value) { panel.L.noerase_flag = pressed(value) ? 1 : 0; }
void noerase_R(Panel& panel, float value) { panel.R.noerase_flag = pressed(value) ? 1 : 0; }

// Marks the current retrigger press as used, so that its release fires nothing.
void change_L(Panel& panel, float value) {
  if (pressed(value)) panel.L.retrig_used = 1;
}
void change_R(Panel& panel, float value) {
  if (pressed(value)) panel.R.retrig_used = 1;
}

}  // namespace velkor::buttons
