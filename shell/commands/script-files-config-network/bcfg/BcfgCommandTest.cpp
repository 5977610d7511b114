// bcfg through the runner over kapu-host's variable store, with a host folder as FS0:. The
// options are checked byte for byte against a reader of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Protocol/LoadedImage.h"
#include "Uefi/GlobalVariable.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/traps/HostTraps.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/redirect/RedirectTestSupport.h"
#include "shell/core/runner/CommandRunner.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The 64-bit EFI_INVALID_PARAMETER: error bit 63 plus code 2. Tests that expect success start
// their status variable with it, so a status that was not stored would show.
constexpr EFI_STATUS kInvalid = 0x8000000000000002ULL;

// Gives the text as the variable store holds it: low byte first, then a two-byte terminator that
// counts in the size. "hi" becomes 68 00 69 00 00 00, so a text of n characters takes 2n + 2
// bytes.
Bytes Utf16(const std::u16string &Text) {
  Bytes Out;
  for (char16_t Char : Text) {
    Out.push_back(Char & 0xFF);
    Out.push_back(Char >> 8);
  }
  Out.push_back(0);
  Out.push_back(0);
  return Out;
}
// An order list is bare 16-bit numbers, low byte first, with no count and no terminator. Order({0,
// 0x1A}) is 00 00 1A 00; the number of entries follows from the size alone.
Bytes Order(std::initializer_list<uint16_t> Numbers) {
  Bytes Out;
  for (uint16_t Number : Numbers) {
    Out.push_back(Number & 0xFF);
    Out.push_back(Number >> 8);
  }
  return Out;
}
// A load option: attributes 1, the description, a path of one vendor node and its end, data.
Bytes Option(const std::u16string &Description, const Bytes &Data = {}, bool WithPath = true) {
  Bytes Path = {0x01, 0x04, 0x14, 0x00};  // hardware vendor node, GUID of zeros
  // Pads the 4-byte node header to the length 0x14 that the header states: 4 + 16 bytes of GUID.
  // The two must agree, or a reader walking the nodes would miss the end node.
  Path.resize(0x14, 0);
  Path.insert(Path.end(), {0x7F, 0xFF, 0x04, 0x00});
  // The length field written next then becomes 0, and the optional data follows the description
  // directly.
  if (!WithPath) Path.clear();
  // Attributes in four bytes, then the path list's size in two, low byte first. With the path here
  // that is 20 + 4 = 24, so 18 00.
  Bytes Out = {0x01, 0x00, 0x00, 0x00, (uint8_t)(Path.size() & 0xFF), (uint8_t)(Path.size() >> 8)};
  Bytes Text = Utf16(Description);
  Out.insert(Out.end(), Text.begin(), Text.end());
  Out.insert(Out.end(), Path.begin(), Path.end());
  // The optional data has no length field: whatever follows the path list is data, so it has to
  // come last.
  Out.insert(Out.end(), Data.begin(), Data.end());
  return Out;
}
// CRC-32 (IEEE, reflected), bit by bit: the test's own, independent of the firmware's.
uint32_t Crc32(const Bytes &Data) {
  uint32_t Crc = 0xFFFFFFFF;
  for (uint8_t Byte : Data) {
    Crc ^= Byte;
    // 0 - (Crc & 1) wraps to all ones when the low bit is set and stays 0 otherwise, so the
    // polynomial is mixed in only for a set bit, without a branch. Crc has to be unsigned for this
    // and for the shift to bring in zeros.
    for (int Bit = 0; Bit < 8; Bit++) Crc = (Crc >> 1) ^ (0xEDB88320 & (0 - (Crc & 1)));
  }
  return ~Crc;
}

