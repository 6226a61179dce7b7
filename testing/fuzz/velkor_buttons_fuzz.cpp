// velkor_buttons under hostile sessions: every event by selector and on its own inlet,
// with extreme values, and bangs that publish. After every step every outlet value is
// finite.
#include "pd_session.h"

#include <vector>

extern "C" void velkor_buttons_setup(void);

namespace {

const char* const kEvents[] = {
    "retrig_L",   "rec_L",        "erase_L",      "link",        "retrig_R",
    "rec_R",      "erase_R",      "recjack_L",    "recjack_R",   "recstate_L",
    "recstate_R", "save_state_L", "save_state_R", "noerase_L",   "noerase_R",
    "change_L",   "change_R",     "erase_jack_L", "erase_jack_R"};

std::vector<fuzz::Message> messages() {
  std::vector<fuzz::Message> table;
  for (int i = 0; i < 19; i++) {
    table.push_back({0, kEvents[i], "f"});
    table.push_back({i + 1, "float", "f"});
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
