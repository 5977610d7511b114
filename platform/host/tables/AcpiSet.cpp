// kapu-host's ACPI set: the root pointer (revision 2), the XSDT and RSDT, the MCFG, and the
// tables images install after it, each in ACPI-reclaim pages of its own. Every change rebuilds
// both lists and the root pointer and mirrors the set into the ACPI folder.
#include <cstring>

#include "library/tables/TablesLib.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/tables/TablesInternal.h"

namespace kapuhost::tables {
namespace {

// Holds the ACPI tables in pages of their own and keeps the lists that lead to them consistent.
// AcpiStart allocates the root pointer, adds the MCFG and calls Rebuild; AcpiInstall and
// AcpiUninstall then edit the table vector and call Rebuild again, undoing the edit if it fails.
// All of them share mAcpi, which exists only between AcpiStart and AcpiStop. Rebuild makes the new
// lists before it frees the old ones, so running out of memory leaves the published set as it was.
constexpr size_t kHeaderSize = sizeof(EFI_ACPI_DESCRIPTION_HEADER);
constexpr UINT32 kMcfg = ACPI_SIGNATURE('M', 'C', 'F', 'G');
constexpr UINT32 kXsdt = ACPI_SIGNATURE('X', 'S', 'D', 'T');
constexpr UINT32 kRsdt = ACPI_SIGNATURE('R', 'S', 'D', 'T');
constexpr UINT32 kCreator = ACPI_SIGNATURE('K', 'A', 'P', 'U');
// A table an image installs is copied whole; beyond this it is refused as out of resources.
constexpr size_t kMaxTableBytes = 64u << 20;

// Owns the pages of one table. Low means they lie below 4 GiB, where a 4-byte RSDT entry can reach
// them.
struct AcpiEntry {
  EFI_PHYSICAL_ADDRESS Address = 0;
  UINTN Pages = 0;
  UINTN Key = 0;  // 0: kapu-host's own
  bool Low = false;
};

// Pages of the root pointer or a list. Address 0 means none, which Rebuild uses for a missing
// RSDT.
struct Pages {
  EFI_PHYSICAL_ADDRESS Address = 0;
  UINTN Count = 0;
  bool Low = false;
};

struct AcpiState {
  std::vector<AcpiEntry> Tables;  // in XSDT order
  // Starts at 1 because 0 marks kapu-host's own tables, and advances only after a successful
  // install.
  UINTN NextKey = 1;
  // Allocated once and rewritten in place, so the root pointer keeps its address across rebuilds.
  Pages Rsdp;
  Pages Xsdt;
  Pages Rsdt;
  AcpiDirectory Directory;
  bool ToldHigh = false;
};
AcpiState *mAcpi = nullptr;

const EFI_ACPI_DESCRIPTION_HEADER *HeaderAt(EFI_PHYSICAL_ADDRESS Address) {
  return reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(Address);
}

// Call this after the body is filled in: the checksum covers all Length bytes, and later changes
// would break it.
void FillHeader(EFI_ACPI_DESCRIPTION_HEADER *Header, UINT32 Signature, UINT32 Length, UINT8 Revision) {
  Header->Signature = Signature;
  Header->Length = Length;
  Header->Revision = Revision;
  std::memcpy(Header->OemId, kAcpiOemId, sizeof Header->OemId);
  std::memcpy(Header->OemTableId, kAcpiOemTableId, sizeof Header->OemTableId);
  Header->OemRevision = 1;
  Header->CreatorId = kCreator;
  Header->CreatorRevision = 1;
  TableSetChecksum(Header, Length, offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum));
}

EFI_STATUS NewPages(size_t Bytes, Pages &Out) {
  Out.Count = EFI_SIZE_TO_PAGES(Bytes);
  EFI_STATUS Status = AllocateTablePages(EfiACPIReclaimMemory, Out.Count, &Out.Address, &Out.Low);
  if (EFI_ERROR(Status)) {
    Out = Pages{};
  } else {
    // Zeroed so that fields nobody sets, such as the MCFG's Reserved, read as 0.
    std::memset(reinterpret_cast<void *>(Out.Address), 0, EFI_PAGES_TO_SIZE(Out.Count));
  }
  return Status;
}

void Release(Pages &Old) {
  FreeTablePages(Old.Address, Old.Count);
  Old = Pages{};
}

// Takes the size from the table's own header, so the header must be complete. The RSDP has no such
// header and is written directly.
void WriteTableFile(const std::string &Name, EFI_PHYSICAL_ADDRESS Address) {
  mAcpi->Directory.Write(Name, reinterpret_cast<const void *>(Address), HeaderAt(Address)->Length);
}

// One description table listing every entry (8-byte addresses for the XSDT, 4-byte ones for the
// RSDT, which lists only the tables below 4 GiB).
EFI_STATUS BuildList(UINT32 Signature, size_t EntrySize, Pages &Out) {
  std::vector<UINT64> Addresses;
  for (const AcpiEntry &Entry : mAcpi->Tables) {
    if (EntrySize == 8 || Entry.Low) {
      Addresses.push_back(Entry.Address);
    }
  }
  // With three tables, two of them low, the XSDT is 36 + 3 * 8 = 60 bytes and the RSDT 36 + 2 * 4
  // = 44.
  const size_t Length = kHeaderSize + Addresses.size() * EntrySize;
  EFI_STATUS Status = NewPages(Length, Out);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Bytes = reinterpret_cast<uint8_t *>(Out.Address);
  for (size_t Index = 0; Index < Addresses.size(); Index++) {
    // Entries start at offset 36, which is not 8-byte aligned, hence memcpy. With EntrySize 4 it
    // takes the low half of the little-endian address, which is the whole address for a low table.
    std::memcpy(Bytes + kHeaderSize + Index * EntrySize, &Addresses[Index], EntrySize);
  }
  FillHeader(reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Bytes), Signature, static_cast<UINT32>(Length), 1);
  return EFI_SUCCESS;
}

