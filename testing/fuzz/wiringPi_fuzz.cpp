// wiringPi against the simulated board, as a root Pd uses it (direct access, so no
// `gpio` utility is run): any creation arguments and requests with extreme pins, levels,
// modes and SPI settings. "load_spi_driver" is left out: it runs a shell command. After
// every step every value sent is finite.
#include "pd_session.h"
#include "simulated_board.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

extern "C" void wiringPi_setup(void);

// The object picks direct access for root; this program is root to it.
extern "C" uid_t geteuid(void) noexcept { return 0; }

namespace {

const std::vector<fuzz::Message> kMessages = {
    {0, "digitalRead", "f"},   {0, "digitalWrite", "ff"}, {0, "pwmWrite", "ff"},
    {0, "pinMode", "fs"},      {0, "pinMode", "ff"},      {0, "wpiPinToGpio", "f"},
    {0, "physPinToGpio", "f"}, {0, "piBoardRev", ""},     {0, "spi_init", "ff"},
    {0, "spi_init", "f"},      {0, "float", "f"},         {0, "bang", ""},
    {0, "digitalRead", "ff"},  {0, "blink", "f"},         {0, "list", "ff"},
    {0, "pullUpDnControl", "fs"}, {0, "pullUpDnControl", "ff"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes in(data, size);
  unsetenv(velkor::simulated_board::kFolderVariable);  // the board in memory only
  velkor::simulated_board::reset();
  fuzz::PdSession session(
      &in, {"input", "output", "pwm_output", "gpio_clock", "pin", "up", "down", "off", ""});
  wiringPi_setup();

  pdhost::Args args;
  switch (in.range(0, 3)) {
    case 0:
      break;
    case 1:
      args = {"pin", static_cast<double>(in.number()), session.symbol()};
      break;
    default:
      args = session.args(in.flag() ? "sfs" : "fsf");
      break;
  }
  t_object* x = session.create("wiringPi", args);
  FUZZ_CHECK(x != nullptr, "not created");
  for (int step = 0; step < 64 && !in.empty(); step++) {
    session.send_one(x, kMessages);
    fuzz::check_emissions_finite();
    pdhost::clear_emissions();
    pdhost::clear_console();
  }
  return 0;
}
