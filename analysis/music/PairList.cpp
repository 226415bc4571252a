/*
 * Stores two equal-length float lists with their count; the length check runs first, so a throw
 * leaves the previous contents unchanged.
 */
#include "analysis/music/PairList.h"

#include <stdexcept>

void PairList::fill(const std::vector<float>& first, const std::vector<float>& second) {
  if (first.size() != second.size()) throw std::invalid_argument("PairList: the two lists differ in length");
  first_ = first;
  second_ = second;
  count_ = static_cast<int32_t>(first_.size());
}