// Fixture around one variable store: Set prepares variables, Run carries out a command line as the
// shell would, and Get reads back what the command left. TearDown removes the names the tests use,
// so one test's options do not reach the next.
class BcfgCommandTest : public redirecttest::RedirectTest {
 protected:
  // Runs Line; gives what it printed and *Status the command's status.
  std::string Run(const std::u16string &Line, EFI_STATUS *Status = nullptr) {
    // This line's own text goes to NUL, so it adds nothing to the output, which many tests compare
    // as a whole.
    Bed.Run(u"say clear > NUL");
    // The mark must be taken before the command runs, because ReleaseReturnedBuffers is given it
    // afterwards as the point from which to release.
    LIST_NODE *Mark = ShellPendingFreeMark();
    EFI_STATUS CommandStatus = EFI_SUCCESS;
    RunCommandLine(Line.c_str(), &CommandStatus);
    ReleaseReturnedBuffers(Mark);
    if (Status != nullptr) *Status = CommandStatus;
    return Bed.Output();
  }
  // Attributes 7 are non-volatile (1), boot-service (2) and runtime (4) access, the same value Get
  // expects. A failed ASSERT here leaves only this helper; the calling test goes on.
  void Set(const std::u16string &Name, const Bytes &Data) {
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(Name.c_str()), &gEfiGlobalVariableGuid, 7, Data.size(),
                               const_cast<uint8_t *>(Data.data())),
              EFI_SUCCESS);
  }
  // The variable's bytes; "missing" as a one-byte marker 0xEE when absent.
  Bytes Get(const std::u16string &Name) {
    // A first call with size 0 asks only for the size: EFI_BUFFER_TOO_SMALL means that the
    // variable exists and Size now holds its length. Any other status is taken as absent.
    UINTN Size = 0;
    UINT32 Attributes = 0;
    if (gRT->GetVariable(const_cast<CHAR16 *>(Name.c_str()), &gEfiGlobalVariableGuid, &Attributes, &Size, nullptr) !=
        EFI_BUFFER_TOO_SMALL) {
      // One byte cannot be mistaken for real contents here: an order list has an even size, and an
      // option has at least its 6 header bytes.
      return {0xEE};
    }
    Bytes Data(Size);
    EXPECT_EQ(
        gRT->GetVariable(const_cast<CHAR16 *>(Name.c_str()), &gEfiGlobalVariableGuid, &Attributes, &Size, Data.data()),
        EFI_SUCCESS);
    EXPECT_EQ(Attributes, 7u) << "non-volatile, boot-service and runtime access";
    return Data;
  }
  void TearDown() override {
    // Writing size 0 deletes a variable. The status is ignored, since most tests create only some
    // of these names. A test that writes a name not listed here has to delete it itself, as the
    // driver image test does with Driver0000.
    for (const char16_t *Name : {u"BootOrder", u"DriverOrder", u"Boot0000", u"Boot0001", u"Boot0002", u"Boot0003",
                                 u"Boot0004", u"Boot0009", u"Key0000", u"Key0001", u"Key0002"}) {
      gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, 7, 0, nullptr);
    }
    RedirectTest::TearDown();
  }
  // The device path the shell gives for a file of FS0.
  Bytes PathOf(const std::u16string &File) {
    // The path is a pool buffer that the caller owns, so it is copied and then freed.
    // DevicePathSize counts the end node, so the copy ends with one too.
    EFI_DEVICE_PATH_PROTOCOL *Path = ShellProtocolInstance.GetDevicePathFromFilePath(File.c_str());
    EXPECT_NE(Path, nullptr);
    if (Path == nullptr) return {};
    const uint8_t *Start = (const uint8_t *)Path;
    Bytes Out(Start, Start + DevicePathSize(Path));
    FreeIfSet(Path);
    return Out;
  }
};

// Output is the whole expected text, not a part of it, so an extra message fails the case as well.
struct ErrorCase {
  std::u16string Line;
  std::string Output;
};

