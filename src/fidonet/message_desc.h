// What a posted report's messages say about themselves: addresses, names,
// subject, attributes and the parts they are cut into.
#ifndef VORNEL_FIDONET_MESSAGE_DESC_H_
#define VORNEL_FIDONET_MESSAGE_DESC_H_

#include <cstdint>
#include <string>

#include "vocab/fido_addr.h"

namespace vornel {

struct message_desc {
  fido_addr dest;
  fido_addr orig;
  std::string from;
  std::string to;
  std::string subject;         // "_" stands for a blank
  bool subject_as_is = false;  // the subject byte for byte (a password)
  std::uint16_t attribute = 0;
  std::uint16_t split_kb = 16;  // the size of a part, 0 for one message
  bool chrs = false;            // a CHRS kludge line in every message
  std::string flags_text;       // netmail: "" or "\x01FLAGS ..."
  std::string area_tag;         // echomail: the area
  std::string origin_text;      // echomail: the origin line's text
};

}  // namespace vornel

#endif  // VORNEL_FIDONET_MESSAGE_DESC_H_
