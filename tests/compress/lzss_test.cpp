// The packer and expander cores: fixed vectors, a byte-for-byte comparison of the fast packer
// with the plain reference on a varied corpus, round trips, short reads, and the expander on
// streams no packer makes.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compress/lzss_core.h"
#include "tests/compress/lzss_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
Bytes S(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
Bytes Repeat(const std::string& s, int times) {
  std::string r;
  for (int i = 0; i < times; ++i) r += s;
  return S(r);
}

Bytes ReadAll(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream f(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() > limit) b.resize(limit);
  return b;
}

Bytes Random(std::size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(g());
  return b;
}

// Word soup with lines, like a data or text file.
Bytes TextLike(std::size_t n, uint32_t seed) {
  static const char* const kWords[] = {
      "zaloha", "soubor", "data", "the", "of",  "and",    "archiv", "TAVRO", "verze", "0.70",
      "obnov",  "disk",   "a",    "je",  "pro", "record", "value",  "index", "    ",  "12345"};
  std::mt19937 g(seed);
  std::string s;
  while (s.size() < n) {
    s += kWords[g() % 20];
    s += (g() % 9 == 0) ? "\r\n" : " ";
  }
  s.resize(n);
  return S(s);
}

// Fixed-size records with counters and mostly-zero fields, like a database table.
Bytes Table(std::size_t n) {
  Bytes b;
  for (uint32_t i = 0; b.size() < n; ++i) {
    uint32_t fields[4] = {i, i * 7u, i % 13u, 0};
    const auto* p = reinterpret_cast<const uint8_t*>(fields);
    b.insert(b.end(), p, p + sizeof fields);
    const char name[12] = "NAME";
    b.insert(b.end(), name, name + sizeof name);
  }
  b.resize(n);
  return b;
}

// Runs of one byte of varying lengths, some longer than the window.
Bytes Runs(std::size_t n) {
  Bytes b;
  std::mt19937 g(7);
  while (b.size() < n) {
    const std::size_t len = (g() % 5 == 0) ? 5000 + g() % 3000 : 1 + g() % 40;
    b.insert(b.end(), len, static_cast<uint8_t>(g() % 3 == 0 ? ' ' : g()));
  }
  b.resize(n);
  return b;
}

struct Sample {
  std::string name;
  Bytes data;
};

std::vector<Sample> Corpus() {
  std::vector<Sample> c;
  const std::filesystem::path root = SOURCE_ROOT;
  Bytes sources;
  for (const char* f : {"compress/lzss_pack.cpp", "compress/lzss_expand.cpp",
                        "tests/support/tool_run.cpp", "CMakeLists.txt", "platform/dos.h"}) {
    Bytes b = ReadAll(root / f, 1 << 20);
    sources.insert(sources.end(), b.begin(), b.end());
  }
  c.push_back({"source files", sources});
  c.push_back({"this program's binary", ReadAll("/proc/self/exe", 600000)});
  c.push_back({"text over 1 MiB", TextLike((1 << 20) + 3001, 1)});
  // Long enough for the packer to renumber the order it keeps of its tree nodes, twice.
  Bytes long_mixed = TextLike(1200000, 4);
  for (const Bytes& more : {Table(500000), Random(700000, 5), TextLike(300000, 6)})
    long_mixed.insert(long_mixed.end(), more.begin(), more.end());
  c.push_back({"mixed over 2 MiB", long_mixed});
  c.push_back({"table", Table(300000)});
  c.push_back({"already packed", lzss::PackBytes(TextLike(200000, 2))});
  c.push_back({"random", Random(100000, 3)});
  c.push_back({"runs", Runs(200000)});
  c.push_back({"zeros", Bytes(70000, 0)});
  c.push_back({"spaces", Bytes(9000, ' ')});
  for (std::size_t n : {1, 2, 3, 17, 18, 19, 4095, 4096, 4097, 4112, 4113, 4114}) {
    c.push_back({"text " + std::to_string(n), TextLike(n, static_cast<uint32_t>(n))});
    c.push_back({"random " + std::to_string(n), Random(n, static_cast<uint32_t>(n))});
  }
  return c;
}

const std::vector<Sample>& SharedCorpus() {
  static const std::vector<Sample> corpus = Corpus();
  return corpus;
}

TEST(LzssVectors, KnownStreams) {
  struct Case {
    const char* name;
    Bytes input;
    Bytes packed;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"one byte", B({0x41}), B({0x01, 0x41})},
      {"three bytes", S("abc"), B({0x07, 0x61, 0x62, 0x63})},
      // An 18-byte pair from window position 4060 (start spaces), then two literals.
      {"twenty spaces", Bytes(20, ' '), B({0x06, 0xDC, 0xFF, 0x20, 0x20})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lzss::PackBytes(c.input), c.packed);
    EXPECT_EQ(reference::Pack(c.input), c.packed);
    EXPECT_EQ(lzss::ExpandBytes(c.packed), c.input);
  }
}

