/*
 * Turns a configuration file into a global singly linked list headed by confHead, then serves
 * requests against it. SetupConf feeds each line through ParseConfigurationLine and
 * AddConfiguration. Run reads newline-ended names from a descriptor, and AnswerRequest looks each
 * one up, runs its command with system() and builds one reply line. The list only grows, and the
 * first entry for a name is kept. SetupConf has to finish before Run, because lookups see only
 * what was added.
 */
#include "command_runner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <unistd.h>

namespace velkor {

Configuration* confHead = nullptr;

LineKind ParseConfigurationLine(const std::string& line, std::string* name, std::string* command) {
  // Checked first, so "#x" without a newline is unterminated rather than a comment.
  if (line.empty() || line.back() != '\n') {
    return LineKind::kUnterminated;
  }
  if (line[0] == '#') {
    return LineKind::kComment;
  }
  std::string text = line.substr(0, line.size() - 1);
  // The limit is checked before the carriage return is dropped: a 4094-character line followed by
  // \r is 4095 long and counts as too long.
  if (text.size() > kMaxConfigurationLine) {
    return LineKind::kTooLong;
  }
  // A command line that kept its carriage return would run a program whose name ends in it.
  if (!text.empty() && text.back() == '\r') {
    text.pop_back();
  }
  if (text.empty()) {
    return LineKind::kBlank;
  }
  size_t colon = text.find(':');
  if (colon == std::string::npos) {
    return LineKind::kNoColon;
  }
  *name = text.substr(0, colon);
  *command = text.substr(colon + 1);
  return LineKind::kEntry;
}

Configuration* NewConfiguration(const std::string& name, const std::string& command) {
  return new Configuration{name, command, nullptr};
}

static const Configuration* FindConfiguration(const std::string& name) {
  for (const Configuration* entry = confHead; entry; entry = entry->next) {
    if (entry->name == name) {
      return entry;
    }
  }
  return nullptr;
}

void AddConfiguration(const std::string& name, const std::string& command) {
  // A pointer to the link attaches the new entry at the tail, or at confHead when the list is
  // empty, without a special case; each add scans the whole list.
  Configuration** link = &confHead;
  for (; *link; link = &(*link)->next) {
    if ((*link)->name == name) {
      return;
    }
  }
  *link = NewConfiguration(name, command);
}

// Why a line that is neither an entry, a comment nor blank was of no use.
static const char* Unusable(LineKind kind) {
  switch (kind) {
    case LineKind::kNoColon:
      return "no ':' between a name and a command line";
    case LineKind::kUnterminated:
      return "no newline at its end";
    case LineKind::kTooLong:
      return "longer than 4094 characters";
    default:
      return nullptr;
  }
}

int SetupConf(const char* path, FILE* complaints) {
  FILE* file = fopen(path, "r");
  if (!file) {
    if (complaints) {
      fprintf(complaints, "velkor_slave: cannot read the configuration %s: %s\n", path,
              strerror(errno));
    }
    return 0;
  }
  int accepted = 0;
  char* buffer = nullptr;
  size_t capacity = 0;
  ssize_t length;
  std::string name, command;
  // getline keeps the newline, which ParseConfigurationLine needs, and the string is built from
  // the returned length, so bytes after a NUL are kept.
  for (int number = 1; (length = getline(&buffer, &capacity, file)) > 0; number++) {
    LineKind kind =
        ParseConfigurationLine(std::string(buffer, static_cast<size_t>(length)), &name, &command);
    if (kind == LineKind::kEntry) {
      // The duplicate is reported before AddConfiguration quietly keeps the earlier entry; it
      // still counts as accepted.
      if (complaints && FindConfiguration(name)) {
        fprintf(complaints, "velkor_slave: %s:%d: '%.80s' is configured on an earlier line, "
                            "which wins\n", path, number, name.c_str());
      }
      AddConfiguration(name, command);
      accepted++;
    } else if (complaints && Unusable(kind)) {
      fprintf(complaints, "velkor_slave: %s:%d: %s; line skipped\n", path, number,
              Unusable(kind));
    }
  }
  // A read error replaces the "names no command" message; a directory opens but fails on its first
  // read.
  if (ferror(file) && complaints) {
    fprintf(complaints, "velkor_slave: cannot read the configuration %s: %s\n", path,
            strerror(errno));
  } else if (accepted == 0 && complaints) {
    fprintf(complaints, "velkor_slave: the configuration %s names no command\n", path);
  }
  free(buffer);
  fclose(file);
  return accepted;
}

std::string AnswerRequest(const std::string& name) {
  const Configuration* entry = FindConfiguration(name);
  // An unknown name and an empty command both reply with NULL; only a non-empty command reaches
  // system(), whose raw status is sent, so exit 1 gives 256.
  std::string ran = "NULL";
  int status;
  if (!entry) {
    status = kUnknownCommand;
  } else if (entry->command.empty()) {
    status = kEmptyCommand;
  } else {
    ran = entry->command;
    status = system(entry->command.c_str());
  }
  return name + ":" + ran + ":" + std::to_string(status) + "\n";
}

int Run(int requests, int replies) {
  // Read a byte at a time so that nothing of the next request is taken from the pipe.
  char request[kMaxRequestLength + 1];
  for (;;) {
    size_t length = 0;
    ssize_t got;
    char byte;
    // Bytes past kMaxRequestLength are still read and dropped up to the newline, so the tail of an
    // overlong line is never answered as a request of its own.
    while ((got = read(requests, &byte, 1)) == 1 && byte != '\n') {
      if (length < kMaxRequestLength) {
        request[length++] = byte;
      }
    }
    // got holds the last read's result: 0 means end of input, whatever bytes were collected.
    if (got == 0) {
      return 0;  // a partial line before the end of input gets no reply
    }
    if (got < 0) {
      return -1;
    }
    request[length] = '\0';
    if (request[0] == '\0') {
      continue;  // a bare newline
    }
    std::string reply = AnswerRequest(request);
    // One write per reply. If the bridge has gone there is nobody left to tell.
    ssize_t written = write(replies, reply.data(), reply.size());
    (void)written;
  }
}

}  // namespace velkor
