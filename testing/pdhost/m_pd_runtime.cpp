// Pd's C interface (m_pd.h), the services a plug-in calls on: clocks, the DSP chain,
// arrays, atoms and the console.
#include "host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

// The array class record is static, outside the host's class tables, so reset() never clears it
// and only gives it back the name "array".
static _class garray_class_record;
t_class* garray_class = &garray_class_record;

using pdhost::host;

extern "C" {

// ---- clocks ---------------------------------------------------------------------------

t_clock* clock_new(void* owner, t_method fn) {
  // A new clock starts unset. It is listed in host().clocks so the scheduler can scan it and the
  // fixture can report it if it is never freed.
  auto* c = new _clock{owner, fn, 0, false, 0};
  host().clocks.push_back(c);
  return c;
}

void clock_set(t_clock* x, double systime) {
  // A time earlier than now is raised to now, so a clock never lies behind logical time and fires
  // at the next scan.
  x->settime = systime < host().now ? host().now : systime;
  x->set = true;
  // Each set takes a new sequence number. Among clocks due at the same time, the one set earlier
  // fires first, and setting a clock again moves it behind the others.
  x->sequence = host().clock_sequence++;
}

void clock_delay(t_clock* x, double delaytime) {
  // A negative delay counts as zero. At now 0, a 1 ms delay gives a set time of 1 * kUnitsPerMs.
  clock_set(x, host().now + (delaytime > 0 ? delaytime : 0) * pdhost::kUnitsPerMs);
}

// Unsetting leaves the clock in the host's list, so clock_free is still needed.
void clock_unset(t_clock* x) { x->set = false; }

void clock_free(t_clock* x) {
  auto& clocks = host().clocks;
  auto it = std::find(clocks.begin(), clocks.end(), x);
  // Freeing a clock that is not in the list records a fault and deletes nothing.
  if (it == clocks.end()) {
    pdhost::fault("clock_free of an unknown clock");
    return;
  }
  clocks.erase(it);
  delete x;
}

// Logical time and system time are one virtual clock, in host units rather than ms.
double clock_getlogicaltime(void) { return host().now; }
double clock_getsystime(void) { return host().now; }
double clock_gettimesince(double prevsystime) {
  // Returns ms: a difference of 3 * kUnitsPerMs gives 3.
  return (host().now - prevsystime) / pdhost::kUnitsPerMs;
}
double clock_getsystimeafter(double delaytime) {
  return host().now + delaytime * pdhost::kUnitsPerMs;
}

// ---- signal processing ----------------------------------------------------------------

void dsp_add(t_perfroutine f, int n, ...) {
  // dsp_target is set only while dsp() is inside an object's "dsp" method.
  t_object* target = host().dsp_target;
  if (!target) {
    pdhost::fault("dsp_add outside a dsp method");
    return;
  }
  std::vector<t_int> entry;
  // The entry is laid out like Pd's chain: word 0 is the perform routine and the arguments follow.
  // The routine gets entry.data() and must return entry.data() + n + 1.
  entry.push_back(reinterpret_cast<t_int>(f));
  va_list ap;
  va_start(ap, n);
  // Each variadic argument is read as a t_int, so callers pass pointer-sized values.
  for (int i = 0; i < n; i++) entry.push_back(va_arg(ap, t_int));
  va_end(ap);
  // The entry is appended to this object's chain, which dsp() emptied before calling the method.
  host().objects[target].chain.push_back(std::move(entry));
}

t_float sys_getsr(void) { return host().sr; }
int sys_getblksize(void) { return host().block; }
int pd_getdspstate(void) { return host().dsp_running ? 1 : 0; }

// ---- arrays ---------------------------------------------------------------------------

int garray_getfloatwords(t_garray* x, int* size, t_word** vec) {
  *size = x->size;
  *vec = x->words;
  // The caller gets the array's live storage. Resizing or deleting the array replaces it.
  return 1;
}

// resize_array and delete_array read this flag to decide whether to restart DSP.
void garray_usedindsp(t_garray* x) { x->used_in_dsp = true; }
void garray_redraw(t_garray*) {}
int garray_npoints(t_garray* x) { return x->size; }

// ---- atoms ----------------------------------------------------------------------------

t_float atom_getfloat(const t_atom* a) { return a->a_type == A_FLOAT ? a->a_w.w_float : 0; }
// Truncates toward zero: 2.7 gives 2 and -2.7 gives -2. A symbol gives 0.
t_int atom_getint(const t_atom* a) { return static_cast<t_int>(atom_getfloat(a)); }
t_symbol* atom_getsymbol(const t_atom* a) {
  // A non-symbol gives &s_float here, while atom_getsymbolarg gives &s_.
  return a->a_type == A_SYMBOL ? a->a_w.w_symbol : &s_float;
}
t_float atom_getfloatarg(int which, int argc, const t_atom* argv) {
  // An index at or past argc gives 0.
  return which < argc ? atom_getfloat(argv + which) : 0;
}
t_int atom_getintarg(int which, int argc, const t_atom* argv) {
  return static_cast<t_int>(atom_getfloatarg(which, argc, argv));
}
t_symbol* atom_getsymbolarg(int which, int argc, const t_atom* argv) {
  return which < argc && argv[which].a_type == A_SYMBOL ? argv[which].a_w.w_symbol : &s_;
}

// ---- console --------------------------------------------------------------------------

void post(const char* fmt, ...) {
  // Printing from a perform routine or a clock callback is checked here.
  pdhost::check_not_in_callback("post");
  va_list ap;
  va_start(ap, fmt);
  host().posts.push_back(pdhost::format(fmt, ap));
  va_end(ap);
}

void startpost(const char* fmt, ...) {
  pdhost::check_not_in_callback("startpost");
  va_list ap;
  va_start(ap, fmt);
  // startpost only begins a line, which collects in pending_post until endpost.
  host().pending_post += pdhost::format(fmt, ap);
  va_end(ap);
}

void poststring(const char* s) {
  // Each piece gets a leading space: startpost("x"), postfloat(1.5), endpost() gives the line "x
  // 1.5".
  host().pending_post += " ";
  host().pending_post += s;
}

void postfloat(t_floatarg f) {
  char buf[64];
  snprintf(buf, sizeof buf, " %g", f);
  host().pending_post += buf;
}

void endpost(void) {
  // The line is recorded even if empty, then the buffer is cleared for the next startpost.
  host().posts.push_back(host().pending_post);
  host().pending_post.clear();
}

void pd_error(const void*, const char* fmt, ...) {
  pdhost::check_not_in_callback("pd_error");
  va_list ap;
  va_start(ap, fmt);
  // Errors go to their own list, not to posts(). The owner argument is ignored.
  host().errors.push_back(pdhost::format(fmt, ap));
  va_end(ap);
}

void logpost(const void*, int, const char* fmt, ...) {
  pdhost::check_not_in_callback("logpost");
  va_list ap;
  va_start(ap, fmt);
  host().posts.push_back(pdhost::format(fmt, ap));
  va_end(ap);
}

void verbose(int, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Every verbosity level is recorded, with no callback check.
  host().posts.push_back(pdhost::format(fmt, ap));
  va_end(ap);
}

}  // extern "C"
