// The digest that tells the data file's bytes apart when its facts changed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "data_version.hpp"

namespace nk {
namespace {

std::pair<std::uint64_t, std::uint64_t> key(const Digest& d) { return {d.high, d.low}; }

// Every byte counts, in the full blocks and in the tail of every length: texts one bit apart, and
// texts one byte longer, all get digests of their own.
TEST(Digest, EveryBitAndEveryLengthCounts) {
  const std::string text = "{\n  \"history\": [1, 2, 3],\n  \"sound\": true\n}\n";
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  std::size_t texts = 0;
  for (std::size_t length = 0; length <= text.size(); ++length, ++texts)
    seen.insert(key(digest_of(std::string_view(text).substr(0, length))));
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit, ++texts) {
      std::string flipped = text;
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
      seen.insert(key(digest_of(flipped)));
    }
  }
  EXPECT_EQ(seen.size(), texts);
  // The same bytes, wherever they lie, give the same digest.
  const std::string copy = text;
  EXPECT_EQ(digest_of(copy), digest_of(text));
  // A zero byte at the end is a byte: not the text without it.
  EXPECT_NE(digest_of(std::string("ab\0", 3)), digest_of("ab"));
}

}  // namespace
}  // namespace nk
