#include "command_runner.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace velkor {

Configuration* confHead = nullptr;

bool ParseConfigurationLine(const std::string& line, std::string* name, std::string* command) {
  if (line.empty() || line[0] == '#' || line.back() != '\n') {
    return false;
  }
  std::string text = line.substr(0, line.size() - 1);
  if (text.size() > kMaxConfigurationLine) {
    return false;
  }
  size_t colon = text.find(':');
  if (colon == std::string::npos) {
    return false;
  }
  *name = text.substr(0, colon);
  *command = text.substr(colon + 1);
  return true;
}

Configuration* NewConfiguration(const std::string& name, const std::string& command) {
  return new Configuration{name, command, nullptr};
}

void AddConfiguration(const std::string& name, const std::string& command) {
  Configuration** link = &confHead;
  for (; *link; link = &(*link)->next) {
    if ((*link)->name == name) {
      return;
    }
  }
  *link = NewConfiguration(name, command);
}

int SetupConf(const char* path) {
  FILE* file = fopen(path, "r");
  if (!file) {
    return 0;
  }
  int accepted = 0;
  char* buffer = nullptr;
  size_t capacity = 0;
  ssize_t length;
  std::string name, command;
  while ((length = getline(&buffer, &capacity, file)) > 0) {
    if (ParseConfigurationLine(std::string(buffer, static_cast<size_t>(length)), &name,
                               &command)) {
      AddConfiguration(name, command);
      accepted++;
    }
  }
  free(buffer);
  fclose(file);
  return accepted;
}

static const Configuration* FindConfiguration(const std::string& name) {
  for (const Configuration* entry = confHead; entry; entry = entry->next) {
    if (entry->name == name) {
      return entry;
    }
  }
  return nullptr;
}

std::string AnswerRequest(const std::string& name) {
  const Configuration* entry = FindConfiguration(name);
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
    while ((got = read(requests, &byte, 1)) == 1 && byte != '\n') {
      if (length < kMaxRequestLength) {
        request[length++] = byte;
      }
    }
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
