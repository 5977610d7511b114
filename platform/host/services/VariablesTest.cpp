// Variables: attribute rules, enumeration, persistence in the store file, refusal of a damaged
// store, atomic replacement; and the time kept beside them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/host/services/ServicesTestFixture.h"
#include "platform/host/services/VariableStoreFile.h"

namespace kapuhost::testing {
namespace {

// Drives the services through the runtime and boot tables and checks both the returned values and
// the bytes of the store file. Each test gets its own folder and store path, and small limits that
// are easy to exceed. Restart shuts the services down and starts them again on the same path, so
// what survives it has come through the file. The damage and kill tests stop the services before
// they touch the file or fork, and some tests call the parser and the serializer directly.
constexpr UINT32 kNv = EFI_VARIABLE_NON_VOLATILE;
constexpr UINT32 kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kRt = EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kAppend = EFI_VARIABLE_APPEND_WRITE;

// Two vendors, so that the same name can exist twice and lookups by GUID can be told apart.
EFI_GUID gVendor = TestGuid(40);
EFI_GUID gOtherVendor = TestGuid(41);

class HostVariablesTest : public ServicesTest {
 protected:
  void SetUp() override {
    // Process id and test name keep concurrent runs apart; the folder is still emptied first,
    // since an id can be reused after an aborted run.
    Folder = std::filesystem::temp_directory_path() / ("kapu-vars-" + std::to_string(getpid()) + "-" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    // Set before the base SetUp, so an Options() call made from there already sees the path.
    StorePath = (Folder / "vars.bin").string();
    ServicesTest::SetUp();
  }
  void TearDown() override {
    // The base teardown comes first, while the store's folder still exists.
    ServicesTest::TearDown();
    std::filesystem::remove_all(Folder);
  }
  ServicesOptions Options() override {
    ServicesOptions Result = ServicesTest::Options();
    Result.VariableStorePath = StorePath;
    // One variable may take 1024 bytes with its name, and each kind of storage 4096, so a handful
    // of large variables fills it.
    Result.MaxVariableSize = 1024;
    Result.MaxVariableStoreSize = 4096;
    return Result;
  }
  void Restart() {
    ServicesShutdown();
    Start(Options());
  }
  // An empty value is passed as size 0 with no buffer, so Set(Name, Attributes, "") is a deletion
  // unless kAppend is given.
  EFI_STATUS Set(const char16_t *Name, UINT32 Attributes, const std::string &Value, const EFI_GUID *Guid = &gVendor) {
    return Rt->SetVariable(const_cast<CHAR16 *>(Name), Guid, Attributes, Value.size(),
                           Value.empty() ? nullptr : const_cast<char *>(Value.data()));
  }
  // The value, or "<status>" when GetVariable fails.
  std::string Get(const char16_t *Name, UINT32 *Attributes = nullptr, const EFI_GUID *Guid = &gVendor) {
    // Larger than the 1024-byte limit on a variable, so EFI_BUFFER_TOO_SMALL does not get in the
    // way.
    char Buffer[2048];
    UINTN Size = sizeof(Buffer);
    EFI_STATUS Status = Rt->GetVariable(const_cast<CHAR16 *>(Name), Guid, Attributes, &Size, Buffer);
    if (Status != EFI_SUCCESS) {
      // The low byte drops the high error bit: EFI_NOT_FOUND becomes "<14>".
      return "<" + std::to_string(Status & 0xFF) + ">";
    }
    // Built from the returned size, so a NUL stored in the value takes part in comparisons.
    return std::string(Buffer, Size);
  }
  // A file that does not exist yields an empty vector, which the kill test accepts as "nothing
  // written yet".
  std::vector<uint8_t> ReadStore() {
    std::ifstream File(StorePath, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  }
  void WriteStore(const std::vector<uint8_t> &Bytes) {
    std::ofstream File(StorePath, std::ios::binary | std::ios::trunc);
    File.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }

  std::filesystem::path Folder;
  std::string StorePath;
};

const std::string kNotFound = "<14>";

TEST_F(HostVariablesTest, SetVariableAttributeRules) {
  struct Case {
    const char *What;
    UINT32 Attributes;
    // A null value stands for the oversized string below.
    const char *Value;
    EFI_STATUS Expected;
  };
  const Case Cases[] = {
      {"boot-service volatile", kBs, "v", EFI_SUCCESS},
      {"runtime without boot service", kRt, "v", EFI_INVALID_PARAMETER},
      {"non-volatile without boot service", kNv, "v", EFI_INVALID_PARAMETER},
      {"unknown attribute bit", kBs | 0x100, "v", EFI_INVALID_PARAMETER},
      {"authenticated write access", kBs | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, "v", EFI_UNSUPPORTED},
      {"time-based authentication", kNv | kBs | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, "v",
       EFI_UNSUPPORTED},
      {"hardware error record outside its GUID", kNv | kBs | kRt | EFI_VARIABLE_HARDWARE_ERROR_RECORD, "v",
       EFI_INVALID_PARAMETER},
      {"too large for one variable", kBs, nullptr, EFI_INVALID_PARAMETER},
  };
  // 1100 data bytes exceed the 1024-byte limit even before the name is counted.
  std::string Large(1100, 'x');
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What);
    EXPECT_EQ(Set(u"Rule", Each.Attributes, Each.Value == nullptr ? Large : Each.Value), Each.Expected);
    // Removes the variable again, so a later case cannot fail merely because its attributes differ
    // from those already stored.
    if (Each.Expected == EFI_SUCCESS) {
      EXPECT_EQ(Set(u"Rule", 0, ""), EFI_SUCCESS);
    }
  }
  EXPECT_EQ(Rt->SetVariable(nullptr, &gVendor, kBs, 1, const_cast<char *>("v")), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetVariable(const_cast<CHAR16 *>(u""), &gVendor, kBs, 1, const_cast<char *>("v")),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetVariable(const_cast<CHAR16 *>(u"A"), nullptr, kBs, 1, const_cast<char *>("v")),
            EFI_INVALID_PARAMETER);
  // A size of 1 with no data is an error; a null pointer is accepted only with size 0.
  EXPECT_EQ(Rt->SetVariable(const_cast<CHAR16 *>(u"A"), &gVendor, kBs, 1, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HostVariablesTest, RewriteDeleteAndAppend) {
  ASSERT_EQ(Set(u"Name", kNv | kBs, "one"), EFI_SUCCESS);
  UINT32 Attributes = 0;
  EXPECT_EQ(Get(u"Name", &Attributes), "one");
  EXPECT_EQ(Attributes, kNv | kBs);
  EXPECT_EQ(Get(u"Name", nullptr, &gOtherVendor), kNotFound);  // the GUID is part of the name
  EXPECT_EQ(Set(u"Name", kBs, "two"), EFI_INVALID_PARAMETER);  // other attributes
  EXPECT_EQ(Get(u"Name"), "one");
  ASSERT_EQ(Set(u"Name", kNv | kBs | kAppend, "+more"), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Name"), "one+more");
  ASSERT_EQ(Set(u"Name", kNv | kBs | kAppend, ""), EFI_SUCCESS);  // appending nothing changes nothing
  EXPECT_EQ(Get(u"Name"), "one+more");
  // Without the append flag the value is replaced as a whole, so nothing of "one+more" remains.
  ASSERT_EQ(Set(u"Name", kNv | kBs, "two"), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Name"), "two");

  // Size 0 deletes, and so do attributes 0 whatever the size.
  ASSERT_EQ(Set(u"Name", kNv | kBs, ""), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Name"), kNotFound);
  // Deleting what is already gone is reported, not ignored.
  EXPECT_EQ(Set(u"Name", kNv | kBs, ""), EFI_NOT_FOUND);
  ASSERT_EQ(Set(u"Other", kBs, "x"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Other", 0, "ignored"), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Other"), kNotFound);
  // Appending to a missing variable creates it.
  ASSERT_EQ(Set(u"Fresh", kBs | kAppend, "abc"), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Fresh"), "abc");

  // The platform's language codes are read-only.
  EXPECT_EQ(Set(u"PlatformLangCodes", kBs | kRt, "xx", &gEfiGlobalVariableGuid), EFI_WRITE_PROTECTED);
}

TEST_F(HostVariablesTest, GetVariableSizeQueryAndParameterChecks) {
  ASSERT_EQ(Set(u"Sized", kBs | kRt, "12345"), EFI_SUCCESS);
  char Buffer[8];
  // Too small for the 5 data bytes, so the call must report the needed size and still fill in the
  // attributes.
  UINTN Size = 2;
  UINT32 Attributes = 0;
  EXPECT_EQ(Rt->GetVariable(const_cast<CHAR16 *>(u"Sized"), &gVendor, &Attributes, &Size, Buffer),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5U);
  EXPECT_EQ(Attributes, kBs | kRt);
  // The usual size query: size 0 and no buffer ask for the length and are no parameter error.
  Size = 0;
  EXPECT_EQ(Rt->GetVariable(const_cast<CHAR16 *>(u"Sized"), &gVendor, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // Now the size suffices, so the missing buffer is what gets refused.
  Size = 5;
  EXPECT_EQ(Rt->GetVariable(const_cast<CHAR16 *>(u"Sized"), &gVendor, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetVariable(const_cast<CHAR16 *>(u"Sized"), &gVendor, nullptr, nullptr, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetVariable(nullptr, &gVendor, nullptr, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetVariable(const_cast<CHAR16 *>(u"Sized"), nullptr, nullptr, &Size, Buffer), EFI_INVALID_PARAMETER);

  // The defaults a shell needs to pick its collation.
  EXPECT_EQ(Get(u"PlatformLang", &Attributes, &gEfiGlobalVariableGuid), std::string("en-US", 6));
  // PlatformLang is non-volatile, so a user's choice can be saved.
  EXPECT_EQ(Attributes, kNv | kBs | kRt);
  // 11 characters and the stored NUL make 12 bytes.
  EXPECT_EQ(Get(u"PlatformLangCodes", nullptr, &gEfiGlobalVariableGuid), std::string("en-US;fr-FR", 12));
}

TEST_F(HostVariablesTest, GetNextVariableNameWalksEveryVariableOnce) {
  ASSERT_EQ(Set(u"Alpha", kBs, "1"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"LongerName", kNv | kBs, "2"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Alpha", kBs, "3", &gOtherVendor), EFI_SUCCESS);

  std::vector<std::u16string> Seen;
  // An empty name starts the enumeration.
  CHAR16 Name[64] = {0};
  EFI_GUID Guid{};
  // The bound ends the test if the enumeration should ever loop.
  for (int Guard = 0; Guard < 100; ++Guard) {
    // Set anew each round, because the call overwrites it with the size of the name it returned.
    UINTN Size = sizeof(Name);
    EFI_STATUS Status = Rt->GetNextVariableName(&Size, Name, &Guid);
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    ASSERT_EQ(Status, EFI_SUCCESS);
    EXPECT_EQ(Size, (std::u16string(Name).size() + 1) * 2);
    Seen.push_back(Name);
  }
  // The defaults come first because they are added at start; the rest follow in the order they
  // were set. "Alpha" appears twice, once per vendor.
  EXPECT_EQ(Seen,
            (std::vector<std::u16string>{u"PlatformLangCodes", u"PlatformLang", u"Alpha", u"LongerName", u"Alpha"}));

  // A buffer too small for the next name reports the size needed and leaves the input alone.
  std::u16string Start = u"Alpha";
  CHAR16 Small[12] = {0};
  std::memcpy(Small, Start.c_str(), (Start.size() + 1) * 2);
  // The walk above left the other vendor's GUID here. That "Alpha" is the last entry, so the next
  // call would return EFI_NOT_FOUND instead of reaching "LongerName".
  Guid = gVendor;
  // 12 bytes just hold "Alpha" with its NUL, while "LongerName" needs 22. The array itself is
  // larger than the size given.
  UINTN Size = 12;
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Small, &Guid), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(u"LongerName"));
  EXPECT_EQ(std::u16string(Small), u"Alpha");

  // The input must name an existing variable and end within the given size.
  CHAR16 Unknown[] = u"Nobody";
  Size = sizeof(Unknown);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Unknown, &Guid), EFI_INVALID_PARAMETER);
  CHAR16 Unterminated[] = u"Alpha";
  // Four bytes are two characters, "Al", with no NUL among them.
  Size = 4;
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Unterminated, &Guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetNextVariableName(nullptr, Unknown, &Guid), EFI_INVALID_PARAMETER);
}

TEST_F(HostVariablesTest, NonVolatileVariablesAndTimeSurviveARestartVolatileOnesDoNot) {
  ASSERT_EQ(Set(u"Kept", kNv | kBs | kRt, "saved"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Lost", kBs, "gone"), EFI_SUCCESS);
  // Replaces the default; after the restart the saved value must win over the built-in "en-US".
  ASSERT_EQ(Set(u"PlatformLang", kNv | kBs | kRt, std::string("fr-FR", 6), &gEfiGlobalVariableGuid), EFI_SUCCESS);
  EFI_TIME Time{};
  // Two seconds before midnight on the last day of February in a year that is not a leap year, so
  // the carry runs from the seconds up to the month.
  Time.Year = 2031;
  Time.Month = 2;
  Time.Day = 28;
  Time.Hour = 23;
  Time.Minute = 59;
  Time.Second = 58;
  Time.TimeZone = 60;
  ASSERT_EQ(Rt->SetTime(&Time), EFI_SUCCESS);
  UINT64 Count = 0;
  // The high half of this count is compared with the one handed out after the restart.
  ASSERT_EQ(Bs->GetNextMonotonicCount(&Count), EFI_SUCCESS);

  Restart();
  UINT32 Attributes = 0;
  EXPECT_EQ(Get(u"Kept", &Attributes), "saved");
  EXPECT_EQ(Attributes, kNv | kBs | kRt);
  EXPECT_EQ(Get(u"Lost"), kNotFound);
  EXPECT_EQ(Get(u"PlatformLang", nullptr, &gEfiGlobalVariableGuid), std::string("fr-FR", 6));
  // Three seconds in microseconds: 23:59:58 on 28 February becomes 00:00:01 on 1 March.
  Bs->Stall(3 * 1000000);
  EFI_TIME Now{};
  ASSERT_EQ(Rt->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Year, 2031);
  EXPECT_EQ(Now.Month, 3);
  EXPECT_EQ(Now.Day, 1);
  EXPECT_EQ(Now.Hour, 0);
  EXPECT_EQ(Now.Second, 1);
  EXPECT_EQ(Now.TimeZone, 60);
  UINT64 Later = 0;
  ASSERT_EQ(Bs->GetNextMonotonicCount(&Later), EFI_SUCCESS);
  EXPECT_EQ(Later >> 32, (Count >> 32) + 1);  // the high half counts boots

  // A deleted non-volatile variable stays deleted.
  ASSERT_EQ(Set(u"Kept", kNv | kBs | kRt, ""), EFI_SUCCESS);
  // The second restart shows that the deletion itself was written to the file.
  Restart();
  EXPECT_EQ(Get(u"Kept"), kNotFound);
}

TEST_F(HostVariablesTest, SetTimeRejectsImpossibleDates) {
  // 29 February in a leap year; 0x07FF is the UEFI value for an unspecified time zone and is
  // accepted although it lies outside the range of offsets.
  EFI_TIME Good{2024, 2, 29, 12, 0, 0, 0, 0, 0x07FF, 0, 0};
  EXPECT_EQ(Rt->SetTime(&Good), EFI_SUCCESS);
  // Each entry breaks one rule: 29 February outside a leap year, month 13, a year before 1900, 31
  // April, hour 24, a full second of nanoseconds, a zone beyond 1440 minutes, and an undefined
  // daylight bit.
  const EFI_TIME Bad[] = {
      {2023, 2, 29, 12, 0, 0, 0, 0, 0, 0, 0},  {2024, 13, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {1899, 12, 31, 0, 0, 0, 0, 0, 0, 0, 0},  {2024, 4, 31, 0, 0, 0, 0, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0, 0, 0, 0, 0},   {2024, 1, 1, 0, 0, 0, 0, 1000000000, 0, 0, 0},
      {2024, 1, 1, 0, 0, 0, 0, 0, 1441, 0, 0}, {2024, 1, 1, 0, 0, 0, 0, 0, 0, 4, 0},
  };
  for (const EFI_TIME &Time : Bad) {
    // SetTime takes a pointer to non-const, so the constant table entry is copied.
    EFI_TIME Copy = Time;
    EXPECT_EQ(Rt->SetTime(&Copy), EFI_INVALID_PARAMETER) << Time.Year << "-" << int(Time.Month);
  }
  EXPECT_EQ(Rt->GetTime(nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HostVariablesTest, QueryVariableInfoAccountsForTheStores) {
  UINT64 Maximum = 0, Remaining = 0, Largest = 0;
  ASSERT_EQ(Rt->QueryVariableInfo(kNv | kBs, &Maximum, &Remaining, &Largest), EFI_SUCCESS);
  EXPECT_EQ(Maximum, 4096U);
  EXPECT_EQ(Largest, 1024U);
  // Already below the maximum, as the default PlatformLang is non-volatile and takes (12 + 1) * 2
  // + 6 = 32 bytes. The test therefore compares differences.
  UINT64 Before = Remaining;
  ASSERT_EQ(Set(u"Big", kNv | kBs, std::string(500, 'b')), EFI_SUCCESS);
  ASSERT_EQ(Rt->QueryVariableInfo(kNv | kBs, &Maximum, &Remaining, &Largest), EFI_SUCCESS);
  // The name counts with its NUL: 500 + 8 = 508 bytes.
  EXPECT_EQ(Before - Remaining, 500U + sizeof(u"Big"));
  EXPECT_EQ(Rt->QueryVariableInfo(0, &Maximum, &Remaining, &Largest), EFI_INVALID_PARAMETER);
  // The query applies the attribute rules of a write, so runtime access without boot-service
  // access is refused.
  EXPECT_EQ(Rt->QueryVariableInfo(kRt, &Maximum, &Remaining, &Largest), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->QueryVariableInfo(kBs, nullptr, &Remaining, &Largest), EFI_INVALID_PARAMETER);

  // The store runs out before the per-variable limit does.
  std::u16string Name = u"Fill0";
  EFI_STATUS Status = EFI_SUCCESS;
  for (char Digit = '0'; Digit <= '9' && Status == EFI_SUCCESS; ++Digit) {
    Name.back() = Digit;
    // Each takes (5 + 1) * 2 + 900 = 912 bytes. With 540 in use, three fit (3276) and the fourth
    // would need 4188 of 4096, so the loop stops at "Fill3".
    Status = Set(Name.c_str(), kNv | kBs, std::string(900, 'f'));
  }
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
}

TEST_F(HostVariablesTest, DamagedStoresAreRefusedAndKeptAside) {
  ASSERT_EQ(Set(u"Kept", kNv | kBs, "saved"), EFI_SUCCESS);
  ServicesShutdown();
  std::vector<uint8_t> Good = ReadStore();
  // Makes sure that the cut in half and the offsets used below lie inside the file.
  ASSERT_GT(Good.size(), 60U);

  struct Damage {
    const char *What;
    std::vector<uint8_t> Bytes;
    const char *Reason;
  };
  std::vector<uint8_t> Torn(Good.begin(), Good.begin() + static_cast<long>(Good.size() / 2));
  std::vector<uint8_t> Flipped = Good;
  // The last 4 bytes are the checksum, so this hits the second data byte of "saved". The record
  // stays well formed and only the checksum can reveal the change.
  Flipped[Flipped.size() - 8] ^= 0x01;
  std::vector<uint8_t> Versioned = Good;
  // Offset 8 is the low byte of the version, right behind the 8-byte signature.
  Versioned[8] = 9;
  const Damage Cases[] = {
      {"torn", Torn, "size mismatch"},
      {"flipped bit", Flipped, "checksum mismatch"},
      {"future version", Versioned, "unknown version"},
      {"not a store", std::vector<uint8_t>(80, 'z'), "not a variable store"},
  };
  for (const Damage &Case : Cases) {
    SCOPED_TRACE(Case.What);
    WriteStore(Case.Bytes);
    DebugLogOpen("");
    Start(Options());
    // Matches the note LoadStore writes, so each case must be refused for its own reason and not
    // by some other check.
    EXPECT_NE(DebugLogText().find(std::string("refused (") + Case.Reason), std::string::npos) << DebugLogText();
    EXPECT_EQ(Get(u"Kept"), kNotFound);
    // A refused store still leaves a working system with its defaults.
    EXPECT_EQ(Get(u"PlatformLang", nullptr, &gEfiGlobalVariableGuid), std::string("en-US", 6));
    // The damaged file is kept for inspection, not overwritten by later writes.
    std::ifstream Aside(StorePath + ".corrupt", std::ios::binary);
    std::vector<uint8_t> AsideBytes((std::istreambuf_iterator<char>(Aside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(AsideBytes, Case.Bytes);
    // Persistence stays on after the file was moved aside, so this write creates a new store at
    // the old path.
    ASSERT_EQ(Set(u"New", kNv | kBs, "n"), EFI_SUCCESS);
    ServicesShutdown();
    // Otherwise the next round could compare against this round's copy.
    std::filesystem::remove(StorePath + ".corrupt");
  }
  // The loop ends with the services shut down; this starts them again before teardown.
  Start(Options());
}

TEST_F(HostVariablesTest, AFailedWriteLeavesTheOldStoreAndTheOldValue) {
  ASSERT_EQ(Set(u"Value", kNv | kBs, "old"), EFI_SUCCESS);
  std::vector<uint8_t> Before = ReadStore();
  // Applies to the next write only, so it must directly precede the call under test.
  internal::FailNextStoreWriteBeforeRename();
  EXPECT_EQ(Set(u"Value", kNv | kBs, "new"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Get(u"Value"), "old");
  // The failure comes before the rename, so the file must be identical byte for byte.
  EXPECT_EQ(ReadStore(), Before);
  EXPECT_NE(DebugLogText().find("cannot write the variable store"), std::string::npos);
  // The leftover temporary file of an interrupted write is ignored and removed at start.
  std::ofstream(StorePath + ".tmp") << "half a store";
  Restart();
  EXPECT_EQ(Get(u"Value"), "old");
  EXPECT_FALSE(std::filesystem::exists(StorePath + ".tmp"));
}

TEST_F(HostVariablesTest, KillingAWriterNeverLeavesATornStore) {
  // The parent lets go of the store before forking; each child starts services of its own on the
  // same path.
  ServicesShutdown();
  for (int Round = 0; Round < 5; ++Round) {
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      EFI_SYSTEM_TABLE *Table = ServicesInit(Options());
      std::string Value(600, 'a');
      // The child never leaves this loop, so it cannot return into the test framework; the signal
      // ends it.
      for (unsigned Index = 0;; ++Index) {
        // The first letter changes on each pass, so successive stores differ in content but not in
        // length.
        Value[0] = static_cast<char>('a' + Index % 26);
        Table->RuntimeServices->SetVariable(const_cast<CHAR16 *>(u"Churn"), &gVendor, kNv | kBs, Value.size(),
                                            Value.data());
      }
    }
    // Waits of 20, 27, 34, 41 and 48 ms let the kill land at different points of a write.
    usleep(20000 + Round * 7000);
    kill(Child, SIGKILL);
    int Status = 0;
    // Waiting for the child to end means the file no longer changes when it is read.
    waitpid(Child, &Status, 0);
    internal::StoreContents Contents;
    std::string Why;
    std::vector<uint8_t> Bytes = ReadStore();
    // The child may be killed before its first write has finished, and then there is no file yet.
    if (!Bytes.empty()) {
      EXPECT_TRUE(internal::ParseVariableStore(Bytes.data(), Bytes.size(), 1024, &Contents, &Why)) << Why;
    }
  }
  DebugLogOpen("");
  Start(Options());
  EXPECT_EQ(DebugLogText().find("refused"), std::string::npos);
  // Needs at least one completed write over the five rounds; the full length shows that no partial
  // value was loaded.
  EXPECT_EQ(Get(u"Churn").size(), 600U);
}

TEST_F(HostVariablesTest, ParserRefusesInconsistentRecords) {
  internal::StoreContents Contents;
  internal::StoredVariable Variable;
  Variable.Name = u"Name";
  Variable.Guid = gVendor;
  Variable.Attributes = kNv | kBs;
  Variable.Data = {1, 2, 3};
  Contents.Variables = {Variable, Variable};  // the same variable twice
  // The serializer adds a matching checksum, so the refusal must come from the check on the
  // records.
  std::vector<uint8_t> Twice = internal::SerializeVariableStore(Contents);
  internal::StoreContents Parsed;
  std::string Why;
  EXPECT_FALSE(internal::ParseVariableStore(Twice.data(), Twice.size(), 1024, &Parsed, &Why));
  EXPECT_NE(Why.find("appears twice"), std::string::npos);

  Contents.Variables = {Variable};
  Contents.Variables[0].Attributes = kBs;  // volatile records do not belong in the file
  std::vector<uint8_t> Volatile = internal::SerializeVariableStore(Contents);
  EXPECT_FALSE(internal::ParseVariableStore(Volatile.data(), Volatile.size(), 1024, &Parsed, &Why));

  Contents.Variables[0].Attributes = kNv | kBs;
  // The explicit length keeps the characters after the NUL; without it the name would be just
  // "Na".
  Contents.Variables[0].Name = std::u16string(u"Na\0me", 5);  // embedded NUL
  std::vector<uint8_t> Embedded = internal::SerializeVariableStore(Contents);
  EXPECT_FALSE(internal::ParseVariableStore(Embedded.data(), Embedded.size(), 1024, &Parsed, &Why));

  Contents.Variables[0].Name = u"Name";
  // A negative offset must come back with its sign from the 16-bit field.
  Contents.Settings.TimeZone = -60;
  std::vector<uint8_t> Fine = internal::SerializeVariableStore(Contents);
  ASSERT_TRUE(internal::ParseVariableStore(Fine.data(), Fine.size(), 1024, &Parsed, &Why)) << Why;
  EXPECT_EQ(Parsed.Settings.TimeZone, -60);
  ASSERT_EQ(Parsed.Variables.size(), 1U);
  EXPECT_EQ(Parsed.Variables[0].Data, Variable.Data);
  // The same bytes parsed just now, but the name alone takes 10 bytes with its NUL, which is more
  // than 8.
  EXPECT_FALSE(internal::ParseVariableStore(Fine.data(), Fine.size(), 8, &Parsed, &Why));  // over the limit
}

TEST_F(HostVariablesTest, AfterExitBootServicesOnlyRuntimeVariablesRemain) {
  ASSERT_EQ(Set(u"BootOnly", kNv | kBs, "b"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Runtime", kNv | kBs | kRt, "r"), EFI_SUCCESS);
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // The first call, with size 0, only learns how large the map is; the second fetches it together
  // with the key.
  Bs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version);
  std::vector<UINT8> Map(Size);
  ASSERT_EQ(
      Bs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()), &Key, &DescriptorSize, &Version),
      EFI_SUCCESS);
  // ExitBootServices gets the key of the map fetched last.
  ASSERT_EQ(Bs->ExitBootServices(nullptr, Key), EFI_SUCCESS);
  // Being non-volatile does not help: without runtime access the variable is hidden, though it is
  // still stored.
  EXPECT_EQ(Get(u"BootOnly"), kNotFound);
  EXPECT_EQ(Get(u"Runtime"), "r");
  EXPECT_EQ(Set(u"Later", kBs | kRt, "v"), EFI_INVALID_PARAMETER);  // volatile writes end at runtime
  EXPECT_EQ(Set(u"Later", kNv | kBs | kRt, "v"), EFI_SUCCESS);
  // A hidden boot-time variable is neither replaced nor doubled by a runtime write.
  EXPECT_EQ(Set(u"BootOnly", kNv | kBs | kRt, "x"), EFI_INVALID_PARAMETER);
  DebugLogOpen("");
  Restart();
  EXPECT_EQ(DebugLogText().find("refused"), std::string::npos);
  // The runtime write of "Later" rewrote the whole store, so this shows that hidden variables were
  // written along with it and are visible again at boot time.
  EXPECT_EQ(Get(u"BootOnly"), "b");
  EXPECT_EQ(Get(u"Later"), "v");
}

}  // namespace
}  // namespace kapuhost::testing