TEST_F(BcfgCommandTest, CommandLinesThatAreRefusedChangeNothing) {
  // Three entries make 2 the last valid position. Boot0000 is named but never created, so the loop
  // can tell that no refused line wrote it.
  Set(u"BootOrder", Order({0, 1, 2}));
  // The file exists so that the add lines fail for the argument under test and not because the
  // file cannot be opened.
  Bed.WriteHostFile("app.efi", "MZ");
  // The counts include "bcfg" and the target. "bcfg boot add 1 fs0:\app.efi" has 5 words; add
  // stands at position 2 and needs 3 more, and 2 + 3 >= 5 is too few. "rm 3" fails because 3 is
  // not under the 3 entries, and "mv 1 1" because source and destination are the same. The last
  // line reads the driver list, which does not exist, so even index 0 is out of range.
  const std::vector<ErrorCase> Cases = {
      {u"bcfg", "bcfg: Too few arguments.\r\n"},
      {u"bcfg boot", "bcfg: Too few arguments.\r\n"},
      {u"bcfg disk dump", "bcfg: Driver or Boot must be selected.\r\n"},
      {u"bcfg boot dump x", "bcfg: Too many arguments\r\n"},
      {u"bcfg boot add 1 fs0:\\app.efi desc -v", "bcfg: Invalid argument - '-v (without dump)'\r\n"},
      {u"bcfg boot frob", "bcfg: Invalid argument - 'frob'\r\n"},
      {u"bcfg boot dump -x", "bcfg: Unknown flag - '-x'\r\n"},
      {u"bcfg boot add 1 fs0:\\app.efi", "bcfg: Too few arguments.\r\n"},
      {u"bcfg boot add zz fs0:\\app.efi desc", "bcfg: Invalid argument - 'zz'\r\n"},
      {u"bcfg boot add 1 fs0:\\nosuch.efi desc", "bcfg: Cannot open file - 'fs0:\\nosuch.efi'\r\n"},
      {u"bcfg boot rm", "bcfg: Too few arguments.\r\n"},
      {u"bcfg boot rm 3", "bcfg: Numbers must be under 3.\r\n"},
      // 10000 is not position 0: the number is refused, not cut to 16 bits.
      {u"bcfg boot rm 10000", "bcfg: Invalid argument - '10000'\r\n"},
      {u"bcfg boot mv 1 1", "bcfg: Numbers must be under 3.\r\n"},
      {u"bcfg boot mv 1 3", "bcfg: Numbers must be under 3.\r\n"},
      {u"bcfg boot mv 1 x", "bcfg: Invalid argument - 'x'\r\n"},
      {u"bcfg boot mod 0", "bcfg: Too few arguments.\r\n"},
      // One operation per line: a second one is refused before anything is done.
      {u"bcfg boot rm 0 rm 1", "bcfg: Invalid argument - 'rm'\r\n"},
      {u"bcfg boot mv 0 1 dump", "bcfg: Invalid argument - 'dump'\r\n"},
      {u"bcfg boot -opt", "bcfg: Missing argument for flag - '-opt'\r\n"},
      {u"bcfg boot -opt 3 \"x\"", "bcfg: Invalid argument - 'Option Index'\r\n"},
      {u"bcfg boot -opt 0", "bcfg: Invalid argument - 'Option Index'\r\n"},
      {u"bcfg driver -opt 0 1 2 3", "bcfg: Invalid argument - 'Option Index'\r\n"},
  };
  for (const ErrorCase &Case : Cases) {
    // Names the command line in a failure message; without it a failed check in the loop would not
    // tell which case it was.
    SCOPED_TRACE(testsupport::Narrow(Case.Line));
    EFI_STATUS Status = EFI_SUCCESS;
    EXPECT_EQ(Run(Case.Line, &Status), Case.Output);
    EXPECT_EQ(Status, kInvalid);
    // Checked after each line, so a refusal that still changed the list is pinned to the line that
    // did it.
    EXPECT_EQ(Get(u"BootOrder"), Order({0, 1, 2}));
    EXPECT_EQ(Get(u"Boot0000"), Bytes{0xEE});
  }
}

TEST_F(BcfgCommandTest, AddWritesTheOptionAndPutsItIntoTheOrder) {
  Bed.WriteHostFile("app.efi", "MZ");
  EFI_STATUS Status = kInvalid;
  // A missing order list counts as zero entries, which dump treats as success and not as an error.
  EXPECT_EQ(Run(u"bcfg boot dump", &Status), "No options found.\r\n");
  EXPECT_EQ(Status, EFI_SUCCESS);
  std::string Output = Run(u"bcfg boot add 0 fs0:\\app.efi \"Test App\"", &Status);
  EXPECT_EQ(Status, EFI_SUCCESS);
  // "Target = 0000." and its line end are 16 characters. The line about the insertion follows and
  // is not compared here.
  EXPECT_EQ(Output.substr(0, 16), "Target = 0000.\r\n") << Output;
  Bytes Path = PathOf(u"fs0:\\app.efi");
  // Builds the option by hand in the order WriteOption uses: active attribute, path size,
  // description with terminator, path. No optional data follows.
  Bytes Expected = {0x01, 0x00, 0x00, 0x00, (uint8_t)Path.size(), (uint8_t)(Path.size() >> 8)};
  Bytes Text = Utf16(u"Test App");
  Expected.insert(Expected.end(), Text.begin(), Text.end());
  Expected.insert(Expected.end(), Path.begin(), Path.end());
  EXPECT_EQ(Get(u"Boot0000"), Expected);
  // Stops the test before the next check would step back 4 bytes from the end of a shorter path.
  ASSERT_GE(Path.size(), 4u);
  EXPECT_EQ(Bytes(Path.end() - 4, Path.end()), (Bytes{0x7F, 0xFF, 0x04, 0x00}));
  // Position 5 of a one-entry list is its end; an orphan Boot0001 (no order names it) is kept.
  Set(u"Boot0001", Option(u"orphan"));
  EXPECT_EQ(Run(u"bcfg BOOT ADD 5 fs0:\\app.efi Second").substr(0, 16), "Target = 0002.\r\n");
  EXPECT_EQ(Get(u"Boot0001"), Option(u"orphan"));
  // 0 is in the list and 1 is held by the orphan, so 2 is the first free number. Position 5 was
  // lowered to the entry count, 1.
  EXPECT_EQ(Get(u"BootOrder"), Order({0, 2}));
  EXPECT_EQ(Run(u"bcfg boot add 1 fs0:\\app.efi Third").substr(0, 16), "Target = 0003.\r\n");
  // The new number 3 goes in at position 1 and the entry 2 moves back by one. The number skips 0
  // and 2 as listed and 1 as an existing variable.
  EXPECT_EQ(Get(u"BootOrder"), Order({0, 3, 2}));
  // A host folder's path has no hard-drive node: addp has nothing to write.
  EXPECT_EQ(Run(u"bcfg boot addp 0 fs0:\\app.efi P", &Status), "");
  EXPECT_EQ(Status, kInvalid);
  // 4 is the number the next add would have taken, so its absence shows that addp stopped before
  // writing.
  EXPECT_EQ(Get(u"Boot0004"), Bytes{0xEE});
}

