// The value of a pair record: a count and two equally long float lists (for
// beats: times in seconds and strengths; for levels: times and levels).
#pragma once

#include <cstdint>
#include <vector>

class PairList {
 public:
  PairList() = default;
  // Copies both lists; the count becomes the length of the first. Throws
  // std::invalid_argument when the lengths differ.
  PairList(const std::vector<float>& first, const std::vector<float>& second) { fill(first, second); }
  void fill(const std::vector<float>& first, const std::vector<float>& second);

  int32_t count() const { return count_; }
  const std::vector<float>& first() const { return first_; }
  const std::vector<float>& second() const { return second_; }

 private:
  int32_t count_ = 0;
  std::vector<float> first_;
  std::vector<float> second_;
};
