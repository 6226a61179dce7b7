// stowfile run as a process: its exit codes and texts are what the runner's command lines
// and their authors see; its copy must never leave a damaged destination behind.
#include "files.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::ProcessResult;
using testsupport::TempDir;
using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;

const std::string kStowfile = VELKOR_BINDIR "/stowfile";

ProcessResult stowfile(const std::vector<std::string>& args, const std::string& cwd = "") {
  std::vector<std::string> argv = {kStowfile};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ProcessOptions options;
  options.cwd = cwd;
  return testsupport::run_process(argv, "", 60, options);
}

// Runs stowfile as an unprivileged user (when the tests run as root, which permission
// checks would not stop). `dir` is opened up for that user.
ProcessResult stowfile_unprivileged(const TempDir& dir, const std::vector<std::string>& args) {
  // Without root the caller's own permissions already apply, so stowfile runs as it is.
  if (getuid() != 0) {
    return stowfile(args);
  }
  // The folder must let uid 65534 create and rename the temporary file; setpriv then sets real and
  // effective ids to 65534 and drops supplementary groups before starting stowfile.
  chmod(dir.path().c_str(), 0777);
  std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups", "--", kStowfile};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run_process(argv, "", 60);
}

// Sorted so that tests can compare against literal lists whatever order readdir gives; a folder
// that cannot be opened gives an empty list.
std::vector<std::string> folder_entries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Checks the shape of an error report: its first line names the error and the errno behind
// it, then come the usage line, both options and every error number with its meaning.
// Returns the errno it names (-1 when the first line is missing).
int expect_report(const std::string& err, int error) {
  // kHelp begins with a newline, so the first line is preceded by one; rfind at position 0 tests
  // for a prefix.
  const std::string first = "\nError " + std::to_string(error) + " - see below\t\t(underlying errno=";
  EXPECT_EQ(err.rfind(first, 0), 0u) << err;
  EXPECT_NE(err.find("\nUsage: stowfile [-q] <source> <destination>\n"), std::string::npos) << err;
  EXPECT_NE(err.find("\n-q\t- quiet option"), std::string::npos) << err;
  EXPECT_NE(err.find("\n-v\t- verbose option"), std::string::npos) << err;
  const char* meanings[] = {"incorrect number of arguments",
                            "unable to find <source>",
                            "<source> is not a regular file",
                            "<destination> not a regular file or directory",
                            "open <source> failed (see errno)",
                            "create <destination> failed (see errno)",
                            "read error (see errno)",
                            "write error (see errno)"};
  for (int number = 1; number <= 8; number++) {
    EXPECT_NE(err.find("\n\t" + std::to_string(number) + "\t- " + meanings[number - 1] + "\n"),
              std::string::npos)
        << "error " << number << " not listed in\n" << err;
  }
  // The help text ends in a blank line; output shorter than two bytes is compared whole and so
  // fails.
  EXPECT_EQ(err.size() >= 2 ? err.substr(err.size() - 2) : err, "\n\n");
  if (err.rfind(first, 0) != 0) return -1;
  // atoi reads the digits after "errno=" and stops at the closing parenthesis.
  return atoi(err.c_str() + first.size());
}