TEST(LzssVectors, OverlappingPairsOfARepeatedPair) {
  const Bytes input = Repeat("ab", 100);
  const Bytes packed = lzss::PackBytes(input);
  EXPECT_EQ(packed.size(), 26u);
  EXPECT_EQ(packed, reference::Pack(input));
  EXPECT_EQ(lzss::ExpandBytes(packed), input);
}

TEST(LzssProgress, OneStepPerKilobyteBegun) {
  const struct {
    std::size_t size;
    int steps;
  } cases[] = {{0, 0}, {1, 1}, {18, 1}, {1024, 1}, {1025, 2}, {4096, 4}, {100000, 98}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    for (const Bytes& input : {TextLike(c.size, 5), Random(c.size, 5), Bytes(c.size, 'x')}) {
      int fast = -1, plain = -1;
      lzss::PackBytes(input, &fast);
      reference::Pack(input, &plain);
      EXPECT_EQ(fast, c.steps);
      EXPECT_EQ(plain, c.steps);
    }
  }
}

TEST(LzssCorpus, FastPackerMatchesReferenceAndRoundTrips) {
  for (const Sample& s : SharedCorpus()) {
    SCOPED_TRACE(s.name);
    const Bytes packed = lzss::PackBytes(s.data);
    ASSERT_EQ(packed, reference::Pack(s.data));
    ASSERT_EQ(lzss::ExpandBytes(packed), s.data);
    ASSERT_EQ(reference::Expand(packed), s.data);
  }
}

TEST(LzssCorpus, MixedPiecesAndSizesAroundBlocks) {
  // Pieces of different kinds in turn change which trees are busy and how well the places to
  // start a search from work; sizes around 16 KiB multiples end the input just before, at and
  // after a read block.
  Bytes mixed;
  std::mt19937 g(21);
  for (int piece = 0; piece < 24; ++piece) {
    const std::size_t n = 3000 + g() % 40000;
    const uint32_t seed = g();
    Bytes b;
    switch (piece % 5) {
      case 0:
        b = TextLike(n, seed);
        break;
      case 1:
        b = Table(n);
        break;
      case 2:
        b = Random(n, seed);
        break;
      case 3:
        b = Runs(n);
        break;
      default:
        b = Bytes(n, static_cast<uint8_t>(seed));
        break;
    }
    mixed.insert(mixed.end(), b.begin(), b.end());
  }
  std::vector<Sample> cases{{"mixed pieces", mixed}};
  for (std::size_t base : {16384u, 32768u, 65536u}) {
    for (int offset : {-1, 0, 1, 17, 18, 35, 36, 39, 40, 41, 58}) {
      const std::size_t n = base + static_cast<std::size_t>(offset);
      cases.push_back({"mixed " + std::to_string(n), Bytes(mixed.begin(), mixed.begin() + n)});
    }
  }
  for (const Sample& s : cases) {
    SCOPED_TRACE(s.name);
    int fast = -1, plain = -2;
    const Bytes packed = lzss::PackBytes(s.data, &fast);
    ASSERT_EQ(packed, reference::Pack(s.data, &plain));
    EXPECT_EQ(fast, plain);
    ASSERT_EQ(lzss::ExpandBytes(packed), s.data);
  }
}

