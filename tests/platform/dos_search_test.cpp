// Directory searches: wildcards, attribute masks, which host names are seen, the order and
// the search state kept in the record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/dos_internal.h"
#include "tests/platform/dos_fixture.h"

namespace dos_test {
namespace {

std::string Names(const std::vector<std::string>& v) {
  std::string r;
  for (const std::string& s : v) r += (r.empty() ? "" : " ") + s;
  return r;
}

// Every name a search returns, in order; the first call's code in `first_rc`.
std::string Search(std::string_view mask, uint8_t attr, uint16_t* first_rc = nullptr) {
  std::vector<std::string> names;
  dos::SearchRec rec;
  uint16_t rc = dos::FindFirst(mask, attr, rec);
  if (first_rc) *first_rc = rc;
  while (rc == 0 && names.size() < 1000) {
    names.push_back(rec.name());
    rc = dos::FindNext(rec);
  }
  EXPECT_TRUE(rc == dos::kNoMoreFiles || first_rc) << mask << " ended with " << rc;
  return Names(names);
}

TEST_F(DosTest, WildcardsMatchFieldByFieldBlankPadded) {
  for (const char* n : {"README", "A.TXT", "AB.TXT", "AXX.TXT", "DATA.00_", "DATA.0_", "DATA.RDB",
                        "X.T00", "TAVRO7.ZAL"})
    Put(C(n), "");
  struct Case {
    const char* mask;
    const char* found;
  } cases[] = {
      {"*.*", "A.TXT AB.TXT AXX.TXT DATA.00_ DATA.0_ DATA.RDB README TAVRO7.ZAL X.T00"},
      {"*", "README"},  // no extension field: only names without an extension
      {"*.??_", "DATA.00_"},
      {"?.TXT", "A.TXT"},
      {"AB?.TXT", "AB.TXT"},                    // ? matches the blank at the end
      {"A*B.TXT", "A.TXT AB.TXT AXX.TXT"},      // * fills its field; the B is ignored
      {"DATA.*", "DATA.00_ DATA.0_ DATA.RDB"},  //
      {"*.T0?", "X.T00"},
      {"*.TX", ""},
      {"tavro*.zal", "TAVRO7.ZAL"},
      {"README.*", "README"},
      {"C:\\*.RDB", "DATA.RDB"},
  };
  for (const Case& c : cases) EXPECT_EQ(Search(c.mask, 63), c.found) << c.mask;
}

TEST_F(DosTest, AttributeMasksLetPlainFilesAlwaysThrough) {
  Put(C("SUB/PLAIN.TXT"), "");
  Put(C("SUB/RO.TXT"), "");
  Put(C("SUB/HID.TXT"), "");
  Put(C("SUB/SYS.TXT"), "");
  fs::create_directories(C("SUB/DIR"));
  ASSERT_EQ(dos::SetAttributes("SUB\\RO.TXT", dos::kReadOnly), 0);
  ASSERT_EQ(dos::SetAttributes("SUB\\HID.TXT", dos::kHidden | dos::kArchive), 0);
  ASSERT_EQ(dos::SetAttributes("SUB\\SYS.TXT", dos::kSystem), 0);
  struct Case {
    uint8_t mask;
    const char* found;
  } cases[] = {
      {0, "PLAIN.TXT RO.TXT"},
      {dos::kReadOnly | dos::kArchive, "PLAIN.TXT RO.TXT"},
      {dos::kHidden, "HID.TXT PLAIN.TXT RO.TXT"},
      {47, "HID.TXT PLAIN.TXT RO.TXT SYS.TXT"},  // every file, no directories
      {dos::kDirectory, ". .. DIR PLAIN.TXT RO.TXT"},
      {63, ". .. DIR HID.TXT PLAIN.TXT RO.TXT SYS.TXT"},
      {255, ". .. DIR HID.TXT PLAIN.TXT RO.TXT SYS.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(Search("SUB\\*.*", c.mask), c.found) << int(c.mask);
  // The root has no "." or "..".
  EXPECT_EQ(Search("*.*", 63), "SUB");
}

TEST_F(DosTest, RunsOfEntriesTheSearchCannotTakeArePassedOver) {
  // Six hidden files in a row, then case twins whose winner is refused (hidden) or not
  // shown (a link out of the drive): the losing twin stands for the name only in the
  // second case, as an open of the name agrees.
  for (const char* n : {"A1.TXT", "A2.TXT", "A3.TXT", "A4.TXT", "A5.TXT", "A6.TXT", "C1.TXT"}) {
    Put(C(std::string("SUB/") + n), "");
    ASSERT_EQ(dos::SetAttributes(std::string("SUB\\") + n, dos::kHidden), 0);
  }
  Put(C("SUB/a6.txt"), "");
  Put(C("SUB/c1.txt"), "");
  Put(C("SUB/B.TXT"), "");
  Put(C("SUB/E.TXT"), "");
  Put(tmp_ / "outside.txt", "out");
  fs::create_symlink(tmp_ / "outside.txt", C("SUB/D.TXT"));
  Put(C("SUB/d.txt"), "in");
  EXPECT_EQ(Search("SUB\\*.TXT", 0), "B.TXT D.TXT E.TXT");
  EXPECT_EQ(Search("SUB\\*.TXT", dos::kHidden),
            "A1.TXT A2.TXT A3.TXT A4.TXT A5.TXT A6.TXT B.TXT C1.TXT D.TXT E.TXT");
  EXPECT_EQ(Slurp("SUB\\D.TXT"), "in");
}

TEST_F(DosTest, RecordCarriesAttributesTimeSizeAndName) {
  Put(C("SUB/DATA.000"), std::string(1234, 'x'));
  fs::create_directories(C("SUB/INNER"));
  ASSERT_EQ(dos::SetAttributes("SUB\\DATA.000", dos::kArchive | dos::kHidden), 0);
  dos::Handle h;
  ASSERT_EQ(dos::Open("SUB\\DATA.000", dos::kOpenReadWrite, h), 0);
  ASSERT_EQ(dos::SetFileTime(h, 0x5A3B6C21u), 0);
  ASSERT_EQ(dos::Close(h), 0);
  dos::SearchRec rec;
  ASSERT_EQ(dos::FindFirst("sub\\data.000", 63, rec), 0);
  EXPECT_EQ(rec.attributes(), dos::kArchive | dos::kHidden);
  EXPECT_EQ(rec.time(), 0x5A3B6C21u);
  EXPECT_EQ(rec.size(), 1234);
  EXPECT_EQ(rec.name(), "DATA.000");
  EXPECT_EQ(rec.bytes[30], 8);
  for (int i = 39; i < 43; ++i) EXPECT_EQ(rec.bytes[i], 0) << i;
  ASSERT_EQ(dos::FindFirst("SUB\\INNER", dos::kDirectory, rec), 0);
  EXPECT_EQ(rec.attributes(), dos::kDirectory);
  EXPECT_EQ(rec.size(), 0);
}

TEST_F(DosTest, SearchStateBytesAreDeterministic) {
  Put(C("ONE/A.00_"), "1");
  Put(C("TWO/B.00_"), "2");
  dos::SearchRec one, two, again;
  ASSERT_EQ(dos::FindFirst("ONE\\*.??_", 63, one), 0);
  ASSERT_EQ(dos::FindFirst("C:\\TWO\\*.??_", 47, two), 0);
  ASSERT_EQ(dos::FindFirst("one\\*.??_", 63, again), 0);
  // drive, mask in 8+3 form, attribute mask, search slot, zeros.
  const uint8_t want[21] = {3,   '?', '?', '?', '?', '?', '?', '?', '?', '?', '?',
                            '_', 63,  1,   0,   0,   0,   0,   0,   0,   0};
  EXPECT_EQ(std::memcmp(one.bytes, want, 21), 0);
  EXPECT_EQ(two.bytes[12], 47);
  EXPECT_EQ(two.bytes[13], 2);  // another directory, another slot
  EXPECT_EQ(std::memcmp(one.bytes, again.bytes, 43), 0);
  // A fresh start of the drives gives the same bytes for the same calls.
  ASSERT_EQ(dos::InitDrives(), "");
  ASSERT_EQ(dos::FindFirst("C:\\TWO\\*.??_", 47, two), 0);
  EXPECT_EQ(two.bytes[13], 1);
  // A record whose state is garbage ends the search instead of reading anything.
  std::memset(two.bytes, 0xEE, 21);
  EXPECT_EQ(dos::FindNext(two), dos::kNoMoreFiles);
}

TEST_F(DosTest, FindNextContinuesAfterTheLastNameWhateverChangedMeanwhile) {
  for (const char* n : {"B.TXT", "D.TXT", "F.TXT"}) Put(C(n), "");
  dos::SearchRec rec;
  ASSERT_EQ(dos::FindFirst("*.TXT", 0, rec), 0);
  EXPECT_EQ(rec.name(), "B.TXT");
  Put(C("A.TXT"), "");  // sorts before: not returned now
  Put(C("C.TXT"), "");  // after: returned
  fs::remove(C("D.TXT"));
  std::vector<std::string> rest;
  while (dos::FindNext(rec) == 0) rest.push_back(rec.name());
  EXPECT_EQ(Names(rest), "C.TXT F.TXT");
  EXPECT_EQ(dos::FindNext(rec), dos::kNoMoreFiles);
}

TEST_F(DosTest, ChangesFromElsewhereShowInTheNextSearchAndLookUp) {
  for (const char* n : {"B.TXT", "D.TXT"}) Put(C(n), "");
  dos::SearchRec rec;
  ASSERT_EQ(dos::FindFirst("*.TXT", 0, rec), 0);
  // The layer's own change, then another program's at once: a new search sees both.
  dos::Handle h;
  ASSERT_EQ(dos::Create("E.TXT", h), 0);
  ASSERT_EQ(dos::Close(h), 0);
  Put(C("A.TXT"), "");
  fs::remove(C("D.TXT"));
  EXPECT_EQ(Search("*.TXT", 0), "A.TXT B.TXT E.TXT");
  // A name that only another program's host name stands for is found by a lookup.
  Put(C("f.txt"), "lower");
  EXPECT_EQ(Slurp("F.TXT"), "lower");
  EXPECT_EQ(Search("*.TXT", 0), "A.TXT B.TXT E.TXT F.TXT");
  // A file written between two steps shows its new size in the step that finds it.
  ASSERT_EQ(dos::FindFirst("*.TXT", 0, rec), 0);
  Put(C("B.TXT"), "grown");
  ASSERT_EQ(dos::FindNext(rec), 0);
  EXPECT_EQ(rec.name(), "B.TXT");
  EXPECT_EQ(rec.size(), 5);
}

TEST_F(DosTest, OnlyAFewListingsAreKeptWhateverIsSearched) {
  const std::string twenty =
      "F0.DAT F1.DAT F10.DAT F11.DAT F12.DAT F13.DAT F14.DAT F15.DAT "
      "F16.DAT F17.DAT F18.DAT F19.DAT F2.DAT F3.DAT F4.DAT F5.DAT F6.DAT "
      "F7.DAT F8.DAT F9.DAT";
  for (int d = 0; d < 30; ++d)
    for (int f = 0; f < 20; ++f)
      Put(C("D" + std::to_string(d) + "/F" + std::to_string(f) + ".DAT"), "");
  for (int round = 0; round < 2; ++round)
    for (int d = 0; d < 30; ++d)
      ASSERT_EQ(Search("D" + std::to_string(d) + "\\*.DAT", 0), twenty) << d;
  const dos::internal::KeptTotals kept = dos::internal::KeptListingTotals();
  EXPECT_LE(kept.listings, 8u);
  EXPECT_LE(kept.names, 8u * 20);
  // A directory removed through the layer takes its listing along.
  for (int f = 0; f < 20; ++f) ASSERT_EQ(dos::Delete("D29\\F" + std::to_string(f) + ".DAT"), 0);
  EXPECT_EQ(Search("D29\\*.*", 0), "");
  const size_t before = dos::internal::KeptListingTotals().listings;
  ASSERT_EQ(dos::RemoveDir("D29"), 0);
  EXPECT_EQ(dos::internal::KeptListingTotals().listings, before - 1);
  ASSERT_EQ(dos::InitDrives(), "");
  EXPECT_EQ(dos::internal::KeptListingTotals().listings, 0u);
}

TEST_F(DosTest, OnlyDosNamesAreSeenAndTheRestAreListed) {
  for (const char* n :
       {"GOOD.TXT", "lower.txt", "Twin.dat", "TWIN.DAT", "twin.DAT", "toolongname.txt",
        "two.dots.txt", "space name", ".hidden", "ext.long", "\xc3\xa1.txt"})
    Put(C(n), n);
  ASSERT_EQ(symlink("/etc", C("OUT").c_str()), 0);
  ASSERT_EQ(symlink("GOOD.TXT", C("LINK.TXT").c_str()), 0);
  EXPECT_EQ(Search("*.*", 63), "GOOD.TXT LINK.TXT LOWER.TXT TWIN.DAT");
  std::vector<std::string> hidden = dos::HiddenHostNames("C:\\");
  EXPECT_EQ(Names(hidden),
            ".hidden OUT Twin.dat ext.long space name toolongname.txt twin.DAT two.dots.txt "
            "\xc3\xa1.txt");
  EXPECT_EQ(Slurp("twin.dat"), "TWIN.DAT");
  // The winner's attributes decide for the DOS name: a refused winner hides its twins too.
  ASSERT_EQ(dos::SetAttributes("TWIN.DAT", dos::kHidden), 0);
  EXPECT_EQ(Search("TWIN.*", 0), "");
  EXPECT_EQ(Search("TWIN.*", dos::kHidden), "TWIN.DAT");
  dos::Handle h;
  EXPECT_EQ(dos::Open("OUT\\passwd", dos::kOpenRead, h), dos::kPathNotFound);
  EXPECT_EQ(dos::ChangeDir("OUT"), dos::kPathNotFound);
}

TEST_F(DosTest, SearchResultsForMissingPlaces) {
  uint16_t rc = 0;
  EXPECT_EQ(Search("*.XYZ", 63, &rc), "");
  EXPECT_EQ(rc, dos::kNoMoreFiles);
  Search("NODIR\\*.*", 63, &rc);
  EXPECT_EQ(rc, dos::kPathNotFound);
  Search("Q:*.*", 63, &rc);
  EXPECT_EQ(rc, dos::kInvalidDrive);
}

}  // namespace
}  // namespace dos_test