TEST_F(BcfgCommandTest, DumpShowsEachOptionAndReportsCorruptOnes) {
  // The description AB has no terminator: the four bytes after the 6-byte header are all text, and
  // the data ends before a zero character is found.
  Bytes Unterminated = {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 'A', 0, 'B', 0};
  // A path whose node runs past the path list.
  Bytes LongNode = {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0, 0, 0x01, 0x04, 0x40, 0x00};
  Set(u"Boot0000", Option(u"First", {0xAB, 0xCD}));
  Set(u"Boot0001", Option(u"NoPath", {}, false));
  Set(u"Boot0009", Unterminated);
  Set(u"Boot0002", LongNode);
  // Seven bytes: a whole 6-byte header and then half a character, too little for even an empty
  // description.
  Set(u"Boot0003", Bytes{1, 0, 0, 0, 0, 0, 0});
  // The list is deliberately not in number order. 0x1A names a variable that does not exist and
  // stands last, so its message shows that the dump went on past the three corrupt options.
  Set(u"BootOrder", Order({0, 1, 9, 2, 3, 0x1A}));
  EFI_STATUS Status = EFI_SUCCESS;
  std::string Output = Run(u"bcfg boot dump -v", &Status);
  EXPECT_EQ(Status, kInvalid) << "corrupt and missing options fail the dump, which still lists the rest";
  const std::string Expected =
      "Option: 00. Variable: Boot0000   \r\n  Desc    - First\r\n  DevPath - "
      "VenHw(00000000-0000-0000-0000-000000000000)"
      "\r\n  Optional- Y\r\n";
  // Only the start is compared, because the hex dump of the optional data follows; the next check
  // looks for its bytes.
  EXPECT_EQ(Output.substr(0, Expected.size()), Expected) << Output;
  EXPECT_NE(Output.find("AB CD"), std::string::npos) << Output;
  EXPECT_NE(Output.find("Option: 01. Variable: Boot0001   \r\n  Desc    - NoPath\r\n"), std::string::npos) << Output;
  EXPECT_NE(Output.find("Optional- N"), std::string::npos);
  EXPECT_NE(Output.find("bcfg: Variable 'Boot0009' corrupt.\r\n"), std::string::npos) << Output;
  EXPECT_NE(Output.find("bcfg: Variable 'Boot0002' corrupt.\r\n"), std::string::npos) << Output;
  EXPECT_NE(Output.find("bcfg: Variable 'Boot0003' corrupt.\r\n"), std::string::npos) << Output;
  EXPECT_NE(Output.find("bcfg: Unable to read from 'Boot001A'\r\n"), std::string::npos) << Output;
}

