// Chime synthesis and WAV encoding: sizes, exact samples, the header and the sample rule.
#include "chime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "single_float.hpp"

namespace nk {
namespace {

std::uint32_t read_u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t read_u16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::string read_tag(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::string(b.begin() + at, b.begin() + at + 4);
}
std::int16_t pcm_at(const std::vector<std::uint8_t>& wav, std::size_t i) {
  return static_cast<std::int16_t>(read_u16(wav, wav_header_bytes + 2 * i));
}
std::int16_t encode_one(float x) {
  const float one[] = {x};
  return pcm_at(encode_wav(one), 0);
}

struct KindCase {
  Sound kind;
  std::size_t samples;
  std::size_t wav_bytes;
  std::array<std::int16_t, 5> first_pcm;
};

const KindCase kind_cases[] = {
    {Sound::start, 3969, 7982, {0, 50, 186, 366, 544}},
    {Sound::pause, 3969, 7982, {0, 34, 131, 277, 452}},
    {Sound::focus_end, 79380, 158804, {0, 22, 85, 177, 284}},
    {Sound::break_end, 74088, 148220, {0, 13, 52, 114, 193}},
};

TEST(Chime, EachKindHasItsLengthFirstSamplesAndPeak) {
  for (const KindCase& c : kind_cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const std::vector<float> samples = render_chime(chime_notes(c.kind));
    ASSERT_EQ(samples.size(), c.samples);
    EXPECT_EQ(samples[0], 0.0f);

    const std::vector<std::uint8_t> wav = encode_wav(samples);
    ASSERT_EQ(wav.size(), c.wav_bytes);
    EXPECT_EQ(read_u32(wav, 4), c.wav_bytes - 8);
    EXPECT_EQ(read_u32(wav, 40), c.wav_bytes - 44);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(pcm_at(wav, i), c.first_pcm[i]) << "sample " << i;

    int peak = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) peak = std::max(peak, std::abs(int{pcm_at(wav, i)}));
    EXPECT_EQ(peak, 19660);
  }
}

TEST(Chime, NotesComeFromTheTableInOrder) {
  const auto focus_end = chime_notes(Sound::focus_end);
  ASSERT_EQ(focus_end.size(), 2u);
  EXPECT_EQ(focus_end[0].frequency, 1318.5f);
  EXPECT_EQ(focus_end[1].frequency, 987.8f);
  EXPECT_EQ(focus_end[1].start, 0.2f);
  EXPECT_EQ(chime_notes(Sound::pause)[0].frequency, 1174.7f);
  EXPECT_TRUE(chime_notes(Sound::none).empty());
}

// Which samples one note writes inside its chime: rendered alongside a silent note that
// stretches the buffer to the chime's length, it is zero outside its range and at its first
// sample (the attack starts at 0), and sounding at the sample after the first and at its last.
TEST(Chime, EachNoteCoversItsSamples) {
  struct Coverage {
    Sound kind;
    std::size_t note;
    std::size_t first, last;
  };
  const Coverage cases[] = {
      {Sound::start, 0, 0, 3968},       {Sound::pause, 0, 0, 3968},
      {Sound::focus_end, 0, 0, 61739}, {Sound::focus_end, 1, 8820, 79379},
      {Sound::break_end, 0, 0, 52919}, {Sound::break_end, 1, 7938, 74087},
  };
  for (const Coverage& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " note " << c.note);
    const auto notes = chime_notes(c.kind);
    const std::size_t length = render_chime(notes).size();
    const Note holder{440.0f, 0.0f, static_cast<float>(length) / 44100.0f, 0.0f};
    const Note pair[] = {notes[c.note], holder};
    const std::vector<float> s = render_chime(pair);
    ASSERT_EQ(s.size(), length);
    for (std::size_t i = 0; i <= c.first; ++i) ASSERT_EQ(s[i], 0.0f) << i;
    EXPECT_NE(s[c.first + 1], 0.0f);
    EXPECT_NE(s[c.last], 0.0f);
    for (std::size_t i = c.last + 1; i < s.size(); ++i) ASSERT_EQ(s[i], 0.0f) << i;
  }
}

TEST(Chime, NotesOutsideTheBufferAreCut) {
  // A note that starts at or past the end of the buffer writes nothing.
  const Note holder{440.0f, 0.0f, 0.05f, 0.0f};  // 2205 samples of silence
  const Note outside[] = {holder, {880.0f, 0.05f, 0.0f, 0.5f}, {880.0f, 0.06f, -0.02f, 0.5f}};
  const std::vector<float> silent = render_chime(outside);
  EXPECT_EQ(silent.size(), 2205u);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float x) { return x == 0.0f; }));

  // 0.05 s ends at sample 2204 while the note from sample 441 would last 1764 samples, one past
  // the end: it is cut at the last sample.
  const Note rounded[] = {{880.0f, 0.01f, 0.04f, 0.5f}};
  const std::vector<float> cut = render_chime(rounded);
  ASSERT_EQ(cut.size(), 2204u);
  EXPECT_NE(cut.back(), 0.0f);

  EXPECT_TRUE(render_chime({}).empty());
  const Note before_zero[] = {{440.0f, -1.0f, 0.5f, 0.5f}};
  EXPECT_TRUE(render_chime(before_zero).empty());
}

