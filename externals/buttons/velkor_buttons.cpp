// velkor_buttons: Pd glue around the panel logic (button_logic.h). The handlers hand their
// float to the logic, the bang publishes, and one table of events drives the method
// registration and the inlets.
#include "velkor_buttons.h"

#include "pd_glue.h"

using namespace velkor;

namespace {

static_assert(is_pd_object<t_velkor_buttons>());

// Set once by velkor_buttons_setup; every pd_new in velkor_buttons_new depends on it, so the setup
// must run before any object is created.
t_class* velkor_buttons_class;

// Each handler passes its float unchanged to the panel function of the same name. It only changes
// state and writes no outlet; publishing waits for a bang.
void velkor_buttons_onSet_retrig_L(t_velkor_buttons* x, t_floatarg f) {
  buttons::retrig_L(x->panel, f);
}
void velkor_buttons_onSet_rec_L(t_velkor_buttons* x, t_floatarg f) {
  buttons::rec_L(x->panel, f);
}
void velkor_buttons_onSet_erase_L(t_velkor_buttons* x, t_floatarg f) {
  buttons::erase_L(x->panel, f);
}
void velkor_buttons_onSet_link(t_velkor_buttons* x, t_floatarg f) {
  buttons::link(x->panel, f);
}
void velkor_buttons_onSet_retrig_R(t_velkor_buttons* x, t_floatarg f) {
  buttons::retrig_R(x->panel, f);
}
void velkor_buttons_onSet_rec_R(t_velkor_buttons* x, t_floatarg f) {
  buttons::rec_R(x->panel, f);
}
void velkor_buttons_onSet_erase_R(t_velkor_buttons* x, t_floatarg f) {
  buttons::erase_R(x->panel, f);
}
void velkor_buttons_onSet_recjack_L(t_velkor_buttons* x, t_floatarg f) {
  buttons::recjack_L(x->panel, f);
}
void velkor_buttons_onSet_recjack_R(t_velkor_buttons* x, t_floatarg f) {
  buttons::recjack_R(x->panel, f);
}
void velkor_buttons_onSet_recstate_L(t_velkor_buttons* x, t_floatarg f) {
  buttons::recstate_L(x->panel, f);
}
void velkor_buttons_onSet_recstate_R(t_velkor_buttons* x, t_floatarg f) {
  buttons::recstate_R(x->panel, f);
}
void velkor_buttons_onSet_save_state_L(t_velkor_buttons* x, t_floatarg f) {
  buttons::save_state_L(x->panel, f);
}
void velkor_buttons_onSet_save_state_R(t_velkor_buttons* x, t_floatarg f) {
  buttons::save_state_R(x->panel, f);
}
void velkor_buttons_onSet_noerase_L(t_velkor_buttons* x, t_floatarg f) {
  buttons::noerase_L(x->panel, f);
}
void velkor_buttons_onSet_noerase_R(t_velkor_buttons* x, t_floatarg f) {
  buttons::noerase_R(x->panel, f);
}
void velkor_buttons_onSet_change_L(t_velkor_buttons* x, t_floatarg f) {
  buttons::change_L(x->panel, f);
}
void velkor_buttons_onSet_change_R(t_velkor_buttons* x, t_floatarg f) {
  buttons::change_R(x->panel, f);
}
void velkor_buttons_onSet_erase_jack_L(t_velkor_buttons* x, t_floatarg f) {
  buttons::erase_jack_L(x->panel, f);
}
void velkor_buttons_onSet_erase_jack_R(t_velkor_buttons* x, t_floatarg f) {
  buttons::erase_jack_R(x->panel, f);
}

}  // namespace