TEST_F(BcfgCommandTest, RemoveAndMoveRewriteTheOrder) {
  Set(u"Boot0000", Option(u"A"));
  Set(u"Boot0001", Option(u"B"));
  Set(u"Boot0002", Option(u"C"));
  Set(u"BootOrder", Order({0, 1, 2}));
  EFI_STATUS Status = kInvalid;
  EXPECT_EQ(Run(u"bcfg boot mv 0 2", &Status), "");
  EXPECT_EQ(Status, EFI_SUCCESS);
  // The entry is taken out first and then put in at the destination: {0, 1, 2} without position 0
  // is {1, 2}, and 0 at position 2 gives {1, 2, 0}. Moving it back from 2 to 0 restores the list.
  EXPECT_EQ(Get(u"BootOrder"), Order({1, 2, 0}));
  EXPECT_EQ(Run(u"bcfg boot mv 2 0"), "");
  EXPECT_EQ(Get(u"BootOrder"), Order({0, 1, 2}));
  EXPECT_EQ(Run(u"bcfg boot rm 1", &Status), "");
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(Get(u"BootOrder"), Order({0, 2}));
  // rm deletes the option's variable as well as its entry in the list.
  EXPECT_EQ(Get(u"Boot0001"), Bytes{0xEE});
  // An entry whose option is gone already is removed from the list all the same.
  Set(u"BootOrder", Order({0, 7, 2}));
  EXPECT_EQ(Run(u"bcfg boot rm 1", &Status), "");
  EXPECT_EQ(Status, EFI_SUCCESS);
  // rm takes a position, not an option number: position 1 held 7 here, and that entry is the one
  // that goes.
  EXPECT_EQ(Get(u"BootOrder"), Order({0, 2}));
  EXPECT_EQ(Get(u"Boot0000"), Option(u"A"));
  EXPECT_EQ(Get(u"Boot0002"), Option(u"C"));
}

TEST_F(BcfgCommandTest, ModifyAndOptionalDataKeepTheRestOfTheOption) {
  Bed.WriteHostFile("data.bin", std::string("\x01\x02\x03", 3));
  Set(u"Boot0000", Option(u"Old", {0x55}));
  Set(u"BootOrder", Order({0}));
  EFI_STATUS Status = kInvalid;
  EXPECT_EQ(Run(u"bcfg boot mod 0 \"New name\"", &Status), "");
  EXPECT_EQ(Status, EFI_SUCCESS);
  // The new description is longer, 18 bytes instead of 8, so the path and the data byte 0x55 have
  // to move back by 10 while keeping their contents.
  EXPECT_EQ(Get(u"Boot0000"), Option(u"New name", {0x55}));
  EXPECT_EQ(Run(u"bcfg boot -opt 0 fs0:\\data.bin", &Status), "");
  EXPECT_EQ(Status, EFI_SUCCESS);
  // The word names a file, so the file's bytes replace the old data; 0x55 is gone and not appended
  // to.
  EXPECT_EQ(Get(u"Boot0000"), Option(u"New name", {1, 2, 3}));
  // The shell removes plain double quotes from a command's words: quotes that reach bcfg are
  // written with the caret.
  EXPECT_EQ(Run(u"bcfg boot -opt 0 ^\"hello^\"", &Status), "");
  EXPECT_EQ(Status, EFI_SUCCESS);
  // Quoted text is stored without its quotes as UTF-16 with a terminator: 5 characters and the
  // zero, 12 bytes.
  EXPECT_EQ(Get(u"Boot0000"), Option(u"New name", Utf16(u"hello")));
  EXPECT_EQ(Run(u"bcfg boot -opt 0 fs0:\\nosuch.bin", &Status), "bcfg: File not found - 'fs0:\\nosuch.bin'\r\n");
  EXPECT_EQ(Status, kInvalid);
  EXPECT_EQ(Run(u"bcfg boot -opt 0 ^\"open", &Status), "bcfg: Invalid argument - '\"open'\r\n");
  EXPECT_EQ(Status, kInvalid);
  // An option that no longer reads as one is not modified.
  Set(u"Boot0000", Bytes{1, 0, 0, 0, 0, 0, 'A', 0});
  EXPECT_EQ(Run(u"bcfg boot mod 0 x", &Status), "No options found.\r\n");
  // EFI_NOT_FOUND (code 14), unlike the invalid-parameter status of the refusals above.
  EXPECT_EQ(Status, 0x800000000000000EULL);
}

