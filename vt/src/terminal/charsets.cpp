#include "terminal/charsets.hpp"

namespace vorlen::terminal::charsets {

const Table* table(Charset c) {
  switch (c) {
    case Charset::british: return &british;
    case Charset::dec_special: return &dec_special;
    case Charset::utf8:
    case Charset::ascii: break;
  }
  return nullptr;
}

void CharsetState::invoke(ActiveSlot bank, Slot slot, bool single) {
  if (single) {
    single_shift = slot;
    return;
  }
  if (bank == ActiveSlot::gl)
    gl = slot;
  else
    gr = slot;
}

Charset CharsetState::take_for_print() {
  if (single_shift) {
    const Charset c = charset(*single_shift);
    single_shift.reset();
    return c;
  }
  return gl_charset();
}

}  // namespace vorlen::terminal::charsets
