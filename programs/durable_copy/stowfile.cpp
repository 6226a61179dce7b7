// stowfile [-q | -v] <source> <destination>
//
// Copies a regular file with every write synchronised to the medium. The copy is written
// to a temporary file beside the destination and renamed over it only when complete, so
// that after a crash or a power cut the destination is either the old or the new file.
#include "stow_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Error {
  kArguments = 1,
  kSourceMissing = 2,
  kSourceNotRegular = 3,
  kDestinationKind = 4,
  kOpenSource = 5,
  kCreateDestination = 6,
  kRead = 7,
  kWrite = 8,
};

const char kHelp[] =
    "\n"
    "Error %d - see below\t\t(underlying errno=%d)\n"
    "\n"
    "Usage: stowfile [-q] <source> <destination>\n"
    "\n"
    "\tPerforms a copy of <source> to <destination>, synchronising each write such that\n"
    "\tall changed information can be retrieved even after a system crash or reboot.\n"
    "\tThis includes writing through or flushing a disk cache if present.\n"
    "\n"
    "\t<source> must be a regular file that is readable.\n"
    "\t<destination> must be either a writable file or a writable directory\n"
    "\tIf <destination is a directory, then a file with the same name as <source> will be "
    "created.\n"
    "\tIf the <destination> file exists, then it is overwritten.\n"
    "\n"
    "-q\t- quiet option - suppress all output\n"
    "-v\t- verbose option - print the arguments and the paths used\n"
    "\n"
    "Errors:\n"
    "\t%d\t- incorrect number of arguments\n"
    "\t%d\t- unable to find <source>\n"
    "\t%d\t- <source> is not a regular file\n"
    "\t%d\t- <destination> not a regular file or directory\n"
    "\t%d\t- open <source> failed (see errno)\n"
    "\t%d\t- create <destination> failed (see errno)\n"
    "\t%d\t- read error (see errno)\n"
    "\t%d\t- write error (see errno)\n"
    "\n";

bool quiet = false;
bool verbose = false;

[[noreturn]] void fail(Error error) {
  if (!quiet) {
    fprintf(stderr, kHelp, error, errno, kArguments, kSourceMissing, kSourceNotRegular,
            kDestinationKind, kOpenSource, kCreateDestination, kRead, kWrite);
  }
  exit(error);
}

// What is left to undo when the copy fails part-way: the source stays open, the
// temporary file goes. errno is kept for the report.
struct Copy {
  int source = -1;
  int temporary = -1;
  std::string temporary_path;

  [[noreturn]] void abandon(Error error) {
    int cause = errno;
    if (temporary >= 0) {
      close(temporary);
    }
    if (!temporary_path.empty()) {
      unlink(temporary_path.c_str());
    }
    close(source);
    errno = cause;
    fail(error);
  }
};

// A destination that is a symbolic link keeps being one: the copy replaces the file it
// points to, as writing through the link would.
std::string file_to_replace(const std::string& destination) {
  struct stat st;
  if (lstat(destination.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* target = realpath(destination.c_str(), nullptr)) {
      std::string resolved = target;
      free(target);
      return resolved;
    }
  }
  return destination;
}

// Writes all `count` bytes, going on after a short write (a medium that fills part-way
// takes what fits, and only the next write says why it cannot take more). False, with
// errno saying why, when a write fails.
bool write_all_of(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, data, count);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      if (written == 0) {
        errno = EIO;  // no progress and no reason given
      }
      return false;
    }
    data += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// Makes the rename itself durable. A file system that cannot synchronise a folder says
// EINVAL; the data is on the medium either way.
bool sync_folder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  bool synced = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return synced;
}

int cp_sync(const std::string& source_path, const std::string& destination_path) {
  static char buffer[131072];
  if (verbose) {
    printf("stowfile %s %s\n", source_path.c_str(), destination_path.c_str());
  }
  // The source is opened before anything at the destination is touched, so that a source
  // that cannot be read never costs the destination.
  Copy copy;
  copy.source = open(source_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (copy.source < 0) {
    fail(kOpenSource);
  }
  std::string target = file_to_replace(destination_path);
  std::string pattern = velkor::temporary_pattern(target);
  if (pattern.empty()) {
    errno = EISDIR;
    copy.abandon(kCreateDestination);
  }
  // Renaming would replace a file that the user may not write to; opening it would not.
  if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) {
    copy.abandon(kCreateDestination);
  }
  copy.temporary = mkostemp(&pattern[0], O_SYNC | O_CLOEXEC);
  if (copy.temporary < 0) {
    copy.abandon(kCreateDestination);
  }
  copy.temporary_path = pattern;

  struct stat st;
  if (fstat(copy.source, &st) == 0) {
    fchmod(copy.temporary, st.st_mode & 07777);  // some file systems keep no modes
  }
  for (;;) {
    ssize_t got = read(copy.source, buffer, sizeof buffer);
    if (got < 0) {
      copy.abandon(kRead);
    }
    if (got == 0) {
      break;
    }
    if (!write_all_of(copy.temporary, buffer, static_cast<size_t>(got))) {
      copy.abandon(kWrite);
    }
  }
  // The data went out with each write; this also covers the mode of an empty copy.
  bool synced = fsync(copy.temporary) == 0;
  int cause = errno;
  bool closed = close(copy.temporary) == 0;
  copy.temporary = -1;
  if (!synced || !closed) {
    errno = synced ? errno : cause;
    copy.abandon(kWrite);
  }
  if (rename(copy.temporary_path.c_str(), target.c_str()) != 0) {
    copy.abandon(kCreateDestination);
  }
  close(copy.source);
  if (!sync_folder(velkor::folder_of(target))) {
    fail(kWrite);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* source = nullptr;
  const char* destination = nullptr;
  if (argc == 3) {
    source = argv[1];
    destination = argv[2];
  } else if (argc == 4 && (strcmp(argv[1], "-q") == 0 || strcmp(argv[1], "-v") == 0)) {
    quiet = argv[1][1] == 'q';
    verbose = argv[1][1] == 'v';
    source = argv[2];
    destination = argv[3];
  } else {
    fail(kArguments);
  }
  if (verbose) {
    for (int i = 0; i < argc; i++) {
      printf("argv[%d]=[%s]\n", i, argv[i]);
    }
  }

  struct stat st;
  if (stat(source, &st) != 0) {
    fail(kSourceMissing);
  }
  if (!S_ISREG(st.st_mode)) {
    fail(kSourceNotRegular);
  }
  velkor::SourceParts parts = velkor::split_source(source);
  if (verbose) {
    printf("sourcepath=[%s] : sourceFile=[%s]\n", parts.folder.c_str(), parts.name.c_str());
  }

  bool into_folder = false;
  if (stat(destination, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      into_folder = true;
    } else if (!S_ISREG(st.st_mode)) {
      fail(kDestinationKind);
    }
  }
  std::string destination_path = velkor::destination_path(destination, into_folder, parts.name);
  if (verbose) {
    printf("dest=[%s]\n", destination_path.c_str());
  }
  return cp_sync(velkor::clean_path(velkor::source_path(parts)),
                 velkor::clean_path(destination_path));
}
