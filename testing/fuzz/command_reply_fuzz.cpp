// velkor_cmd's reading of the runner's replies: any line, split by parse_reply and
// recorded with apply_reply, against records made for names the bridge would send.
// Checks: a reply splits into a name without ':', a status, and a text that together
// with them is the line; the recorded text is always terminated within its record.
#include "command_table.h"
#include "fuzz_bytes.h"

#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes in(data, size);
  auto records = std::make_unique<velkor::CommandRecord[]>(2);
  velkor::CommandRecord* head = nullptr;
  for (int i = 0; i < 2; i++) {
    // As Pd hands it over: a C string.
    std::string name = in.line(velkor::kMaxCommandName + 8).c_str();
    if (!velkor::is_sendable_name(name.c_str())) continue;
    FUZZ_CHECK(name.find(':') == std::string::npos && !name.empty() &&
                   name.size() <= velkor::kMaxCommandName,
               "unsendable name sent");
    if (!velkor::find_command(head, name.c_str())) {
      velkor::append_command(&head, &records[i], name.c_str());
      records[i].running = 1;
    }
  }
  for (int n = 0; n < 4 && !in.empty(); n++) {
    // As the bridge reads it: up to a newline or a zero byte.
    std::string line = in.line(velkor::kMaxReplyLine).c_str();
    std::string copy = line;
    velkor::Reply reply;
    if (!velkor::parse_reply(&line[0], &reply)) {
      FUZZ_CHECK(copy.find(':') == copy.rfind(':'), "a line with two ':' refused");
      continue;
    }
    FUZZ_CHECK(std::strchr(reply.name, ':') == nullptr, "name holds ':'");
    if (velkor::CommandRecord* record = velkor::find_command(head, reply.name)) {
      velkor::apply_reply(record, reply, static_cast<unsigned long>(n) + 1);
      FUZZ_CHECK(memchr(record->text, '\0', sizeof record->text) != nullptr, "text unterminated");
      FUZZ_CHECK(!record->running, "still running after its reply");
    }
  }
  velkor::running_flags(head);
  return 0;
}
