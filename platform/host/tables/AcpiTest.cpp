// The ACPI set, the table and SDT protocols, and the folder of files.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "platform/host/tables/TablesFixture.h"

namespace kapuhost::tables {
namespace {

// Checks the ACPI tables as a program in the machine meets them: through the root pointer, through
// the two protocols and as mirrored files. The fixture sets Options and Folder before a test calls
// Start, and a test then compares memory, address lists and folder contents after installs and
// removals. AcpiTable makes the input tables, Entries decodes an address list, and ExpectListsAre
// holds XSDT, RSDT and XSDT.dat to the same content. TearDown stops the tables first and then
// empties the folder.
constexpr UINT32 kSsdt = ACPI_SIGNATURE('S', 'S', 'D', 'T');

// A table of Signature with Body bytes after its header, checksum right unless asked.
Bytes AcpiTable(UINT32 Signature, size_t Body, bool RightChecksum = true) {
  // The total is the 36-byte header plus Body, so a Body of 7 gives a 43-byte table, a length that
  // is no multiple of 4 or 8. Header fields not set below keep the 0x5A fill.
  Bytes Table(sizeof(EFI_ACPI_DESCRIPTION_HEADER) + Body, 0x5A);
  auto *Header = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Table.data());
  Header->Signature = Signature;
  Header->Length = static_cast<UINT32>(Table.size());
  Header->Revision = 2;
  // The checksum comes last because it covers the fields written above; a later change to any of
  // them would spoil it.
  TableSetChecksum(Table.data(), Table.size(), offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum));
  // Byte 9 is the checksum, after signature (4), length (4) and revision (1). Adding one makes the
  // byte sum 1 instead of 0.
  if (!RightChecksum) Table[9]++;
  return Table;
}

Bytes ReadFile(const std::string &Path) {
  // A file that cannot be opened reads as empty Bytes, so a missing file shows up as a failed
  // comparison with its table.
  std::ifstream File(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

std::set<std::string> FilesIn(const std::string &Folder) {
  std::set<std::string> Names;
  // A folder that does not exist gives an empty set, which lets TearDown run after a refused
  // start.
  if (DIR *Dir = opendir(Folder.c_str())) {
    while (dirent *Entry = readdir(Dir)) {
      // Drops just "." and "..". Other names with a leading dot stay in the set, so a leftover
      // hidden file fails the exact comparisons and is still deleted in TearDown.
      if (Entry->d_name[0] != '.' || (std::string(Entry->d_name) != "." && std::string(Entry->d_name) != "..")) {
        Names.insert(Entry->d_name);
      }
    }
    closedir(Dir);
  }
  return Names;
}

class AcpiTest : public testing::TablesTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of one another's folder. Tests
    // within one process share the name, so each must leave it empty.
    Folder = ::testing::TempDir() + "acpi-test-" + std::to_string(getpid());
    Options.AcpiDirectory = Folder;
    // A fixed window for buses 0 to 63, so the MCFG expectations do not depend on the platform's
    // own window.
    Options.Ecam = {0xE0000000ull, 0, 0, 63};
  }
  void TearDown() override {
    Stop();
    // Files go before the folder, since rmdir removes an empty folder only.
    for (const std::string &Name : FilesIn(Folder)) std::remove((Folder + "/" + Name).c_str());
    rmdir(Folder.c_str());
  }
  const EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp() {
    return static_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(Table(gEfiAcpiTableGuid));
  }
  // The addresses a list holds (XSDT: 8 bytes each, RSDT: 4).
  std::vector<uint64_t> Entries(uint64_t ListAddress, size_t Width) {
    // The address is used directly as a pointer: the tables lie in this process's own memory.
    const auto *Header = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(ListAddress);
    EXPECT_EQ(TableByteSum(Header, Header->Length), 0);
    std::vector<uint64_t> Out;
    // Stops before a partial entry. An XSDT of 44 bytes gives one entry, as 36 + 8 = 44 and the
    // next would end at 52.
    for (size_t Offset = sizeof(*Header); Offset + Width <= Header->Length; Offset += Width) {
      // Starts at zero because a 4-byte RSDT entry fills just the low half. That makes the values
      // of both lists comparable.
      uint64_t Value = 0;
      // Copied rather than read through a pointer: 8-byte entries start at offset 36 and so are
      // not aligned.
      std::memcpy(&Value, reinterpret_cast<const uint8_t *>(Header) + Offset, Width);
      Out.push_back(Value);
    }
    return Out;
  }
  void ExpectListsAre(const std::vector<uint64_t> &Addresses) {
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_NE(Rsdp(), nullptr);
    // Both lists must name the same tables in the same order. The RSDT can match only while the
    // addresses fit in 32 bits.
    EXPECT_EQ(Entries(Rsdp()->XsdtAddress, 8), Addresses);
    EXPECT_EQ(Entries(Rsdp()->RsdtAddress, 4), Addresses);
    // The length comes from the XSDT in memory, so a file left from before an install or removal
    // does not match.
    EXPECT_EQ(ReadFile(Folder + "/XSDT.dat"),
              Bytes(reinterpret_cast<const uint8_t *>(Rsdp()->XsdtAddress),
                    reinterpret_cast<const uint8_t *>(Rsdp()->XsdtAddress) +
                        reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(Rsdp()->XsdtAddress)->Length));
  }
  EFI_ACPI_TABLE_PROTOCOL *Protocol() { return Locate<EFI_ACPI_TABLE_PROTOCOL>(gEfiAcpiTableProtocolGuid); }

  TablesOptions Options;
  std::string Folder;
};