TEST_F(BcfgCommandTest, HotKeysNameTheirOptionByItsCrc) {
  Bytes Target = Option(u"Target");
  Set(u"Boot0004", Target);
  Set(u"BootOrder", Order({4}));
  // Takes the name Key0000, so the new key has to go to the next free one, Key0001.
  Set(u"Key0000", Bytes(14, 0));
  EFI_STATUS Status = kInvalid;
  // The first 0 is a position in BootOrder, which leads to Boot0004. In UEFI's key data the top
  // two bits count the keys, so 0x40000000 means one key; its scan code is 0 and its character
  // 0x72.
  EXPECT_EQ(Run(u"bcfg boot -opt 0 0x40000000 0 0x72", &Status), "");
  EXPECT_EQ(Status, EFI_SUCCESS);
  uint32_t Crc = Crc32(Target);
  // Key data in 4 bytes, the CRC in 4, the option number in 2 and one key in 4 make 14 bytes, all
  // low byte first. The CRC covers the whole option variable, and the number stored is 4, not the
  // position 0 typed on the line.
  EXPECT_EQ(Get(u"Key0001"), (Bytes{0x00, 0x00, 0x00, 0x40, (uint8_t)Crc, (uint8_t)(Crc >> 8), (uint8_t)(Crc >> 16),
                                    (uint8_t)(Crc >> 24), 0x04, 0x00, 0x00, 0x00, 0x72, 0x00}));
  // Without keys in KeyData: a 10-byte key option.
  EXPECT_EQ(Run(u"bcfg boot -opt 0 5 9"), "");
  // 4 + 4 + 2 bytes with no key after them.
  EXPECT_EQ(Get(u"Key0002").size(), 10u);
  // A key for an option that cannot be read would never match: nothing is written.
  gRT->SetVariable(const_cast<CHAR16 *>(u"Key0002"), &gEfiGlobalVariableGuid, 7, 0, nullptr);
  // Boot0004 is gone while BootOrder still names it, so the position is valid and the command
  // fails only when it reads the option.
  gRT->SetVariable(const_cast<CHAR16 *>(u"Boot0004"), &gEfiGlobalVariableGuid, 7, 0, nullptr);
  EXPECT_EQ(Run(u"bcfg boot -opt 0 0x40000000 0 0x72", &Status), "bcfg: Unable to read from 'Boot0004'\r\n");
  EXPECT_EQ(Status, kInvalid);
  EXPECT_EQ(Get(u"Key0002"), Bytes{0xEE});
  EXPECT_EQ(Run(u"bcfg driver -opt 0 1 2 3"), "bcfg: Invalid argument - 'Option Index'\r\n");
  // With an entry in the driver list, index 0 passes the range check, and the line now reaches the
  // refusal of hot keys for drivers.
  Set(u"DriverOrder", Order({4}));
  EXPECT_EQ(Run(u"bcfg driver -opt 0 1 2 3"), "bcfg: Boot must be selected for hot key options.\r\n");
  gRT->SetVariable(const_cast<CHAR16 *>(u"DriverOrder"), &gEfiGlobalVariableGuid, 7, 0, nullptr);
  gRT->SetVariable(const_cast<CHAR16 *>(u"Boot0004"), &gEfiGlobalVariableGuid, 7, 0, nullptr);
}

