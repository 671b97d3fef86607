#include "data_version.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace nk {
namespace {

std::uint64_t rotate_left(std::uint64_t x, int by) { return (x << by) | (x >> (64 - by)); }

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The final mix of MurmurHash3: every input bit reaches every output bit.
std::uint64_t final_mix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

constexpr std::uint64_t kC1 = 0x87c37b91114253d5ULL;
constexpr std::uint64_t kC2 = 0x4cf5ad432745937fULL;

std::uint64_t mix_first(std::uint64_t k) { return rotate_left(k * kC1, 31) * kC2; }
std::uint64_t mix_second(std::uint64_t k) { return rotate_left(k * kC2, 33) * kC1; }

}  // namespace

// After MurmurHash3's 128-bit form for 64-bit machines: fast on files of megabytes, and well spread.
Digest digest_of(std::string_view bytes) {
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  std::uint64_t h1 = 0, h2 = 0;
  std::size_t at = 0;
  for (; at + 16 <= n; at += 16) {
    h1 ^= mix_first(load64(p + at));
    h1 = rotate_left(h1, 27) + h2;
    h1 = h1 * 5 + 0x52dce729;
    h2 ^= mix_second(load64(p + at + 8));
    h2 = rotate_left(h2, 31) + h1;
    h2 = h2 * 5 + 0x38495ab5;
  }
  std::uint64_t k1 = 0, k2 = 0;
  for (std::size_t i = n - at; i-- > 0;) {
    const std::uint64_t byte = static_cast<unsigned char>(p[at + i]);
    if (i >= 8) k2 |= byte << (8 * (i - 8));
    else k1 |= byte << (8 * i);
  }
  if (n - at > 8) h2 ^= mix_second(k2);
  if (n - at > 0) h1 ^= mix_first(k1);
  h1 ^= n;
  h2 ^= n;
  h1 += h2;
  h2 += h1;
  h1 = final_mix(h1);
  h2 = final_mix(h2);
  h1 += h2;
  h2 += h1;
  return Digest{.high = h1, .low = h2};
}

bool same_facts(const FileFacts& a, const FileFacts& b) {
  return a.device == b.device && a.inode == b.inode && a.modified_secs == b.modified_secs &&
         a.modified_nanos == b.modified_nanos && a.changed_secs == b.changed_secs && a.changed_nanos == b.changed_nanos;
}

FileResult check_data_version(DataVersion& seen, const std::string& target, std::uint64_t limit, bool& changed) {
  changed = false;
  FileFacts now;
  if (FileResult r = look_at(target, LookAt::name, now); !is_ok(r)) return r.err == ENOENT ? file_ok() : r;
  if (!S_ISREG(now.type) && !S_ISLNK(now.type)) return file_ok();
  if (!seen.present || S_ISLNK(now.type)) {
    changed = true;
    return file_ok();
  }
  if (same_facts(seen.facts, now)) return file_ok();
  // Other facts: the bytes tell. Read as the read at start-up reads, never from anything but a
  // regular file, never blocking, never past the limit.
  std::string bytes;
  FileFacts read;
  const FileResult r = read_regular_file(target, limit, bytes, read);
  if (r.status == FileStatus::too_large) {
    // This copy writes nothing over the limit: these are another program's bytes.
    changed = true;
    return file_ok();
  }
  if (!is_ok(r)) return r.status == FileStatus::failed && r.err == ENOENT ? file_ok() : r;
  if (digest_of(bytes) != seen.digest) {
    changed = true;
    return file_ok();
  }
  seen.facts = read;
  return file_ok();
}

}  // namespace nk