TEST(LzssCorpus, AnyNumberOfHelperThreadsGivesTheSameStream) {
  // Helpers search chunks ahead of the packer, each from empty trees a window before its
  // chunk or on from the chunk before; several share out the chunks by stripes, and the packer
  // takes back chunks no helper has begun. More chunks than the buffers hold and than two or
  // three helpers' stripes cover, and ends just before, at and after a chunk border and the
  // last 17 bytes of one.
  Bytes mixed = TextLike(200000, 31);
  for (const Bytes& more : {Random(90000, 32), Table(120000), Runs(100000), TextLike(90000, 33)})
    mixed.insert(mixed.end(), more.begin(), more.end());
  const std::size_t chunk = static_cast<std::size_t>(lzss::kHelperChunk);
  std::vector<std::size_t> sizes{mixed.size()};
  for (std::size_t k : {1u, 2u, 9u})
    for (int offset : {-18, -17, -16, -1, 0, 1, 17, 18})
      sizes.push_back(k * chunk + static_cast<std::size_t>(offset));
  for (std::size_t n : sizes) {
    const Bytes input(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(n));
    const Bytes expected = reference::Pack(input);
    for (int helpers : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::to_string(n) + " bytes, " + std::to_string(helpers) + " helpers");
      ASSERT_EQ(lzss::PackBytes(input, nullptr, helpers), expected);
    }
  }
}

// Bytes drawn from the first `letters` values: with few letters every pair of first and
// second byte is held by some string of the window, with many most are held by none, and in
// between pairs come and go as the window moves on.
Bytes FewLetters(std::size_t n, uint32_t letters, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(g() % letters);
  return b;
}

TEST(LzssCorpus, ShortCutsOfTheSearchGiveTheSameStream) {
  // The insertions within a run of one byte are done as one, and a string whose pair of first
  // and second byte its tree does not hold takes its place from the index of pairs where it
  // is kept, which it is only while the input does not pack: runs that end at every point of
  // a token, before an 18-byte token, at the end of the input and across a helper's chunk;
  // pairs of a few letters and of many, and letters at the top of the byte range, whose
  // pairs are the greatest of their tree.
  std::vector<Sample> cases;
  Bytes runs;
  std::mt19937 g(41);
  for (int length = 17; length <= 60; ++length) {
    runs.insert(runs.end(), static_cast<std::size_t>(length), static_cast<uint8_t>(g() % 4));
    runs.push_back(static_cast<uint8_t>('a' + length % 3));
  }
  for (int length : {19, 36, 37, 4077, 4078, 4079, 5000, 9000}) {
    Bytes run(static_cast<std::size_t>(length), 0);
    cases.push_back({"a run of " + std::to_string(length) + ", to the end", run});
    run.push_back('x');
    run.insert(run.end(), static_cast<std::size_t>(length), 0);
    cases.push_back({"two runs of " + std::to_string(length), run});
  }
  cases.push_back({"runs ending everywhere", runs});
  Bytes across = TextLike(static_cast<std::size_t>(lzss::kHelperChunk) - 100, 42);
  across.insert(across.end(), 300, ' ');
  for (int k = 0; k < 3; ++k) {
    const Bytes more = TextLike(static_cast<std::size_t>(lzss::kHelperChunk) - 40, 43u + k);
    across.insert(across.end(), more.begin(), more.end());
    across.insert(across.end(), 20000, static_cast<uint8_t>(k));
  }
  cases.push_back({"runs across chunks", across});
  for (uint32_t letters : {2u, 5u, 16u, 60u, 256u})
    cases.push_back({std::to_string(letters) + " letters", FewLetters(150000, letters, letters)});
  // The index is kept only while the input does not pack: built from trees full of text
  // strings when random bytes come, let go when text comes back, by turns of several sizes.
  Bytes turns;
  for (int k = 0; k < 8; ++k) {
    const Bytes noise = FewLetters(9000 + 7000 * static_cast<std::size_t>(k % 3), 256, 50u + k);
    const Bytes text = TextLike(12000 + 9000 * static_cast<std::size_t>(k % 2), 60u + k);
    turns.insert(turns.end(), noise.begin(), noise.end());
    turns.insert(turns.end(), text.begin(), text.end());
  }
  cases.push_back({"random bytes and text by turns", turns});
  Bytes high = FewLetters(100000, 6, 44);
  for (auto& c : high) c = static_cast<uint8_t>(255 - c * 40);
  cases.push_back({"high letters", high});
  for (const Sample& s : cases) {
    const Bytes expected = reference::Pack(s.data);
    for (int helpers : {0, 1, 3}) {
      SCOPED_TRACE(s.name + ", " + std::to_string(helpers) + " helpers");
      ASSERT_EQ(lzss::PackBytes(s.data, nullptr, helpers), expected);
    }
  }
}