// The position of an entry fixes its inlet: entry i becomes inlet i + 1, and the same selector is
// also registered as a left-inlet method. Adding an event means adding a handler, an entry here
// and a larger kButtonEventCount, kept in step with the tests' inlet probes.
const std::array<ButtonEvent, kButtonEventCount> velkor::button_events = {{
    {"retrig_L", velkor_buttons_onSet_retrig_L},
    {"rec_L", velkor_buttons_onSet_rec_L},
    {"erase_L", velkor_buttons_onSet_erase_L},
    {"link", velkor_buttons_onSet_link},
    {"retrig_R", velkor_buttons_onSet_retrig_R},
    {"rec_R", velkor_buttons_onSet_rec_R},
    {"erase_R", velkor_buttons_onSet_erase_R},
    {"recjack_L", velkor_buttons_onSet_recjack_L},
    {"recjack_R", velkor_buttons_onSet_recjack_R},
    {"recstate_L", velkor_buttons_onSet_recstate_L},
    {"recstate_R", velkor_buttons_onSet_recstate_R},
    {"save_state_L", velkor_buttons_onSet_save_state_L},
    {"save_state_R", velkor_buttons_onSet_save_state_R},
    {"noerase_L", velkor_buttons_onSet_noerase_L},
    {"noerase_R", velkor_buttons_onSet_noerase_R},
    {"change_L", velkor_buttons_onSet_change_L},
    {"change_R", velkor_buttons_onSet_change_R},
    {"erase_jack_L", velkor_buttons_onSet_erase_jack_L},
    {"erase_jack_R", velkor_buttons_onSet_erase_jack_R},
}};

namespace {

// The one optional creation argument is accepted and ignored.
void* velkor_buttons_new(t_floatarg) {
  auto* x = reinterpret_cast<t_velkor_buttons*>(pd_new(velkor_buttons_class));
  for (int i = 0; i < kButtonEventCount; i++) {
    // A float arriving on inlet i + 1 is passed on as the selector of entry i, so it reaches the
    // same handler as the left-inlet message. For example, 1 on inlet 3 acts as "erase_L 1".
    x->inlets[i] =
        inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_float, gensym(button_events[i].selector));
  }
  // The outlets are created in index order, so the outlet enum values used by outlet_values and
  // emission_order address the right t_outlet.
  for (t_outlet*& out : x->outlets) out = outlet_new(&x->x_obj, &s_float);
  // The panel starts in its initial state, so a bang right after creation already publishes a full
  // state; the tests expect 1 on the play and LED outlets and 2 on rec_combo.
  buttons::start(x->panel);
  return x;
}

void velkor_buttons_free(t_velkor_buttons* x) {
  // This releases exactly the inlets and outlets that velkor_buttons_new made, one for each table
  // entry and one for each outlet.
  for (t_inlet* in : x->inlets) inlet_free(in);
  for (t_outlet* out : x->outlets) outlet_free(out);
}

// The values are taken before the first outlet fires, so a patch that answers an outlet
// with a message back into this object cannot make one bang publish a mixed state.
void velkor_buttons_bang(t_velkor_buttons* x) {
  // The LED codes are derived here and not in the handlers, so each bang shows the result of every
  // event received since the last one.
  buttons::derive_leds(x->panel);
  const buttons::OutletValues values = buttons::outlet_values(x->panel);
  // Outlets fire in emission_order, not in index order; the tests pin down that order (outlet 33
  // comes after 9, and 21 down to 11 come in descending order), and each outlet fires once.
  for (buttons::outlet::Outlet outlet : buttons::emission_order) {
    outlet_float(x->outlets[outlet], static_cast<t_float>(values[outlet]));
  }
}

}  // namespace

VELKOR_EXPORT void velkor_buttons_setup(void) {
  // A_DEFFLOAT makes the creation argument optional, so it is 0 when absent.
  velkor_buttons_class = class_new(gensym("velkor_buttons"), creator(velkor_buttons_new),
                                   method(velkor_buttons_free), sizeof(t_velkor_buttons),
                                   CLASS_DEFAULT, A_DEFFLOAT, A_NULL);
  // The bang only publishes; it never takes an event argument.
  class_addbang(velkor_buttons_class, method(velkor_buttons_bang));
  // Every event takes one float; a missing one counts as 0 (released, low, off).
  for (const ButtonEvent& event : button_events) {
    class_addmethod(velkor_buttons_class, method(event.handler), gensym(event.selector),
                    A_DEFFLOAT, A_NULL);
  }
}
