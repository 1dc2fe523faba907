// Nothing is changed through a symbolic link: the calls that set attributes, time stamps or
// execute permission refuse a name that is a link, and the calls that create, replace or
// delete a name act on the link itself, whatever the file it points to is.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>

#include <ostream>

#include "tests/platform/dos_fixture.h"
#include "tests/support/host_state.h"

namespace dos_test {
namespace {

using testing_support::HostState;
HostState StateOf(const fs::path& path) {
  return testing_support::HostStateOf(path);
}

// Opens `name` for reading and sets a time stamp through the handle.
uint16_t StampThroughHandle(std::string_view name) {
  dos::Handle h;
  if (const uint16_t rc = dos::Open(name, dos::kOpenRead, h); rc != 0) return rc;
  const uint16_t rc = dos::SetFileTime(h, (18u << 25) | (1u << 21) | (1u << 16));  // 1998-01-01
  dos::Close(h);
  return rc;
}

// Writes "new" under `name`: a plain create, or a committed replacement.
uint16_t WriteNew(std::string_view name, bool replacement) {
  dos::Handle h;
  uint16_t rc = replacement ? dos::CreateReplacement(name, h) : dos::Create(name, h);
  if (rc != 0) return rc;
  rc = dos::WriteAll(h, "new", 3);
  if (rc != 0) {
    dos::Close(h);
    return rc;
  }
  return replacement ? dos::CommitReplacement(h) : dos::Close(h);
}

uint16_t RunIt(std::string_view name) {
  uint16_t status = 0;
  return dos::Exec(name, "", status);
}

enum class Then { kLinkStays, kOwnFile, kGone };

TEST_F(DosTest, NothingIsChangedThroughALinkToAReadOnlyFile) {
  struct Case {
    const char* what;
    uint16_t (*act)();
    uint16_t rc;
    Then then;
  } cases[] = {
      {"SetAttributes clearing all", [] { return dos::SetAttributes("NAME.TXT", 0); },
       dos::kAccessDenied, Then::kLinkStays},
      {"SetAttributes to what it reads as",
       [] {
         return dos::SetAttributes("NAME.TXT",
                                   dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive);
       },
       dos::kAccessDenied, Then::kLinkStays},
      {"SetFileTime on a handle opened under the link",
       [] { return StampThroughHandle("NAME.TXT"); }, dos::kAccessDenied, Then::kLinkStays},
      {"Exec, which gives a program file the execute permission", [] { return RunIt("NAME.TXT"); },
       dos::kAccessDenied, Then::kLinkStays},
      {"Create", [] { return WriteNew("NAME.TXT", false); }, 0, Then::kOwnFile},
      {"CreateReplacement and its commit", [] { return WriteNew("NAME.TXT", true); }, 0,
       Then::kOwnFile},
      {"RenameReplacing onto the link", [] { return dos::RenameReplacing("NEW.TXT", "NAME.TXT"); },
       0, Then::kOwnFile},
      {"Delete", [] { return dos::Delete("NAME.TXT"); }, 0, Then::kGone},
  };
  const fs::path target = C("KEEP/TARGET.TXT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(C());
    fs::create_directories(C("KEEP"));
    ASSERT_EQ(dos::InitDrives(), "");
    Put(target, "precious");
    Put(C("NEW.TXT"), "new");
    // Read-only, hidden, system and archive, with a time stamp of its own.
    ASSERT_EQ(setxattr(target.c_str(), "user.DOSATTRIB", "0x27", 4, 0), 0);
    const timespec times[2] = {{0, UTIME_OMIT}, {883612800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    fs::create_symlink("KEEP/TARGET.TXT", C("NAME.TXT"));
    const HostState before = StateOf(target);

    EXPECT_EQ(c.act(), c.rc);
    EXPECT_EQ(StateOf(target), before);
    switch (c.then) {
      case Then::kLinkStays:
        EXPECT_TRUE(fs::is_symlink(C("NAME.TXT")));
        break;
      case Then::kOwnFile:
        EXPECT_FALSE(fs::is_symlink(C("NAME.TXT")));
        EXPECT_EQ(testing_support::ReadFile(C("NAME.TXT")), "new");
        break;
      case Then::kGone:
        EXPECT_FALSE(fs::exists(fs::symlink_status(C("NAME.TXT"))));
        break;
    }
  }
}

// The same calls on the file itself still do what DOS does: the rules above are the link's.
TEST_F(DosTest, TheFileItselfKeepsItsRules) {
  Put(C("FILE.TXT"), "plain");
  ASSERT_EQ(dos::SetAttributes("FILE.TXT", dos::kReadOnly | dos::kHidden), 0);
  uint8_t attributes = 0;
  ASSERT_EQ(dos::GetAttributes("FILE.TXT", attributes), 0);
  EXPECT_EQ(attributes, dos::kReadOnly | dos::kHidden);
  EXPECT_EQ(dos::Delete("FILE.TXT"), dos::kAccessDenied);
  EXPECT_EQ(WriteNew("FILE.TXT", false), dos::kAccessDenied);
  EXPECT_EQ(WriteNew("FILE.TXT", true), dos::kAccessDenied);
  EXPECT_EQ(StampThroughHandle("FILE.TXT"), 0);
  ASSERT_EQ(dos::SetAttributes("FILE.TXT", 0), 0);
  EXPECT_EQ(dos::Delete("FILE.TXT"), 0);
}

}  // namespace
}  // namespace dos_test