TEST_F(AcpiTest, RootPointerListsAndMcfg) {
  ASSERT_TRUE(Start(Options)) << Error;
  const auto *Root = Rsdp();
  ASSERT_NE(Root, nullptr);
  // The ACPI 1.0 and 2.0 GUIDs must lead to one and the same root pointer.
  EXPECT_EQ(Table(gEfiAcpi10TableGuid), Root);
  EXPECT_EQ(std::memcmp(Root->Signature, "RSD PTR ", 8), 0);
  EXPECT_EQ(Root->Revision, 2);
  EXPECT_EQ(Root->Length, 36u);
  EXPECT_EQ(std::memcmp(Root->OemId, "KAPU  ", 6), 0);
  // Two checksums overlap: one covers the first 20 bytes, the ACPI 1.0 part, and the extended one
  // all 36.
  EXPECT_EQ(TableByteSum(Root, 20), 0);
  EXPECT_EQ(TableByteSum(Root, 36), 0);
  EXPECT_LT(reinterpret_cast<uintptr_t>(Root), 1ull << 32);
  for (uint64_t List : {Root->XsdtAddress, static_cast<uint64_t>(Root->RsdtAddress)}) {
    const auto *Header = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(List);
    EXPECT_EQ(std::memcmp(Header->OemId, "KAPU  ", 6), 0);
    EXPECT_EQ(std::memcmp(Header->OemTableId, "KAPUHOST", 8), 0);
    EXPECT_LT(List, 1ull << 32);
  }
  const std::vector<uint64_t> Lists = Entries(Root->XsdtAddress, 8);
  ASSERT_EQ(Lists.size(), 1u);
  ExpectListsAre(Lists);
  const auto *Mcfg = reinterpret_cast<const uint8_t *>(Lists[0]);
  EXPECT_EQ(std::memcmp(Mcfg, "MCFG", 4), 0);
  // 60 bytes are the 36-byte header, 8 reserved bytes and one 16-byte allocation, which therefore
  // starts at offset 44.
  EXPECT_EQ(TableByteSum(Mcfg, 60), 0);
  EFI_ACPI_MCFG_ALLOCATION Allocation;
  std::memcpy(&Allocation, Mcfg + 44, sizeof Allocation);
  EXPECT_EQ(Allocation.BaseAddress, 0xE0000000ull);
  EXPECT_EQ(Allocation.EndBusNumber, 63);
  EXPECT_EQ(ReadFile(Folder + "/MCFG.dat"), Bytes(Mcfg, Mcfg + 60));
  EXPECT_EQ(ReadFile(Folder + "/RSDP.dat"),
            Bytes(reinterpret_cast<const uint8_t *>(Root), reinterpret_cast<const uint8_t *>(Root) + 36));
  EXPECT_EQ(FilesIn(Folder), (std::set<std::string>{"MCFG.dat", "RSDP.dat", "RSDT.dat", "XSDT.dat"}));
}

