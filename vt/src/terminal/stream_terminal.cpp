#include "terminal/stream_terminal.hpp"

#include "lib/log.hpp"

namespace vorlen::terminal::stream_terminal {

void Handler::pending(std::string_view action) {
  lib::log::info("stream_terminal", "unimplemented action={}", action);
}

}  // namespace vorlen::terminal::stream_terminal
