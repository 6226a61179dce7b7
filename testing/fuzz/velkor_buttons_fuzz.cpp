// velkor_buttons under hostile sessions: every event by selector and on its own inlet,
// with extreme values, and bangs that publish. After every step every outlet value is
// finite.
#include "pd_session.h"
#include "velkor_buttons.h"

#include <vector>

extern "C" void velkor_buttons_setup(void);

namespace {

std::vector<fuzz::Message> messages() {
  std::vector<fuzz::Message> table;
  int inlet = 1;
  for (const velkor::ButtonEvent& event : velkor::button_events) {
    table.push_back({0, event.selector, "f"});
    table.push_back({inlet++, "float", "f"});
  }
  table.push_back({0, "bang", ""});
  table.push_back({0, "bang", ""});
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<fuzz::Message> kMessages = messages();
  fuzz::FuzzBytes in(data, size);
  fuzz::PdSession session(&in, {});
  velkor_buttons_setup();
  t_object* x = session.create("velkor_buttons", {static_cast<double>(in.number())});
  FUZZ_CHECK(x != nullptr, "not created");
  for (int step = 0; step < 128 && !in.empty(); step++) {
    session.send_one(x, kMessages);
    fuzz::check_emissions_finite();
    pdhost::clear_emissions();
  }
  return 0;
}
