# Writes OUT, a C++ source with the bytes of STATS and SETTINGS (run at build time with cmake -P).
function(nk_bytes file var)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" hex "${hex}")
  set(${var} "${hex}" PARENT_SCOPE)
endfunction()

nk_bytes(${STATS} stats)
nk_bytes(${SETTINGS} settings)
file(WRITE ${OUT}.tmp "// Generated from pages/*.html by pages/embed.cmake; do not edit.
#include \"pages.hpp\"

namespace nk::pages {
namespace {

const unsigned char stats_bytes[] = {
${stats}0x00};

const unsigned char settings_bytes[] = {
${settings}0x00};

std::string_view view(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size - 1};
}

}  // namespace

std::string_view stats_html() { return view(stats_bytes, sizeof stats_bytes); }
std::string_view settings_html() { return view(settings_bytes, sizeof settings_bytes); }

}  // namespace nk::pages
")
# Keeps the time stamp when nothing changed, so nothing relinks for nothing.
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
