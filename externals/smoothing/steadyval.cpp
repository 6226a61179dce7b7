// steadyval: turns jittery integer readings of a knob or control voltage into a steady
// control value. The maths lives in steady_value.cpp; this file only feeds it and sends
// what it decided.
#include "pd_glue.h"
#include "steady_value.h"

namespace {

struct t_steadyval {
  t_object x_obj;
  velkor::SteadyValue state;
  t_inlet* newValue_inlet;
  t_inlet* minDif_inlet;
  t_outlet* value_outlet;
  t_outlet* deviation_outlet;
  t_outlet* meanStep_outlet;
};
static_assert(velkor::is_pd_object<t_steadyval>());

t_class* steadyval_class;

void steadyval_bang(t_steadyval* x) {
  outlet_float(x->value_outlet, static_cast<t_float>(x->state.average));
}

// One reading. The state is complete before anything is sent, so an object downstream that
// answers straight back (a bang, another reading) finds it consistent.
void steadyval_onSet_newValue(t_steadyval* x, t_floatarg f) {
  const velkor::SteadyOutput out = velkor::steadyval_takeReading(&x->state, f);
  outlet_float(x->meanStep_outlet, out.meanStepSquared);
  outlet_float(x->deviation_outlet, out.deviation);
  if (out.hasValue) outlet_float(x->value_outlet, out.value);
}

void steadyval_onSet_minDif(t_steadyval* x, t_floatarg f) {
  velkor::steadyval_setMinDif(&x->state, f);
}

// Arguments: window size, minDif, jump threshold, and two that are accepted and unused.
void* steadyval_new(t_floatarg windowSize, t_floatarg minDif, t_floatarg jumpThreshold,
                    t_floatarg, t_floatarg) {
  auto* x = reinterpret_cast<t_steadyval*>(pd_new(steadyval_class));
  x->newValue_inlet = inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_float, gensym("newValue"));
  x->minDif_inlet = inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_float, gensym("minDif"));
  x->value_outlet = outlet_new(&x->x_obj, &s_float);
  x->deviation_outlet = outlet_new(&x->x_obj, &s_float);
  x->meanStep_outlet = outlet_new(&x->x_obj, &s_float);
  velkor::steadyval_setArgs(&x->state, windowSize, minDif, jumpThreshold);
  return x;
}

void steadyval_free(t_steadyval* x) {
  inlet_free(x->newValue_inlet);
  inlet_free(x->minDif_inlet);
  outlet_free(x->value_outlet);
  outlet_free(x->deviation_outlet);
  outlet_free(x->meanStep_outlet);
}

}  // namespace

VELKOR_EXPORT void steadyval_setup(void) {
  steadyval_class = class_new(gensym("steadyval"), velkor::creator(steadyval_new),
                              velkor::method(steadyval_free), sizeof(t_steadyval),
                              CLASS_DEFAULT, A_DEFFLOAT, A_DEFFLOAT, A_DEFFLOAT, A_DEFFLOAT,
                              A_DEFFLOAT, A_NULL);
  class_addbang(steadyval_class, velkor::method(steadyval_bang));
  class_addmethod(steadyval_class, velkor::method(steadyval_onSet_newValue),
                  gensym("newValue"), A_DEFFLOAT, A_NULL);
  class_addmethod(steadyval_class, velkor::method(steadyval_onSet_minDif), gensym("minDif"),
                  A_DEFFLOAT, A_NULL);
}
