// velkor_slave: maps command names to shell command lines and runs them on request.
//
// The configuration file holds one "<name>:<command line>" per line. Requests arrive one
// name per line; each non-empty request is answered with one line "<name>:<command>:<status>",
// where the command is "NULL" and the status -998 for a name configured with an empty
// command line, and -999 for a name that is not configured; otherwise the status is what
// system() returned for the command line (its raw wait status).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace velkor {

// One configured command. Entries live until the program ends.
struct Configuration {
  std::string name;
  std::string command;
  Configuration* next;
};

// The configured commands, in the order of the file.
extern Configuration* confHead;

// Statuses of requests that run nothing.
constexpr int kEmptyCommand = -998;
constexpr int kUnknownCommand = -999;

// Longest request name; the rest of a longer request line is discarded.
constexpr size_t kMaxRequestLength = 4095;
// Longest configuration line, without its newline; longer lines are skipped whole.
constexpr size_t kMaxConfigurationLine = 4094;

// What a line of the configuration file is.
enum class LineKind {
  kEntry,         // "<name>:<command line>"
  kComment,       // "#" first
  kBlank,         // nothing before its newline
  kNoColon,       // text without ':'
  kUnterminated,  // a last line without newline
  kTooLong,       // more than kMaxConfigurationLine characters
};

// Splits one line of the configuration file, as read including its newline, into a name
// (the text before the first ':') and a command line (everything after it); only an entry
// sets them. A carriage return before the newline (a line ended the DOS way) is dropped;
// nothing else is trimmed.
LineKind ParseConfigurationLine(const std::string& line, std::string* name, std::string* command);

Configuration* NewConfiguration(const std::string& name, const std::string& command);

// Appends an entry, unless the name is configured already: the first entry wins.
void AddConfiguration(const std::string& name, const std::string& command);

// Reads the configuration file; returns the number of accepted lines (0 if it cannot be
// opened). Says on `complaints` (unless it is null) why the file cannot be read or which
// lines were of no use (no ':', no newline, too long, or a name configured before).
int SetupConf(const char* path, FILE* complaints = stderr);

// The reply line, newline included, to one non-empty request; runs the command line it
// names, to completion.
std::string AnswerRequest(const std::string& name);

// Serves requests read from `requests` with replies written to `replies`, one at a time.
// Returns 0 at end of input and -1 after a read error.
int Run(int requests, int replies);

}  // namespace velkor
