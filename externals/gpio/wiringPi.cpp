// wiringPi: the Raspberry Pi's pins, PWM, board data and SPI set-up, from a patch.
//
// Run as root, the GPIO library drives the hardware directly (Gpio mode). Otherwise it goes
// through the kernel's /sys/class/gpio (Sys mode), where a pin must first be exported with
// its direction by the `gpio` utility, and PWM and other modes are out of reach. Pins are
// Broadcom GPIO numbers in both. An instance made with "pin <n> <mode>" reads its pin on a
// bang and writes it on a float; one made without takes named requests.
//
// The same functions come from one of three places, chosen when building: the wiringPi
// library, the kernel's GPIO character device (chardev_board/: any user with access to
// it, so always Gpio mode), or a simulated board that touches no pin.
#include "pd_glue.h"
#include "whole_number.h"

#include <wiringPi.h>
#include <wiringPiSPI.h>
#ifdef VELKOR_CHARDEV_BOARD
#include "chardev_board.h"
#endif

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct t_pdwiringPi {
  t_object x_obj;
  t_outlet* outlet;
  int pin;         // the bound pin; below 0 for a general instance
  int mode;        // the bound pin's mode
  int spiChannel;  // as given to the last "spi_init"; -1 before
  int spiSpeed;
  int spiFd;       // what the library returned for it; the channel stays open
};
static_assert(velkor::is_pd_object<t_pdwiringPi>());

// Decided once per Pd process when the class is registered, before any instance exists.
int sys_mode;
t_class* pdwiringPi_class;

constexpr const char* kLoadSpiCommand = "gpio load spi";

enum class Backend { kLibrary, kSimulated, kCharDev };
#if defined(VELKOR_SIMULATED_BOARD)
constexpr Backend kBackend = Backend::kSimulated;
#elif defined(VELKOR_CHARDEV_BOARD)
constexpr Backend kBackend = Backend::kCharDev;
#else
constexpr Backend kBackend = Backend::kLibrary;
#endif

bool symbol_matches(const t_symbol* s, const char* name) {
  return strcmp(s->s_name, name) == 0;
}

bool atom_matches(const t_atom* a, const char* name) {
  return a->a_type == A_SYMBOL && symbol_matches(a->a_w.w_symbol, name);
}

// Pd's atom_getint converts with a plain cast, undefined for NaN and huge floats (on x86
// 1e38 became pin 0): the float is read and saturated instead.
int atom_to_int(const t_atom* a) { return velkor::truncate_to_int(atom_getfloat(a)); }

int atom_to_pull(const t_atom* a) {
  static const struct {
    const char* name;
    int pud;
  } pulls[] = {{"off", PUD_OFF}, {"down", PUD_DOWN}, {"up", PUD_UP}};
  for (const auto& p : pulls) {
    if (atom_matches(a, p.name)) return p.pud;
  }
  post("wiringPi: unrecognized pull symbol, assuming off.");
  return PUD_OFF;
}

int atom_to_pin_mode(const t_atom* a) {
  static const struct {
    const char* name;
    int mode;
  } modes[] = {
      {"input", INPUT}, {"output", OUTPUT}, {"pwm_output", PWM_OUTPUT}, {"gpio_clock", GPIO_CLOCK}};
  for (const auto& m : modes) {
    if (atom_matches(a, m.name)) return m.mode;
  }
  post("wiringPi: unrecognized pin mode symbol, assuming INPUT.");
  return INPUT;
}

// Pd waits for the command; its exit status tells nothing the object could act on.
void run_shell_command(const char* command) {
  int status = system(command);
  (void)status;
}

// In Sys mode a pin is made usable by exporting it with its direction through the `gpio`
// utility; only input and output exist there.
void set_pin_mode(int pin, int mode) {
  if (!sys_mode) {
    pinMode(pin, mode);
    return;
  }
  if (mode != INPUT && mode != OUTPUT) {
    post("wiringPi: error, cannot set mode %d on pin %d in Sys mode.", mode, pin);
    return;
  }
  // Room for any pin number, so the text is always whole; a cut-short command never runs.
  char command[sizeof "gpio export -2147483648 out"];
  int length = snprintf(command, sizeof command, "gpio export %d %s", pin,
                        mode == INPUT ? "in" : "out");
  if (length < 0 || static_cast<size_t>(length) >= sizeof command) return;
  post("wiringPi in Sys mode: running '%s'", command);
  run_shell_command(command);
}