TEST(Stowfile, WrongArgumentsPrintTheHelpTextAndExitWith1) {
  // stowfile takes three arguments, or four when the first is exactly -q or -v. "-x" is no option,
  // and "-q -v a b" is one argument too many because only one option fits.
  const std::vector<std::vector<std::string>> wrong = {
      {}, {"only-one"}, {"-q"}, {"-x", "a", "b"}, {"-q", "-v", "a", "b"}, {"a", "b", "c", "d"}};
  for (const auto& args : wrong) {
    ProcessResult r = stowfile(args);
    EXPECT_EQ(r.exit_code, 1) << args.size();
    expect_report(r.err, 1);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Stowfile, EachFailureHasItsNumberAndLeavesTheDestinationAlone) {
  TempDir dir;
  std::string src = dir.file("src"), dest = dir.file("dest"), big = dir.file("big");
  write_file(src, "new");
  write_file(dest, "old");
  write_file(big, std::string(1 << 20, 'b'));
  mkfifo(dir.file("fifo").c_str(), 0600);
  struct Case {
    std::vector<std::string> argv;  // with sh -c, to limit the file size
    int error;
  };
  // Traced through stowfile: a folder or a FIFO as source passes stat but is not regular (3).
  // /dev/null or a FIFO as destination exists but is neither file nor folder (4). A missing folder
  // makes mkostemp fail, and a trailing "/" gives an empty pattern reported as EISDIR (both 6).
  // /proc/self/mem opens, but its first read fails (7). The size limit makes a write of big fail,
  // and ignoring SIGXFSZ makes that write return an error instead of killing stowfile (8).
  const Case cases[] = {
      {{kStowfile, dir.file("missing"), dest}, 2},
      {{kStowfile, dir.path(), dest}, 3},
      {{kStowfile, dir.file("fifo"), dest}, 3},
      {{kStowfile, src, "/dev/null"}, 4},
      {{kStowfile, src, dir.file("fifo")}, 4},
      {{kStowfile, src, dir.file("no-such-folder/dest")}, 6},
      {{kStowfile, src, dir.file("no-such-folder/")}, 6},
      {{kStowfile, "/proc/self/mem", dest}, 7},  // a regular file whose start cannot be read
      {{"sh", "-c", "ulimit -f 64; trap '' XFSZ; exec " + kStowfile + " " + big + " " + dest}, 8},
  };
  for (const Case& c : cases) {
    ProcessResult r = testsupport::run_process(c.argv, "", 60);
    EXPECT_EQ(r.exit_code, c.error) << c.argv.back();
    expect_report(r.err, c.error);
    EXPECT_EQ(read_file(dest), "old") << c.argv.back();
  }
  // Failures after the temporary file is made unlink it, so only the four files made above remain.
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"big", "dest", "fifo", "src"}))
      << "a temporary file was left behind";
}

// A small tmpfs that really fills up, mounted for the length of a test.
class SmallFileSystem {
 public:
  // errno is kept right after mount so that why_not can explain a failed mount; the destructor
  // unmounts only what this object mounted.
  SmallFileSystem(const std::string& path, const std::string& size) : path_(path) {
    mkdir(path.c_str(), 0755);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    cause_ = errno;
  }
  ~SmallFileSystem() {
    if (mounted_) umount(path_.c_str());
  }
  bool mounted() const { return mounted_; }
  std::string why_not() const { return strerror(cause_); }

 private:
  std::string path_;
  bool mounted_ = false;
  int cause_ = 0;
};

TEST(Stowfile, AFullDiskIsError8WithItsCauseAndTheDestinationStaysTheOldFile) {
  TempDir dir;
  // A 1 MiB source cannot fit in 256 KiB, so writing the temporary file fails part-way.
  SmallFileSystem small(dir.file("small"), "256k");
  if (!small.mounted()) {
    GTEST_SKIP() << "no small tmpfs to fill: mounting one needs root in a system that allows it ("
                 << small.why_not() << ")";
  }
  std::string src = dir.file("take"), dest = dir.file("small/take");
  write_file(src, std::string(1 << 20, 't'));
  write_file(dest, "old");
  ProcessResult r = stowfile({src, dest});
  EXPECT_EQ(r.exit_code, 8);
  // The first write takes what fits and the next one reports ENOSPC; abandon keeps errno across
  // its close and unlink, so the report names it.
  EXPECT_EQ(expect_report(r.err, 8), ENOSPC);
  EXPECT_EQ(read_file(dest), "old");
  EXPECT_EQ(folder_entries(dir.file("small")), std::vector<std::string>{"take"})
      << "a temporary file was left behind";
}

