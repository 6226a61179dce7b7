// velkor_buttons: the front-panel logic of both channels as a Pd control object.
//
// Button, jack, switch and recorder events arrive as float messages (on the left inlet by
// selector, or as plain floats on the 19 inlets named after them) and only change state;
// a bang derives the LED codes and writes the whole state to the 39 float outlets.
#include "button_logic.h"
#include "pd_glue.h"

namespace buttons = velkor::buttons;

namespace {

constexpr int kInletCount = 19;

// Inlets 1 to 19, left to right: a float arriving on one is delivered as its selector.
constexpr const char* kInletSelectors[kInletCount] = {
    "retrig_L",   "rec_L",        "erase_L",      "link",        "retrig_R",
    "rec_R",      "erase_R",      "recjack_L",    "recjack_R",   "recstate_L",
    "recstate_R", "save_state_L", "save_state_R", "noerase_L",   "noerase_R",
    "change_L",   "change_R",     "erase_jack_L", "erase_jack_R"};

struct t_velkor_buttons {
  t_object x_obj;
  buttons::Panel panel;
  t_inlet* inlets[kInletCount];
  t_outlet* outlets[buttons::kOutletCount];
};
static_assert(velkor::is_pd_object<t_velkor_buttons>());

t_class* velkor_buttons_class;

// The one optional creation argument is accepted and ignored.
void* velkor_buttons_new(t_floatarg) {
  auto* x = reinterpret_cast<t_velkor_buttons*>(pd_new(velkor_buttons_class));
  for (int i = 0; i < kInletCount; i++) {
    x->inlets[i] = inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_float, gensym(kInletSelectors[i]));
  }
  for (t_outlet*& out : x->outlets) out = outlet_new(&x->x_obj, &s_float);
  buttons::start(x->panel);
  return x;
}

void velkor_buttons_free(t_velkor_buttons* x) {
  for (t_inlet* in : x->inlets) inlet_free(in);
  for (t_outlet* out : x->outlets) outlet_free(out);
}

// The values are taken before the first outlet fires, so a patch that answers an outlet
// with a message back into this object cannot make one bang publish a mixed state.
void velkor_buttons_bang(t_velkor_buttons* x) {
  buttons::derive_leds(x->panel);
  const buttons::OutletValues values = buttons::outlet_values(x->panel);
  for (int outlet : buttons::emission_order) {
    outlet_float(x->outlets[outlet], static_cast<t_float>(values[outlet]));
  }
}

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
void velkor_buttons_onSet_erase_jack_L(t_velkor_buttons* x, t_floatarg f) {
  buttons::erase_jack_L(x->panel, f);
}
void velkor_buttons_onSet_erase_jack_R(t_velkor_buttons* x, t_floatarg f) {
  buttons::erase_jack_R(x->panel, f);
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

// Every event takes one float; a missing one counts as 0 (released, low, off).
void add_event(void (*handler)(t_velkor_buttons*, t_floatarg), const char* selector) {
  class_addmethod(velkor_buttons_class, velkor::method(handler), gensym(selector), A_DEFFLOAT,
                  A_NULL);
}

}  // namespace

VELKOR_EXPORT void velkor_buttons_setup() {
  velkor_buttons_class = class_new(gensym("velkor_buttons"), velkor::creator(velkor_buttons_new),
                                   velkor::method(velkor_buttons_free), sizeof(t_velkor_buttons),
                                   CLASS_DEFAULT, A_DEFFLOAT, A_NULL);
  class_addbang(velkor_buttons_class, velkor::method(velkor_buttons_bang));
  add_event(velkor_buttons_onSet_retrig_L, "retrig_L");
  add_event(velkor_buttons_onSet_rec_L, "rec_L");
  add_event(velkor_buttons_onSet_erase_L, "erase_L");
  add_event(velkor_buttons_onSet_link, "link");
  add_event(velkor_buttons_onSet_retrig_R, "retrig_R");
  add_event(velkor_buttons_onSet_rec_R, "rec_R");
  add_event(velkor_buttons_onSet_erase_R, "erase_R");
  add_event(velkor_buttons_onSet_erase_jack_L, "erase_jack_L");
  add_event(velkor_buttons_onSet_erase_jack_R, "erase_jack_R");
  add_event(velkor_buttons_onSet_recjack_L, "recjack_L");
  add_event(velkor_buttons_onSet_recjack_R, "recjack_R");
  add_event(velkor_buttons_onSet_recstate_L, "recstate_L");
  add_event(velkor_buttons_onSet_recstate_R, "recstate_R");
  add_event(velkor_buttons_onSet_save_state_L, "save_state_L");
  add_event(velkor_buttons_onSet_save_state_R, "save_state_R");
  add_event(velkor_buttons_onSet_noerase_L, "noerase_L");
  add_event(velkor_buttons_onSet_noerase_R, "noerase_R");
  add_event(velkor_buttons_onSet_change_L, "change_L");
  add_event(velkor_buttons_onSet_change_R, "change_R");
}
