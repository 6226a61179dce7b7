// Front-panel logic. The record and erase handlers are written as row tables: rows are
// tried top to bottom and the first that matches applies. The two channels share a
// helper wherever their rows differ only by channel; where the left and right buttons
// behave differently on purpose, the extra effects are marked "L only" or "R only".
#include "button_logic.h"

#include "whole_number.h"

namespace velkor::buttons {
namespace {

bool pressed(float f) { return f != 0; }

void toggle(int& flag) { flag = flag ? 0 : 1; }

void step_cycle(Channel& c) { c.cycle = c.cycle >= 2 ? 0 : c.cycle + 1; }

// Cancelling a channel's erase gesture clears its erase output and everything armed.
void cancel(Channel& c) {
  c.erase_out = 0;
  c.rec_erase = 0;
  c.erase_armed = 0;
  c.erase_alt_armed = 0;
}

// ---- record buttons ---------------------------------------------------------------------

// A record press while the channel's alternate erase is pending takes that request.
void take_alternate_erase(Channel& c) {
  c.rec_alt = 1;
  c.erase_alt_armed = 0;
  c.retrig_used = 1;
}

// Record press with no retrigger held, loop modes 1 and 2 (the same for both channels).
void plain_press_in_mode_1_or_2(Channel& c) {
  if (c.loop_mode == 1) {
    if (c.recording) {
      c.recording = 0;
      c.play = 0;
      c.rec_alt = 0;
    } else if (c.play) {
      c.recording = 1;
      c.rec_alt = 0;
    } else {
      c.play = 1;  // first press only arms playback; recording does not start
    }
  } else if (c.loop_mode == 2) {
    toggle(c.recording);
    c.play = 0;
    c.rec_alt = 0;
  }
  c.retrig_used = 0;
}

// Record press with both retriggers held: the loop mode steps 0, 1, 2, 0.
void step_loop_mode(Channel& c) {
  switch (c.loop_mode) {
    case 0:
      c.loop_mode = 1;
      c.play = c.recording;
      break;
    case 1:
      c.loop_mode = 2;
      c.play = 0;
      c.rec_alt = 0;
      break;
    case 2:
      c.loop_mode = 0;
      c.play = 1;
      c.rec_alt = 0;
      break;
  }
  c.retrig_used = 1;
}

// "rec_L" press; returns false when the press is ignored.
bool rec_L_press(Panel& p) {
  Channel& L = p.L;
  const int HL = L.retrig_held, HR = p.R.retrig_held;
  const int M = L.loop_mode, Rec = L.recording, Play = L.play;
  const int AA = L.erase_alt_armed, EH = L.erase_held;

  if (L.erase_armed) {
    if (!HL && !HR && !AA) {  // row 1
      L.recording = 1;
      L.rec_erase = 1;
      L.retrig_used = 1;
      return true;
    }
    if (HL && !HR && AA) {  // row 2
      take_alternate_erase(L);
      return true;
    }
    return false;  // row 3
  }
  if (!HL && !HR) {
    if (M == 0) {  // row 4
      toggle(L.recording);
      L.play = 1;
      L.rec_erase = 0;
      L.retrig_used = 0;
      return true;
    }
    plain_press_in_mode_1_or_2(L);  // rows 5 to 8
    return true;
  }
  if (!HL && HR) {  // the other channel's retrigger held: its opt2
    if (M == 0 || (M == 1 && !Rec) || (M == 2 && !Rec && !Play)) {  // rows 9 to 11
      toggle(p.R.opt2);
      p.R.retrig_used = 1;
      if (M != 0) L.rec_alt = 0;
      return true;
    }
    return false;  // row 12
  }
  if (M == 2 && !Rec && Play) return false;  // row 13 (L only)
  if (!HR) {
    if (AA) {  // row 14
      take_alternate_erase(L);
      return true;
    }
    if (EH) return false;  // row 15
    step_cycle(L);         // row 16
    L.retrig_used = 1;
    if (M != 0 && Rec) {  // L only
      L.rec_alt = 0;
      L.play = 1;
    }
    return true;
  }
  step_loop_mode(L);  // rows 17 to 19
  return true;
}

// While linked, L drives both channels: R takes L's record state and settings.
void copy_left_to_right(Panel& p) {
  p.R.play = p.L.play;
  p.R.recording = p.L.recording;
  p.R.opt2 = p.L.opt2;
  p.R.opt1 = p.L.opt1;
  p.R.loop_mode = p.L.loop_mode;
  p.R.rec_erase = p.L.rec_erase;
  p.R.retrig_used = 1;
}

// "rec_R" press. Its table is its own: row 1 leaves the retrigger unused, row 3 is the
// two-handed combination, and while linked the plain rows do nothing.
void rec_R_press(Panel& p) {
  Channel& R = p.R;
  const int HR = R.retrig_held, HL = p.L.retrig_held;
  const int M = R.loop_mode;
  const int AA = R.erase_alt_armed, EH = R.erase_held;

  p.rec_combo = 0;  // unless a row says otherwise
  if (R.erase_armed) {
    if (!HR && !HL) {  // row 1
      if (p.link) return;  // L's record button drives both channels
      R.recording = 1;
      R.rec_erase = 1;
      R.retrig_used = 0;
    } else if (HR && !HL && AA) {  // row 2
      take_alternate_erase(R);
    } else if (HR && HL && p.rec_L_held) {  // row 3
      p.rec_combo = 1;
      R.retrig_used = 1;
    }  // row 4: nothing beyond rec_combo = 0
    return;
  }
  if (!HR && !HL) {
    if (p.link) return;  // rows 5 to 9: L's record button drives both channels
    if (M == 0) {        // row 5 (play_R stays)
      toggle(R.recording);
      R.rec_erase = 0;
      R.retrig_used = 0;
      return;
    }
    plain_press_in_mode_1_or_2(R);  // rows 6 to 9
    return;
  }
  if (!HR && HL) {  // row 10
    toggle(p.L.opt2);
    p.L.retrig_used = 1;
    if (M != 0) R.rec_alt = 0;
    return;
  }
  if (!HL) {
    if (AA) {  // row 11
      take_alternate_erase(R);
    } else if (!EH) {  // row 13 (row 12, with the erase button down, does nothing)
      step_cycle(R);
      R.retrig_used = 1;
    }
    return;
  }
  if (M == 0) R.erase_alt_armed = 0;  // rows 14 to 16; R only
  step_loop_mode(R);
  p.rec_combo = p.rec_L_held;
}

// ---- record jacks and recorder reports --------------------------------------------------

// Whether stopping in loop mode 2 also clears the play flag (it does for R only).
enum class Mode2Stop { KeepsPlay, ClearsPlay };

// A record jack is a gate when opt5 is set, otherwise a toggle on its rising edge.
void record_jack(Channel& c, float f, Mode2Stop mode2_stop) {
  const bool high = pressed(f);
  const int M = c.loop_mode;
  const bool stop_clears_play = M == 1 || (M == 2 && mode2_stop == Mode2Stop::ClearsPlay);
  if (c.opt5) {
    if (high && !c.recording) {
      c.recording = 1;
      if (M == 1) c.play = 1;
      if (M == 2) c.play = 0;
    } else if (!high && c.recording) {
      c.recording = 0;
      if (stop_clears_play) c.play = 0;
    }
    return;
  }
  if (!high) return;
  if (M == 0) {
    toggle(c.recording);
  } else if (M == 1) {
    if (!c.recording && !c.play) {
      c.play = 1;
    } else if (!c.recording) {
      c.recording = 1;
    } else if (c.play) {
      c.recording = 0;
      c.play = 0;
    }
  } else if (M == 2) {
    if (!c.recording) {
      c.recording = 1;
      c.play = 0;
    } else {
      c.recording = 0;
      if (stop_clears_play) c.play = 0;
    }
  }
}

// A non-zero recorder report ends a recording in progress when opt2 accepts reports.
void recorder_report(Channel& c, float f) {
  const int M = c.loop_mode;
  if (pressed(f) && c.recording && c.opt2 && M >= 0 && M <= 2) {
    c.recording = 0;
    c.recstate_refused = 0;
    c.play = M == 0 ? 1 : 0;
  } else {
    c.recstate_refused = 1;
  }
}

// Restores a channel's settings from a saved bit field; 0 restores the start values.
void restore_saved_state(Channel& c, float f) {
  if (!pressed(f)) {
    c.opt1 = c.opt2 = c.loop_mode = c.cycle = c.opt5 = c.recording = 0;
    c.play = 1;
    return;
  }
  const unsigned n = static_cast<unsigned>(truncate_to_int(f));
  auto bit = [n](int k) { return static_cast<int>((n >> k) & 1u); };
  c.opt1 = bit(1);
  c.opt2 = bit(2);
  if (bit(3)) c.loop_mode = 1;
  if (bit(4)) c.cycle = 2;
  c.opt5 = bit(5);
  if (bit(6)) c.cycle = 1;
  if (bit(7)) c.loop_mode = 2;
  c.recording = 0;
  c.play = c.loop_mode == 0 ? 1 : 0;
}

// ---- erase buttons ----------------------------------------------------------------------

// Erase press, unlinked, the same for both channels: the retrigger buttons choose between
// arming an erase, arming an alternate erase, and toggling opt1 of the other channel or
// opt5 of this one.
void erase_press(Channel& own, Channel& other) {
  own.erase_out = 0;
  own.erase_held = 1;
  if (!own.retrig_held && !other.retrig_held) {
    own.erase_armed = 1;
    own.erase_alt_armed = 0;
    own.retrig_used = 0;
  } else if (!own.retrig_held) {
    toggle(other.opt1);
    own.erase_armed = 0;
    own.erase_alt_armed = 0;
    own.retrig_used = 1;
    other.retrig_used = 1;
  } else if (!other.retrig_held) {
    own.erase_alt = 0;
    own.erase_armed = 1;
    own.erase_alt_armed = 1;
    own.retrig_used = 0;
  } else {
    toggle(own.opt5);
    own.erase_armed = 0;
    own.erase_alt_armed = 0;
    own.retrig_used = 1;
  }
}

enum class Side { L, R };

// Erase release, unlinked. The R button clears more than the L one in rows 2 and 4 to 7.
void erase_release(Channel& own, const Channel& other, Side side) {
  const bool R = side == Side::R;
  const int M = own.loop_mode;
  const int was_recording = own.recording, was_playing = own.play;
  if (!own.erase_held) return;  // row 1: no press seen
  own.erase_held = 0;

  if (own.retrig_used || own.noerase_flag) {  // row 2
    cancel(own);
    if (M == 1 || R) own.retrig_used = 0;
    return;
  }
  if (own.retrig_held && !other.retrig_held) {  // row 3
    cancel(own);
    own.erase_alt = 1;
    own.retrig_used = 1;
    return;
  }
  if (other.retrig_held) {  // row 4
    if (R) own.erase_armed = 0;
    return;
  }
  if (M == 0) {  // row 5
    own.recording = 0;
    own.erase_out = was_recording ? 0 : 1;
    own.erase_alt = 0;
    own.erase_armed = 0;
    own.erase_alt_armed = 0;
    if (R) own.rec_erase = 0;
  } else if (M == 2) {  // row 6
    own.recording = 0;
    own.erase_out = was_recording ? 0 : 1;
    own.erase_armed = 0;
    if (R) {
      own.erase_alt = 0;
      own.rec_erase = 0;
      own.erase_alt_armed = 0;
    }
  } else if (was_recording && !was_playing) {  // row 7
    if (R) own.erase_armed = 0;
  } else {  // row 8
    own.erase_out = !was_recording && !was_playing ? 1 : 0;
    own.recording = 0;
    own.play = 0;
    own.erase_alt = 0;
    own.rec_erase = 0;
    own.erase_armed = 0;
    own.erase_alt_armed = 0;
  }
}

// "erase_L" press while linked: arms both channels.
void linked_erase_L_press(Panel& p) {
  Channel &L = p.L, &R = p.R;
  L.erase_held = 1;
  if (L.retrig_held && R.retrig_held) {
    L.erase_out = R.erase_out = 0;
    L.erase_alt_armed = 0;
    toggle(L.opt5);
    L.retrig_used = 1;
  } else if (L.retrig_held) {
    L.erase_out = R.erase_out = 0;
    L.erase_alt = 0;
    L.erase_armed = 1;
    R.erase_armed = 0;
    L.erase_alt_armed = 1;
    L.retrig_used = 0;
  } else if (!R.retrig_held) {
    L.erase_out = R.erase_out = 0;
    L.erase_armed = R.erase_armed = 1;
    L.erase_alt_armed = 0;
    L.retrig_used = 0;
  }
}

// "erase_L" release while linked: decides for both channels by L's state.
void linked_erase_L_release(Panel& p) {
  Channel &L = p.L, &R = p.R;
  const int M = L.loop_mode;
  const int was_recording = L.recording, was_playing = L.play;
  L.erase_held = 0;

  if (L.retrig_used) {  // row 1
    cancel(L);
    cancel(R);
    return;
  }
  if (L.noerase_flag) {  // row 2: the alternate requests survive outside loop mode 0
    const int alt_L = L.erase_alt_armed, alt_R = R.erase_alt_armed;
    cancel(L);
    cancel(R);
    if (M != 0) {
      L.erase_alt_armed = alt_L;
      R.erase_alt_armed = alt_R;
    }
    return;
  }
  if (L.retrig_held && !R.retrig_held) {  // row 3 (R untouched)
    cancel(L);
    L.erase_alt = 1;
    L.retrig_used = 1;
    return;
  }
  if (R.retrig_held) return;  // row 4

  if (M == 0) {  // row 5
    L.recording = R.recording = 0;
    L.erase_out = R.erase_out = was_recording ? 0 : 1;
    L.erase_alt = R.erase_alt = 0;
    L.erase_armed = R.erase_armed = 0;
    L.erase_alt_armed = R.erase_alt_armed = 0;
  } else if (M == 2) {  // row 6
    L.erase_armed = R.erase_armed = 0;
    if (was_recording) {
      // Both channels stop: R recording on alone would overdub while its LED,
      // which shows L's state while linked, says stopped.
      L.recording = R.recording = 0;
      L.erase_out = R.erase_out = 0;
    } else {
      L.erase_out = R.erase_out = 1;
    }
  } else if (was_recording && !was_playing) {  // row 7
    return;
  } else {  // row 8
    L.erase_out = R.erase_out = !was_recording && !was_playing ? 1 : 0;
    if (was_playing) L.play = R.play = 0;
    L.erase_alt = R.erase_alt = 0;
    L.rec_erase = R.rec_erase = 0;
    L.erase_armed = R.erase_armed = 0;
    L.erase_alt_armed = R.erase_alt_armed = 0;
    if (was_recording || !was_playing) L.recording = R.recording = 0;
  }
}

// "erase_R" release while linked: the R button cancels or takes its alternate erase, but
// never erases.
void linked_erase_R_release(Panel& p) {
  Channel &R = p.R, &L = p.L;
  if (!R.erase_held) return;
  R.erase_held = 0;
  if (R.retrig_used || R.noerase_flag) {  // row 1
    cancel(R);
    R.retrig_used = 0;
  } else if (R.retrig_held && !L.retrig_held) {  // row 2
    cancel(R);
    R.erase_alt = 1;
    R.retrig_used = 1;
  } else {  // row 3
    R.erase_armed = 0;
  }
}

// ---- retrigger buttons and LED codes ----------------------------------------------------

// What both retrigger buttons do first: store the float, hold the button on a press (and
// clear its output), let it go on a release. Returns the previously stored value; a
// release counts only when it is non-zero (a press of 0.5 is held but stores 0).
int retrigger_event(Channel& c, float f) {
  const int previous = c.retrig_last;
  c.retrig_last = truncate_to_int(f);
  c.retrig_held = pressed(f) ? 1 : 0;
  if (pressed(f)) c.retrig_fire = 0;
  return previous;
}

// LED codes: 2 recording; loop mode 2: 0; mode 0: 1, or 3 with opt2; mode 1: 5 while
// playing, otherwise 4, or 6 with opt2. An unknown mode keeps the current code.
int led_code(const Channel& c, int current) {
  if (c.recording) return 2;
  switch (c.loop_mode) {
    case 0: return c.opt2 ? 3 : 1;
    case 1: return c.play ? 5 : (c.opt2 ? 6 : 4);
    case 2: return 0;
    default: return current;
  }
}

}  // namespace

void start(Panel& p) {
  p.L.play = p.R.play = 1;
  p.L.led = p.R.led = 1;
  p.rec_combo = 2;
}

// ---- retrigger buttons and link ---------------------------------------------------------

// A retrigger release fires unless the press served as a modifier.
void retrig_L(Panel& p, float f) {
  Channel &L = p.L, &R = p.R;
  const int previous = retrigger_event(L, f);
  if (pressed(f)) {
    if (p.link) R.retrig_fire = 0;
    return;
  }
  if (previous == 0) return;
  if (!L.retrig_used) {
    L.retrig_fire = 1;
    if (p.link) R.retrig_fire = 1;
  } else {
    L.retrig_fire = 0;
    L.retrig_used = 0;
    p.rec_combo = 0;
  }
}

// While linked the R retrigger never fires its own output: it reports on linked_retrig_R.
void retrig_R(Panel& p, float f) {
  Channel &R = p.R, &L = p.L;
  const int previous = retrigger_event(R, f);
  if (pressed(f)) {
    if (p.link) p.linked_retrig_R = 0;
    return;
  }
  if (!p.link) {
    p.rec_combo = 0;
    if (previous == 0) {
      R.retrig_fire = 0;
      p.linked_retrig_R = 0;
    } else if (!R.retrig_used) {
      R.retrig_fire = 1;
    } else {
      R.retrig_fire = 0;
      R.retrig_used = 0;
    }
    return;
  }
  if (previous == 0) return;
  if (R.retrig_used) {
    R.retrig_fire = 0;
    p.linked_retrig_R = 0;
    R.retrig_used = 0;
  } else if (!L.retrig_used) {
    R.retrig_fire = 0;
    p.linked_retrig_R = 1;
  }
}

void link(Panel& p, float f) {
  p.link = pressed(f) ? 1 : 0;
  if (p.link) {
    p.R.recording = p.L.recording;
    p.R.play = p.L.play;
  }
}

// ---- record buttons, jacks, reports, restore --------------------------------------------

void rec_L(Panel& p, float f) {
  if (pressed(f)) {
    if (rec_L_press(p)) p.rec_L_held = 1;
  } else {
    p.L.rec_alt = 0;
    p.rec_L_held = 0;
    p.rec_combo = 0;
    if (p.L.erase_armed) {
      p.L.recording = 0;
      p.L.rec_erase = 0;
      p.L.retrig_used = 1;
    }
  }
  if (p.link) {
    copy_left_to_right(p);
    if (pressed(f)) p.rec_L_held = 1;
  }
}

void rec_R(Panel& p, float f) {
  if (pressed(f)) {
    rec_R_press(p);
    return;
  }
  p.R.rec_alt = 0;
  p.rec_combo = 0;
  if (!p.link && p.R.erase_armed) {
    p.R.recording = 0;
    p.R.rec_erase = 0;
    p.R.retrig_used = 0;  // R only: the L release sets retrig_used_L instead
  }
}

void recjack_L(Panel& p, float f) {
  record_jack(p.L, f, Mode2Stop::KeepsPlay);
  if (p.link) p.R.recording = p.L.recording;
}

// The R jack ignores the link switch.
void recjack_R(Panel& p, float f) { record_jack(p.R, f, Mode2Stop::ClearsPlay); }

void recstate_L(Panel& p, float f) { recorder_report(p.L, f); }

void recstate_R(Panel& p, float f) {
  if (!p.link) {
    recorder_report(p.R, f);
    return;
  }
  p.R.recstate_refused = p.L.recstate_refused;
  p.R.play = p.L.play;
  p.R.recording = p.L.recording;
}

void save_state_L(Panel& p, float f) { restore_saved_state(p.L, f); }
void save_state_R(Panel& p, float f) { restore_saved_state(p.R, f); }

// ---- erase buttons and flags ------------------------------------------------------------

void erase_L(Panel& p, float f) {
  if (p.link && pressed(f)) {
    linked_erase_L_press(p);
  } else if (p.link) {
    linked_erase_L_release(p);
  } else if (pressed(f)) {
    erase_press(p.L, p.R);
  } else {
    erase_release(p.L, p.R, Side::L);
  }
}

// Linking makes no difference to the R press, only to its release.
void erase_R(Panel& p, float f) {
  if (pressed(f)) {
    erase_press(p.R, p.L);
  } else if (p.link) {
    linked_erase_R_release(p);
  } else {
    erase_release(p.R, p.L, Side::R);
  }
}

void erase_jack_L(Panel& p, float f) { p.L.erase_out = pressed(f) ? 1 : 0; }
void erase_jack_R(Panel& p, float f) { p.R.erase_out = pressed(f) ? 1 : 0; }
void noerase_L(Panel& p, float f) { p.L.noerase_flag = pressed(f) ? 1 : 0; }
void noerase_R(Panel& p, float f) { p.R.noerase_flag = pressed(f) ? 1 : 0; }

// Marks the current retrigger press as used, so that its release fires nothing.
void change_L(Panel& p, float f) {
  if (pressed(f)) p.L.retrig_used = 1;
}
void change_R(Panel& p, float f) {
  if (pressed(f)) p.R.retrig_used = 1;
}

// ---- publishing -------------------------------------------------------------------------

// While linked both LEDs show L's state.
void derive_leds(Panel& p) {
  p.L.led = led_code(p.L, p.L.led);
  p.R.led = led_code(p.link ? p.L : p.R, p.R.led);
}

// While linked, R's opt1, opt2 and loop mode outlets show L's.
OutletValues outlet_values(const Panel& panel) {
  const Channel& left = panel.L;
  const Channel& right = panel.R;
  const Channel& right_settings = panel.link ? left : right;
  OutletValues values{};
  values[outlet::retrig_fire_L] = left.retrig_fire;
  values[outlet::retrig_fire_R] = right.retrig_fire;
  values[outlet::recording_L] = left.recording;
  values[outlet::recording_R] = right.recording;
  values[outlet::erase_out_L] = left.erase_out;
  values[outlet::erase_out_R] = right.erase_out;
  values[outlet::rec_alt_L] = left.rec_alt;
  values[outlet::rec_alt_R] = right.rec_alt;
  values[outlet::erase_alt_L] = left.erase_alt;
  values[outlet::erase_alt_R] = right.erase_alt;
  values[outlet::opt1_L] = left.opt1;
  values[outlet::opt1_R] = right_settings.opt1;
  values[outlet::opt2_L] = left.opt2;
  values[outlet::opt2_R] = right_settings.opt2;
  values[outlet::loop_mode_L] = left.loop_mode;
  values[outlet::loop_mode_R] = right_settings.loop_mode;
  values[outlet::cycle_L] = left.cycle;
  values[outlet::cycle_R] = right.cycle;
  values[outlet::retrig_held_L] = left.retrig_held;
  values[outlet::retrig_held_R] = right.retrig_held;
  values[outlet::link] = panel.link;
  values[outlet::linked_retrig_R] = panel.linked_retrig_R;
  values[outlet::play_L] = left.play;
  values[outlet::play_R] = right.play;
  values[outlet::opt5_L] = left.opt5;
  values[outlet::opt5_R] = right.opt5;
  values[outlet::led_L] = left.led;
  values[outlet::led_R] = right.led;
  values[outlet::recstate_refused_L] = left.recstate_refused;
  values[outlet::recstate_refused_R] = right.recstate_refused;
  values[outlet::rec_combo] = panel.rec_combo;
  values[outlet::erase_armed_L] = left.erase_armed;
  values[outlet::erase_armed_R] = right.erase_armed;
  values[outlet::rec_erase_L] = left.rec_erase;
  values[outlet::rec_erase_R] = right.rec_erase;
  values[outlet::retrig_used_L] = left.retrig_used;
  values[outlet::retrig_used_R] = right.retrig_used;
  values[outlet::erase_alt_armed_L] = left.erase_alt_armed;
  values[outlet::erase_alt_armed_R] = right.erase_alt_armed;
  return values;
}

}  // namespace velkor::buttons
