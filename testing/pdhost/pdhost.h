// A small stand-in for the Pd host, for unit tests.
//
// It implements the part of Pd's C interface (m_pd.h) that the plug-ins use, so that a
// test can load a class by calling its setup function, create objects with creation
// arguments, send messages to any inlet exactly as Pd dispatches them (by selector,
// with Pd's argument conversion), run the DSP chain block by block against a virtual
// logical clock, and look at everything an object emitted.
//
// Typical use:
//
//   class RecorderTest : public pdhost::Test {};   // resets the host, checks for leaks
//   TEST_F(RecorderTest, ...) {
//     velkor_rec_tilde_setup();
//     t_word* buf = pdhost::make_array("buf", 44100);
//     t_object* rec = pdhost::create("velkor_rec~", {"buf", dir});
//     pdhost::send(rec, "rec", {1});
//     pdhost::set_input(rec, 0, [](long i) { return std::sin(i * 0.01f); });
//     pdhost::dsp(rec);
//     pdhost::run_blocks(10);
//     EXPECT_EQ(pdhost::floats(rec, 2), std::vector<float>{0, 1});
//     pdhost::destroy(rec);
//   }
#pragma once

#include <m_pd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pdhost {

// A creation argument or message argument: a float or a symbol.
struct Arg {
  Arg(double f) : is_symbol(false), f(static_cast<t_float>(f)) {}
  Arg(int f) : is_symbol(false), f(static_cast<t_float>(f)) {}
  Arg(const char* s) : is_symbol(true), s(s) {}
  Arg(const std::string& s) : is_symbol(true), s(s) {}
  t_atom atom() const;

  bool is_symbol;
  t_float f = 0;
  std::string s;
};
using Args = std::vector<Arg>;

// One message that an object sent out of one of its outlets.
struct Emission {
  t_object* object;
  int outlet;            // outlet index, left to right, counting signal outlets too
  std::string selector;  // "float", "bang", "symbol", "list" or the selector sent
  std::vector<t_atom> atoms;

  float number(int i = 0) const;  // atom i as a float (0 if not a float)
};

// ---- the host as a whole --------------------------------------------------------------

// Forgets every class, object, array, clock and record, and resets logical time to 0.
// Objects still alive are destroyed first (and count as leaks of the test).
void reset();

// Everything that went wrong in host calls since the last reset, such as a message
// nobody handles, bad arguments, freebytes with the wrong size, an allocation or console
// print from a perform routine. A test fails if this is not empty.
const std::vector<std::string>& faults();

// Bytes taken with getbytes and not yet given back.
long bytes_in_use();

// Lines printed with post (and startpost/poststring/endpost) and with pd_error.
const std::vector<std::string>& posts();
const std::vector<std::string>& errors();
void clear_console();

// ---- objects --------------------------------------------------------------------------

// Creates an object of a registered class, as typing "[name args...]" would. Returns
// nullptr (and records a fault) if the class is unknown or its creator refused.
t_object* create(const std::string& class_name, const Args& args = {});

// Frees the object: its class's free method, then its memory.
void destroy(t_object* object);

// Sends a message to an inlet (0 is the main inlet), dispatched like Pd does:
//   send(x, "rec", {1})      the message "rec 1"
//   send(x, "float", {0.5})  a float;  send(x, "bang") a bang;  send(x, "list", {...})
void send(t_object* object, const std::string& selector, const Args& args = {});
void send_to_inlet(t_object* object, int inlet, const std::string& selector,
                   const Args& args = {});
void float_to_inlet(t_object* object, int inlet, t_float f);
void bang_to_inlet(t_object* object, int inlet);

int inlet_count(t_object* object);   // including the main inlet
int outlet_count(t_object* object);
bool outlet_is_signal(t_object* object, int outlet);

// Connects an outlet to another object's inlet: emissions are then delivered at once,
// depth first, as in Pd (and still recorded).
void connect(t_object* from, int outlet, t_object* to, int inlet);

// ---- what objects sent out ------------------------------------------------------------

// Every emission of every object, in the order they happened.
const std::vector<Emission>& emissions();
std::vector<Emission> emissions(t_object* object);
// Floats sent on one outlet, and the number of bangs sent on one outlet.
std::vector<float> floats(t_object* object, int outlet);
int bangs(t_object* object, int outlet);
void clear_emissions();

// Emissions of an unconnected outlet cost nothing in Pd; by default the double records
// them anyway. Benchmarks can turn recording off to measure the object alone.
void record_emissions(bool on);

// Clock callbacks, like perform routines, must not allocate or print; an object whose
// design needs memory in its clock callback (for example to keep a record of a reply it
// never asked for) can be tested after allowing it.
void allow_clock_allocation(bool on);

// ---- signal processing ----------------------------------------------------------------

// Calls the object's "dsp" method with fresh signal vectors of `block` samples at sample
// rate `sr`, replacing whatever the object had in the DSP chain before. Objects are run
// in the order they were first given to dsp().
void dsp(t_object* object, t_float sr = 44100, int block = 64);
// Pd's DSP switch. dsp() switches it on. Off, run_blocks() only advances time and fires
// clocks, and (as in Pd) resizing or deleting an array calls no "dsp" method; on again,
// every object given to dsp() gets its "dsp" method called anew.
void dsp_off();
void dsp_on();

// Signal inputs: fills input `index` (counting signal inlets only, left to right) before
// each block with fn(sample number since dsp started). Unset inputs stay 0.
void set_input(t_object* object, int index, std::function<t_sample(long)> fn);
// The raw vector of a signal inlet or outlet for the current block (indices count signal
// inlets or signal outlets only).
t_sample* input_vector(t_object* object, int index);
t_sample* output_vector(t_object* object, int index);
// All samples a signal outlet produced since dsp(), block after block.
const std::vector<t_sample>& output(t_object* object, int index);

// Runs `count` scheduler ticks as Pd does: clocks due before the end of the tick fire
// first (logical time set to each clock's time), then logical time advances by one block
// and the whole DSP chain runs once.
void run_blocks(int count);

// ---- logical time and clocks ----------------------------------------------------------

double now_ms();
// Advances logical time by `ms`, firing due clocks, without running DSP.
void advance_ms(double ms);
bool clock_is_set(t_clock* clock);

// ---- arrays ---------------------------------------------------------------------------

// Creates a float array found by name (garray_class), zero-filled; returns its words.
t_word* make_array(const std::string& name, int size);
t_word* array_words(const std::string& name);
int array_size(const std::string& name);
std::vector<float> array_floats(const std::string& name);
void fill_array(const std::string& name, const std::function<float(int)>& fn);
bool array_used_in_dsp(const std::string& name);
// Gives the array new storage of `size` words (old content copied, rest zero) and frees
// the old storage. As in Pd, an array marked used in DSP restarts DSP while it runs: every
// object given to dsp() gets its "dsp" method called again.
void resize_array(const std::string& name, int size);
// Deletes the array (its storage is freed); restarts DSP like resize_array.
void delete_array(const std::string& name);

// ---- test fixture ---------------------------------------------------------------------

// Resets the host before each test; after it, fails the test on host faults, on objects
// left alive and on memory taken with getbytes and not given back.
class Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace pdhost