TEST_F(BcfgCommandTest, AddhTakesAHandleNumber) {
  EFI_STATUS Status = EFI_SUCCESS;
  // BcfgAddOption refuses index 0 without a message, which is why the output is empty although the
  // status is an error.
  EXPECT_EQ(Run(u"bcfg boot addh 0 0 x", &Status), "") << "0 is never a handle number";
  EXPECT_EQ(Status, kInvalid);
  EXPECT_EQ(Run(u"bcfg boot addh 0 FFFF x", &Status), "bcfg: Invalid argument - 'Handle Number'\r\n");
  EXPECT_EQ(Status, kInvalid);
  EXPECT_EQ(Run(u"bcfg boot addh 0 zz x", &Status), "bcfg: Invalid argument - 'zz'\r\n");
  // FS0's volume is a controller with a device path: a boot option may name it, a driver option
  // may not (it needs a driver image).
  Run(u"say warm-up");
  // IndexFromHandle looks the handle up in this list, so it has to be current before the number is
  // taken.
  ASSERT_EQ(RefreshHandleIndexList(), EFI_SUCCESS);
  UINTN Number = IndexFromHandle(Bed.Volume);
  ASSERT_NE(Number, 0u);
  char16_t Hex[8];
  // Writes the number as four hexadecimal digits, highest first, because bcfg reads its numbers as
  // hexadecimal. The shifts are 12, 8, 4 and 0, so 0x9C gives 009C.
  for (int Digit = 0; Digit < 4; Digit++) Hex[Digit] = u"0123456789ABCDEF"[(Number >> (12 - 4 * Digit)) & 0xF];
  Hex[4] = 0;
  std::u16string Text(Hex);
  EXPECT_EQ(Run(u"bcfg driver addh 0 " + Text + u" x", &Status), "bcfg: Invalid argument - 'Handle Number'\r\n");
  EXPECT_EQ(Status, kInvalid);
  EXPECT_EQ(Run(u"bcfg boot addh 0 " + Text + u" Volume", &Status), "Target = 0000.\r\nbcfg: Add Boot0000 as 0\r\n");
  EXPECT_EQ(Status, EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  // This pointer belongs to the handle, so unlike the path in PathOf it is not freed.
  ASSERT_EQ(gBS->HandleProtocol(Bed.Volume, &gEfiDevicePathProtocolGuid, (VOID **)&Path), EFI_SUCCESS);
  Bytes Expected = {0x01, 0x00, 0x00, 0x00, (uint8_t)DevicePathSize(Path), (uint8_t)(DevicePathSize(Path) >> 8)};
  Bytes Text16 = Utf16(u"Volume");
  Expected.insert(Expected.end(), Text16.begin(), Text16.end());
  Expected.insert(Expected.end(), (const uint8_t *)Path, (const uint8_t *)Path + DevicePathSize(Path));
  EXPECT_EQ(Get(u"Boot0000"), Expected);
  EXPECT_EQ(Get(u"BootOrder"), Order({0}));
  // The refused driver line earlier in this test left no driver list behind.
  EXPECT_EQ(Get(u"DriverOrder"), Bytes{0xEE});
  // modh puts the handle's path into an option and keeps its description and data.
  Set(u"Boot0000", Option(u"Volume", {0x42}));
  EXPECT_EQ(Run(u"bcfg boot modh 0 " + Text, &Status), "");
  EXPECT_EQ(Status, EFI_SUCCESS);
  // The option now has the path that addh wrote before, followed by the data byte kept from the
  // replaced one, so the earlier expectation needs only this byte added.
  Expected.push_back(0x42);
  EXPECT_EQ(Get(u"Boot0000"), Expected);
  // Position 0 has to exist in the driver list, or modh would be refused for its position before
  // it looks at the handle.
  Set(u"DriverOrder", Order({0}));
  EXPECT_EQ(Run(u"bcfg driver modh 0 " + Text, &Status),
            "bcfg: Invalid argument - 'Handle should point to driver image.'\r\n");
  EXPECT_EQ(Status, 0x800000000000000EULL);
}

// A variable store that refuses to write the order list: add takes its option back, rm leaves the
// option and its entry, so no option is left that no list names and no list names a lost option.
decltype(EFI_RUNTIME_SERVICES::SetVariable) mRealSetVariable = nullptr;
// Stands in the runtime services table, so its signature and calling convention must match that
// entry. Only BootOrder is refused; other names go through, which lets bcfg write the new option
// and delete it again.
EFI_STATUS EFIAPI RefuseOrderWrites(CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data) {
  if (std::u16string(Name) == u"BootOrder") return EFI_OUT_OF_RESOURCES;
  return mRealSetVariable(Name, Guid, Attributes, Size, Data);
}

TEST_F(BcfgCommandTest, AFailedOrderWriteLeavesTheOptionsAsTheyWere) {
  Bed.WriteHostFile("app.efi", "MZ");
  Set(u"Boot0000", Option(u"A"));
  Set(u"BootOrder", Order({0}));
  // The real function is saved before the table entry is replaced, since the replacement forwards
  // to it.
  mRealSetVariable = gRT->SetVariable;
  gRT->SetVariable = RefuseOrderWrites;
  EFI_STATUS Status = EFI_SUCCESS;
  std::string Added = Run(u"bcfg boot add 1 fs0:\\app.efi New", &Status);
  std::string Removed = Run(u"bcfg boot rm 0");
  // Restored before the results are checked; TearDown also needs the real function to delete
  // BootOrder.
  gRT->SetVariable = mRealSetVariable;
  // The target line shows that number 1 was already chosen; Boot0001 is written before the order
  // list is tried, so there is something to take back.
  EXPECT_EQ(Added, "Target = 0001.\r\nbcfg: Unable to write to 'BootOrder'\r\n");
  EXPECT_EQ(Status, kInvalid);
  EXPECT_EQ(Get(u"Boot0001"), Bytes{0xEE}) << "the new option is taken back";
  EXPECT_EQ(Removed, "bcfg: Unable to write to 'BootOrder'\r\n");
  EXPECT_EQ(Get(u"Boot0000"), Option(u"A"));
  EXPECT_EQ(Get(u"BootOrder"), Order({0}));
}

// A driver option from addh on a driver image that load started: the image's device and file
// path, as LoadedImageFullPath puts them together.
class BcfgDriverImageTest : public BcfgCommandTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, because the image is copied into the folder of its test bed.
    BcfgCommandTest::SetUp();
    std::filesystem::path Source;
    KAPU_NEED_IMAGE(Source, "HostTrapsDriver.efi");
    std::filesystem::copy_file(Source, Bed.Folder.Path / "HostTrapsDriver.efi");
    kapuhost::TrapsInstall({.DebugConsolePresent = true});  // the image writes to the debug port
    kapuhost::ImageServicesInstall(gST);
    // Set only after both installs, so TearDown undoes them only if SetUp got this far.
    Installed = true;
    ShellImage = gImageHandle;
    gImageHandle = kapuhost::PlatformImageHandle();  // the parent load gives its images
  }
  void TearDown() override {
    // Undoes SetUp in reverse order, and before the base fixture takes down the test bed.
    if (Installed) {
      gImageHandle = ShellImage;
      kapuhost::ImageServicesShutdown();
      kapuhost::TrapsUninstall();
    }
    BcfgCommandTest::TearDown();
  }
  bool Installed = false;
  EFI_HANDLE ShellImage = nullptr;
};