TEST(Stowfile, AnUnreadableSourceOrReadOnlyDestinationIsRefusedBeforeAnythingChanges) {
  TempDir dir;
  std::string src = dir.file("src"), dest = dir.file("dest");
  write_file(src, "new");
  write_file(dest, "old");
  // With the source unreadable, open fails with EACCES before anything at the destination is
  // looked at, and the writable destination cannot be the cause.
  chmod(src.c_str(), 0000);
  chmod(dest.c_str(), 0666);
  ProcessResult r = stowfile_unprivileged(dir, {src, dest});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(expect_report(r.err, 5), EACCES);
  EXPECT_EQ(read_file(dest), "old");

  chmod(src.c_str(), 0644);
  // The destination is read-only but sits in a folder anyone can write, so rename could replace
  // it. stowfile's access check refuses it with 6 before mkostemp runs, which is why no temporary
  // file appears.
  chmod(dest.c_str(), 0444);
  r = stowfile_unprivileged(dir, {src, dest});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(read_file(dest), "old");
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"dest", "src"}));
}

TEST(Stowfile, QuietReportsNothingButKeepsTheExitCode) {
  TempDir dir;
  ProcessResult r = stowfile({"-q", dir.file("missing"), dir.file("dest")});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  write_file(dir.file("src"), "data");
  r = stowfile({"-q", dir.file("src"), dir.file("dest")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(dir.file("dest")), "data");
}

TEST(Stowfile, CopiesIntoAFolderGivenWithDoubledAndTrailingSlashes) {
  TempDir dir;
  mkdir(dir.file("in").c_str(), 0755);
  mkdir(dir.file("out").c_str(), 0755);
  write_file(dir.file("in/take.raw"), "samples");
  // The expected lines trace each stage: split_source keeps the doubles in "//in/", and
  // destination_path prints "/out//" plus "/take.raw" uncleaned. Only the last line, after
  // clean_path, shows single slashes.
  std::string src = dir.path() + "//in//take.raw", out = dir.path() + "/out//";
  ProcessResult r = stowfile({"-v", src, out});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("out/take.raw")), "samples");
  EXPECT_EQ(r.out, "argv[0]=[" + kStowfile + "]\n" +
                       "argv[1]=[-v]\n"
                       "argv[2]=[" + src + "]\n"
                       "argv[3]=[" + out + "]\n"
                       "sourcepath=[" + dir.path() + "//in/] : sourceFile=[take.raw]\n"
                       "dest=[" + out + "/take.raw]\n"
                       "stowfile " + dir.path() + "/in/take.raw " + dir.path() + "/out/take.raw\n");
  EXPECT_EQ(folder_entries(dir.file("out")), std::vector<std::string>{"take.raw"});
}