// A note that starts before the buffer keeps its own timing and writes only from sample 0:
// the samples equal the later part of the same note started at 0, up to the normalising gain.
TEST(Chime, NoteStartingBeforeTheBufferWritesOnlyInside) {
  const Note early[] = {{1760.0f, -0.01f, 0.09f, 0.35f}};
  const Note on_time[] = {{1760.0f, 0.0f, 0.09f, 0.35f}};
  const std::vector<float> a = render_chime(early);
  const std::vector<float> b = render_chime(on_time);
  ASSERT_EQ(a.size(), static_cast<std::size_t>(0.08f * 44100.0f));
  const std::size_t skipped = 441;
  const std::size_t loudest = static_cast<std::size_t>(
      std::max_element(a.begin(), a.end(), [](float x, float y) { return std::fabs(x) < std::fabs(y); }) -
      a.begin());
  const float ratio = a[loudest] / b[loudest + skipped];
  for (std::size_t i = 0; i + skipped < b.size() && i < a.size(); ++i)
    ASSERT_NEAR(a[i], b[i + skipped] * ratio, 1e-5f) << i;
}

// An independent statement of the synthesis, each operation rounded to single precision on its
// own. The synthesis must match it bit for bit: a fused multiply-add or a reordered product
// changes the last bits of many samples.
using test::add;
using test::mul;
using test::quo;
using test::sub;

std::vector<float> reference_chime(std::span<const Note> notes) {
  float length = 0.0f;
  for (const Note& n : notes) length = std::max(length, add(n.start, n.duration));
  std::vector<float> buffer(static_cast<std::size_t>(mul(length, 44100.0f)), 0.0f);
  for (const Note& n : notes) {
    const auto s0 = static_cast<std::size_t>(mul(n.start, 44100.0f));
    const auto m = static_cast<std::size_t>(mul(n.duration, 44100.0f));
    const std::size_t count = std::min(m, buffer.size() - s0);
    const float tau = quo(n.duration, 5.0f);
    const float omega = mul(n.frequency, 6.2831855f);
    for (std::size_t i = 0; i < count; ++i) {
      const float t = quo(static_cast<float>(i), 44100.0f);
      const float release = std::clamp(quo(sub(n.duration, t), 0.02f), 0.0f, 1.0f);
      const float attack = std::min(quo(t, 0.004f), 1.0f);
      const float envelope = mul(mul(std::exp(quo(-t, tau)), mul(attack, release)), n.amplitude);
      const float phi = mul(omega, t);
      const float wave = add(add(std::sin(phi), mul(0.18f, std::sin(mul(2.0f, phi)))),
                             mul(0.06f, std::sin(mul(3.01f, phi))));
      buffer[s0 + i] = add(buffer[s0 + i], mul(wave, envelope));
    }
  }
  float peak = 0.0f;
  for (float x : buffer) peak = std::max(peak, std::fabs(x));
  const float gain = quo(0.6f, peak);
  for (float& x : buffer) x = mul(x, gain);
  return buffer;
}

TEST(Chime, EveryOperationIsRoundedToSinglePrecisionInOrder) {
  for (const KindCase& c : kind_cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const std::vector<float> got = render_chime(chime_notes(c.kind));
    const std::vector<float> want = reference_chime(chime_notes(c.kind));
    ASSERT_EQ(got.size(), want.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) differing += got[i] != want[i];
    EXPECT_EQ(differing, 0u);
  }
}

TEST(Wav, HeaderFieldByField) {
  const std::vector<float> samples(3, 0.25f);
  const std::vector<std::uint8_t> wav = encode_wav(samples);
  ASSERT_EQ(wav.size(), 50u);
  EXPECT_EQ(read_tag(wav, 0), "RIFF");
  EXPECT_EQ(read_u32(wav, 4), 42u);
  EXPECT_EQ(read_tag(wav, 8), "WAVE");
  EXPECT_EQ(read_tag(wav, 12), "fmt ");
  EXPECT_EQ(read_u32(wav, 16), 16u);
  EXPECT_EQ(read_u16(wav, 20), 1u);
  EXPECT_EQ(read_u16(wav, 22), 1u);
  EXPECT_EQ(read_u32(wav, 24), 44100u);
  EXPECT_EQ(read_u32(wav, 28), 88200u);
  EXPECT_EQ(read_u16(wav, 32), 2u);
  EXPECT_EQ(read_u16(wav, 34), 16u);
  EXPECT_EQ(read_tag(wav, 36), "data");
  EXPECT_EQ(read_u32(wav, 40), 6u);
  // 0.25 × 32767 = 8191.75 → 8191 = 0x1fff, little-endian.
  EXPECT_EQ(wav[44], 0xff);
  EXPECT_EQ(wav[45], 0x1f);
}

TEST(Wav, SampleRuleClampsTruncatesAndZeroesNaN) {
  struct Case {
    float x;
    std::int16_t pcm;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {1.5f, 32767},  {-1.5f, -32767}, {0.5f, 16383},   {-0.5f, -16383}, {1.0f, 32767},
      {-1.0f, -32767}, {0.6f, 19660},  {inf, 32767},    {-inf, -32767},  {0.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},     {-std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_one(c.x), c.pcm) << c.x;
}

TEST(Wav, EmptyInputIsTheHeaderAlone) {
  const std::vector<std::uint8_t> wav = encode_wav({});
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(read_u32(wav, 4), 36u);
  EXPECT_EQ(read_u32(wav, 40), 0u);
}

TEST(Wav, SilentClipIsATenthOfASecondOfZeros) {
  const std::vector<float> clip = silent_clip();
  ASSERT_EQ(clip.size(), 4410u);
  const std::vector<std::uint8_t> wav = encode_wav(clip);
  ASSERT_EQ(wav.size(), 8864u);
  EXPECT_EQ(read_u32(wav, 24), 44100u);
  EXPECT_EQ(read_u32(wav, 40), 8820u);
  EXPECT_TRUE(std::all_of(wav.begin() + 44, wav.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace nk
