#include "cli.hpp"

#include <cstdio>
#include <string_view>

#include "log.hpp"
#include "platform/unix.hpp"

namespace cli {

int main(int argc, char** argv) {
  platform::unix::record_exe_path();
  if (argc >= 2 && std::string_view(argv[1]) == "--version") {
    std::puts("tarnvale-core 0.1.0");
    return 0;
  }
  log_line::write("no command given; usage: tarnvale-core hold --socket PATH");
  return 2;
}

}  // namespace cli