TEST(Stowfile, ASourceWithoutFolderIsReadFromTheWorkingFolder) {
  TempDir dir;
  write_file(dir.file("take.raw"), "samples");
  mkdir(dir.file("out").c_str(), 0755);
  ProcessResult r = stowfile({"-v", "take.raw", "out"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // A bare source gets folder "./", and "out" names a folder, so the copy lands at out/take.raw
  // relative to the working folder.
  EXPECT_NE(r.out.find("sourcepath=[./] : sourceFile=[take.raw]\n"), std::string::npos);
  EXPECT_NE(r.out.find("stowfile ./take.raw out/take.raw\n"), std::string::npos);
  EXPECT_EQ(read_file(dir.file("out/take.raw")), "samples");
}

TEST(Stowfile, TheCopyTakesTheSourcesPermissionBitsWhetherNewOrOverwritten) {
  TempDir dir;
  std::string src = dir.file("src");
  write_file(src, "new and longer");
  chmod(src.c_str(), 0751);
  // mkostemp creates the temporary file with mode 0600; the source's 0751 comes from the fchmod
  // done before writing.
  ASSERT_EQ(stowfile({src, dir.file("fresh")}).exit_code, 0);
  EXPECT_EQ(mode_of(dir.file("fresh")), 0751u);
  EXPECT_EQ(read_file(dir.file("fresh")), "new and longer");

  write_file(dir.file("existing"), "old content that is longer than the new one");
  chmod(dir.file("existing").c_str(), 0600);
  chmod(src.c_str(), 0640);
  // The renamed temporary file replaces the old 0600 file, so neither the old mode nor the old
  // longer tail survives.
  ASSERT_EQ(stowfile({src, dir.file("existing")}).exit_code, 0);
  EXPECT_EQ(mode_of(dir.file("existing")), 0640u);
  EXPECT_EQ(read_file(dir.file("existing")), "new and longer");

  write_file(src, "");
  ASSERT_EQ(stowfile({src, dir.file("existing")}).exit_code, 0);
  EXPECT_EQ(read_file(dir.file("existing")), "");
}

TEST(Stowfile, CopyingAFileOntoItselfOrThroughALinkKeepsEverything) {
  TempDir dir;
  std::string file = dir.file("file");
  write_file(file, "content");
  // The source is opened before the rename, so reading continues from the original file, and the
  // rename puts an identical copy in its place.
  EXPECT_EQ(stowfile({file, file}).exit_code, 0);
  EXPECT_EQ(read_file(file), "content");

  ASSERT_EQ(symlink("file", dir.file("link").c_str()), 0);
  write_file(dir.file("src"), "through the link");
  // realpath resolves the link, so the rename replaces "file" and "link" stays a symbolic link
  // showing the new content.
  EXPECT_EQ(stowfile({dir.file("src"), dir.file("link")}).exit_code, 0);
  struct stat st;
  ASSERT_EQ(lstat(dir.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(file), "through the link");
}

// Killing a copy at any moment leaves the destination either as it was or as the complete
// new file; only a temporary file may be left beside it.
TEST(Stowfile, AKilledCopyLeavesTheOldOrTheNewFileNeverAPartialOne) {
  TempDir dir;
  // Random contents of two sizes from a fixed seed make any mix of old and new, or any truncated
  // file, unequal to both.
  std::string old_content(3 << 20, '\0'), new_content(5 << 20, '\0');
  std::mt19937 random(20240611);
  for (char& c : old_content) c = static_cast<char>(random());
  for (char& c : new_content) c = static_cast<char>(random());
  std::string src = dir.file("new"), dest = dir.file("dest");
  write_file(src, new_content);

  // How long a whole copy takes here, from starting the process to its end.
  std::vector<double> durations;
  for (int i = 0; i < 3; i++) {
    write_file(dest, old_content);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(stowfile({src, dest}).exit_code, 0);
    durations.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(durations.begin(), durations.end());
  // Kill moments go up to one and a half times the median of the three timings, so some kills come
  // after the copy has finished.
  std::uniform_real_distribution<double> moment(0, 1.5 * durations[1]);

  int kept_old = 0, got_new = 0;
  for (int run = 0; run < 30; run++) {
    write_file(dest, old_content);
    testsupport::Process copy({kStowfile, src, dest});
    std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    // SIGKILL cannot be caught, so abandon never runs and a temporary file may be left behind.
    copy.kill(SIGKILL);
    copy.wait(60);
    std::string now = read_file(dest);
    ASSERT_TRUE(now == old_content || now == new_content)
        << "run " << run << ": a destination of " << now.size() << " bytes";
    (now == old_content ? kept_old : got_new)++;
    // Leftovers are removed so that each run starts from the same folder.
    for (const std::string& name : folder_entries(dir.path())) {
      if (name != "new" && name != "dest") unlink(dir.file(name).c_str());
    }
  }
  // The kills landed both before and after the copy was complete.
  EXPECT_GT(kept_old, 0);
  EXPECT_GT(got_new, 0);
}

}  // namespace
