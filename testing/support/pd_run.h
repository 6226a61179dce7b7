// Running patches in the real Pd, in batch mode, for tests.
//
//   pdrun::Patch p;
//   int osc = p.obj("osc~ 440");
//   int rec = p.obj("velkor_rec~ buf " + dir.path());
//   p.obj("table buf 44100");
//   p.connect(osc, 0, rec, 1);
//   int r = p.obj("r rec1");  p.connect(r, 0, rec, 0);
//   p.at(10, "; rec1 rec 1");                  // a message box sent 10 ms after loading
//   p.at(200, "; rec1 rec 0; buf write " + dir.file("buf.txt"));
//   int pr = p.obj("print state");  p.connect(rec, 2, pr, 0);
//   pdrun::Result result = pdrun::run(p, dir.path(), {.run_ms = 300});
//   EXPECT_EQ(result.printed("state"), (std::vector<std::string>{"1", "2"}));
//
// Pd runs as `pd -batch -nrt -nosound -nomidi -noprefs -stderr -r 44100 -path <build>`;
// its logical time runs as fast as the machine allows, so seconds of audio take
// milliseconds. DSP is switched on when the patch loads, and Pd is told to quit after
// `run_ms` of logical time. run() fails the current test when Pd does not quit in time,
// exits with an error, or prints "couldn't create", "connection failed" or an error line
// (unless allowed).
#pragma once

#include <string>
#include <vector>

namespace pdrun {

class Patch {
 public:
  // An object box, e.g. "velkor_rec~ buf /tmp/x"; returns its index for connect().
  int obj(const std::string& text);
  // A message box, its text as typed into it ("duration $1", "; rec1 rec 1").
  int msg(const std::string& text);
  void connect(int from, int outlet, int to, int inlet);
  // A message box fired `ms` after loading (messages at the same time keep their order).
  void at(double ms, const std::string& message);

  // Writes an array into a 32-bit float WAV file `ms` after loading (read it back with
  // testsupport::read_wav): exact samples, unlike the array's own text "write".
  void write_array_at(double ms, const std::string& array, const std::string& wav_path);

  // The patch file's text, with DSP switched on at load when `dsp` and quit at `quit_ms`,
  // as testing/support/pdpatch writes it.
  std::string text(double quit_ms, bool dsp) const;

 private:
  struct Box {
    std::string kind, text;
  };
  std::vector<Box> boxes_;
  std::vector<std::string> connections_;
  std::vector<std::pair<double, std::string>> timed_;
  bool has_soundfiler_ = false;
};

struct Options {
  double run_ms = 100;      // logical time until Pd quits
  bool dsp = true;          // switch DSP on at load
  double timeout_s = 60;    // wall-clock limit for the whole run
  bool allow_errors = false;
  std::vector<std::string> env{};         // extra environment for Pd ("NAME=value")
  std::vector<std::string> extra_args{};  // extra Pd flags
  std::vector<std::string> launcher{};    // a command to start Pd through, e.g. as another user
};

struct Result {
  int exit_code = -1;
  bool timed_out = false;
  std::string output;              // everything Pd printed (stdout and stderr)
  std::vector<std::string> lines;  // the same, line by line

  // What [print <tag>] printed, in order, without the "<tag>: " prefix.
  std::vector<std::string> printed(const std::string& tag) const;
  // The same, read as numbers (a printed "bang" is skipped).
  std::vector<float> printed_floats(const std::string& tag) const;
};

// Writes the patch into `dir` and runs it (see above).
Result run(const Patch& patch, const std::string& dir, const Options& options = {});

// The build folder holding the plug-ins and help patches (what -path gets).
std::string library_dir();

}  // namespace pdrun