TEST_F(AcpiTest, InstallCopiesUnchangedAndKeysAreNeverReused) {
  ASSERT_TRUE(Start(Options)) << Error;
  EFI_ACPI_TABLE_PROTOCOL *Acpi = Protocol();
  ASSERT_NE(Acpi, nullptr);
  // Remembered to show that later installs and removals neither move the MCFG nor take its first
  // place.
  const uint64_t Mcfg = Entries(Rsdp()->XsdtAddress, 8)[0];
  Bytes Ssdt = AcpiTable(kSsdt, 7);
  Bytes Bad = AcpiTable(ACPI_SIGNATURE('N', 'F', 'I', 'T'), 60, false);
  UINTN Key1 = 0, Key2 = 0, Key3 = 0;
  ASSERT_EQ(Acpi->InstallAcpiTable(Acpi, Ssdt.data(), Ssdt.size(), &Key1), EFI_SUCCESS);
  ASSERT_EQ(Acpi->InstallAcpiTable(Acpi, Bad.data(), Bad.size(), &Key2), EFI_SUCCESS);
  EXPECT_EQ(Key1, 1u);
  EXPECT_EQ(Key2, 2u);
  // A wrong checksum is worth a log line but does not stop the install.
  EXPECT_NE(DebugLogText().find("ACPI table NFIT is installed with a wrong checksum"), std::string::npos);
  std::vector<uint64_t> Lists = Entries(Rsdp()->XsdtAddress, 8);
  ASSERT_EQ(Lists.size(), 3u);
  ExpectListsAre(Lists);
  EXPECT_EQ(Lists[0], Mcfg);
  // Copies, byte for byte: the wrong checksum stays wrong.
  EXPECT_NE(Lists[1], reinterpret_cast<uint64_t>(Ssdt.data()));
  EXPECT_EQ(
      Bytes(reinterpret_cast<const uint8_t *>(Lists[1]), reinterpret_cast<const uint8_t *>(Lists[1]) + Ssdt.size()),
      Ssdt);
  EXPECT_EQ(
      Bytes(reinterpret_cast<const uint8_t *>(Lists[2]), reinterpret_cast<const uint8_t *>(Lists[2]) + Bad.size()),
      Bad);
  EXPECT_EQ(ReadFile(Folder + "/SSDT-1.dat"), Ssdt);
  EXPECT_EQ(ReadFile(Folder + "/NFIT-2.dat"), Bad);
  // The root pointer's checksum must still hold after the lists have changed.
  EXPECT_EQ(TableByteSum(Rsdp(), 36), 0);

  ASSERT_EQ(Acpi->UninstallAcpiTable(Acpi, Key1), EFI_SUCCESS);
  EXPECT_EQ(Acpi->UninstallAcpiTable(Acpi, Key1), EFI_NOT_FOUND);
  EXPECT_EQ(Acpi->UninstallAcpiTable(Acpi, 0), EFI_NOT_FOUND);  // the MCFG is kapu-host's
  EXPECT_EQ(Acpi->UninstallAcpiTable(Acpi, 77), EFI_NOT_FOUND);
  // A removal closes the gap and keeps the order of the rest, in both lists and in XSDT.dat.
  ExpectListsAre({Mcfg, Lists[2]});
  EXPECT_EQ(FilesIn(Folder), (std::set<std::string>{"MCFG.dat", "NFIT-2.dat", "RSDP.dat", "RSDT.dat", "XSDT.dat"}));
  // The same table gets key 3 although key 1 is free again, so an old key cannot remove a newer
  // table.
  ASSERT_EQ(Acpi->InstallAcpiTable(Acpi, Ssdt.data(), Ssdt.size(), &Key3), EFI_SUCCESS);
  EXPECT_EQ(Key3, 3u);
  EXPECT_EQ(ReadFile(Folder + "/SSDT-3.dat"), Ssdt);
}

