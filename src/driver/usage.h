// The two-page usage screen.
#ifndef VORNEL_DRIVER_USAGE_H_
#define VORNEL_DRIVER_USAGE_H_

#include <string_view>

#include "platform/system.h"

namespace vornel {

extern const std::string_view usage_page1;
extern const std::string_view usage_page2;
inline constexpr std::string_view usage_prompt =
    "--- press any key to continue ---";

// Clears the screen, writes page 1 and the prompt, waits for a key (left
// unread), then writes "\r" and page 2 over the prompt.
void show_usage_screen(platform::console& con);

}  // namespace vornel

#endif  // VORNEL_DRIVER_USAGE_H_
