// The MIDI layer in the real Pd: notes and controller changes into the mapping's inlets
// reach the instrument's receivers with the values the mapping file says, and LED codes
// come out as notes.
#include "files.h"
#include "pd_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
const std::string kDefaultMap = std::string(VELKOR_SOURCE_DIR) + "/instrument/velkor_midi.txt";

// Runs [velkor_midi_map] with the mapping file `map` and sends it `messages` (";"-separated,
// to the receivers "note" and "cc", which feed its inlets, or to any other); returns what
// the receivers `watched` got, as "<receiver>: <value>" in order, and the notes sent out as
// "led: ...".
Strings play(const std::string& map, const std::string& messages, const Strings& watched) {
  testsupport::TempDir dir;
  pdrun::Patch p;
  int note = p.obj("r note"), cc = p.obj("r cc");
  int layer = p.obj("velkor_midi_map");
  p.connect(note, 0, layer, 0);
  p.connect(cc, 0, layer, 1);
  p.connect(layer, 0, p.obj("print led"), 0);
  for (const std::string& receiver : watched) {
    p.connect(p.obj("r velkor-" + receiver), 0, p.obj("print " + receiver), 0);
  }
  p.at(1, "; velkor-midi-map " + map);
  p.at(5, messages);
  pdrun::Result result = pdrun::run(
      p, dir.path(),
      {.run_ms = 20, .dsp = false, .extra_args = {"-path", pdrun::library_dir() + "/instrument"}});
  Strings got;
  for (const std::string& line : result.lines) {
    for (const std::string& tag : watched) {
      if (line.rfind(tag + ": ", 0) == 0) got.push_back(line);
    }
    if (line.rfind("led: ", 0) == 0) got.push_back(line);
  }
  return got;
}

TEST(MidiMapping, TheDefaultMappingPlaysButtonsKnobsAndThePedal) {
  const struct {
    const char* what;
    std::string messages;
    Strings got;
  } cases[] = {
      {"a pad press and release", "; note 36 100 1; note 36 0 1", {"rec-L: 1", "rec-L: 0"}},
      {"any channel", "; note 41 1 16", {"erase-R: 1"}},
      {"the link pad", "; note 44 90 1; note 44 0 1", {"link: 1", "link: 0"}},
      {"a knob over its whole travel", "; cc 0 31 1; cc 64 31 1; cc 127 31 1",
       {"start-R: 0", "start-R: 516", "start-R: 1023"}},
      {"the sustain pedal is a button", "; cc 127 64 1; cc 63 64 1; cc 64 64 1",
       {"rec-L: 1", "rec-L: 0", "rec-L: 1"}},
      {"unmapped notes and controllers do nothing", "; note 99 100 1; cc 5 99 1", {}},
      {"the LED codes light the rec pads", "; velkor-led-L 5; velkor-led-R 2",
       {"led: 36 5 1", "led: 40 2 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(play(kDefaultMap, c.messages, {"rec-L", "erase-R", "link", "start-R"}), c.got);
  }
}

TEST(MidiMapping, AMapOfOneChannelIgnoresTheOthersAndAnotherMapCanBeRead) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("one.txt"),
                          "channel 2\nnote 60 retrig-L\ncc 7 dub-L\nled R 61 3\n");
  testsupport::write_file(dir.file("two.txt"), "note 60 erase-L\n");
  EXPECT_EQ(play(dir.file("one.txt"),
                 "; note 60 100 1; note 60 100 2; cc 127 7 3; cc 127 7 2; velkor-led-L 1; "
                 "velkor-led-R 4",
                 {"retrig-L", "dub-L"}),
            (Strings{"retrig-L: 1", "dub-L: 1023", "led: 61 4 3"}));
  EXPECT_EQ(play(dir.file("one.txt"),
                 "; velkor-midi-map " + dir.file("two.txt") + "; note 60 100 5",
                 {"retrig-L", "erase-L"}),
            (Strings{"erase-L: 1"}));
}

}  // namespace
