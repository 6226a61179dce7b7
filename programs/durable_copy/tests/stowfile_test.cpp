// stowfile run as a process: its exit codes and texts are what the runner's command lines
// and their authors see; its copy must never leave a damaged destination behind.
#include "files.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <random>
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
  if (getuid() != 0) {
    return stowfile(args);
  }
  chmod(dir.path().c_str(), 0777);
  std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups", "--", kStowfile};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run_process(argv, "", 60);
}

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

std::string help(int error, const std::string& err_text) {
  // The report begins "\nError <n> - see below\t\t(underlying errno=<e>)"; the rest is fixed.
  return "\nError " + std::to_string(error) + " - see below\t\t(underlying errno=" +
         err_text.substr(err_text.find("errno=") + 6, err_text.find(')') - err_text.find("errno=") - 6) +
         ")\n"
         "\n"
         "Usage: stowfile [-q] <source> <destination>\n"
         "\n"
         "\tPerforms a copy of <source> to <destination>, synchronising each write such that\n"
         "\tall changed information can be retrieved even after a system crash or reboot.\n"
         "\tThis includes writing through or flushing a disk cache if present.\n"
         "\n"
         "\t<source> must be a regular file that is readable.\n"
         "\t<destination> must be either a writable file or a writable directory\n"
         "\tIf <destination is a directory, then a file with the same name as <source> will be created.\n"
         "\tIf the <destination> file exists, then it is overwritten.\n"
         "\n"
         "-q\t- quiet option - suppress all output\n"
         "\n"
         "Errors:\n"
         "\t1\t- incorrect number of arguments\n"
         "\t2\t- unable to find <source>\n"
         "\t3\t- <source> is not a regular file\n"
         "\t4\t- <destination> not a regular file or directory\n"
         "\t5\t- open <source> failed (see errno)\n"
         "\t6\t- create <destination> failed (see errno)\n"
         "\t7\t- read error (see errno)\n"
         "\t8\t- write error (see errno)\n"
         "\n";
}

TEST(Stowfile, WrongArgumentsPrintTheHelpTextAndExitWith1) {
  const std::vector<std::vector<std::string>> wrong = {
      {}, {"only-one"}, {"-q"}, {"-x", "a", "b"}, {"-q", "-v", "a", "b"}, {"a", "b", "c", "d"}};
  for (const auto& args : wrong) {
    ProcessResult r = stowfile(args);
    EXPECT_EQ(r.exit_code, 1) << args.size();
    EXPECT_EQ(r.err, help(1, r.err));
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
    EXPECT_EQ(r.err, help(c.error, r.err)) << c.argv.back();
    EXPECT_EQ(read_file(dest), "old") << c.argv.back();
  }
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"big", "dest", "fifo", "src"}))
      << "a temporary file was left behind";
}

TEST(Stowfile, AnUnreadableSourceOrReadOnlyDestinationIsRefusedBeforeAnythingChanges) {
  TempDir dir;
  std::string src = dir.file("src"), dest = dir.file("dest");
  write_file(src, "new");
  write_file(dest, "old");
  chmod(src.c_str(), 0000);
  chmod(dest.c_str(), 0666);
  ProcessResult r = stowfile_unprivileged(dir, {src, dest});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err, help(5, r.err));
  EXPECT_NE(r.err.find("errno=13)"), std::string::npos);  // EACCES
  EXPECT_EQ(read_file(dest), "old");

  chmod(src.c_str(), 0644);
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
  EXPECT_NE(r.out.find("sourcepath=[./] : sourceFile=[take.raw]\n"), std::string::npos);
  EXPECT_NE(r.out.find("stowfile ./take.raw out/take.raw\n"), std::string::npos);
  EXPECT_EQ(read_file(dir.file("out/take.raw")), "samples");
}

TEST(Stowfile, TheCopyTakesTheSourcesPermissionBitsWhetherNewOrOverwritten) {
  TempDir dir;
  std::string src = dir.file("src");
  write_file(src, "new and longer");
  chmod(src.c_str(), 0751);
  ASSERT_EQ(stowfile({src, dir.file("fresh")}).exit_code, 0);
  EXPECT_EQ(mode_of(dir.file("fresh")), 0751u);
  EXPECT_EQ(read_file(dir.file("fresh")), "new and longer");

  write_file(dir.file("existing"), "old content that is longer than the new one");
  chmod(dir.file("existing").c_str(), 0600);
  chmod(src.c_str(), 0640);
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
  EXPECT_EQ(stowfile({file, file}).exit_code, 0);
  EXPECT_EQ(read_file(file), "content");

  ASSERT_EQ(symlink("file", dir.file("link").c_str()), 0);
  write_file(dir.file("src"), "through the link");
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
  std::uniform_real_distribution<double> moment(0, 1.5 * durations[1]);

  int kept_old = 0, got_new = 0;
  for (int run = 0; run < 30; run++) {
    write_file(dest, old_content);
    testsupport::Process copy({kStowfile, src, dest});
    std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    copy.kill(SIGKILL);
    copy.wait(60);
    std::string now = read_file(dest);
    ASSERT_TRUE(now == old_content || now == new_content)
        << "run " << run << ": a destination of " << now.size() << " bytes";
    (now == old_content ? kept_old : got_new)++;
    for (const std::string& name : folder_entries(dir.path())) {
      if (name != "new" && name != "dest") unlink(dir.file(name).c_str());
    }
  }
  // The kills landed both before and after the copy was complete.
  EXPECT_GT(kept_old, 0);
  EXPECT_GT(got_new, 0);
}

}  // namespace
