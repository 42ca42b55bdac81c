#include "terminal/terminal.hpp"

namespace vorlen::terminal {}  // namespace vorlen::terminal