EFI_STATUS Rebuild() {
  Pages Xsdt;
  EFI_STATUS Status = BuildList(kXsdt, 8, Xsdt);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Pages Rsdt;
  // An RSDT is only of use if both it and the root pointer lie below 4 GiB. Failing to get one is
  // not an error: the set goes on with the XSDT alone.
  if (mAcpi->Rsdp.Low && !EFI_ERROR(BuildList(kRsdt, 4, Rsdt)) && !Rsdt.Low) {
    Release(Rsdt);
  }
  bool AllLow = true;
  for (const AcpiEntry &Entry : mAcpi->Tables) AllLow = AllLow && Entry.Low;
  // ToldHigh limits the note to one per AcpiStart, however often the set is rebuilt.
  if ((Rsdt.Address == 0 || !AllLow) && !mAcpi->ToldHigh) {
    devices::Note("kapu-host: ACPI tables lie above 4 GiB: the RSDT leaves them out");
    mAcpi->ToldHigh = true;
  }
  // From here on nothing can fail, so the old lists can go.
  Release(mAcpi->Xsdt);
  Release(mAcpi->Rsdt);
  mAcpi->Xsdt = Xsdt;
  mAcpi->Rsdt = Rsdt;

  auto *Rsdp = reinterpret_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(mAcpi->Rsdp.Address);
  std::memset(Rsdp, 0, sizeof(*Rsdp));
  std::memcpy(Rsdp->Signature, "RSD PTR ", 8);
  std::memcpy(Rsdp->OemId, kAcpiOemId, sizeof Rsdp->OemId);
  Rsdp->Revision = 2;
  // The cast loses nothing: the RSDT is either below 4 GiB or absent with address 0.
  Rsdp->RsdtAddress = static_cast<UINT32>(Rsdt.Address);
  Rsdp->Length = sizeof(*Rsdp);
  Rsdp->XsdtAddress = Xsdt.Address;
  // This checksum covers the first 20 bytes. It must be set before the extended one, which sums
  // the whole structure including this byte.
  TableSetChecksum(Rsdp, EFI_ACPI_RSDP_CHECKSUM_LENGTH, offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, Checksum));
  TableSetChecksum(Rsdp, sizeof(*Rsdp), offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, ExtendedChecksum));
  PublishConfigurationTable(gEfiAcpiTableGuid, Rsdp);
  // A 1.0 reader follows the RSDT alone.
  PublishConfigurationTable(gEfiAcpi10TableGuid, Rsdt.Address != 0 ? Rsdp : nullptr);

  mAcpi->Directory.Write("RSDP.dat", Rsdp, sizeof(*Rsdp));
  WriteTableFile("XSDT.dat", Xsdt.Address);
  if (Rsdt.Address != 0) {
    WriteTableFile("RSDT.dat", Rsdt.Address);
  } else {
    // Removes the file of an earlier rebuild, which would describe a list that is no longer
    // published.
    mAcpi->Directory.Remove("RSDT.dat");
  }
  return EFI_SUCCESS;
}