void write_pwm(int pin, int value) {
  pwmWrite(pin, value);
  if (sys_mode) post("wiringPi: Warning, pwmWrite has no effect in Sys mode.");
}

// ---- requests to a general instance, by selector and argument count -------------------

void request_digitalRead(t_pdwiringPi* x, const t_atom* argv) {
  outlet_float(x->outlet, digitalRead(atom_to_int(argv)));
}

void request_digitalWrite(t_pdwiringPi*, const t_atom* argv) {
  digitalWrite(atom_to_int(argv), atom_to_int(argv + 1));
}

void request_pwmWrite(t_pdwiringPi*, const t_atom* argv) {
  write_pwm(atom_to_int(argv), atom_to_int(argv + 1));
}

void request_pinMode(t_pdwiringPi*, const t_atom* argv) {
  int mode = atom_to_pin_mode(argv + 1);
  set_pin_mode(atom_to_int(argv), mode);
}

// The pull resistors are set through the library's direct access only.
void request_pullUpDnControl(t_pdwiringPi*, const t_atom* argv) {
  int pud = atom_to_pull(argv + 1);
  int pin = atom_to_int(argv);
  if (sys_mode) {
    post("wiringPi: error, cannot set a pull resistor on pin %d in Sys mode.", pin);
    return;
  }
  pullUpDnControl(pin, pud);
}

void request_wpiPinToGpio(t_pdwiringPi* x, const t_atom* argv) {
  outlet_float(x->outlet, wpiPinToGpio(atom_to_int(argv)));
}

void request_physPinToGpio(t_pdwiringPi* x, const t_atom* argv) {
  outlet_float(x->outlet, physPinToGpio(atom_to_int(argv)));
}

void request_piBoardRev(t_pdwiringPi* x, const t_atom*) { outlet_float(x->outlet, piBoardRev()); }

void request_load_spi_driver(t_pdwiringPi*, const t_atom*) {
  if (kBackend == Backend::kCharDev) {
    post("wiringPi: the kernel loads the SPI driver itself when config.txt has "
         "dtparam=spi=on (there is no 'gpio load spi' without the wiringPi library).");
    return;
  }
  post("wiringPi: running '%s' to make sure SPI drivers are loaded.", kLoadSpiCommand);
  run_shell_command(kLoadSpiCommand);
}

void request_spi_init(t_pdwiringPi* x, const t_atom* argv) {
  x->spiChannel = atom_to_int(argv);
  x->spiSpeed = atom_to_int(argv + 1);
  x->spiFd = wiringPiSPISetup(x->spiChannel, x->spiSpeed);
  if (x->spiFd == -1) {
    post("wiringPiSPISetup returned error %d.", errno);
  } else {
    post("wiringPi: opened SPI channel %d at speed %d.", x->spiChannel, x->spiSpeed);
  }
}

struct Request {
  const char* selector;
  int argc;
  void (*run)(t_pdwiringPi* x, const t_atom* argv);
};

const Request kRequests[] = {
    {"digitalRead", 1, request_digitalRead},
    {"digitalWrite", 2, request_digitalWrite},
    {"pwmWrite", 2, request_pwmWrite},
    {"pinMode", 2, request_pinMode},
    {"pullUpDnControl", 2, request_pullUpDnControl},
    {"wpiPinToGpio", 1, request_wpiPinToGpio},
    {"physPinToGpio", 1, request_physPinToGpio},
    {"piBoardRev", 0, request_piBoardRev},
    {"load_spi_driver", 0, request_load_spi_driver},
    {"spi_init", 2, request_spi_init},
};

// ---- the object -----------------------------------------------------------------------

void pdwiringPi_bang(t_pdwiringPi* x) {
  if (x->pin < 0) {
    post("wiringPi: bang not allowed for non-pin-specific instances.");
    return;
  }
  outlet_float(x->outlet, digitalRead(x->pin));
}

void pdwiringPi_float(t_pdwiringPi* x, t_floatarg f) {
  if (x->pin < 0) {
    post("wiringPi: float not allowed for non-pin-specific instances.");
    return;
  }
  // The mode is not checked further: a float to an input pin is written all the same.
  const int value = velkor::truncate_to_int(f);
  if (x->mode == PWM_OUTPUT) {
    write_pwm(x->pin, value);
  } else {
    digitalWrite(x->pin, value);
  }
}

