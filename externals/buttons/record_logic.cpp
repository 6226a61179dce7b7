// Record logic: the record buttons, the record jacks, the recorder's reports and the
// restoring of a channel's saved settings. A record button doubles as a settings key:
// what a press does depends first on which retrigger buttons are held.
#include "button_logic.h"
#include "panel_gestures.h"
#include "whole_number.h"

namespace velkor::buttons {
namespace {

void step_cycle(Channel& channel) { channel.cycle = channel.cycle >= 2 ? 0 : channel.cycle + 1; }

// Hold erase, then press rec: records only while rec is held.
void start_punch_in(Channel& channel) {
  channel.recording = 1;
  channel.rec_erase = 1;
}

void end_punch_in(Channel& channel) {
  channel.recording = 0;
  channel.rec_erase = 0;
}

// A record press while the channel's alternate erase is pending takes that request.
void take_alternate_erase(Channel& channel) {
  channel.rec_alt = 1;
  channel.erase_alt_armed = 0;
  channel.retrig_used = 1;
}

// A record press with no retrigger held: mode 0 toggles recording, mode 1 goes round
// record, stop and play, mode 2 (one-shot) toggles recording with playback stopped.
void plain_record_press(Channel& own, Side side) {
  switch (own.loop_mode) {
    case kLoopModeToggle:
      toggle(own.recording);
      own.rec_erase = 0;
      if (side == Side::L) own.play = 1;  // R keeps its play flag
      break;
    case kLoopModeStopPlay:
      if (own.recording) {
        own.recording = 0;
        own.play = 0;
        own.rec_alt = 0;
      } else if (own.play) {
        own.recording = 1;
        own.rec_alt = 0;
      } else {
        own.play = 1;  // from a stop the press only plays; recording does not start
      }
      break;
    case kLoopModeOneShot:
      toggle(own.recording);
      own.play = 0;
      own.rec_alt = 0;
      break;
  }
  own.retrig_used = 0;
}

// With only the other channel's retrigger held, a record press toggles that channel's opt2.
void toggle_other_opt2(Channel& own, Channel& other) {
  toggle(other.opt2);
  other.retrig_used = 1;
  if (own.loop_mode != kLoopModeToggle) own.rec_alt = 0;
}

// With only its own retrigger held, a record press takes a pending alternate erase or,
// unless the erase button is down, steps the cycle. Returns false when it is ignored.
bool cycle_press(Channel& own, Side side) {
  if (own.erase_alt_armed) {
    take_alternate_erase(own);
    return true;
  }
  if (own.erase_held) return false;
  step_cycle(own);
  own.retrig_used = 1;
  if (side == Side::L && own.loop_mode != kLoopModeToggle && own.recording) {
    own.rec_alt = 0;
    own.play = 1;
  }
  return true;
}

// With both retriggers held, a record press steps the loop mode 0, 1, 2, 0.
void step_loop_mode(Channel& own) {
  switch (own.loop_mode) {
    case kLoopModeToggle:
      own.loop_mode = kLoopModeStopPlay;
      own.play = own.recording;
      break;
    case kLoopModeStopPlay:
      own.loop_mode = kLoopModeOneShot;
      own.play = 0;
      own.rec_alt = 0;
      break;
    case kLoopModeOneShot:
      own.loop_mode = kLoopModeToggle;
      own.play = 1;
      own.rec_alt = 0;
      break;
  }
  own.retrig_used = 1;
}

// The left button changes R's opt2 in loop mode 0, and otherwise only while L is idle:
// not recording, and in one-shot mode not playing either.
bool left_free_for_other_settings(const Channel& left) {
  switch (left.loop_mode) {
    case kLoopModeToggle: return true;
    case kLoopModeStopPlay: return !left.recording;
    case kLoopModeOneShot: return !left.recording && !left.play;
    default: return false;
  }
}

// While a one-shot pass plays, the left button ignores presses with its retrigger held.
bool one_shot_playing(const Channel& channel) {
  return channel.loop_mode == kLoopModeOneShot && !channel.recording && channel.play;
}

// A "rec_L" press while L's erase is armed: with no retrigger held it starts a punch-in
// (unless an alternate erase is pending), with L's retrigger held it takes the pending
// alternate erase. Returns false when it is ignored.
bool erase_armed_rec_L_press(Channel& left, Retriggers held) {
  if (held == Retriggers::None && !left.erase_alt_armed) {
    start_punch_in(left);
    left.retrig_used = 1;
    return true;
  }
  if (held == Retriggers::OwnHeld && left.erase_alt_armed) {
    take_alternate_erase(left);
    return true;
  }
  return false;
}

// "rec_L" press; returns false when the press is ignored.
bool rec_L_press(Panel& panel) {
  Channel& left = panel.L;
  const Retriggers held = held_retriggers(left, panel.R);
  if (left.erase_armed) return erase_armed_rec_L_press(left, held);
  switch (held) {
    case Retriggers::None:
      plain_record_press(left, Side::L);
      return true;
    case Retriggers::OtherHeld:
      if (!left_free_for_other_settings(left)) return false;
      toggle_other_opt2(left, panel.R);
      return true;
    case Retriggers::OwnHeld:
      return !one_shot_playing(left) && cycle_press(left, Side::L);
    case Retriggers::BothHeld:
      if (one_shot_playing(left)) return false;
      step_loop_mode(left);
      return true;
  }
  return false;
}

// While linked, L drives both channels: R takes L's record state and settings.
void copy_left_to_right(Panel& panel) {
  Channel& right = panel.R;
  const Channel& left = panel.L;
  right.play = left.play;
  right.recording = left.recording;
  right.opt2 = left.opt2;
  right.opt1 = left.opt1;
  right.loop_mode = left.loop_mode;
  right.rec_erase = left.rec_erase;
  right.retrig_used = 1;
}

// A "rec_R" press while R's erase is armed. Unlike L, a punch-in leaves R's retrigger
// unused, and with both retriggers held the press may complete the two-handed combination.
void erase_armed_rec_R_press(Panel& panel, Retriggers held) {
  Channel& right = panel.R;
  switch (held) {
    case Retriggers::None:
      if (panel.link) return;  // L's record button drives both channels
      start_punch_in(right);
      right.retrig_used = 0;
      return;
    case Retriggers::OwnHeld:
      if (right.erase_alt_armed) take_alternate_erase(right);
      return;
    case Retriggers::BothHeld:
      if (panel.rec_L_held) {
        panel.rec_combo = 1;
        right.retrig_used = 1;
      }
      return;
    case Retriggers::OtherHeld:
      return;
  }
}

// "rec_R" press. While linked the plain press does nothing: L's button drives both
// channels. With both retriggers held it steps R's loop mode, and it completes the
// combination if the L record button is still down.
void rec_R_press(Panel& panel) {
  Channel& right = panel.R;
  panel.rec_combo = 0;  // unless the combination is completed
  const Retriggers held = held_retriggers(right, panel.L);
  if (right.erase_armed) {
    erase_armed_rec_R_press(panel, held);
    return;
  }
  switch (held) {
    case Retriggers::None:
      if (!panel.link) plain_record_press(right, Side::R);
      return;
    case Retriggers::OtherHeld:
      toggle_other_opt2(right, panel.L);
      return;
    case Retriggers::OwnHeld:
      cycle_press(right, Side::R);
      return;
    case Retriggers::BothHeld:
      if (right.loop_mode == kLoopModeToggle) right.erase_alt_armed = 0;
      step_loop_mode(right);
      panel.rec_combo = panel.rec_L_held;
      return;
  }
}

// Whether stopping in loop mode 2 also clears the play flag (it does for R only).
enum class OneShotStop { KeepsPlay, ClearsPlay };

// A record jack is a gate when opt5 is set, otherwise a toggle on its rising edge.
void record_jack(Channel& channel, float value, OneShotStop one_shot_stop) {
  const bool high = pressed(value);
  const int loop_mode = channel.loop_mode;
  const bool stop_clears_play =
      loop_mode == kLoopModeStopPlay ||
      (loop_mode == kLoopModeOneShot && one_shot_stop == OneShotStop::ClearsPlay);
  if (channel.opt5) {
    if (high && !channel.recording) {
      channel.recording = 1;
      if (loop_mode == kLoopModeStopPlay) channel.play = 1;
      if (loop_mode == kLoopModeOneShot) channel.play = 0;
    } else if (!high && channel.recording) {
      channel.recording = 0;
      if (stop_clears_play) channel.play = 0;
    }
    return;
  }
  if (!high) return;
  switch (loop_mode) {
    case kLoopModeToggle:
      toggle(channel.recording);
      break;
    case kLoopModeStopPlay:
      if (!channel.recording && !channel.play) {
        channel.play = 1;
      } else if (!channel.recording) {
        channel.recording = 1;
      } else if (channel.play) {
        channel.recording = 0;
        channel.play = 0;
      }
      break;
    case kLoopModeOneShot:
      if (!channel.recording) {
        channel.recording = 1;
        channel.play = 0;
      } else {
        channel.recording = 0;
        if (stop_clears_play) channel.play = 0;
      }
      break;
  }
}

// A non-zero recorder report ends a recording in progress when opt2 accepts reports.
void recorder_report(Channel& channel, float value) {
  const int loop_mode = channel.loop_mode;
  const bool known_mode = loop_mode >= kLoopModeToggle && loop_mode <= kLoopModeOneShot;
  if (pressed(value) && channel.recording && channel.opt2 && known_mode) {
    channel.recording = 0;
    channel.recstate_refused = 0;
    channel.play = loop_mode == kLoopModeToggle ? 1 : 0;
  } else {
    channel.recstate_refused = 1;
  }
}

// Restores a channel's settings from a saved bit field; 0 restores the start values.
void restore_saved_state(Channel& channel, float value) {
  if (!pressed(value)) {
    channel.opt1 = channel.opt2 = channel.loop_mode = channel.cycle = channel.opt5 = 0;
    channel.recording = 0;
    channel.play = 1;
    return;
  }
  const unsigned bits = static_cast<unsigned>(truncate_to_int(value));
  auto bit = [bits](int index) { return static_cast<int>((bits >> index) & 1u); };
  channel.opt1 = bit(1);
  channel.opt2 = bit(2);
  if (bit(3)) channel.loop_mode = kLoopModeStopPlay;
  if (bit(4)) channel.cycle = 2;
  channel.opt5 = bit(5);
  if (bit(6)) channel.cycle = 1;
  if (bit(7)) channel.loop_mode = kLoopModeOneShot;
  channel.recording = 0;
  channel.play = channel.loop_mode == kLoopModeToggle ? 1 : 0;
}

}  // namespace

void rec_L(Panel& panel, float value) {
  if (pressed(value)) {
    if (rec_L_press(panel)) panel.rec_L_held = 1;
  } else {
    panel.L.rec_alt = 0;
    panel.rec_L_held = 0;
    panel.rec_combo = 0;
    if (panel.L.erase_armed) {
      end_punch_in(panel.L);
      panel.L.retrig_used = 1;
    }
  }
  if (panel.link) {
    copy_left_to_right(panel);
    if (pressed(value)) panel.rec_L_held = 1;
  }
}

void rec_R(Panel& panel, float value) {
  if (pressed(value)) {
    rec_R_press(panel);
    return;
  }
  panel.R.rec_alt = 0;
  panel.rec_combo = 0;
  if (!panel.link && panel.R.erase_armed) {
    end_punch_in(panel.R);
    panel.R.retrig_used = 0;  // the L release marks its retrigger used instead
  }
}

void recjack_L(Panel& panel, float value) {
  record_jack(panel.L, value, OneShotStop::KeepsPlay);
  if (panel.link) panel.R.recording = panel.L.recording;
}

// The R jack ignores the link switch.
void recjack_R(Panel& panel, float value) {
  record_jack(panel.R, value, OneShotStop::ClearsPlay);
}

void recstate_L(Panel& panel, float value) { recorder_report(panel.L, value); }

// While linked, R's report is ignored and R copies L's outcome. A report only ends
// recordings: R stopped on its own while L records (its jack ignores the link) stays
// stopped, since every stop of R's recorder is reported and a copy that restarted R
// would be ended again and reported again, over and over.
void recstate_R(Panel& panel, float value) {
  if (!panel.link) {
    recorder_report(panel.R, value);
    return;
  }
  if (panel.L.recording && !panel.R.recording) return;
  panel.R.recstate_refused = panel.L.recstate_refused;
  panel.R.play = panel.L.play;
  panel.R.recording = panel.L.recording;
}

void save_state_L(Panel& panel, float value) { restore_saved_state(panel.L, value); }
void save_state_R(Panel& panel, float value) { restore_saved_state(panel.R, value); }

}  // namespace velkor::buttons
