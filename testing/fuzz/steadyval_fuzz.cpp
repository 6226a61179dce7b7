// steadyval under hostile sessions: any creation arguments, readings and quiet bands,
// NaN and infinities included. After every step every value it sends is finite.
#include "pd_session.h"

#include <vector>

extern "C" void steadyval_setup(void);

namespace {

const std::vector<fuzz::Message> kMessages = {
    {0, "newValue", "f"}, {0, "newValue", "f"}, {1, "float", "f"}, {1, "float", "f"},
    {0, "minDif", "f"},   {2, "float", "f"},    {0, "bang", ""}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes in(data, size);
  fuzz::PdSession session(&in, {});
  steadyval_setup();
  pdhost::Args args;
  for (int n = in.range(0, 5); n > 0; n--) args.emplace_back(static_cast<double>(in.number()));
  t_object* x = session.create("steadyval", args);
  FUZZ_CHECK(x != nullptr, "not created");
  for (int step = 0; step < 128 && !in.empty(); step++) {
    session.send_one(x, kMessages);
    fuzz::check_emissions_finite();
    pdhost::clear_emissions();
  }
  return 0;
}