EFI_STATUS AddMcfg(const EcamWindow &Ecam) {
  // Packed so that Reserved follows the 36-byte header directly: 36 + 8 + 16 = 60. Natural
  // alignment would move it to offset 40.
  struct Mcfg {
    EFI_ACPI_DESCRIPTION_HEADER Header;
    UINT64 Reserved;
    EFI_ACPI_MCFG_ALLOCATION Allocation;
  } __attribute__((packed));
  static_assert(sizeof(Mcfg) == 60, "MCFG with one allocation");
  Pages Table;
  EFI_STATUS Status = NewPages(sizeof(Mcfg), Table);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Record = reinterpret_cast<Mcfg *>(Table.Address);
  Record->Allocation = {Ecam.Base, Ecam.Segment, Ecam.StartBus, Ecam.EndBus, 0};
  FillHeader(&Record->Header, kMcfg, sizeof(Mcfg), 1);
  mAcpi->Tables.push_back({Table.Address, Table.Count, 0, Table.Low});
  WriteTableFile("MCFG.dat", Table.Address);
  return EFI_SUCCESS;
}

std::string SignatureText(UINT32 Signature) {
  std::string Text(4, ' ');
  std::memcpy(Text.data(), &Signature, 4);
  for (char &C : Text) {
    if (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) > 0x7E) C = '?';
  }
  return Text;
}

}  // namespace

// Replaces any running set. On failure everything is torn down again and Error says why.
EFI_STATUS AcpiStart(const EcamWindow &Ecam, const std::string &Directory, std::string &Error) {
  AcpiStop();
  mAcpi = new AcpiState();
  if (!Directory.empty() && !mAcpi->Directory.Open(Directory, Error)) {
    AcpiStop();
    return EFI_INVALID_PARAMETER;
  }
  // The root pointer's pages come first because Rebuild writes into them and checks whether they
  // are low.
  EFI_STATUS Status = NewPages(sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER), mAcpi->Rsdp);
  if (!EFI_ERROR(Status)) Status = AddMcfg(Ecam);
  if (!EFI_ERROR(Status)) Status = Rebuild();
  if (EFI_ERROR(Status)) {
    Error = "no memory for the ACPI tables";
    AcpiStop();
  }
  return Status;
}

void AcpiStop() {
  if (mAcpi == nullptr) {
    return;
  }
  // Withdraws the published pointers before the pages behind them are freed. Without boot services
  // this is skipped, but the pages are still released.
  if (devices::Boot() != nullptr) {
    PublishConfigurationTable(gEfiAcpiTableGuid, nullptr);
    PublishConfigurationTable(gEfiAcpi10TableGuid, nullptr);
  }
  for (AcpiEntry &Entry : mAcpi->Tables) FreeTablePages(Entry.Address, Entry.Pages);
  Release(mAcpi->Xsdt);
  Release(mAcpi->Rsdt);
  Release(mAcpi->Rsdp);
  delete mAcpi;
  mAcpi = nullptr;
}

