// Conversions between the C records of grid references, styles and
// selections and the terminal's own types.
#pragma once

#include <optional>

#include "terminal/page_list.hpp"
#include "terminal/style.hpp"
#include "vorlen/grid.h"

namespace vorlen::terminal::c {

// The pin of a grid reference; none for a null node or a row or column
// outside the node's page.
std::optional<page_list::Pin> pin_of(const VorlenGridRef& ref);
VorlenGridRef grid_ref_of(const page_list::Pin& pin);

// The 72-byte style record; a default style gives the all-zero record.
void style_to_c(const style::Style& s, VorlenStyle* out);

}  // namespace vorlen::terminal::c
