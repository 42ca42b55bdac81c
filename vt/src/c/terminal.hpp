// The record behind a C terminal handle.
#pragma once

#include "c/clipboard.hpp"
#include "c/effects.hpp"
#include "c/search.hpp"
#include "c/terminal_options.hpp"
#include "lib/allocator.hpp"
#include "terminal/stream_terminal.hpp"
#include "terminal/terminal.hpp"
#include "vorlen/terminal.h"

struct VorlenTerminalImpl {
  explicit VorlenTerminalImpl(const VorlenAllocator* host)
      : kept(host), alloc(kept.get()), memory(alloc),
        stream(&memory, &terminal, vorlen::terminal::stream::Answers::app, &memory), options(&memory) {}

  vorlen::lib::allocator::KeptAllocator kept;
  vorlen::lib::allocator::Allocator alloc;
  // The stream's, the handler's and the options' buffers come from `alloc` too.
  vorlen::lib::allocator::Resource memory;
  vorlen::terminal::Terminal terminal;
  vorlen::terminal::stream_terminal::AppStream stream;

  // --- options: host functions and handle-only settings ---
  vorlen::c::effects::Host host;
  vorlen::c::options::State options;

  // --- clipboard callbacks (c/clipboard.cpp) ---
  vorlen::c::clipboard::Slots clipboard{};

  // --- search (c/search.cpp): detached when the handle is freed ---
  vorlen::terminal::c::AttachedSearches searches;
};