EFI_STATUS AcpiInstall(const void *Buffer, UINTN Size, UINTN *Key) {
  // The size check comes before the header is read, so a short buffer is not read past its end.
  if (mAcpi == nullptr || Buffer == nullptr || Key == nullptr || Size < kHeaderSize) {
    return EFI_INVALID_PARAMETER;
  }
  const auto *Header = static_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(Buffer);
  // Length must match exactly, because WriteTableFile and readers of the table later go by Length,
  // not by Size.
  if (Header->Length != Size) {
    return EFI_INVALID_PARAMETER;
  }
  if (Size > kMaxTableBytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The table is the caller's: a wrong checksum is reported, never mended.
  const UINT8 Sum = TableByteSum(Buffer, Size);
  if (Sum != 0) {
    devices::Note("kapu-host: ACPI table " + SignatureText(Header->Signature) +
                  " is installed with a wrong checksum (its bytes sum to " + HexText(Sum) + "); it is kept as given");
  }
  Pages Copy;
  if (EFI_ERROR(NewPages(Size, Copy))) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(reinterpret_cast<void *>(Copy.Address), Buffer, Size);
  const UINTN NewKey = mAcpi->NextKey;
  mAcpi->Tables.push_back({Copy.Address, Copy.Count, NewKey, Copy.Low});
  // On failure the new entry is still the last one, so pop_back undoes the edit. The key was not
  // used up and the caller's Key is not written.
  if (EFI_ERROR(Rebuild())) {
    mAcpi->Tables.pop_back();
    Release(Copy);
    return EFI_OUT_OF_RESOURCES;
  }
  mAcpi->NextKey++;
  WriteTableFile(AcpiDirectory::TableFileName(Header->Signature, NewKey), Copy.Address);
  *Key = NewKey;
  return EFI_SUCCESS;
}

EFI_STATUS AcpiUninstall(UINTN Key) {
  if (mAcpi == nullptr || Key == 0) {
    return EFI_NOT_FOUND;
  }
  for (auto Entry = mAcpi->Tables.begin(); Entry != mAcpi->Tables.end(); ++Entry) {
    if (Entry->Key != Key) {
      continue;
    }
    // Copied along with its position because erase invalidates the iterator, and a failed rebuild
    // must put the entry back in the same place to keep the XSDT order.
    const AcpiEntry Gone = *Entry;
    const std::ptrdiff_t Position = Entry - mAcpi->Tables.begin();
    // The name comes from the table's header, so it is built while the pages still exist.
    const std::string Name = AcpiDirectory::TableFileName(HeaderAt(Gone.Address)->Signature, Key);
    mAcpi->Tables.erase(Entry);
    if (EFI_ERROR(Rebuild())) {
      // The old lists stay published; they still name the table, so it stays too.
      mAcpi->Tables.insert(mAcpi->Tables.begin() + Position, Gone);
      return EFI_OUT_OF_RESOURCES;
    }
    // Safe to free only now that the rebuilt lists no longer point at the table.
    FreeTablePages(Gone.Address, Gone.Pages);
    mAcpi->Directory.Remove(Name);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// Key and InRsdt must not be null; they are written only when a table is found. A low table still
// counts as outside the RSDT when no RSDT could be built.
const EFI_ACPI_DESCRIPTION_HEADER *AcpiTableAt(UINTN Index, UINTN *Key, bool *InRsdt) {
  if (mAcpi == nullptr || Index >= mAcpi->Tables.size()) {
    return nullptr;
  }
  const AcpiEntry &Entry = mAcpi->Tables[Index];
  *Key = Entry.Key;
  *InRsdt = Entry.Low && mAcpi->Rsdt.Address != 0;
  return HeaderAt(Entry.Address);
}

}  // namespace kapuhost::tables
