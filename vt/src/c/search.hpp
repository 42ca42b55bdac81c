// The searches attached to a C terminal handle. Freeing the terminal
// detaches them: each keeps working on what it holds until it is freed.
#pragma once

struct VorlenSearchImpl;

namespace vorlen::terminal::c {

class AttachedSearches {
 public:
  AttachedSearches() = default;
  AttachedSearches(const AttachedSearches&) = delete;
  AttachedSearches& operator=(const AttachedSearches&) = delete;
  // Detaches every search still attached.
  ~AttachedSearches();

  void add(VorlenSearchImpl* s);
  void remove(VorlenSearchImpl* s);

 private:
  VorlenSearchImpl* first_ = nullptr;
};

}  // namespace vorlen::terminal::c