void pdwiringPi_eval(t_pdwiringPi* x, t_symbol* s, int argc, t_atom* argv) {
  if (x->pin >= 0) {
    post("wiringPi: general input not allowed for pin-specific instances.");
    return;
  }
  for (const Request& request : kRequests) {
    if (symbol_matches(s, request.selector) && argc == request.argc) {
      request.run(x, argv);
      return;
    }
  }
  if (symbol_matches(s, "spi_init")) {
    post("wiringPi error: spi_init requires channel and speed values.");
  } else {
    post("wiringPi: unrecognized input for selector %s.", s->s_name);
  }
}

// Arguments: none for a general instance, or "pin <number> <mode>".
void* pdwiringPi_new(t_symbol*, int argc, t_atom* argv) {
  auto* x = reinterpret_cast<t_pdwiringPi*>(pd_new(pdwiringPi_class));
  x->pin = -1;
  x->mode = INPUT;
  x->spiChannel = -1;
  x->spiSpeed = -1;
  x->spiFd = -1;
  if (argc >= 1) {
    if (atom_matches(argv, "pin") && argc == 3) {
      x->pin = atom_to_int(argv + 1);
      x->mode = atom_to_pin_mode(argv + 2);
      set_pin_mode(x->pin, x->mode);
    } else if (atom_matches(argv, "pin")) {
      post("wiringPi: incorrect number of creation arguments for pin.");
    } else {
      post("wiringPi: unrecognized creation arguments.");
    }
  }
  x->outlet = outlet_new(&x->x_obj, nullptr);
  return x;
}

void pdwiringPi_free(t_pdwiringPi* x) {
  outlet_free(x->outlet);
  x->outlet = nullptr;
}

// The character device needs no root: it is opened the same way for every user.
void initialise_chardev() {
#ifdef VELKOR_CHARDEV_BOARD
  namespace chardev = velkor::chardev_board;
  chardev::set_reporter([](const char* text) { post("%s", text); });
  wiringPiSetupGpio();
  sys_mode = 0;
  const chardev::Chip& chip = chardev::chip();
  if (chip.status == chardev::Chip::kOpen) {
    post("Initializing wiringPi in Gpio mode through the GPIO character device %s.\n"
         "Using Broadcom GPIO pin numbering scheme.", chip.text);
  } else if (chip.status == chardev::Chip::kAbsent) {
    post("wiringPi: no Raspberry Pi GPIO pins on this machine (%s): no pin is touched.",
         chip.text);
  } else {
    post("wiringPi: error, cannot open the GPIO character device: %s. No pin is touched.",
         chip.text);
  }
#endif
}

// The library is set up once per process, directly as root and through sysfs otherwise.
// Built without it, the object drives a simulated board, and says so: a patch author must
// not mistake its pins for the Pi's.
void initialise_library() {
  if (kBackend == Backend::kCharDev) {
    initialise_chardev();
    return;
  }
  constexpr bool simulated = kBackend == Backend::kSimulated;
  if (simulated) {
    post("wiringPi: built without the wiringPi library, on a simulated board: "
         "no hardware pin is touched.");
  }
  if (geteuid() == 0) {
    wiringPiSetupGpio();
    sys_mode = 0;
    post(simulated ? "Initializing wiringPi in Gpio mode on the simulated board.\n"
                     "Using Broadcom GPIO pin numbering scheme."
                   : "Initializing wiringPi in Gpio mode to use direct hardware access.\n"
                     "Using Broadcom GPIO pin numbering scheme.");
  } else {
    wiringPiSetupSys();
    sys_mode = 1;
    post("Warning: initializing wiringPi in Sys mode to use /sys/class/gpio interface.\n"
         "For a faster interface, relaunch pd as root.\n"
         "Using Broadcom GPIO pin numbering scheme.");
  }
}

}  // namespace

VELKOR_EXPORT void wiringPi_setup(void) {
  pdwiringPi_class = class_new(gensym("wiringPi"), velkor::creator(pdwiringPi_new),
                               velkor::method(pdwiringPi_free), sizeof(t_pdwiringPi),
                               CLASS_DEFAULT, A_GIMME, A_NULL);
  class_addbang(pdwiringPi_class, velkor::method(pdwiringPi_bang));
  class_addfloat(pdwiringPi_class, velkor::method(pdwiringPi_float));
  class_addanything(pdwiringPi_class, velkor::method(pdwiringPi_eval));
  initialise_library();
}
