/*
 * Builds Pd patches in memory and runs them in a real Pd process. Patch only records boxes,
 * connections and timed messages; text() turns them into a description that the patch-writer
 * program converts into patch text. run() writes that text into the given folder and starts Pd on
 * it. It then splits the combined output into lines and adds a non-fatal test failure for each
 * complaint, and Result filters those lines by print tag.
 */
#include "pd_run.h"

#include "files.h"
#include "process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace pdrun {

std::string library_dir() { return VELKOR_PD_LIBDIR; }

int Patch::obj(const std::string& text) {
  boxes_.push_back({"obj", text});
  // Indices count from 0 in the order boxes were added, the same numbers text() uses to name them.
  return static_cast<int>(boxes_.size()) - 1;
}

int Patch::msg(const std::string& text) {
  boxes_.push_back({"msg", text});
  return static_cast<int>(boxes_.size()) - 1;
}

void Patch::connect(int from, int outlet, int to, int inlet) {
  std::ostringstream line;
  line << from << " " << outlet << " " << to << " " << inlet;
  connections_.push_back(line.str());
}

void Patch::at(double ms, const std::string& message) { timed_.emplace_back(ms, message); }

void Patch::write_array_at(double ms, const std::string& array, const std::string& wav_path) {
  if (!has_soundfiler_) {
    // The soundfiler is added only on first use and is reached through a receive name. Every later
    // write is then just a timed message sent to it.
    int r = obj("r pdrun-soundfiler");
    int sf = obj("soundfiler");
    connect(r, 0, sf, 0);
    has_soundfiler_ = true;
  }
  // "-bytes 4" gives 4-byte samples, the 32-bit float WAV that read_wav reads back exactly.
  at(ms, "; pdrun-soundfiler write -bytes 4 " + wav_path + " " + array);
}

std::string Patch::text(double quit_ms, bool dsp) const {
  // The boxes are named by their index, as obj() and msg() returned it.
  std::ostringstream description;
  // Seventeen digits let any double time survive the trip through text, while 50.5 still prints as
  // 50.5.
  description.precision(17);
  for (size_t i = 0; i < boxes_.size(); i++) {
    description << boxes_[i].kind << " " << i << " " << boxes_[i].text << "\n";
  }
  for (const std::string& c : connections_) description << "connect " << c << "\n";
  if (dsp) description << "load pd dsp 1\n";
  for (const auto& [ms, message] : timed_) description << "at " << ms << " " << message << "\n";
  // The quit line comes last, after every timed message.
  description << "at " << quit_ms << " pd quit\n";

  testsupport::ProcessResult written =
      testsupport::run_process({VELKOR_PATCH_WRITER}, description.str(), 60);
  // A failing writer only adds a non-fatal failure, so its stdout is still returned and written.
  EXPECT_EQ(written.exit_code, 0) << "the patch writer failed: " << written.err << "\n"
                                  << description.str();
  return written.out;
}

std::vector<std::string> Result::printed(const std::string& tag) const {
  std::vector<std::string> values;
  std::string prefix = tag + ": ";
  for (const std::string& line : lines) {
    if (line.compare(0, prefix.size(), prefix) == 0) values.push_back(line.substr(prefix.size()));
  }
  return values;
}

std::vector<float> Result::printed_floats(const std::string& tag) const {
  std::vector<float> values;
  for (const std::string& v : printed(tag)) {
    char* end = nullptr;
    // strtof reads only the leading number, so a list "1 2" gives 1. For "bang", end stays at the
    // start and nothing is added.
    float f = std::strtof(v.c_str(), &end);
    if (end != v.c_str()) values.push_back(f);
  }
  return values;
}

Result run(const Patch& patch, const std::string& dir, const Options& options) {
  std::string file = dir + "/test-patch.pd";
  testsupport::write_file(file, patch.text(options.run_ms, options.dsp));

  std::vector<std::string> argv = options.launcher;
  // The launcher's words come before the Pd executable, and the extra flags come before -open and
  // the file.
  argv.insert(argv.end(), {VELKOR_PD_EXECUTABLE, "-batch", "-nrt", "-nosound", "-nomidi",
                           "-noprefs", "-stderr", "-r", "44100", "-path", library_dir()});
  argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
  argv.push_back("-open");
  argv.push_back(file);

  testsupport::ProcessOptions process_options;
  process_options.env = options.env;
  process_options.cwd = dir;
  testsupport::Process pd(argv, process_options);
  // Pd is given no input, so it sees end of input at once.
  pd.close_stdin();
  testsupport::ProcessResult r = pd.wait(options.timeout_s);

  Result result;
  result.exit_code = r.exit_code;
  result.timed_out = r.timed_out;
  // All of stdout comes before all of stderr, so lines from the two streams are not in time order.
  result.output = r.out + r.err;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) result.lines.push_back(line);

  EXPECT_FALSE(r.timed_out) << "Pd did not quit within " << options.timeout_s << " s\n"
                            << result.output;
  EXPECT_EQ(r.exit_code, 0) << "Pd ended badly\n" << result.output;
  for (const std::string& line : result.lines) {
    EXPECT_EQ(line.find("couldn't create"), std::string::npos) << result.output;
    // A connection to an inlet or outlet that does not exist is only posted, not an error.
    EXPECT_EQ(line.find("connection failed"), std::string::npos) << result.output;
    // allow_errors waives only the "error:" check; the other two checks stay.
    if (!options.allow_errors) {
      EXPECT_NE(line.compare(0, 6, "error:"), 0) << result.output;
    }
  }
  return result;
}

}  // namespace pdrun