TEST_F(AcpiTest, InstallRefusesBadArguments) {
  ASSERT_TRUE(Start(Options)) << Error;
  EFI_ACPI_TABLE_PROTOCOL *Acpi = Protocol();
  Bytes Ssdt = AcpiTable(kSsdt, 7);
  UINTN Key = 0;
  // Each case spoils one argument of an otherwise good call. The SSDT is 43 bytes, so sizes 42 and
  // 44 show that Size must equal the header's length exactly.
  struct Case {
    const char *Name;
    VOID *Buffer;
    UINTN Size;
    UINTN *Key;
  } Cases[] = {
      {"no buffer", nullptr, Ssdt.size(), &Key},
      {"no key", Ssdt.data(), Ssdt.size(), nullptr},
      {"shorter than a header", Ssdt.data(), 35, &Key},
      {"size below the header's length", Ssdt.data(), Ssdt.size() - 1, &Key},
      {"size above the header's length", Ssdt.data(), Ssdt.size() + 1, &Key},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(Acpi->InstallAcpiTable(Acpi, Each.Buffer, Each.Size, Each.Key), EFI_INVALID_PARAMETER) << Each.Name;
  }
  // The refused calls left the list with the MCFG alone.
  EXPECT_EQ(Entries(Rsdp()->XsdtAddress, 8).size(), 1u);
  ASSERT_EQ(Acpi->InstallAcpiTable(Acpi, Ssdt.data(), Ssdt.size(), &Key), EFI_SUCCESS);
  EXPECT_EQ(Key, 1u);  // refusals take no key
}

