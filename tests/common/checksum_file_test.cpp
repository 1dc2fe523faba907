// The checksum file in-process: its text read back as written, every kind of garbling
// refused with its line, and the checks a reader of the archive makes.
#include "common/checksum_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using checksum::Hash;
using checksum::HashOf;
using checksum::Sums;

// The length comes from the string, so empty text and text with zero bytes hash like any other.
Hash Of(const std::string& bytes) {
  return HashOf(bytes.data(), bytes.size());
}

Sums Example() {
  Sums s;
  // The space, the percent sign and the bytes 0x01 and 0xA0 are there to make the writer escape
  // them.
  s.descriptor = std::string("PROGRAM=TAVRO.RDB;VERZEDAT=1 %\x01\xA0;CISLO=7;TYPEZAL=D");
  s.archive_size = 348;
  s.archive = Of("archive");
  s.members = {{"KLIENT.00_", 9, Of("abcabcabc")}, {"PRAZDNA.T0_", 0, Of("")}};
  s.parts = {{"TAVRO7.001", 300, Of("one")}, {"TAVRO7.002", 48, Of("two")}};
  return s;
}

TEST(ChecksumFile, StreamedHashIsTheOneCallHash) {
  const std::string bytes(100000, 'x');
  checksum::Hasher h;
  // 777 does not divide 100000, so after 128 full pieces the last one has 544 bytes; the min keeps
  // it from reading past the end.
  for (std::size_t at = 0; at < bytes.size(); at += 777)
    h.Add(bytes.data() + at, std::min<std::size_t>(777, bytes.size() - at));
  EXPECT_TRUE(h.Value() == Of(bytes));
  EXPECT_EQ(h.count(), 100000);
  EXPECT_FALSE(Of("a") == Of("b"));
  // The known XXH3-128 of nothing, in its canonical order.
  EXPECT_EQ(checksum::HexOf(Of("")), "99aa06d3014798d86001c324468d497f");
}

TEST(ChecksumFile, TextReadsBackAsWritten) {
  const Sums s = Example();
  const std::string text = checksum::FileText(s);
  EXPECT_EQ(text.substr(0, 22), "TAVRO-SUM 1 XXH3-128\r\n");
  // Fields are separated by single spaces, so a space inside the descriptor has to become %20, and
  // the percent sign itself %25 to stay unambiguous.
  EXPECT_NE(text.find("descriptor PROGRAM=TAVRO.RDB;VERZEDAT=1%20%25%01%A0;CISLO=7;TYPEZAL=D\r\n"),
            std::string::npos)
      << text;
  std::string problem;
  const std::optional<Sums> back = checksum::Parse(text, problem);
  ASSERT_TRUE(back) << problem;
  EXPECT_EQ(back->descriptor, s.descriptor);
  EXPECT_EQ(back->archive_size, 348);
  EXPECT_TRUE(back->archive == s.archive);
  ASSERT_EQ(back->members.size(), 2u);
  EXPECT_EQ(back->members[1].name, "PRAZDNA.T0_");
  EXPECT_TRUE(back->members[0].plain == Of("abcabcabc"));
  ASSERT_EQ(back->parts.size(), 2u);
  EXPECT_EQ(back->parts[1].size, 48);
}