TEST(LzssCorpus, ShortReadsChangeNothing) {
  // A source that gives a few bytes per call must never leave stale block bytes behind.
  const Bytes input = TextLike(150000, 9);
  const Bytes packed = reference::Pack(input);
  for (uint32_t chunk : {1u, 7u, 17u, 1000u, 32767u}) {
    SCOPED_TRACE(chunk);
    lzss::MemoryReader in{input.data(), input.size(), 0, chunk};
    Bytes out;
    const lzss::PackCounts counts =
        lzss::Pack({lzss::ReadMemory, &in}, {lzss::AppendToVector, &out}, nullptr, nullptr);
    EXPECT_EQ(out, packed);
    EXPECT_EQ(counts.input_bytes, static_cast<int64_t>(input.size()));
    EXPECT_EQ(counts.output_bytes, static_cast<int64_t>(packed.size()));

    lzss::MemoryReader pin{packed.data(), packed.size(), 0, chunk};
    Bytes expanded;
    const int64_t written =
        lzss::Expand({lzss::ReadMemory, &pin}, {lzss::AppendToVector, &expanded});
    EXPECT_EQ(expanded, input);
    EXPECT_EQ(written, static_cast<int64_t>(input.size()));
  }
}

TEST(LzssCorpus, EachPackingStartsFromAFreshWindow) {
  // A short input after a long one: its bytes near the window end must not see leftovers.
  const Bytes tail = TextLike(40, 11);
  const Bytes alone = lzss::PackBytes(tail);
  lzss::PackBytes(Random(5000, 12));
  EXPECT_EQ(lzss::PackBytes(tail), alone);
  EXPECT_EQ(alone, reference::Pack(tail));
  // Small inputs one after another, each clearing only what the one before used: a longer
  // one before a shorter, an empty one between, the same bytes twice (every string of the
  // second would match a leftover), and sizes at the end of the first lap of the ring.
  const Bytes text = TextLike(9000, 13);
  const auto head = [&](std::size_t n) { return Bytes(text.begin(), text.begin() + n); };
  for (std::size_t n : {3000u, 1000u, 0u, 1000u, 1u, 4041u, 4042u, 4059u, 4060u, 4061u, 4096u,
                        4100u, 200u, 9000u, 17u}) {
    SCOPED_TRACE(n);
    const Bytes input = head(n);
    ASSERT_EQ(lzss::PackBytes(input, nullptr, 0), reference::Pack(input));
  }
}

// Expands through the core with its cut flag; the flag goes to `cut`.
Bytes ExpandNoting(const Bytes& packed, bool& cut, uint32_t chunk = 0,
                   lzss::ExpandIo io = lzss::ExpandIo::kCaller) {
  lzss::MemoryReader in{packed.data(), packed.size(), 0, chunk};
  Bytes out;
  cut = true;
  const int64_t written =
      lzss::Expand({lzss::ReadMemory, &in}, {lzss::AppendToVector, &out}, &cut, io);
  EXPECT_EQ(written, static_cast<int64_t>(out.size()));
  return out;
}

// Whether a stream ends inside a token, worked out group by group: a flag byte with no item
// after it, or a pair with one byte.
bool EndsInsideAToken(const Bytes& stream) {
  std::size_t i = 0;
  while (i < stream.size()) {
    const uint8_t flags = stream[i++];
    for (int item = 0; item < 8; ++item) {
      const std::size_t need = (flags >> item) & 1 ? 1 : 2;
      const std::size_t left = stream.size() - i;
      if (left == 0) return item == 0;
      if (left < need) return true;
      i += need;
    }
  }
  return false;
}