TEST_F(AcpiTest, SdtWalksTablesInXsdtOrder) {
  ASSERT_TRUE(Start(Options)) << Error;
  auto *Sdt = Locate<EFI_ACPI_SDT_PROTOCOL>(gEfiAcpiSdtProtocolGuid);
  ASSERT_NE(Sdt, nullptr);
  EXPECT_EQ(Sdt->AcpiVersion, 0x3Eu);  // 1.0b, 2.0, 3.0, 4.0, 5.0
  EFI_ACPI_TABLE_PROTOCOL *Acpi = Protocol();
  Bytes Ssdt = AcpiTable(kSsdt, 7);
  Bytes Nfit = AcpiTable(ACPI_SIGNATURE('N', 'F', 'I', 'T'), 60);
  UINTN Key = 0;
  Acpi->InstallAcpiTable(Acpi, Ssdt.data(), Ssdt.size(), &Key);
  Acpi->InstallAcpiTable(Acpi, Nfit.data(), Nfit.size(), &Key);
  // Removing key 1 and installing the SSDT again moves it behind the NFIT, so the walk below
  // cannot pass by following the first install order.
  Acpi->UninstallAcpiTable(Acpi, 1);
  Acpi->InstallAcpiTable(Acpi, Ssdt.data(), Ssdt.size(), &Key);
  const char *Signatures[] = {"MCFG", "NFIT", "SSDT"};
  const UINTN Keys[] = {0, 2, 3};
  // Index is a place in the list and not a key: index 1 gives key 2 here.
  for (UINTN Index = 0; Index < 3; Index++) {
    EFI_ACPI_SDT_HEADER *Table = nullptr;
    EFI_ACPI_TABLE_VERSION Version = 0;
    // 99 is none of the expected keys, so a call that leaves the key unwritten is noticed.
    UINTN TableKey = 99;
    ASSERT_EQ(Sdt->GetAcpiTable(Index, &Table, &Version, &TableKey), EFI_SUCCESS);
    EXPECT_EQ(std::memcmp(&Table->Signature, Signatures[Index], 4), 0) << Index;
    EXPECT_EQ(TableKey, Keys[Index]);
    EXPECT_EQ(Version, 0x3Eu);
  }
  EFI_ACPI_SDT_HEADER *Table = nullptr;
  EFI_ACPI_TABLE_VERSION Version = 0;
  UINTN TableKey = 0;
  // Three tables are installed, so index 3 is the first past the end and is how a walk finds its
  // stop.
  EXPECT_EQ(Sdt->GetAcpiTable(3, &Table, &Version, &TableKey), EFI_NOT_FOUND);
  EXPECT_EQ(Sdt->GetAcpiTable(0, nullptr, &Version, &TableKey), EFI_INVALID_PARAMETER);
  EFI_ACPI_HANDLE Handle = nullptr;
  // These functions can be called but answer with a status, so a caller can go on without them.
  EXPECT_EQ(Sdt->OpenSdt(1, &Handle), EFI_UNSUPPORTED);
  EXPECT_EQ(Sdt->RegisterNotify(TRUE, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Sdt->FindPath(nullptr, nullptr, &Handle), EFI_UNSUPPORTED);
}

TEST_F(AcpiTest, FileNamesCannotLeaveTheFolder) {
  // The name is the four signature characters, a dash and the key. Dots, the slash and the zero
  // byte become underscores, and no started tables are needed to ask for it.
  EXPECT_EQ(AcpiDirectory::TableFileName(kSsdt, 1), "SSDT-1.dat");
  EXPECT_EQ(AcpiDirectory::TableFileName(ACPI_SIGNATURE('.', '.', '/', 'x'), 12), "___x-12.dat");
  EXPECT_EQ(AcpiDirectory::TableFileName(ACPI_SIGNATURE('O', 'E', 'M', 0), 4), "OEM_-4.dat");
  ASSERT_TRUE(Start(Options)) << Error;
  Bytes Odd = AcpiTable(ACPI_SIGNATURE('.', '.', '/', 'x'), 4);
  UINTN Key = 0;
  EFI_ACPI_TABLE_PROTOCOL *Acpi = Protocol();
  ASSERT_EQ(Acpi->InstallAcpiTable(Acpi, Odd.data(), Odd.size(), &Key), EFI_SUCCESS);
  EXPECT_EQ(ReadFile(Folder + "/___x-1.dat"), Odd);
  // Nothing left under a temporary name.
  EXPECT_EQ(FilesIn(Folder), (std::set<std::string>{"MCFG.dat", "RSDP.dat", "RSDT.dat", "XSDT.dat", "___x-1.dat"}));
}

TEST_F(AcpiTest, AnUnusableFolderIsRefused) {
  const std::string File = Folder + ".file";
  // The temporary stream closes at the end of this statement, so the plain file exists before
  // Start looks at the path.
  std::ofstream(File) << "x";
  Options.AcpiDirectory = File;
  EXPECT_FALSE(Start(Options));
  EXPECT_EQ(Error, "the ACPI folder " + File + " is not a folder");
  EXPECT_EQ(Table(gEfiAcpiTableGuid), nullptr);
  EXPECT_EQ(Table(gEfiSmbios3TableGuid), nullptr);  // nothing stays installed
  // TearDown clears Folder, not this sibling path, so the test removes the file itself.
  std::remove(File.c_str());
}

}  // namespace
}  // namespace kapuhost::tables
