// The pages held in the program are the files byte for byte, with the placeholder the windows replace.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "pages.hpp"

namespace {

// Checks that each embedded page equals its file under NK_PAGES_DIR, has a NUL byte just past its
// view, and contains "__DATA__" exactly once. read_file loads the file from disk, count tallies
// matches, and each Page pairs a file name with the function that returns its embedded bytes.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  // Searching again from at + 1 counts overlapping matches, so "aaa" holds "aa" twice.
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Page {
  const char* file;
  std::string_view (*bytes)();
  // Makes gtest print the file name for a parameter instead of the struct's raw bytes.
  friend void PrintTo(const Page& page, std::ostream* out) { *out << page.file; }
};

class EmbeddedPage : public testing::TestWithParam<Page> {};

TEST_P(EmbeddedPage, IsTheFileWithOnePlaceholder) {
  const std::string file = read_file(std::string(NK_PAGES_DIR) + "/" + GetParam().file);
  const std::string_view page = GetParam().bytes();
  // A missing or unreadable file reads as empty, so this stops the test before comparing against
  // an empty string.
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(page, file);
  EXPECT_EQ(page.data()[page.size()], '\0');
  EXPECT_EQ(count(page, "__DATA__"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Pages, EmbeddedPage,
                         testing::Values(Page{"stats.html", nk::pages::stats_html},
                                         Page{"settings.html", nk::pages::settings_html}),
                         [](const auto& info) {
                           const std::string file = info.param.file;
                           // Test names keep the part before the first dot, so "stats.html" gives
                           // "stats", because gtest names cannot contain dots.
                           return file.substr(0, file.find('.'));
                         });

}  // namespace