TEST(LzssExpand, HandMadeStreams) {
  struct Case {
    const char* name;
    Bytes packed;
    Bytes expanded;
    bool cut = false;  // ends inside a token
  };
  const Case cases[] = {
      {"pair at the write position reads the zeros of the start window", B({0x00, 0xEE, 0xF0}),
       Bytes(3, 0)},
      {"pair at position 0 reads start spaces", B({0x00, 0x00, 0x0F}), Bytes(18, ' ')},
      {"pair over the space/zero border", B({0x00, 0xED, 0xF0}), Bytes(3, ' ')},
      {"pair cut after its first byte", B({0x00, 0x41}), {}, true},
      {"literal then a cut pair", B({0x01, 0x41, 0x05}), B({0x41}), true},
      {"flag byte alone", B({0xFF}), {}, true},
      {"literals after the flag run out", B({0xFF, 1, 2, 3}), B({1, 2, 3})},
      {"a literal, then the stream ends where a pair would begin", B({0x01, 0x41}), B({0x41})},
      {"eight literals then a new group", B({0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 9}),
       B({1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"eight literals then a flag byte alone", B({0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x01}),
       B({1, 2, 3, 4, 5, 6, 7, 8}), true},
      // "ab" then an 18-byte pair from the "a": the copy repeats what it writes.
      {"overlapping copy", B({0x03, 'a', 'b', 0xEE, 0xFF}), Repeat("ab", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lzss::ExpandBytes(c.packed), c.expanded);
    EXPECT_EQ(reference::Expand(c.packed), c.expanded);
    bool cut = !c.cut;
    EXPECT_EQ(ExpandNoting(c.packed, cut), c.expanded);
    EXPECT_EQ(cut, c.cut);
    EXPECT_EQ(EndsInsideAToken(c.packed), c.cut);
  }
}

// What the packer writes never ends inside a token; any stream cut at any length ends inside
// one exactly when its groups say so, and the flag changes nothing of the output.
TEST(LzssExpand, TellsAStreamThatEndsInsideAToken) {
  for (const lzss::ExpandIo io : {lzss::ExpandIo::kCaller, lzss::ExpandIo::kThread}) {
    SCOPED_TRACE(io == lzss::ExpandIo::kThread ? "I/O thread" : "caller's thread");
    for (const Sample& s : SharedCorpus()) {
      SCOPED_TRACE(s.name);
      const Bytes packed = lzss::PackBytes(s.data);
      bool cut = true;
      EXPECT_EQ(ExpandNoting(packed, cut, 7, io), s.data);
      EXPECT_FALSE(cut);
    }
  }
  for (uint32_t seed = 0; seed < 4; ++seed) {
    const Bytes stream = Random(200, seed + 300);
    for (std::size_t n = 0; n <= stream.size(); ++n) {
      const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
      bool cut = false;
      ASSERT_EQ(ExpandNoting(part, cut), reference::Expand(part)) << n;
      ASSERT_EQ(cut, EndsInsideAToken(part)) << seed << ": " << n << " bytes";
    }
  }
}

TEST(LzssExpand, ArbitraryStreamsMatchReference) {
  // Random bytes are pairs about half the time, with every distance and length; cutting
  // them at every length near the end exercises the careful tail path.
  for (uint32_t seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE(seed);
    const Bytes stream = Random(seed == 0 ? 300000 : 2000 + seed * 97, seed + 100);
    EXPECT_EQ(lzss::ExpandBytes(stream), reference::Expand(stream));
  }
  const Bytes stream = Random(64, 77);
  for (std::size_t n = 0; n <= stream.size(); ++n) {
    const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_EQ(lzss::ExpandBytes(cut), reference::Expand(cut)) << n;
  }
}

// With the I/O thread, a stream of many read chunks and output blocks gives the same bytes
// and the same cut flag, however the source splits its reads and wherever the stream stops
// (a token cut across the end of a read chunk included); the source and the sink are called
// one at a time, and the thread did call them.
TEST(LzssExpand, IoThreadGivesTheSameBytes) {
  Bytes input = TextLike(2500000, 21);
  const Bytes noise = Random(700000, 22);
  input.insert(input.begin() + 1000000, noise.begin(), noise.end());
  const Bytes packed = lzss::PackBytes(input);
  // Notes calls that overlap, and calls on another thread than the caller's.
  struct Probe {
    lzss::MemoryReader in;
    Bytes out;
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> inside{0};
    bool overlapped = false;
    bool elsewhere = false;
    void Enter() {
      overlapped |= inside.fetch_add(1) != 0;
      elsewhere |= std::this_thread::get_id() != caller;
    }
    static uint32_t Read(void* c, uint8_t* buffer, uint32_t count) {
      auto& p = *static_cast<Probe*>(c);
      p.Enter();
      const uint32_t n = lzss::ReadMemory(&p.in, buffer, count);
      p.inside.fetch_sub(1);
      return n;
    }
    static void Write(void* c, const uint8_t* buffer, uint32_t count) {
      auto& p = *static_cast<Probe*>(c);
      p.Enter();
      p.out.insert(p.out.end(), buffer, buffer + count);
      p.inside.fetch_sub(1);
    }
  };
  for (uint32_t chunk : {0u, 1000u, 65537u}) {
    SCOPED_TRACE(chunk);
    Probe probe{{packed.data(), packed.size(), 0, chunk}, {}};
    bool cut = true;
    const int64_t written =
        lzss::Expand({Probe::Read, &probe}, {Probe::Write, &probe}, &cut, lzss::ExpandIo::kThread);
    EXPECT_TRUE(probe.out == input);
    EXPECT_EQ(written, static_cast<int64_t>(input.size()));
    EXPECT_FALSE(cut);
    EXPECT_FALSE(probe.overlapped);
    EXPECT_TRUE(probe.elsewhere);
  }
  // Random bytes cut at every length about the ends of read chunks, before, in and after the
  // ones read while the thread starts, against the expander on the caller's thread.
  const Bytes stream = Random(1200000, 23);
  for (std::size_t base : {std::size_t{6} << 16, std::size_t{9} << 16, std::size_t{13} << 16}) {
    for (std::size_t n = base - 40; n <= base + 20; ++n) {
      const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
      bool cut = false, cut_here = false;
      ASSERT_TRUE(ExpandNoting(part, cut, 0, lzss::ExpandIo::kThread) ==
                  ExpandNoting(part, cut_here))
          << n;
      ASSERT_EQ(cut, cut_here) << n << " bytes";
    }
  }
}

// A sink or source that throws leaves Expand with what it threw, the I/O thread ended: on
// the caller's thread, before the thread starts, while it starts and once it runs.
TEST(LzssExpand, WhatASinkOrSourceThrowsComesThrough) {
  Bytes input = TextLike(2000000, 24);
  const Bytes noise = Random(1000000, 25);
  input.insert(input.end(), noise.begin(), noise.end());
  const Bytes packed = lzss::PackBytes(input);
  struct Failing {
    lzss::MemoryReader in;
    int calls_left;
    static uint32_t Read(void* c, uint8_t* buffer, uint32_t count) {
      auto& f = *static_cast<Failing*>(c);
      if (--f.calls_left < 0) throw std::runtime_error("read");
      return lzss::ReadMemory(&f.in, buffer, count);
    }
    static void Write(void* c, const uint8_t*, uint32_t) {
      auto& f = *static_cast<Failing*>(c);
      if (--f.calls_left < 0) throw std::runtime_error("write");
    }
  };
  for (const lzss::ExpandIo io : {lzss::ExpandIo::kCaller, lzss::ExpandIo::kThread}) {
    for (int calls : {0, 1, 3, 12}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(io)) + ", " + std::to_string(calls));
      Failing reading{{packed.data(), packed.size()}, calls};
      lzss::MemoryReader in{packed.data(), packed.size()};
      Bytes out;
      EXPECT_THROW(
          lzss::Expand({Failing::Read, &reading}, {lzss::AppendToVector, &out}, nullptr, io),
          std::runtime_error);
      Failing writing{{}, calls};
      EXPECT_THROW(lzss::Expand({lzss::ReadMemory, &in}, {Failing::Write, &writing}, nullptr, io),
                   std::runtime_error);
    }
  }
}

}  // namespace
