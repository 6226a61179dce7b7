// The host double must dispatch, schedule and account the way Pd does, or every unit test
// built on it would prove the wrong thing. A toy class exercises each mechanism.
#include "pdhost.h"

namespace {

struct Toy {
  t_object x_obj;
  t_outlet* out_value;
  t_outlet* out_signal;
  t_float stored;     // written by a float inlet
  t_symbol* name;     // last "name" message
  t_float renamed;    // float sent to the third inlet, arriving as "renamed"
  t_clock* clock;
  int ticks;
  void* scratch;
};

t_class* toy_class;

void* toy_new(t_symbol* name, t_floatarg f) {
  auto* x = reinterpret_cast<Toy*>(pd_new(toy_class));
  x->name = name;
  x->stored = f;
  floatinlet_new(&x->x_obj, &x->stored);
  inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_float, gensym("renamed"));
  inlet_new(&x->x_obj, &x->x_obj.ob_pd, &s_signal, &s_signal);
  x->out_value = outlet_new(&x->x_obj, &s_float);
  x->out_signal = outlet_new(&x->x_obj, &s_signal);
  x->clock = clock_new(x, reinterpret_cast<t_method>(+[](Toy* t) {
    t->ticks++;
    clock_delay(t->clock, 1.0);
  }));
  x->scratch = getbytes(100);
  return x;
}

void toy_free(Toy* x) {
  clock_free(x->clock);
  freebytes(x->scratch, 100);
}

t_int* toy_perform(t_int* w) {
  auto* in = reinterpret_cast<t_sample*>(w[1]);
  auto* out = reinterpret_cast<t_sample*>(w[2]);
  int n = static_cast<int>(w[3]);
  for (int i = 0; i < n; i++) out[i] = 2 * in[i];
  return w + 4;
}

void toy_setup() {
  toy_class = class_new(gensym("toy"), reinterpret_cast<t_newmethod>(reinterpret_cast<void (*)()>(toy_new)),
                        reinterpret_cast<t_method>(toy_free), sizeof(Toy), 0, A_DEFSYM,
                        A_DEFFLOAT, A_NULL);
  class_addmethod(toy_class, reinterpret_cast<t_method>(+[](Toy* x, t_signal** sp) {
                    dsp_add(toy_perform, 3, sp[0]->s_vec, sp[1]->s_vec,
                            static_cast<t_int>(sp[0]->s_n));
                    clock_delay(x->clock, 1.0);
                  }),
                  gensym("dsp"), A_CANT, A_NULL);
  class_addmethod(toy_class, reinterpret_cast<t_method>(+[](Toy* x, t_symbol* s) {
                    x->name = s;
                  }),
                  gensym("name"), A_SYMBOL, A_NULL);
  class_addmethod(toy_class, reinterpret_cast<t_method>(+[](Toy* x, t_floatarg f) {
                    x->renamed = f;
                    outlet_float(x->out_value, f);
                  }),
                  gensym("renamed"), A_FLOAT, A_NULL);
}

class HostDouble : public pdhost::Test {
 protected:
  void SetUp() override {
    pdhost::Test::SetUp();
    toy_setup();
  }
};

TEST_F(HostDouble, CreationArgumentsAndInletsBehaveLikePd) {
  auto* x = reinterpret_cast<Toy*>(pdhost::create("toy", {"abc", 3}));
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(x->name->s_name, "abc");
  EXPECT_EQ(x->stored, 3);
  EXPECT_EQ(pdhost::inlet_count(&x->x_obj), 4);
  EXPECT_TRUE(pdhost::outlet_is_signal(&x->x_obj, 1));

  pdhost::float_to_inlet(&x->x_obj, 1, 7.5);
  EXPECT_EQ(x->stored, 7.5);
  pdhost::float_to_inlet(&x->x_obj, 2, 4);
  EXPECT_EQ(x->renamed, 4);
  EXPECT_EQ(pdhost::floats(&x->x_obj, 0), std::vector<float>{4});
  pdhost::send(&x->x_obj, "name", {"def"});
  EXPECT_STREQ(x->name->s_name, "def");
}

TEST_F(HostDouble, MistakesAreFaults) {
  t_object* x = pdhost::create("toy");
  pdhost::send(x, "nonsense");
  pdhost::send(x, "name", {1});
  pdhost::bang_to_inlet(x, 1);
  pdhost::send(x, "dsp");
  EXPECT_EQ(pdhost::faults().size(), 4u);
  pdhost::reset();  // the faults were the point of this test
}

TEST_F(HostDouble, ClocksFireBeforeEachBlockAsInPd) {
  t_object* x = pdhost::create("toy");
  pdhost::dsp(x);
  pdhost::set_input(x, 0, [](long i) { return static_cast<t_sample>(i); });
  // 100 blocks of 64 samples at 44100 Hz last 145.12 ms: a 1 ms clock armed at dsp
  // time has fired at 1, 2, ..., 145 ms.
  pdhost::run_blocks(100);
  EXPECT_EQ(reinterpret_cast<Toy*>(x)->ticks, 145);
  const auto& out = pdhost::output(x, 0);
  ASSERT_EQ(out.size(), 6400u);
  EXPECT_EQ(out[6399], 2 * 6399);
}

TEST_F(HostDouble, ResizingAnArrayUsedInDspRestartsDsp) {
  pdhost::make_array("a", 10);
  t_object* x = pdhost::create("toy");
  pdhost::dsp(x);
  int size = 0;
  t_word* words = nullptr;
  auto* array = reinterpret_cast<t_garray*>(pd_findbyclass(gensym("a"), garray_class));
  ASSERT_TRUE(garray_getfloatwords(array, &size, &words));
  garray_usedindsp(array);
  pdhost::resize_array("a", 20);
  EXPECT_EQ(pdhost::array_size("a"), 20);
  EXPECT_EQ(pdhost::output(x, 0).size(), 0u);  // dsp() ran again and restarted the output
}

}  // namespace
