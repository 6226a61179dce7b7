// velkor_slave's configuration reader and request loop. The configuration comes from the
// first part of the input (up to a zero byte), the requests from the rest, up to and past
// the runner's 4,095-byte limit. Every command line is blanked before requests are served,
// so nothing is ever run. Checks: the count of accepted lines matches the lines the parser
// accepts, names are unique, every complete non-empty request gets exactly one
// well-formed reply, in order, naming it by its first 4,095 bytes.
#include "command_runner.h"
#include "pd_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

std::string config_path() { return fuzz::scratch_folder("runner") + "/velkor_slave.conf"; }

void forget_configuration() {
  while (velkor::Configuration* entry = velkor::confHead) {
    velkor::confHead = entry->next;
    delete entry;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string config = input.substr(0, split);
  std::string requests = split == std::string::npos ? "" : input.substr(split + 1);
  // Requests up to and past the runner's limit, a few times over; replies fit the pipe.
  if (requests.size() > 4 * velkor::kMaxRequestLength) requests.resize(4 * velkor::kMaxRequestLength);

  if (FILE* f = fopen(config_path().c_str(), "wb")) {
    fwrite(config.data(), 1, config.size(), f);
    fclose(f);
  }
  int accepted = velkor::SetupConf(config_path().c_str(), nullptr);
  int expected = 0;
  std::set<std::string> names;
  std::string name, command;
  for (size_t at = 0; at < config.size();) {
    size_t end = config.find('\n', at);
    std::string line = config.substr(at, end == std::string::npos ? end : end - at + 1);
    if (velkor::ParseConfigurationLine(line, &name, &command) == velkor::LineKind::kEntry) {
      expected++;
      names.insert(name);
    }
    at = end == std::string::npos ? config.size() : end + 1;
  }
  FUZZ_CHECK(accepted == expected, "%d lines accepted, %d parse", accepted, expected);
  size_t listed = 0;
  for (velkor::Configuration* entry = velkor::confHead; entry; entry = entry->next) {
    FUZZ_CHECK(names.count(entry->name) == 1, "name not in the file");
    entry->command.clear();
    listed++;
  }
  FUZZ_CHECK(listed == names.size(), "%zu entries for %zu names", listed, names.size());

  int in[2], out[2];
  FUZZ_CHECK(pipe(in) == 0 && pipe(out) == 0, "no pipes");
  fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
  FUZZ_CHECK(write(in[1], requests.data(), requests.size()) ==
                 static_cast<ssize_t>(requests.size()),
             "requests not written");
  close(in[1]);
  FUZZ_CHECK(velkor::Run(in[0], out[1]) == 0, "the runner failed");
  close(in[0]);
  close(out[1]);
  std::string replies;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) replies.append(buffer, got);
  close(out[0]);

  // Each complete line is one request, named by its first kMaxRequestLength bytes; the
  // runner reads a name as a C string, so one that begins with a zero byte is empty.
  std::vector<std::string> requested;
  for (size_t at = 0; at < requests.size();) {
    size_t end = requests.find('\n', at);
    if (end == std::string::npos) break;  // an unterminated request gets no reply
    std::string name = requests.substr(at, std::min(end - at, velkor::kMaxRequestLength)).c_str();
    if (!name.empty()) requested.push_back(name);
    at = end + 1;
  }
  size_t got_replies = 0;
  for (size_t at = 0; at < replies.size(); got_replies++) {
    size_t end = replies.find('\n', at);
    FUZZ_CHECK(end != std::string::npos, "a reply without newline");
    std::string reply = replies.substr(at, end - at);
    FUZZ_CHECK(reply.size() > 10 && (reply.compare(reply.size() - 10, 10, ":NULL:-998") == 0 ||
                                     reply.compare(reply.size() - 10, 10, ":NULL:-999") == 0),
               "reply '%.200s'", reply.c_str());
    FUZZ_CHECK(got_replies < requested.size() &&
                   reply.compare(0, reply.size() - 10, requested[got_replies]) == 0,
               "reply %zu names '%.200s'", got_replies, reply.c_str());
    at = end + 1;
  }
  FUZZ_CHECK(got_replies == requested.size(), "%zu replies to %zu requests", got_replies,
             requested.size());
  forget_configuration();
  return 0;
}
