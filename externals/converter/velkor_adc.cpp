// velkor_adc: the knobs' converter, read through SPI. A converter wired as the MCP3008
// (eight inputs, ten bits) on chip select <channel> of the Pi's SPI bus 0 is read whole on
// every bang: eight lists "<input> <count>", counts 0 to 1023, in input order.
//
// Nothing is sent while the converter cannot be read. A failure is told once (a missing
// device as news: a machine without SPI, or SPI not enabled; anything else as an error),
// and the object tries again on every bang, saying so when the converter answers again.
#include "mcp3008.h"
#include "pd_glue.h"
#include "whole_number.h"

#include <wiringPiSPI.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kDefaultSpeed = 1000000;  // the converter's limit at 3.3 V is 1.35 MHz

struct t_velkor_adc {
  t_object x_obj;
  t_outlet* x_out;
  int x_channel;  // SPI channel: the chip select the converter is wired to
  int x_speed;    // clock in Hz
  bool x_open;    // set up on the bus
  int x_trouble;  // the error number last told; 0 while the converter answers
};
static_assert(velkor::is_pd_object<t_velkor_adc>());

t_class* velkor_adc_class;

void tell_trouble(t_velkor_adc* x, int error) {
  if (error == x->x_trouble) return;
  x->x_trouble = error;
  if (error == ENOENT || error == ENODEV) {
    post("velkor_adc: no converter on SPI channel %d (%s): the knobs stay where they are.",
         x->x_channel, strerror(error));
  } else {
    pd_error(x, "velkor_adc: cannot read the converter on SPI channel %d: %s", x->x_channel,
             strerror(error));
  }
}

// All eight counts, or false with errno set.
bool read_counts(t_velkor_adc* x, int counts[velkor::mcp3008::kChannels]) {
  if (!x->x_open) {
    if (wiringPiSPISetup(x->x_channel, x->x_speed) < 0) return false;
    x->x_open = true;
  }
  for (int input = 0; input < velkor::mcp3008::kChannels; input++) {
    uint8_t bytes[velkor::mcp3008::kTransferBytes];
    velkor::mcp3008::request(input, bytes);
    if (wiringPiSPIDataRW(x->x_channel, bytes, velkor::mcp3008::kTransferBytes) !=
        velkor::mcp3008::kTransferBytes) {
      if (errno == 0) errno = EIO;
      return false;
    }
    counts[input] = velkor::mcp3008::result(bytes);
  }
  return true;
}

void velkor_adc_bang(t_velkor_adc* x) {
  int counts[velkor::mcp3008::kChannels];
  errno = 0;
  if (!read_counts(x, counts)) {
    tell_trouble(x, errno);
    return;
  }
  if (x->x_trouble) {
    post("velkor_adc: the converter on SPI channel %d answers.", x->x_channel);
    x->x_trouble = 0;
  }
  for (int input = 0; input < velkor::mcp3008::kChannels; input++) {
    t_atom reading[2];
    SETFLOAT(&reading[0], input);
    SETFLOAT(&reading[1], counts[input]);
    outlet_list(x->x_out, &s_list, 2, reading);
  }
}

// Arguments: the SPI channel (default 0) and the clock in Hz (default 1 MHz).
void* velkor_adc_new(t_floatarg channel, t_floatarg speed) {
  auto* x = reinterpret_cast<t_velkor_adc*>(pd_new(velkor_adc_class));
  x->x_channel = velkor::truncate_to_int(channel);
  x->x_speed = speed > 0 ? velkor::truncate_to_int(speed) : kDefaultSpeed;
  x->x_out = outlet_new(&x->x_obj, &s_list);
  return x;
}

void velkor_adc_free(t_velkor_adc* x) { outlet_free(x->x_out); }

}  // namespace

VELKOR_EXPORT void velkor_adc_setup(void) {
  velkor_adc_class = class_new(gensym("velkor_adc"), velkor::creator(velkor_adc_new),
                               velkor::method(velkor_adc_free), sizeof(t_velkor_adc),
                               CLASS_DEFAULT, A_DEFFLOAT, A_DEFFLOAT, A_NULL);
  class_addbang(velkor_adc_class, velkor::method(velkor_adc_bang));
}
