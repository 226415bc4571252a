// Record id to two-character record name, shared by both analysers.
#pragma once

#include <array>

class RecordNames {
 public:
  static constexpr int kCount = 13;

  RecordNames();
  // Name of the id (two characters and a terminating zero), or nullptr for an
  // id outside the table.
  const char* name(int id) const;

 private:
  std::array<const char*, kCount> names_;
};
