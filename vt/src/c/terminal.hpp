// The record behind a C terminal handle.
#pragma once

#include "c/clipboard.hpp"
#include "lib/allocator.hpp"
#include "terminal/stream_terminal.hpp"
#include "terminal/terminal.hpp"
#include "vorlen/terminal.h"

struct VorlenTerminalImpl {
  explicit VorlenTerminalImpl(vorlen::lib::allocator::Allocator a) : alloc(a), stream(std::pmr::get_default_resource(), &terminal) {}

  vorlen::lib::allocator::Allocator alloc;
  vorlen::terminal::Terminal terminal;
  vorlen::terminal::stream_terminal::AppStream stream;
  // Handed to every host function (option 0).
  void* userdata = nullptr;

  // --- clipboard callbacks (c/clipboard.cpp) ---
  vorlen::c::clipboard::Slots clipboard{};
};
