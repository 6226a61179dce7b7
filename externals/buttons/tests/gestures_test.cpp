// What the front panel publishes after each gesture. A case names a scene (what the
// musician did before), the gesture, and the outlets that gesture changes; every other
// outlet must keep its value. Comments name the condition a case exercises.
#include "button_panel.h"
#include "inlet_probes.h"

namespace buttons_test {
namespace {

// Scenes that several cases start from.
const std::string kL1Recording =  // loop mode 1, recording and playing
    "save_state_L 8, press rec_L, release rec_L, press rec_L, release rec_L";
// The right-hand twin of kL1Recording. The mode 1 stop case in RightRecordPressFollowsItsOwnRules
// expects one more rec_R press to drop recording_R and play_R, so this scene leaves R both
// recording and playing.
const std::string kR1Recording =
    "save_state_R 8, press rec_R, release rec_R, press rec_R, release rec_R";
// Meant to follow "save_state_L 128". The first press and release start recording the way mode 2
// toggles. The second press, with retrig_L held, steps the cycle and turns play_L on, as the
// held-retrigger mode 2 case in LeftRecordPressByRetriggersHeldAndLoopMode shows. Releasing
// retrig_L ends the hold, so later gestures meet no retrigger.
const std::string kL2RecordingPlaying =  // a held-retrigger record press turned play on
    "press rec_L, release rec_L, hold retrig_L, press rec_L, release rec_L, release retrig_L";
// Leaves all four buttons down with the combination made: pressing rec_R here sets rec_combo to 1,
// as the "L button down" case expects. That is why releasing any one of rec_L, rec_R or retrig_L
// drops rec_combo back to 0.
const std::string kBothRecordButtonsWithBothRetriggers =
    "hold retrig_L, hold retrig_R, press rec_L, press rec_R";

// Reads the raw emissions instead of calling bang(), so the order of the outlets is checked as
// well as their values.
TEST_F(ButtonPanel, AFreshPanelPublishesItsStartValuesInOutletOrder) {
  pdhost::clear_emissions();
  pdhost::send(panel, "bang");
  std::vector<int> order;
  for (const pdhost::Emission& e : pdhost::emissions(panel)) {
    order.push_back(e.outlet);
    // Start values: rec_combo publishes 2, the play and LED outlets of both channels publish 1,
    // and every other outlet publishes 0.
    const bool one = e.outlet == play_L || e.outlet == play_R || e.outlet == led_L ||
                     e.outlet == led_R;
    EXPECT_EQ(e.number(), e.outlet == rec_combo ? 2 : one ? 1 : 0) << "outlet " << e.outlet;
  }
  // The list has 39 entries and names each outlet from 0 to 38 once, so it checks both that all
  // outlets publish and the exact order they publish in; that order is not ascending.
  EXPECT_EQ(order, (std::vector<int>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  33, 10, 21,
                                     20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 34, 22, 23,
                                     24, 25, 26, 27, 28, 29, 30, 31, 32, 35, 36, 37, 38}));
  // Two bangs in a row must match, so publishing by itself changes no state that a later bang
  // could see.
  EXPECT_EQ(bang(), bang()) << "a bang clears nothing";
}

// Two objects, one fed through the probe's inlet and one by selector, must publish the
// same; a third that missed the probe's floats must publish something else.
TEST_F(ButtonPanel, EachExtraInletDeliversItsSelector) {
  // The object must expose 20 extra inlets before the probe table is run against it.
  ASSERT_EQ(pdhost::inlet_count(panel), 20);
  for (const InletProbe& probe : inlet_probes()) {
    SCOPED_TRACE("inlet " + std::to_string(probe.inlet));
    t_object* by_inlet = pdhost::create("velkor_buttons");
    t_object* by_selector = pdhost::create("velkor_buttons");
    // "without" gets the same before and after messages but none of the probe's floats. The
    // inequality below therefore proves the floats had an effect; a probe whose floats changed
    // nothing would otherwise pass the equality check trivially.
    t_object* without = pdhost::create("velkor_buttons");
    for (t_object* x : {by_inlet, by_selector, without}) {
      for (const std::string& m : probe.before) perform(m, x);
    }
    for (float f : probe.floats) {
      // The same floats go to both objects in the same order, one through the numbered inlet and
      // one as a selector message.
      pdhost::float_to_inlet(by_inlet, probe.inlet, f);
      pdhost::send(by_selector, probe.selector, {f});
    }
    for (t_object* x : {by_inlet, by_selector, without}) {
      for (const std::string& m : probe.after) perform(m, x);
    }
    // Each bang clears the captured emissions and reads only those of its own object, so the three
    // snapshots cannot mix.
    const Published published = bang(by_inlet);
    EXPECT_EQ(published, bang(by_selector));
    EXPECT_NE(published, bang(without));
    // These objects are not the fixture's panel, so TearDown would not free them; each loop pass
    // destroys its own three.
    for (t_object* x : {by_inlet, by_selector, without}) pdhost::destroy(x);
  }
}

// Each case is a scene, a gesture and the outlets that change. For the first case, the snapshot
// before shows the start values, recording_L 0 and led_L 1. After "press rec_L" it must show
// recording_L 1, rec_erase_L 1, retrig_used_L 1 and led_L 2, and every other outlet as before. An
// empty change list means the press must leave every outlet unchanged.
TEST_F(ButtonPanel, LeftRecordPressByRetriggersHeldAndLoopMode) {
  // A listed outlet must differ from its value before the gesture, so each case lists only real
  // changes. The mode 1 and mode 2 scenes reach those modes through save_state_L 8 and 128.
  expect_cases({
      {"press erase_L", "press rec_L",  // punch-in
       {{recording_L, 1}, {rec_erase_L, 1}, {retrig_used_L, 1}, {led_L, 2}}},
      {"hold retrig_L, press erase_L", "press rec_L",  // takes the alternate erase
       {{rec_alt_L, 1}, {erase_alt_armed_L, 0}, {retrig_used_L, 1}}},
      {"press erase_L, hold retrig_L", "press rec_L", {}},  // erase armed, L retrigger: ignored
      {"", "press rec_L", {{recording_L, 1}, {led_L, 2}}},  // mode 0 toggles
      {"press rec_L, release rec_L", "press rec_L", {{recording_L, 0}, {led_L, 1}}},
      {kL1Recording, "press rec_L", {{recording_L, 0}, {play_L, 0}, {led_L, 4}}},  // mode 1: stops
      {"save_state_L 8, press rec_L, release rec_L", "press rec_L",  // mode 1: playing, records
       {{recording_L, 1}, {led_L, 2}}},
      {"save_state_L 8", "press rec_L", {{play_L, 1}, {led_L, 5}}},  // mode 1: stopped, plays
      {"save_state_L 128", "press rec_L", {{recording_L, 1}, {led_L, 2}}},  // mode 2 toggles
      // R's retrigger: R's opt2
      {"hold retrig_R", "press rec_L", {{opt2_R, 1}, {retrig_used_R, 1}, {led_R, 3}}},
      {"save_state_L 8, hold retrig_R", "press rec_L",  // ... in mode 1 unless recording
       {{opt2_R, 1}, {retrig_used_R, 1}, {led_R, 3}}},
      {"save_state_L 128, hold retrig_R", "press rec_L",  // ... in mode 2 when idle
       {{opt2_R, 1}, {retrig_used_R, 1}, {led_R, 3}}},
      {kL1Recording + ", hold retrig_R", "press rec_L", {}},  // ... not while L records
      {"save_state_L 128, " + kL2RecordingPlaying + ", recjack_L 1, hold retrig_L",
       "press rec_L", {}},  // a one-shot pass plays: ignored
      // own retrigger: alternate erase
      {"save_state_L 128, hold retrig_L, press erase_L, release retrig_L, release erase_L, "
       "hold retrig_L",
       "press rec_L", {{rec_alt_L, 1}, {erase_alt_armed_L, 0}, {retrig_used_L, 1}}},
      {"hold retrig_R, press erase_L, release retrig_R, hold retrig_L", "press rec_L",
       {}},  // own retrigger, erase down: ignored
      // own retrigger: the cycle steps
      {"hold retrig_L", "press rec_L", {{cycle_L, 1}, {retrig_used_L, 1}}},
      {"save_state_L 128, press rec_L, release rec_L, hold retrig_L", "press rec_L",
       {{cycle_L, 1}, {retrig_used_L, 1}, {play_L, 1}}},
      {"hold retrig_L, press rec_L, release rec_L, press rec_L, release rec_L",
       "press rec_L, release rec_L, release retrig_L",  // the cycle wraps, nothing fires
       {{cycle_L, 0}, {retrig_used_L, 0}, {retrig_held_L, 0}}},
      {"hold retrig_L, hold retrig_R", "press rec_L",  // both retriggers: mode 0 to 1
       {{loop_mode_L, 1}, {play_L, 0}, {retrig_used_L, 1}, {led_L, 4}}},
      {"press rec_L, hold retrig_L, hold retrig_R", "press rec_L",
       {{loop_mode_L, 1}, {retrig_used_L, 1}}},
      {"save_state_L 8, hold retrig_L, hold retrig_R", "press rec_L",  // mode 1 to 2
       {{loop_mode_L, 2}, {retrig_used_L, 1}, {led_L, 0}}},
      {"save_state_L 128, hold retrig_L, hold retrig_R", "press rec_L",  // mode 2 to 0
       {{loop_mode_L, 0}, {play_L, 1}, {retrig_used_L, 1}, {led_L, 1}}},
  });
}

// R does not mirror L. A punch-in on R leaves retrig_used_R alone, and a rec_R press that does not
// make the combination moves rec_combo from its start value of 2 to 0. Cases whose scene already
// pressed rec_R do not list rec_combo, so a second press leaves it where the scene put it.
TEST_F(ButtonPanel, RightRecordPressFollowsItsOwnRules) {
  // When linked, L's record button drives both channels, so "link 1" followed by a rec_R press
  // only touches rec_combo.
  expect_cases({
      {"press erase_R", "press rec_R",  // punch-in; the retrigger stays unused
       {{recording_R, 1}, {rec_erase_R, 1}, {led_R, 2}, {rec_combo, 0}}},
      {"link 1, press erase_R", "press rec_R", {{rec_combo, 0}}},
      {"hold retrig_R, press erase_R", "press rec_R",  // takes the alternate erase
       {{rec_alt_R, 1}, {erase_alt_armed_R, 0}, {retrig_used_R, 1}, {rec_combo, 0}}},
      // the two-handed combination
      {"press erase_R, hold retrig_R, hold retrig_L, press rec_L", "press rec_R",
       {{rec_combo, 1}, {retrig_used_R, 1}}},
      // erase armed, own retrigger: nothing
      {"press erase_R, hold retrig_R", "press rec_R", {{rec_combo, 0}}},
      {"", "press rec_R", {{recording_R, 1}, {led_R, 2}, {rec_combo, 0}}},  // mode 0 toggles
      {"save_state_L 8, link 1, link 0", "press rec_R",  // mode 0 leaves play_R at 0
       {{recording_R, 1}, {led_R, 2}, {rec_combo, 0}}},
      {"link 1", "press rec_R", {{rec_combo, 0}}},  // linked: L drives both
      {kR1Recording, "press rec_R", {{recording_R, 0}, {play_R, 0}, {led_R, 4}}},  // mode 1: stops
      {"save_state_R 8, press rec_R, release rec_R", "press rec_R",  // mode 1: playing, records
       {{recording_R, 1}, {led_R, 2}}},
      // mode 1: stopped, plays
      {"save_state_R 8", "press rec_R", {{play_R, 1}, {led_R, 5}, {rec_combo, 0}}},
      {"save_state_R 128", "press rec_R", {{recording_R, 1}, {led_R, 2}, {rec_combo, 0}}},
      {"hold retrig_L", "press rec_R",  // L's retrigger: L's opt2
       {{opt2_L, 1}, {retrig_used_L, 1}, {led_L, 3}, {rec_combo, 0}}},
      {kR1Recording + ", hold retrig_L", "press rec_R",  // ... in any state of R
       {{opt2_L, 1}, {retrig_used_L, 1}, {led_L, 3}}},
      {"hold retrig_R, press erase_R, hold retrig_L, release erase_R, release retrig_L",
       "press rec_R",  // own retrigger: alternate erase
       {{rec_alt_R, 1}, {erase_alt_armed_R, 0}, {retrig_used_R, 1}, {rec_combo, 0}}},
      {"hold retrig_L, press erase_R, release retrig_L, hold retrig_R", "press rec_R",
       {}},  // own retrigger, erase down
      {"hold retrig_R", "press rec_R", {{cycle_R, 1}, {retrig_used_R, 1}, {rec_combo, 0}}},
      {"save_state_R 128, press rec_R, release rec_R, hold retrig_R", "press rec_R",
       {{cycle_R, 1}, {retrig_used_R, 1}}},  // the cycle steps; play_R stays
      // both retriggers: mode 0 to 1
      {"hold retrig_R, press erase_R, hold retrig_L, release erase_R", "press rec_R",
       {{loop_mode_R, 1}, {play_R, 0}, {erase_alt_armed_R, 0}, {retrig_used_R, 1}, {led_R, 4},
        {rec_combo, 0}}},
      {"hold retrig_L, hold retrig_R, press rec_L", "press rec_R",  // ... L button down
       {{loop_mode_R, 1}, {play_R, 0}, {retrig_used_R, 1}, {led_R, 4}, {rec_combo, 1}}},
      {"save_state_R 8, hold retrig_R, hold retrig_L", "press rec_R",  // mode 1 to 2
       {{loop_mode_R, 2}, {retrig_used_R, 1}, {led_R, 0}, {rec_combo, 0}}},
      {"save_state_R 128, hold retrig_R, hold retrig_L", "press rec_R",  // mode 2 to 0
       {{loop_mode_R, 0}, {play_R, 1}, {retrig_used_R, 1}, {led_R, 1}, {rec_combo, 0}}},
  });
}

// A record release ends an erase punch-in on its own channel. Releasing any of the four buttons
// held for the combination sets rec_combo to 0. Releasing retrig_L also clears retrig_held_L and
// retrig_used_L.
TEST_F(ButtonPanel, RecordReleasesEndErasePunchesAndTheCombination) {
  // The first two cases differ only in the held retrigger: with retrig_L held, the release ends
  // the alternate record (rec_alt_L) instead of recording_L.
  expect_cases({
      {"press erase_L, press rec_L", "release rec_L",
       {{recording_L, 0}, {rec_erase_L, 0}, {led_L, 1}, {rec_combo, 0}}},
      {"hold retrig_L, press erase_L, press rec_L", "release rec_L",
       {{rec_alt_L, 0}, {rec_combo, 0}}},
      {"press erase_R, press rec_R", "release rec_R",
       {{recording_R, 0}, {rec_erase_R, 0}, {led_R, 1}}},
      {"press rec_L, link 1, press erase_R", "release rec_R", {{rec_combo, 0}}},
      {kBothRecordButtonsWithBothRetriggers, "release rec_L", {{rec_combo, 0}}},
      {kBothRecordButtonsWithBothRetriggers, "release rec_R", {{rec_combo, 0}}},
      {kBothRecordButtonsWithBothRetriggers, "release retrig_L",
       {{retrig_held_L, 0}, {retrig_used_L, 0}, {rec_combo, 0}}},
      // The combination needs the L record button still down when R is pressed; an
      // ignored L press does not count unless linked.
      {"hold retrig_L, hold retrig_R, press rec_L, release rec_L", "press rec_R",
       {{loop_mode_R, 1}, {play_R, 0}, {retrig_used_R, 1}, {led_R, 4}}},
      {"press erase_L, hold retrig_L, hold retrig_R, press rec_L", "press rec_R",
       {{loop_mode_R, 1}, {play_R, 0}, {retrig_used_R, 1}, {led_R, 4}, {rec_combo, 0}}},
      {"link 1, press erase_L, hold retrig_L, hold retrig_R, press rec_L", "press rec_R",
       {{rec_combo, 1}}},
  });
}

// Linked, a rec_L press sets recording, LEDs and retrig_used_R on both sides. While linked, R's
// setting outlets show L's settings. After "save_state_L 14, link 1", "link 0" puts opt1_R,
// opt2_R, loop_mode_R and led_R back to R's own start values.
TEST_F(ButtonPanel, LinkedLeftRecordButtonDrivesBothChannels) {
  // Linking while L records copies that state to R at once (recording_R 1, led_R 2), while
  // unlinking after a copied press changes only the link outlet.
  expect_cases({
      {"link 1", "press rec_L",
       {{recording_L, 1}, {recording_R, 1}, {retrig_used_R, 1}, {led_L, 2}, {led_R, 2}}},
      {"link 1, press erase_L, hold retrig_L", "press rec_L",  // ignored, still copied
       {{retrig_used_R, 1}}},
      {"save_state_L 14, link 1, press rec_L, release rec_L", "link 0", {{link, 0}}},
      {"save_state_L 14, link 1", "link 0",  // R's outlets only showed L's settings
       {{link, 0}, {opt1_R, 0}, {opt2_R, 0}, {loop_mode_R, 0}, {led_R, 1}}},
      {"press rec_L", "link 1", {{link, 1}, {recording_R, 1}, {led_R, 2}}},
      {"press rec_L, link 1", "link 0", {{link, 0}}},
      {"link 1, press rec_L", "recjack_R 1", {{recording_R, 0}}},  // LED R still shows L
  });
}

// Without a gating setting, each recjack 1 toggles and recjack 0 is ignored. In scenes with
// save_state_L 32, 40 or 160, a repeated recjack_L 1 changes nothing and recjack_L 0 stops, so the
// jack acts as a gate.
TEST_F(ButtonPanel, RecordJacksToggleOrGate) {
  // Builds R into the state of kL2RecordingPlaying by linking while L is in it, releasing rec_L
  // and unlinking. The recjack_R case then expects recording_R and play_R to drop, so R was left
  // in both. The string starts with ", " so it can follow a scene prefix; used alone, its empty
  // first step is skipped.
  const std::string right_takes_l2_recording_playing =
      ", save_state_L 128, " + kL2RecordingPlaying + ", link 1, release rec_L, link 0";
  // In mode 1 (save_state_L 8) recjack_L 1 walks the same states as rec_L presses: stopped to
  // playing, then recording, then stopped with play off.
  expect_cases({
      {"", "recjack_L 1", {{recording_L, 1}, {led_L, 2}}},
      {"recjack_L 1, recjack_L 0", "recjack_L 1", {{recording_L, 0}, {led_L, 1}}},
      {"press rec_L", "recjack_L 0", {}},
      {"save_state_L 8", "recjack_L 1", {{play_L, 1}, {led_L, 5}}},
      {"save_state_L 8, recjack_L 1", "recjack_L 1", {{recording_L, 1}, {led_L, 2}}},
      {"save_state_L 8, recjack_L 1, recjack_L 1", "recjack_L 1",
       {{recording_L, 0}, {play_L, 0}, {led_L, 4}}},
      {"save_state_L 8, press erase_L, press rec_L", "recjack_L 1", {}},
      {"save_state_L 128", "recjack_L 1", {{recording_L, 1}, {led_L, 2}}},
      {"save_state_L 128, " + kL2RecordingPlaying, "recjack_L 1",  // L keeps play
       {{recording_L, 0}, {led_L, 0}}},
      {right_takes_l2_recording_playing, "recjack_R 1",  // R stops play too
       {{recording_R, 0}, {play_R, 0}, {led_R, 0}}},

      {"save_state_L 32", "recjack_L 1", {{recording_L, 1}, {led_L, 2}}},
      {"save_state_L 40", "recjack_L 1", {{recording_L, 1}, {play_L, 1}, {led_L, 2}}},
      {"save_state_L 160", "recjack_L 1", {{recording_L, 1}, {led_L, 2}}},
      {"save_state_L 32, recjack_L 1", "recjack_L 1", {}},
      {"save_state_L 32, recjack_L 1", "recjack_L 0", {{recording_L, 0}, {led_L, 1}}},
      {"save_state_L 40, recjack_L 1", "recjack_L 0",
       {{recording_L, 0}, {play_L, 0}, {led_L, 4}}},
      {"save_state_L 160, " + kL2RecordingPlaying, "recjack_L 0",
       {{recording_L, 0}, {led_L, 0}}},
      {"save_state_R 32" + right_takes_l2_recording_playing, "recjack_R 0",
       {{recording_R, 0}, {play_R, 0}, {led_R, 0}}},

      {"link 1", "recjack_L 1",
       {{recording_L, 1}, {recording_R, 1}, {led_L, 2}, {led_R, 2}}},
      {"link 1", "recjack_R 1", {{recording_R, 1}}},
  });
}

// A recorder report only raises recstate_refused_L unless the setting from save_state_L 4 is in
// place. With it, recstate_L 1 after a rec_L press ends recording and clears the refusal flag,
// while recstate_L 0 during recording is still refused.
TEST_F(ButtonPanel, RecorderReportsEndRecordingOnlyWhenOpt2AcceptsThem) {
  // In the linked case R copies L's earlier refused report, so recstate_R 0 sets
  // recstate_refused_R and stops R's recording.
  expect_cases({
      {"", "recstate_L 1", {{recstate_refused_L, 1}}},
      {"press rec_L", "recstate_L 1", {{recstate_refused_L, 1}}},
      {"save_state_L 4, press rec_L", "recstate_L 0", {{recstate_refused_L, 1}}},
      {"save_state_L 4, recstate_L 1, press rec_L", "recstate_L 1",
       {{recording_L, 0}, {recstate_refused_L, 0}, {led_L, 3}}},
      {"save_state_L 12, press rec_L, release rec_L, press rec_L", "recstate_L 1",
       {{recording_L, 0}, {play_L, 0}, {led_L, 6}}},
      {"save_state_R 4, press rec_R", "recstate_R 1", {{recording_R, 0}, {led_R, 3}}},
      {"recstate_L 1, link 1, recjack_R 1", "recstate_R 0",  // linked: R copies L
       {{recstate_refused_R, 1}, {recording_R, 0}}},
  });
}

// The instrument reports every stop of R's recorder with "recstate_R 1" and, when R
// still records 10 ms later, ends it by restoring R's settings; that stop is reported
// again. Linked, with L in a take, R stopped by its gate jack must stay stopped.
TEST_F(ButtonPanel, LinkedRightStoppedByItsJackStaysStoppedThroughItsStopReports) {
  // Settings 36 for R, link, start and release an L take, then close R's gate jack. The ASSERT
  // makes sure R really stopped before the stop reports begin.
  perform("save_state_R 36, link 1, press rec_L, release rec_L, recjack_R 0");
  ASSERT_EQ(bang()[recording_R], 0);
  int restarts = 0;
  // Simulates up to 10 stop reports. Each report that finds R recording counts a restart, and the
  // loop then restores R's settings the way the instrument does. The loop ends at the first report
  // that leaves R stopped.
  for (int report = 0; report < 10; report++) {
    perform("recstate_R 1");
    if (bang()[recording_R] == 0) break;
    restarts++;
    perform("save_state_R 36");
  }
  // R must never restart, and L's take must survive all the reports.
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(bang()[recording_L], 1);
}

// Each case starts from a fresh object, so a single save_state message is compared against the
// start values unless the scene changed them first.
TEST_F(ButtonPanel, SavedStateRestoresSettingsBitByBit) {
  // From save_state_L 255, either a 0 argument or no argument clears every setting. play_L and
  // led_L then return to their start value of 1.
  const std::vector<std::pair<Outlet, float>> to_start = {
      {opt1_L, 0}, {opt2_L, 0}, {loop_mode_L, 0}, {cycle_L, 0},
      {opt5_L, 0}, {play_L, 1}, {led_L, 1}};
  // save_state_L 2.9 changes only opt1_L, the same as save_state_L 2 does in the later cases. A
  // save_state_L 2 while rec_L recording also stops the recording.
  expect_cases({
      {"", "save_state_L 136", {{loop_mode_L, 2}, {play_L, 0}, {led_L, 0}}},
      {"", "save_state_L 80", {{cycle_L, 1}}},
      {"", "save_state_L 16", {{cycle_L, 2}}},
      {"", "save_state_L 2.9", {{opt1_L, 1}}},
      {"", "save_state_L 38", {{opt1_L, 1}, {opt2_L, 1}, {opt5_L, 1}, {led_L, 3}}},
      {"save_state_L 8", "save_state_L 2", {{opt1_L, 1}}},  // clear mode bits keep the mode
      {"press rec_L", "save_state_L 2", {{recording_L, 0}, {opt1_L, 1}, {led_L, 1}}},
      {"save_state_L 255", "save_state_L 0", to_start},
      {"save_state_L 255", "save_state_L", to_start},
      {"", "save_state_R 136", {{loop_mode_R, 2}, {play_R, 0}, {led_R, 0}}},
      // Out of range and NaN stay defined: saturated, and no bits.
      {"", "save_state_L 1e10",
       {{opt1_L, 1}, {opt2_L, 1}, {loop_mode_L, 2}, {cycle_L, 1}, {opt5_L, 1}, {play_L, 0},
        {led_L, 0}}},
      {"save_state_L 38", "save_state_L nan", {{opt1_L, 0}, {opt2_L, 0}, {opt5_L, 0}, {led_L, 1}}},
  });
}

// With no retrigger held, an erase press drops erase_out from 1 (set by erase_jack) to 0 and arms
// the erase. The own retrigger also arms the alternate erase. The other channel's retrigger
// toggles that channel's opt1 and marks both retriggers used. Both retriggers toggle the channel's
// own opt5.
TEST_F(ButtonPanel, ErasePressArmsOrTogglesOptionsByTheRetriggersHeld) {
  // When linked, erase_L with only retrig_R held changes nothing, and an erase_L press arms both
  // channels.
  expect_cases({
      {"erase_jack_L 1", "press erase_L", {{erase_out_L, 0}, {erase_armed_L, 1}}},
      {"hold retrig_R", "press erase_L",
       {{opt1_R, 1}, {retrig_used_L, 1}, {retrig_used_R, 1}}},
      {"hold retrig_L", "press erase_L", {{erase_armed_L, 1}, {erase_alt_armed_L, 1}}},
      {"hold retrig_L, hold retrig_R", "press erase_L", {{opt5_L, 1}, {retrig_used_L, 1}}},
      {"erase_jack_R 1", "press erase_R", {{erase_out_R, 0}, {erase_armed_R, 1}}},
      {"hold retrig_L", "press erase_R",
       {{opt1_L, 1}, {retrig_used_L, 1}, {retrig_used_R, 1}}},
      {"hold retrig_R", "press erase_R", {{erase_armed_R, 1}, {erase_alt_armed_R, 1}}},
      {"hold retrig_L, hold retrig_R", "press erase_R", {{opt5_R, 1}, {retrig_used_R, 1}}},
      {"link 1, hold retrig_L", "press erase_R",  // same press when linked
       {{opt1_L, 1}, {opt1_R, 1}, {retrig_used_L, 1}, {retrig_used_R, 1}}},

      {"link 1, erase_jack_L 1, erase_jack_R 1", "press erase_L",  // linked: arms both
       {{erase_out_L, 0}, {erase_out_R, 0}, {erase_armed_L, 1}, {erase_armed_R, 1}}},
      {"link 1, hold retrig_R", "press erase_L", {}},
      {"link 1, press erase_R, hold retrig_L, erase_jack_R 1", "press erase_L",
       {{erase_out_R, 0}, {erase_armed_L, 1}, {erase_armed_R, 0}, {erase_alt_armed_L, 1}}},
      {"link 1, hold retrig_L, hold retrig_R", "press erase_L",
       {{opt5_L, 1}, {retrig_used_L, 1}}},
  });
}

// A release with no press seen, or one whose press served as a modifier, changes nothing except
// clearing retrig_used where it was set. Otherwise the release disarms the erase. Whether it
// erases (erase_out 1), stops recording, or stops play depends on the loop mode and on what the
// channel is doing.
TEST_F(ButtonPanel, EraseReleaseDecidesUnlinked) {
  // On L, the modifier release clears retrig_used_L only in mode 1 (save_state_L 8); on R it
  // clears retrig_used_R in any mode.
  expect_cases({
      {"press rec_L", "release erase_L", {}},  // no press seen
      // the press served as a modifier
      {"hold retrig_R, press erase_L, release retrig_R", "release erase_L", {}},
      {"save_state_L 8, hold retrig_R, press erase_L, release retrig_R", "release erase_L",
       {{retrig_used_L, 0}}},
      {"hold retrig_L, press erase_R, release retrig_L", "release erase_R",  // R: any mode
       {{retrig_used_R, 0}}},
      {"noerase_L 1, press erase_L", "release erase_L", {{erase_armed_L, 0}}},
      {"press erase_L, press rec_L", "release erase_L",  // the punch-in keeps recording
       {{erase_armed_L, 0}, {rec_erase_L, 0}}},
      {"hold retrig_L, press erase_L", "release erase_L",  // own retrigger: alternate erase
       {{erase_armed_L, 0}, {erase_alt_armed_L, 0}, {erase_alt_L, 1}, {retrig_used_L, 1}}},
      {"press erase_L, hold retrig_R", "release erase_L", {}},  // other retrigger held
      {"press erase_R, hold retrig_L", "release erase_R", {{erase_armed_R, 0}}},
      // mode 0 erases
      {"press erase_L", "release erase_L", {{erase_out_L, 1}, {erase_armed_L, 0}}},
      {"press erase_L, release erase_L", "press erase_L",
       {{erase_out_L, 0}, {erase_armed_L, 1}}},
      {"press rec_L, release rec_L, press erase_L", "release erase_L",
       {{recording_L, 0}, {erase_armed_L, 0}, {led_L, 1}}},
      {"press erase_R, press rec_R", "release erase_R",
       {{recording_R, 0}, {rec_erase_R, 0}, {erase_armed_R, 0}, {led_R, 1}}},
      {"save_state_L 128, press erase_L", "release erase_L",  // mode 2 erases
       {{erase_out_L, 1}, {erase_armed_L, 0}}},
      {"save_state_L 128, press rec_L, release rec_L, press erase_L", "release erase_L",
       {{recording_L, 0}, {erase_armed_L, 0}, {led_L, 0}}},
      {"save_state_L 128, hold retrig_L, press erase_L, release erase_L, release retrig_L, "
       "press erase_L",
       "release erase_L", {{erase_out_L, 1}, {erase_armed_L, 0}}},
      {"save_state_R 128, hold retrig_R, press erase_R, release erase_R, release retrig_R, "
       "press erase_R",
       "release erase_R", {{erase_out_R, 1}, {erase_armed_R, 0}, {erase_alt_R, 0}}},
      {"save_state_L 8, press erase_L, press rec_L, hold retrig_L, release retrig_L",
       "release erase_L", {}},  // mode 1, recording while stopped
      {"save_state_R 8, press erase_R, press rec_R", "release erase_R", {{erase_armed_R, 0}}},
      {"save_state_L 8, press erase_L", "release erase_L",  // mode 1 erases
       {{erase_out_L, 1}, {erase_armed_L, 0}}},
      {"save_state_L 8, press rec_L, release rec_L, press erase_L", "release erase_L",
       {{play_L, 0}, {erase_armed_L, 0}, {led_L, 4}}},
      {kL1Recording + ", press erase_L", "release erase_L",
       {{recording_L, 0}, {play_L, 0}, {erase_armed_L, 0}, {led_L, 4}}},
  });
}

// When linked, releasing erase_L decides for both channels. It disarms, erases or stops L and R
// together. A release of erase_R never sets erase_out_R; at most it disarms R or takes R's
// alternate erase.
TEST_F(ButtonPanel, LinkedEraseLeftDecidesForBothRightNeverErases) {
  // change_L 1 during the press marks it as a modifier, so the release only disarms both sides.
  expect_cases({
      {"link 1, press erase_L, change_L 1", "release erase_L",  // the press served as a modifier
       {{erase_armed_L, 0}, {erase_armed_R, 0}}},
      {"link 1, noerase_L 1, hold retrig_L, press erase_L, release retrig_L",  // erasing is off
       "release erase_L", {{erase_armed_L, 0}, {erase_alt_armed_L, 0}}},
      {"save_state_L 8, link 1, noerase_L 1, hold retrig_L, press erase_L, release retrig_L",
       "release erase_L", {{erase_armed_L, 0}}},
      // own retrigger: alternate erase
      {"link 1, hold retrig_L, press erase_L, erase_jack_R 1", "release erase_L",
       {{erase_armed_L, 0}, {erase_alt_armed_L, 0}, {erase_alt_L, 1}, {retrig_used_L, 1}}},
      {"link 1, press erase_L, hold retrig_R", "release erase_L", {}},  // R retrigger held
      {"link 1, press erase_L", "release erase_L",  // mode 0 erases both
       {{erase_out_L, 1}, {erase_out_R, 1}, {erase_armed_L, 0}, {erase_armed_R, 0}}},
      {"link 1, press rec_L, release rec_L, press erase_L", "release erase_L",
       {{recording_L, 0}, {recording_R, 0}, {erase_armed_L, 0}, {erase_armed_R, 0},
        {led_L, 1}, {led_R, 1}}},
      {"save_state_L 128, link 1, press erase_L", "release erase_L",  // mode 2 erases both
       {{erase_out_L, 1}, {erase_out_R, 1}, {erase_armed_L, 0}, {erase_armed_R, 0}}},
      {"save_state_L 128, link 1, press rec_L, release rec_L, press erase_L",
       "release erase_L",  // both channels stop
       {{recording_L, 0}, {recording_R, 0}, {erase_armed_L, 0}, {erase_armed_R, 0},
        {led_L, 0}, {led_R, 0}}},
      {"save_state_L 8, link 1, press erase_L, press rec_L, hold retrig_L, release retrig_L",
       "release erase_L", {}},  // mode 1, recording while stopped
      {"save_state_L 8, link 1, press erase_L", "release erase_L",  // mode 1 erases both
       {{erase_out_L, 1}, {erase_out_R, 1}, {erase_armed_L, 0}, {erase_armed_R, 0}}},
      {"save_state_L 8, press rec_L, release rec_L, link 1, recjack_R 1, press erase_L",
       "release erase_L",  // L stopped but playing: the recordings are left alone
       {{play_L, 0}, {play_R, 0}, {erase_armed_L, 0}, {erase_armed_R, 0}, {led_L, 4},
        {led_R, 4}}},
      {kL1Recording + ", link 1, press erase_L", "release erase_L",
       {{recording_L, 0}, {recording_R, 0}, {play_L, 0}, {play_R, 0}, {erase_armed_L, 0},
        {erase_armed_R, 0}, {led_L, 4}, {led_R, 4}}},

      {"link 1, press erase_L", "release erase_R", {}},  // no R press seen
      // the press served as a modifier
      {"link 1, hold retrig_L, press erase_R, release retrig_L", "release erase_R",
       {{retrig_used_R, 0}}},
      {"link 1, hold retrig_R, press erase_R", "release erase_R",  // own retrigger: alternate erase
       {{erase_armed_R, 0}, {erase_alt_armed_R, 0}, {erase_alt_R, 1}, {retrig_used_R, 1}}},
      {"link 1, erase_jack_L 1, press erase_R", "release erase_R", {{erase_armed_R, 0}}},
  });
}

// A retrigger fires on release unless something used it as a modifier in between, such as change_L
// 1 or a record press. Pressing again clears the earlier fire. "retrig_L 0.5" sets the hold
// without a later fire, and a bare "retrig_L" fires and drops the hold.
TEST_F(ButtonPanel, RetriggerFiresOnReleaseUnlessUsedAsModifier) {
  // When linked, a retrig_L press and release fires both channels. Releasing retrig_R while linked
  // sets linked_retrig_R rather than retrig_fire_R.
  expect_cases({
      {"", "press retrig_L, release retrig_L", {{retrig_fire_L, 1}}},
      {"press retrig_L, release retrig_L", "press retrig_L",
       {{retrig_fire_L, 0}, {retrig_held_L, 1}}},
      {"", "retrig_L 0.5", {{retrig_held_L, 1}}},
      {"retrig_L 0.5", "release retrig_L", {{retrig_held_L, 0}}},  // stored 0: no fire
      {"press retrig_L", "retrig_L", {{retrig_fire_L, 1}, {retrig_held_L, 0}}},
      {"press retrig_L, change_L 1", "release retrig_L",
       {{retrig_held_L, 0}, {retrig_used_L, 0}, {rec_combo, 0}}},
      {"press retrig_L", "change_L 0", {}},
      {"", "press retrig_R, release retrig_R", {{retrig_fire_R, 1}, {rec_combo, 0}}},
      {"press retrig_R, change_R 1", "release retrig_R",
       {{retrig_held_R, 0}, {retrig_used_R, 0}, {rec_combo, 0}}},
      {"hold retrig_R", "press rec_L, release rec_L, release retrig_R",
       {{opt2_R, 1}, {retrig_held_R, 0}, {led_R, 3}, {rec_combo, 0}}},

      {"link 1", "press retrig_L, release retrig_L", {{retrig_fire_L, 1}, {retrig_fire_R, 1}}},
      {"press retrig_R, release retrig_R, link 1", "press retrig_L",
       {{retrig_fire_R, 0}, {retrig_held_L, 1}}},
      {"link 1, press retrig_L, release retrig_L", "press retrig_R",
       {{retrig_fire_R, 0}, {retrig_held_R, 1}}},
      {"link 1, press retrig_L, release retrig_L, press retrig_R", "release retrig_R",
       {{retrig_held_R, 0}, {linked_retrig_R, 1}}},
      {"link 1, press retrig_R, release retrig_R", "press retrig_R",
       {{retrig_held_R, 1}, {linked_retrig_R, 0}}},
      {"link 1, press rec_L, release rec_L, press retrig_R", "release retrig_R",
       {{retrig_held_R, 0}, {retrig_used_R, 0}}},
      {"link 1, change_L 1, press retrig_R", "release retrig_R", {{retrig_held_R, 0}}},
      {"link 1, retrig_R 0.5", "release retrig_R", {{retrig_held_R, 0}}},
      {"link 1, press retrig_R, release retrig_R, link 0, retrig_R 0.5", "release retrig_R",
       {{retrig_held_R, 0}, {linked_retrig_R, 0}, {rec_combo, 0}}},
  });
}

// "save_state_L 12" sets opt2_L and loop mode 1 and turns play_L off; a rec_L press then turns
// play back on. When linked, R's setting outlets show L's settings, so opt2_R from save_state_R 4
// reads 0.
TEST_F(ButtonPanel, LedCodesFollowRecordingModeAndOptions) {
  // Both erase jacks at 1 raise erase_out on both channels without arming either erase.
  expect_cases({
      {"", "save_state_L 12", {{opt2_L, 1}, {loop_mode_L, 1}, {play_L, 0}, {led_L, 6}}},
      {"save_state_L 12", "press rec_L", {{play_L, 1}, {led_L, 5}}},
      {"save_state_R 4", "link 1", {{link, 1}, {opt2_R, 0}, {led_R, 1}}},
      {"", "erase_jack_L 1, erase_jack_R 1", {{erase_out_L, 1}, {erase_out_R, 1}}},
  });
}

}  // namespace
}  // namespace buttons_test