// Every garbling is refused with the line where the text stops being a checksum file; none
// reads outside the text (the sanitizer build runs these on exact-size copies).
TEST(ChecksumFile, GarbledTextsAreDamaged) {
  Sums one_part = Example();
  one_part.parts = {{"TAVRO7.ZAL", 348, Of("one")}};
  const std::string good = checksum::FileText(Example());
  // Changes the first occurrence only, and `from` must occur in the text, or replace throws. The
  // file's own hash is not recomputed, so a case expecting another message also shows that this
  // check is reported ahead of the hash mismatch.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "line 1: no checksum file"},
      {good.substr(0, good.size() - 1), "cut short"},
      {good.substr(0, good.find("parts ")), "before its \"parts\" line"},
      {good + "x", "bytes after the last line"},
      {replaced("TAVRO-SUM 1", "TAVRO-SUM 2"), "line 1: no checksum file of this version"},
      {replaced("archive 348", "archive 0348"), "line 3: a number expected"},
      {replaced("archive 348", "archive 100"), "line 3: the number 100 is out of range"},
      {replaced("archive 348", "archive 99999999999999999999"), "line 3: a number expected"},
      {replaced("members 2", "members 3"), "\"member\" expected"},
      {replaced("members 2", "members 99999999"), "out of range"},
      {replaced("KLIENT.00_ 9", "KLIENT.00_  9"), "line 5: not 4 fields"},
      {replaced("KLIENT.00_", "KLIENT%2E00_"), "line 5: a plain byte written as %XX"},
      {replaced("KLIENT.00_", "KLIENT.00%"), "line 5: a % without two hex digits"},
      {replaced("KLIENT.00_", "KLIENT.00_TOOLONG"), "line 5: a name or text of 17 bytes"},
      {replaced("TAVRO7.002 48", "TAVRO7.002 47"), "the parts' sizes do not add up"},
      {replaced("\r\nparts 2", "\nparts 2"), "line 6: not 4 fields"},
      {replaced("TYPEZAL=D", "TYPEZAL=E"), "the file's own hash does not match"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(why);
    // A std::string keeps a zero byte after its last character, which would hide a read one past
    // the end; the vector has none.
    const std::vector<char> exact(text.begin(), text.end());
    std::string problem;
    EXPECT_FALSE(checksum::Parse(std::string_view(exact.data(), exact.size()), problem));
    EXPECT_NE(problem.find(why), std::string::npos) << problem;
  }
  std::string problem;
  // A single part that covers all 348 bytes is valid too.
  EXPECT_TRUE(checksum::Parse(checksum::FileText(one_part), problem)) << problem;
}

TEST(ChecksumFile, ChecksOfAReader) {
  const Sums s = Example();
  using checksum::PartVerdict;
  EXPECT_EQ(checksum::CheckPart(s, 0, 300, Of("one")).verdict, PartVerdict::kSound);
  // Part indexes count from 0: the size and hash of the second part, offered in first place, are
  // recognised and reported as `other` 1.
  const checksum::PartCheck swapped = checksum::CheckPart(s, 0, 48, Of("two"));
  EXPECT_EQ(swapped.verdict, PartVerdict::kOutOfPlace);
  EXPECT_EQ(swapped.other, 1u);
  // Size and hash must both match: here the hash is wrong, in the next check the size.
  EXPECT_EQ(checksum::CheckPart(s, 1, 48, Of("other")).verdict, PartVerdict::kDiffers);
  EXPECT_EQ(checksum::CheckPart(s, 1, 47, Of("two")).verdict, PartVerdict::kDiffers);
  EXPECT_EQ(checksum::CheckPart(s, 2, 5, Of("x")).verdict, PartVerdict::kNoSuchPart);
  // Part names are compared without regard to case, unlike member names in FindMember below.
  EXPECT_TRUE(checksum::PartNameFits(s, 1, "tavro7.002"));
  EXPECT_FALSE(checksum::PartNameFits(s, 0, "TAVRO7.002"));
  EXPECT_TRUE(checksum::ArchiveSound(s, 348, Of("archive")));
  EXPECT_FALSE(checksum::ArchiveSound(s, 347, Of("archive")));
  const checksum::Member* m = checksum::FindMember(s, "KLIENT.00_");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(checksum::MemberSound(*m, 9, Of("abcabcabc")));
  EXPECT_FALSE(checksum::MemberSound(*m, 9, Of("abcabcabd")));
  EXPECT_EQ(checksum::FindMember(s, "klient.00_"), nullptr);
  EXPECT_EQ(checksum::FileName("7"), Text("tavro7.SUM"));
  // The directory is kept and only the extension changes, so a part's name leads to the checksum
  // file next to it.
  EXPECT_EQ(checksum::NameBeside("A:\\ZALOHY\\tavro7.003"), Text("A:\\ZALOHY\\tavro7.SUM"));
}

}  // namespace
