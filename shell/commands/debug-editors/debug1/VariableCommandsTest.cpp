// setvar and dmpstore through the runner, over kapu-host's variable store and a folder volume.
#include <cstring>
#include <vector>

#include "Protocol/DevicePath.h"
#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"

namespace filecommandstest {
namespace {

using Bytes = std::vector<uint8_t>;

// Must stay equal to kGuid below: the fixture reads and writes the store with this one, while the
// command lines carry the text. The last eight bytes appear in the text in the same order.
constexpr EFI_GUID kTestGuid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const std::u16string kGuid = u"11111111-2222-3333-4444-555555555555";

// The IEEE 802.3 CRC-32, computed here apart from the firmware's.
uint32_t Crc32(const uint8_t *Data, size_t Size) {
  // Starts from all ones and inverts at the end, as the standard demands; leaving out either step
  // would match no record. Empty input gives 0.
  uint32_t Crc = 0xFFFFFFFF;
  for (size_t Index = 0; Index < Size; Index++) {
    Crc ^= Data[Index];
    for (int Bit = 0; Bit < 8; Bit++) {
      // Works from the low bit up, so the polynomial is in its bit-reversed form and the register
      // shifts right.
      Crc = Crc & 1 ? (Crc >> 1) ^ 0xEDB88320 : Crc >> 1;
    }
  }
  return ~Crc;
}

// Goes to the variable store directly for setup and checks, so a command is not judged by its own
// output alone. All variables here live under kTestGuid, which keeps the filtered dumps free of
// the host's other variables.
class VariableCommandsTest : public FileCommandsTest {
 protected:
  // The variable's bytes and attributes; Exists FALSE when there is none.
  struct Stored {
    bool Exists;
    UINT32 Attributes;
    Bytes Data;
  };
  // A failed read of whatever kind comes back as Exists false. That includes a value above 256
  // bytes, which does not fit Buffer, so test values must stay below that.
  Stored Read(const char16_t *Name, const EFI_GUID &Guid = kTestGuid) {
    UINT8 Buffer[256];
    // In and out: the room in Buffer before the call, the count of bytes stored after it.
    UINTN Size = sizeof(Buffer);
    UINT32 Attributes = 0;
    if (gRT->GetVariable((CHAR16 *)Name, &Guid, &Attributes, &Size, Buffer) != EFI_SUCCESS) {
      return {false, 0, {}};
    }
    return {true, Attributes, Bytes(Buffer, Buffer + Size)};
  }
  // Attributes are the UEFI bits: 1 non-volatile, 2 boot service, 4 runtime. 3 is therefore NV+BS
  // and 7 is NV+RT+BS.
  void Write(const char16_t *Name, UINT32 Attributes, const Bytes &Data) {
    ASSERT_EQ(gRT->SetVariable((CHAR16 *)Name, &kTestGuid, Attributes, Data.size(), (VOID *)Data.data()), EFI_SUCCESS);
  }
  // Attributes 0 with no data delete a variable. The status is ignored, so removing one that does
  // not exist is fine.
  void Remove(const char16_t *Name) { gRT->SetVariable((CHAR16 *)Name, &kTestGuid, 0, 0, nullptr); }
  void TearDown() override {
    // Clears a fixed list of names; a test that makes a variable under another name has to add it
    // here, or it may be left for the next case.
    for (const char16_t *Name : {u"TestVar", u"A", u"B", u"C", u"X"}) Remove(Name);
    FileCommandsTest::TearDown();
  }
  // Rest is the tail of the line, options first and data items after them. An empty Rest makes the
  // line a query.
  std::u16string SetVar(const std::u16string &Rest) { return u"setvar TestVar -guid " + kGuid + u" " + Rest; }
};

// ---- setvar

TEST_F(VariableCommandsTest, DataItemsBecomeTheVariablesBytes) {
  struct Case {
    std::u16string Items;
    Bytes Expected;
  } const kCases[] = {
      {u"=0x1234", {0x34, 0x12}},
      {u"=0x12345", {0x45, 0x23, 0x01, 0x00}},
      {u"=0x123456789", {0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0}},
      {u"=H0a0b", {0x0A, 0x0B}},
      {u"=abc", {'a', 'b', 'c'}},
      {u"=abcd", {0xAB, 0xCD}},
      {u"=Sabc =L", {'a', 'b', 'c'}},
      {u"=Lhi =0x7", {'h', 0, 'i', 0, 0x07}},
      {u"=0x1234 =Sabc", {0x34, 0x12, 'a', 'b', 'c'}},
  };
  for (const Case &Each : kCases) {
    SCOPED_TRACE(testsupport::Narrow(Each.Items));
    // An existing variable would keep its old attributes, so each case starts without one to make
    // the check for 3 meaningful.
    Remove(u"TestVar");
    Check({{SetVar(u"-nv -bs " + Each.Items), "", u"0x0"}});
    const Stored Value = Read(u"TestVar");
    EXPECT_TRUE(Value.Exists);
    EXPECT_EQ(Value.Data, Each.Expected);
    EXPECT_EQ(Value.Attributes, 3u);
  }
}

TEST_F(VariableCommandsTest, DevicePathTextIsStoredAsTheConvertedPath) {
  Check({{SetVar(u"-bs =PPciRoot(0x0)/Pci(0x1F,0x2)"), "", u"0x0"}});
  const Bytes Path = Read(u"TestVar").Data;
  // The ACPI node takes 12 bytes, the PCI node 6 and the end node 4. This is an ASSERT because the
  // lines below index into Path.
  ASSERT_EQ(Path.size(), 12u + 6u + 4u);
  EXPECT_EQ(Path[0], 2);                                                    // ACPI node
  EXPECT_EQ(Path[12], 1);                                                   // hardware node: PCI
  // The text gives device before function, Pci(0x1F,0x2), but the node stores the function first.
  EXPECT_EQ(Path[16], 2);                                                   // function
  EXPECT_EQ(Path[17], 0x1F);                                                // device
  EXPECT_EQ(Bytes(Path.end() - 4, Path.end()), (Bytes{0x7F, 0xFF, 4, 0}));  // end node
  // A P with no path after it does not convert. The converter's message comes first, then the
  // general one, and the status is 0xF.
  Check({{SetVar(u"=P"),
          "setvar: DevicePathFromText conversion was not successful.\r\n"
          "setvar: Unable to set - 11111111-2222-3333-4444-555555555555 - TestVar\r\n",
          u"0xF"}});
}

TEST_F(VariableCommandsTest, ShowsKeepsAttributesAndDeletes) {
  // The two items add up to 2 + 3 = 5 bytes, and the query prints that count in hex before the
  // data.
  Check({{SetVar(u"-nv -bs -rt =0x1234 =Sabc"), "", u"0x0"},
         {SetVar(u""), "11111111-2222-3333-4444-555555555555 - TestVar - 0005 Bytes\r\n34 12 61 62 63 \r\n", u"0x0"}});
  // An existing variable keeps its attributes whatever the options say.
  Check({{SetVar(u"-bs =0x01"), "", u"0x0"}});
  EXPECT_EQ(Read(u"TestVar").Attributes, 7u);
  // A lone "=" is an item without data, which deletes the variable instead of storing an empty
  // one.
  Check({{SetVar(u"="), "", u"0x0"}});
  EXPECT_FALSE(Read(u"TestVar").Exists);
}

TEST_F(VariableCommandsTest, SetVarRefusesBadWordsBeforeTouchingTheVariable) {
  // One known byte that each refused line below must leave alone; the last check reads it back.
  Write(u"TestVar", 3, {0x55});
  const std::string Unable = "setvar: Unable to set - 11111111-2222-3333-4444-555555555555 - TestVar\r\n";
  // Bad data gives the argument message, then Unable, and 0xF; a bad option or GUID stops earlier
  // with 0x2 and no second line. H0a0 has an odd number of digits, and 17 digits are more than 8
  // bytes can hold. Without "-guid" the global variable GUID is used, as the NoSuch line shows.
  Check({
      {SetVar(u"12"), "setvar: Invalid argument - '12'\r\n" + Unable, u"0xF"},
      {SetVar(u"=H0a0"), "setvar: Invalid argument - 'H0a0'\r\n" + Unable, u"0xF"},
      {SetVar(u"=0x12345678901234567"), "setvar: Invalid argument - '0x12345678901234567'\r\n" + Unable, u"0xF"},
      {SetVar(u"-nv -nv =1"), "setvar: Duplicate flag - '-nv'\r\n", u"0x2"},
      {u"setvar", "setvar: Too few arguments.\r\n", u"0x2"},
      {u"setvar TestVar -guid", "setvar: Missing argument for flag - '-guid'\r\n", u"0x2"},
      {u"setvar TestVar -guid 1234 =1", "setvar: Invalid argument - '1234'\r\n", u"0x2"},
      {u"setvar NoSuch", "setvar: Unable to get - 8BE4DF61-93CA-11D2-AA0D-00E098032B8C - NoSuch\r\n", u"0xF"},
  });
  EXPECT_EQ(Read(u"TestVar").Data, Bytes{0x55});
}

// ---- dmpstore

TEST_F(VariableCommandsTest, DmpStoreShowsTheMatchingVariablesLastEnumeratedFirst) {
  // The order of these writes matters, since the output below is expected in reverse, C to A.
  Write(u"A", 3, {1});
  Write(u"B", 7, {2, 2});
  Write(u"C", 2, {3});
  RunWithoutLeak(u"dmpstore -guid " + kGuid + u" -sfo");
  // The store enumerates in the order the variables were made.
  EXPECT_EQ(Bed.Output(),
            "ShellCommand,\"dmpstore\"\r\n"
            "VariableInfo,\"C\",\"11111111-2222-3333-4444-555555555555\",\"0x2\",\"0x1\",\"03\"\r\n"
            "VariableInfo,\"B\",\"11111111-2222-3333-4444-555555555555\",\"0x7\",\"0x2\",\"0202\"\r\n"
            "VariableInfo,\"A\",\"11111111-2222-3333-4444-555555555555\",\"0x3\",\"0x1\",\"01\"\r\n");
  RunWithoutLeak(u"dmpstore -guid " + kGuid + u" B");
  // rfind from position 0 equal to 0 means "starts with". The data dump after the heading is not
  // compared.
  EXPECT_EQ(Bed.Output().rfind("Variable NV+RT+BS '11111111-2222-3333-4444-555555555555:B' DataSize = 0x02\r\n", 0), 0u)
      << Bed.Output();
  // The message repeats just the filters that were given: no GUID with "-all", and no name when
  // none was typed.
  Check({{u"dmpstore -guid " + kGuid + u" Z*",
          "dmpstore: No matching variables found. Guid 11111111-2222-3333-4444-555555555555, Name Z*\r\n", u"0xE"},
         {u"dmpstore -all Z*", "dmpstore: No matching variables found. Name Z*\r\n", u"0xE"},
         {u"dmpstore -guid 00000000-0000-0000-0000-0000000000AB",
          "dmpstore: No matching variables found. Guid 00000000-0000-0000-0000-0000000000AB\r\n", u"0xE"}});
  Check({{u"dmpstore -guid " + kGuid + u" -d C",
          "Delete variable '11111111-2222-3333-4444-555555555555:C': Success\r\n", u"0x0"}});
  EXPECT_FALSE(Read(u"C").Exists);
}

TEST_F(VariableCommandsTest, SavedVariablesComeBackByteForByte) {
  Write(u"TestVar", 7, {0x34, 0x12, 'a', 'b', 'c'});
  Check({{u"dmpstore -guid " + kGuid + u" -s t.bin",
          "Save variable to file: t.bin.\r\n"
          "Variable NV+RT+BS '11111111-2222-3333-4444-555555555555:TestVar' DataSize = 0x05\r\n",
          u"0x0"}});
  const std::string Saved = Bed.HostFile("t.bin");
  // 4 bytes name size, 4 data size, 16 for "TestVar" with its terminator in 16-bit characters, 16
  // GUID, 4 attributes, 5 data and 4 CRC make 53.
  ASSERT_EQ(Saved.size(), 53u);
  uint32_t Stored;
  std::memcpy(&Stored, Saved.data() + 49, 4);
  // The checksum is the last field and covers the 49 bytes before it, both size fields included.
  EXPECT_EQ(Stored, Crc32((const uint8_t *)Saved.data(), 49));
  // No new file may be left beside the target once the save is done.
  EXPECT_FALSE(Bed.HostFileExists("t.bin.new"));

  // With the variable gone, the values read after the load can come from the file alone.
  Remove(u"TestVar");
  Check({{u"dmpstore -guid " + kGuid + u" -l t.bin",
          "Load and set variables from file: t.bin.\r\n"
          "Variable NV+RT+BS '11111111-2222-3333-4444-555555555555:TestVar' DataSize = 0x05\r\n",
          u"0x0"}});
  EXPECT_EQ(Read(u"TestVar").Data, (Bytes{0x34, 0x12, 'a', 'b', 'c'}));
  EXPECT_EQ(Read(u"TestVar").Attributes, 7u);

  // A save that finds nothing leaves the older file as it was.
  Check({{u"dmpstore -guid 00000000-0000-0000-0000-0000000000AB -s t.bin",
          "Save variable to file: t.bin.\r\n"
          "dmpstore: No matching variables found. Guid 00000000-0000-0000-0000-0000000000AB\r\n",
          u"0xE"}});
  EXPECT_EQ(Bed.HostFile("t.bin"), Saved);
  EXPECT_FALSE(Bed.HostFileExists("t.bin.new"));
}

TEST_F(VariableCommandsTest, DamagedSaveFilesSetNothing) {
  Write(u"TestVar", 7, {0x34, 0x12, 'a', 'b', 'c'});
  RunWithoutLeak(u"dmpstore -guid " + kGuid + u" -s t.bin");
  ASSERT_EQ(LastError(), u"0x0");
  Remove(u"TestVar");
  const std::string Saved = Bed.HostFile("t.bin");
  // Recomputes the closing CRC after a change, so the record passes the checksum and is refused
  // for its content.
  auto Resealed = [](std::string Record) {
    const uint32_t Crc = Crc32((const uint8_t *)Record.data(), Record.size() - 4);
    std::memcpy(Record.data() + Record.size() - 4, &Crc, 4);
    return Record;
  };
  std::string ChangedByte = Saved;
  // Byte 30 lies in the GUID, which follows the 8 size bytes and the 16-byte name. The CRC is left
  // as it was, so it no longer agrees.
  ChangedByte[30] ^= 1;
  std::string NoAttributes = Saved;
  // Attributes sit after the sizes, name and GUID, at offset 8 + 16 + 16 = 40.
  std::memset(NoAttributes.data() + 8 + 16 + 16, 0, 4);
  std::string HugeName = Saved;
  // Makes the name size 0xFFFFFFFF, which would also wrap if the record length were summed in 32
  // bits.
  std::memset(HugeName.data(), 0xFF, 4);
  std::string OddName = Saved;
  // The size was 16 and becomes 15, half a character short.
  OddName[0] = 15;
  const std::pair<const char *, std::string> kDamaged[] = {
      {"a changed byte", ChangedByte},
      {"attributes 0, which would delete the variable", Resealed(NoAttributes)},
      {"a name size past the end of the file", HugeName},
      {"an odd name size", OddName},
      {"a cut record", Saved.substr(0, 40)},
      {"bytes after the last record", Saved + "xyz"},
  };
  // The file with trailing bytes begins with a whole, valid record, and even that one must not be
  // set: the file is checked to its end before the first variable is written.
  for (const auto &[Why, File] : kDamaged) {
    SCOPED_TRACE(Why);
    Bed.WriteHostFile("bad.bin", File);
    Check({{u"dmpstore -guid " + kGuid + u" -l bad.bin",
            "Load and set variables from file: bad.bin.\r\n"
            "dmpstore: Incorrect file format.\r\n"
            "dmpstore: No matching variables found. Guid 11111111-2222-3333-4444-555555555555\r\n",
            u"0xE"}});
    EXPECT_FALSE(Read(u"TestVar").Exists);
  }
}

TEST_F(VariableCommandsTest, DmpStoreRefusesConflictingOptions) {
  // Each pair is refused during parsing with 0x2, before a file is opened or a variable touched. A
  // missing load file also ends with 0x2.
  Check({
      {u"dmpstore -all -guid " + kGuid, "dmpstore: Flags conflict with - '-all' and '-guid'\r\n", u"0x2"},
      {u"dmpstore -l a -s b", "dmpstore: Flags conflict with - '-l' and '-s'\r\n", u"0x2"},
      {u"dmpstore -d -s f", "dmpstore: Flags conflict with - '-l or -s' and '-d'\r\n", u"0x2"},
      {u"dmpstore -sfo -l f", "dmpstore: Flags conflict with - '-l or -s' and '-sfo'\r\n", u"0x2"},
      {u"dmpstore -guid", "dmpstore: Missing argument for flag - '-guid'\r\n", u"0x2"},
      {u"dmpstore -s", "dmpstore: Missing argument for flag - '-s'\r\n", u"0x2"},
      {u"dmpstore -guid 1234", "dmpstore: Invalid argument - '1234'\r\n", u"0x2"},
      {u"dmpstore a b", "dmpstore: Too many arguments.\r\n", u"0x2"},
      {u"dmpstore -l nosuch.bin", "dmpstore: Cannot open file - 'nosuch.bin'\r\n", u"0x2"},
  });
}

}  // namespace
}  // namespace filecommandstest
