// The core's notices: plain lines on standard error, each starting with the
// role's prefix ("holder: ...", "core: ...", "qv: ...").
#pragma once

#include <string_view>

#include <fmt/format.h>

namespace log_line {

// Sets the prefix word for this process ("holder", "core", "qv").
void set_role(std::string_view role);
std::string_view role();

// Writes "<role>: <text>\n" to standard error in one write.
void write(std::string_view text);

template <class... Args>
void say(fmt::format_string<Args...> f, Args&&... args) {
  write(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace log_line