TEST_F(BcfgDriverImageTest, AddhOnADriverImageWritesItsWholePath) {
  Run(u"load -nc fs0:\\HostTrapsDriver.efi");
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // Lists each handle with a loaded image, not only the new driver, so the loop has to pick the
  // right one.
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gEfiLoadedImageProtocolGuid, nullptr, &Count, &Handles), EFI_SUCCESS);
  EFI_HANDLE Driver = nullptr;
  Bytes Expected;
  for (UINTN Index = 0; Index < Count && Driver == nullptr; Index++) {
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
    EFI_DEVICE_PATH_PROTOCOL *Device = nullptr;
    gBS->HandleProtocol(Handles[Index], &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
    // The driver is recognised by the device it was loaded from, FS0's volume; an image without a
    // file path is passed over.
    if (Loaded->FilePath == nullptr || Loaded->DeviceHandle != Bed.Volume ||
        EFI_ERROR(gBS->HandleProtocol(Loaded->DeviceHandle, &gEfiDevicePathProtocolGuid, (VOID **)&Device))) {
      continue;
    }
    Driver = Handles[Index];
    const uint8_t *DeviceBytes = (const uint8_t *)Device;
    const uint8_t *FileBytes = (const uint8_t *)Loaded->FilePath;
    // The 4 bytes dropped are the device path's end node. Left in, it would end the joined path
    // before the file part, which brings its own end node.
    Expected.assign(DeviceBytes, DeviceBytes + DevicePathSize(Device) - 4);  // without its end node
    Expected.insert(Expected.end(), FileBytes, FileBytes + DevicePathSize(Loaded->FilePath));
  }
  // LocateHandleBuffer's buffer belongs to the caller. It is freed before the next ASSERT, which
  // may leave the test.
  gBS->FreePool(Handles);
  ASSERT_NE(Driver, nullptr) << "the driver image loaded from FS0";
  ASSERT_EQ(RefreshHandleIndexList(), EFI_SUCCESS);
  UINTN Number = IndexFromHandle(Driver);
  std::u16string Hex;
  // Four digits, padded with zeros. The last check drops the first two, because the message shows
  // only two digits for a number below 0x100: 009C appears as 9C.
  for (int Shift = 12; Shift >= 0; Shift -= 4) Hex += u"0123456789ABCDEF"[(Number >> Shift) & 0xF];
  EFI_STATUS Status = kInvalid;
  EXPECT_EQ(Run(u"bcfg driver addh 0 " + Hex + u" drv", &Status), "Target = 0000.\r\nbcfg: Add Driver0000 as 0\r\n");
  EXPECT_EQ(Status, EFI_SUCCESS);
  Bytes Option = {0x01, 0x00, 0x00, 0x00, (uint8_t)Expected.size(), (uint8_t)(Expected.size() >> 8)};
  Bytes Text = Utf16(u"drv");
  Option.insert(Option.end(), Text.begin(), Text.end());
  Option.insert(Option.end(), Expected.begin(), Expected.end());
  EXPECT_EQ(Get(u"Driver0000"), Option);
  EXPECT_EQ(Get(u"DriverOrder"), Order({0}));
  // A boot option may not name a driver image.
  EXPECT_EQ(Run(u"bcfg boot addh 0 " + Hex + u" drv", &Status),
            std::string("bcfg: The handle [") + testsupport::Narrow(Hex.substr(2)) + "] does not have DevicePath.\r\n");
  // The driver image's handle has no relations, which a boot option requires, so HandleDevicePath
  // refuses it before anything is written.
  EXPECT_EQ(Status, kInvalid);
  // The fixture's TearDown does not list this name, so the test deletes it here; DriverOrder is on
  // that list.
  gRT->SetVariable(const_cast<CHAR16 *>(u"Driver0000"), &gEfiGlobalVariableGuid, 7, 0, nullptr);
}

}  // namespace
