// Starting the instrument at boot: velkor_start.sh turns the settings file into Pd's flags
// (a stand-in Pd prints what it was given), and systemd accepts the installed unit.
#include "files.h"
#include "process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

// Every test runs the start script through /bin/sh, so it needs no execute bit.
const std::string kStart = std::string(VELKOR_BUILD_DIR) + "/velkor/instrument/velkor_start.sh";

// What velkor_start.sh ran, one argument per line, with the settings `settings` (none when
// empty).
testsupport::ProcessResult start(const testsupport::TempDir& dir, const std::string& settings) {
  // Writes an executable script named pd that prints each argument on its own line, so the run's
  // output is exactly the argument list the start script passes on.
  const std::string pd = dir.file("pd");
  testsupport::write_file(pd, "#!/bin/sh\nprintf '%s\\n' \"$@\"\n");
  chmod(pd.c_str(), 0755);
  std::vector<std::string> argv = {"/bin/sh", kStart};
  if (!settings.empty()) {
    // The settings end with VELKOR_PD naming that script; with empty settings no file is written
    // and the start script gets no argument.
    testsupport::write_file(dir.file("velkor.settings"), settings + "\nVELKOR_PD=" + pd + "\n");
    argv.push_back(dir.file("velkor.settings"));
  }
  // PATH begins with the temporary folder, so a pd looked up through PATH is the printing script
  // as well.
  return testsupport::run_process(argv, "", 10, {{"PATH=" + dir.path() + ":/usr/bin:/bin"}});
}

// Ends every word with a newline, as the printing script writes them.
std::string lines(std::initializer_list<const char*> words) {
  std::string text;
  for (const char* word : words) text += std::string(word) + "\n";
  return text;
}

TEST(StartAtBoot, TheSettingsBecomePdsFlags) {
  testsupport::TempDir dir;
  const std::string instrument = std::string(VELKOR_BUILD_DIR) + "/velkor/instrument/velkor_instrument.pd";
  // The expected order is fixed: the fixed flags, the audio settings, the devices, the map as a
  // -send message, VELKOR_PD_FLAGS split at its space into two arguments, and -open with the patch
  // last.
  testsupport::ProcessResult r = start(
      dir, "VELKOR_AUDIO_DEVICE=3\nVELKOR_SAMPLE_RATE=48000\nVELKOR_AUDIO_BUFFER_MS=20\n"
           "VELKOR_BLOCK_SIZE=128\nVELKOR_MIDI_DEVICE=1\nVELKOR_MIDI_MAP=/home/pi/mine.txt\n"
           "VELKOR_PD_FLAGS='-verbose -noloadbang'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, lines({"-nogui", "-rt", "-alsa", "-r", "48000", "-audiobuf", "20", "-blocksize",
                          "128", "-inchannels", "2", "-outchannels", "2", "-audiodev", "3",
                          "-mididev", "1", "-send", "velkor-midi-map /home/pi/mine.txt",
                          "-verbose", "-noloadbang", "-open"}) + instrument + "\n");

  // Settings holding only a comment give the defaults: 44100, 10 ms, block 64, no -audiodev, and
  // -nomidi in place of -mididev and the map.
  r = start(dir, "# nothing changed");
  EXPECT_EQ(r.out, lines({"-nogui", "-rt", "-alsa", "-r", "44100", "-audiobuf", "10", "-blocksize",
                          "64", "-inchannels", "2", "-outchannels", "2", "-nomidi", "-open"}) +
                       instrument + "\n");
}

TEST(StartAtBoot, AMissingSettingsFileStopsTheStart) {
  // The settings path points nowhere; the script exits 1 and names the file on standard error.
  testsupport::ProcessResult r =
      testsupport::run_process({"/bin/sh", kStart, "/nonexistent/velkor.settings"}, "", 10);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot read the settings file /nonexistent/velkor.settings"),
            std::string::npos);
}

// A stop (SIGTERM to the script) has Pd quit with SIGINT, on which it writes out what the
// recorders still hold; a SIGTERM would end it at once. The stand-in Pd says which it got.
TEST(StartAtBoot, AStopHasPdQuitAsOnItsOwnQuit) {
  testsupport::TempDir dir;
  const std::string pd = dir.file("pd");
  // The python script prints which signal it got and exits 1. It creates the started file only
  // after both handlers are set, so a signal sent once that file exists is always caught.
  testsupport::write_file(pd,
                          "#!/usr/bin/env python3\n"
                          "import signal, sys, time\n"
                          "def ended(signum, frame):\n"
                          "    print(signal.Signals(signum).name, flush=True)\n"
                          "    sys.exit(1)\n"
                          "signal.signal(signal.SIGINT, ended)\n"
                          "signal.signal(signal.SIGTERM, ended)\n"
                          "open('" + dir.file("started") + "', 'w').close()\n"
                          "time.sleep(60)\n");
  chmod(pd.c_str(), 0755);
  testsupport::write_file(dir.file("velkor.settings"), "VELKOR_PD=" + pd + "\n");
  // The outer shell starts the script in the background, polls for the started file, sends SIGTERM
  // to the script, and prints the script's exit status.
  testsupport::ProcessResult r = testsupport::run_process(
      {"/bin/sh", "-c",
       "/bin/sh \"$0\" \"$1\" & s=$!; until [ -f \"$2\" ]; do sleep 0.02; done; "
       "kill -TERM $s; wait $s; echo \"status $?\"",
       kStart, dir.file("velkor.settings"), dir.file("started")},
      "", 30);
  // SIGINT reached the python script, and the script still ended with 0 although the python script
  // exited 1.
  EXPECT_EQ(r.out, "SIGINT\nstatus 0\n") << r.err;
}

TEST(StartAtBoot, SystemdAcceptsTheInstalledUnit) {
  // Skipped where systemd-analyze is missing.
  if (!testsupport::file_exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
  testsupport::TempDir dir;
  testsupport::ProcessResult install = testsupport::run_process(
      {VELKOR_CMAKE, "--install", VELKOR_BUILD_DIR, "--prefix", dir.file("prefix")}, "", 120);
  ASSERT_EQ(install.exit_code, 0) << install.err;
  const std::string unit = testsupport::read_file(dir.file("prefix/lib/systemd/system/velkor@.service"));
  // The installed template must start the script with the installed settings file, both paths
  // quoted so a prefix with spaces still works.
  EXPECT_NE(unit.find("ExecStart=/bin/sh \"" + dir.file("prefix") +
                      "/lib/pd-externals/velkor/instrument/velkor_start.sh\" \"" +
                      dir.file("prefix") + "/etc/velkor/velkor.settings\""),
            std::string::npos) << unit;
  EXPECT_TRUE(testsupport::file_exists(dir.file("prefix/etc/velkor/velkor.settings")));
  // An instance of the template, as `systemctl enable velkor@root` makes it.
  testsupport::write_file(dir.file("velkor@.service"), unit);
  testsupport::ProcessResult verify = testsupport::run_process(
      {"/usr/bin/systemd-analyze", "verify", dir.file("velkor@root.service")}, "", 60);
  EXPECT_EQ(verify.exit_code, 0);
  EXPECT_EQ(verify.out + verify.err, "");
}

}  // namespace
