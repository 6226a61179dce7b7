// velkor_play~ under hostile sessions. After every step: every sample played and every
// report finite, positions within 0..1, the playhead inside the array it plays.
#include "pd_session.h"

#include <cmath>
#include <vector>

extern "C" void velkor_play_tilde_setup(void);

namespace {

// Inlet and outlet numbers in the object's order, used as the inlet field of each message and as
// the outlet read for positions.
enum Inlet { kMessages, kRetrigger, kCrossfade };
enum Outlet { kSignal, kPosition, kDivision, kPlaying };

// The table of messages that send_one chooses from each step; the last field gives the argument
// kind, "f", "s" or none.
const std::vector<fuzz::Message> kMessages_ = {
    {kMessages, "duration", "f"}, {kMessages, "duration", "f"}, {kMessages, "start", "f"},
    {kMessages, "length", "f"},   {kMessages, "speed", "f"},    {kMessages, "oneshot", ""},
    {kMessages, "clkdiv", "f"},   {kMessages, "rematch", "f"},  {kMessages, "set", "s"},
    {kMessages, "bang", ""},      {kRetrigger, "bang", ""},     {kCrossfade, "float", "f"},
    {kMessages, "fade", "f"},
};

// `played` counts output samples already checked and carries over between steps, so each sample is
// checked once.
void check(t_object* obj, const fuzz::PdSession& session, size_t* played) {
  fuzz::check_emissions_finite();
  for (float p : pdhost::floats(obj, kPosition)) {
    FUZZ_CHECK(p >= 0 && p <= 1, "position %g", p);
  }
  pdhost::clear_emissions();
  // Before the first "dsp" there is no output record to read.
  if (!session.dsp_started()) return;
  const std::vector<t_sample>& out = pdhost::output(obj, 0);
  for (; *played < out.size(); ++*played) {
    FUZZ_CHECK(std::isfinite(out[*played]), "sample %zu played %g", *played, out[*played]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes in(data, size);
  fuzz::PdSession session(&in, {"buf", "other", ""});
  velkor_play_tilde_setup();

  if (in.flag()) pdhost::make_array("buf", in.range(1, 3000));
  t_object* obj = session.create("velkor_play~", {session.symbol()});
  FUZZ_CHECK(obj != nullptr, "not created");
  if (pdhost::array_size("buf") > 0) {
    // A sine keeps every buffer sample finite and within -1..1, so a non-finite sample played
    // starts in velkor_play~.
    pdhost::fill_array("buf", [](int i) { return std::sin(0.05f * static_cast<float>(i)); });
  }

  size_t played = 0;
  for (int step = 0; step < 64 && !in.empty(); step++) {
    // A message goes only on steps that changed neither the array nor DSP.
    if (session.array_or_dsp_step({obj}) == fuzz::PdSession::kNone) {
      session.send_one(obj, kMessages_);
    }
    // A new "dsp" starts a new output record.
    if (session.dsp_started() && pdhost::output(obj, 0).size() < played) played = 0;
    check(obj, session, &played);
  }
  return 0;
}
