// acpi [-u]: installs an SSDT (table ID "KAPUPRB ", AML Name (KPRB, 0x2A)) and an NFIT with one
// system-physical-address range through the ACPI table protocol, then lists every table the SDT
// protocol walks; -u then uninstalls the SSDT and lists them again.
#include "Protocol/AcpiSdt.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/tables/TablesLib.h"
#include "library/uefi/UefiLib.h"
#include "tests/images/platform-probe/PlatformProbe.h"

namespace {

#pragma pack(push, 1)
// Builds two small ACPI tables on the stack, installs them and prints the table list as the
// firmware then reports it. ProbeAcpi fills each body first and lets FillHeader finish the table,
// because the checksum covers all of it. Install hands the table over and returns the key that a
// later uninstall needs. List walks the tables by index and checks each one's byte sum.
struct PROBE_SSDT {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  UINT8 Aml[7];
};
// The 36-byte ACPI header plus 7 bytes of AML; padding would put bytes into the table that its
// reader does not expect.
static_assert(sizeof(PROBE_SSDT) == 43, "SSDT with one Name");

// The NFIT's system physical address range structure (type 0).
struct NFIT_SPA_RANGE {
  UINT16 Type;
  UINT16 Length;
  UINT16 RangeIndex;
  UINT16 Flags;
  UINT32 Reserved;
  UINT32 ProximityDomain;
  EFI_GUID RangeType;
  UINT64 Base;
  UINT64 RangeLength;
  UINT64 MappingAttribute;
};
// Four 2-byte fields, two 4-byte fields, the 16-byte GUID and three 8-byte fields: 8 + 8 + 16 + 24
// = 56.
static_assert(sizeof(NFIT_SPA_RANGE) == 56, "NFIT address range");

struct PROBE_NFIT {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  UINT32 Reserved;
  NFIT_SPA_RANGE Range;
};
// 36 bytes of header, 4 reserved and the 56-byte range give 96.
static_assert(sizeof(PROBE_NFIT) == 96, "NFIT with one range");
#pragma pack(pop)

// Name (KPRB, 0x2A): NameOp, the name segment, BytePrefix and the value.
constexpr UINT8 kNameKprb[7] = {0x08, 'K', 'P', 'R', 'B', 0x0A, 0x2A};
constexpr EFI_GUID kRangeType = {0x77AB535A, 0x45FC, 0x624B, {0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E}};
constexpr UINT64 kMemoryWriteBack = 0x8;

// Completes a table whose body is already in place. Header must be the start of a buffer of at
// least Length bytes, and TableId must supply 8 characters, padded with blanks where needed.
// Changing the table afterwards makes the checksum stale.
VOID FillHeader(EFI_ACPI_DESCRIPTION_HEADER *Header, UINT32 Signature, UINT32 Length, UINT8 Revision,
                const CHAR8 *TableId) {
  Header->Signature = Signature;
  Header->Length = Length;
  Header->Revision = Revision;
  MemCopy(Header->OemId, "KAPU  ", 6);
  MemCopy(Header->OemTableId, TableId, 8);
  Header->OemRevision = 1;
  Header->CreatorId = ACPI_SIGNATURE('K', 'A', 'P', 'U');
  Header->CreatorRevision = 1;
  // Comes last because the sum runs over the header fields set above as well as the body.
  TableSetChecksum(Header, Length, offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum));
}

EFI_STATUS Install(EFI_ACPI_TABLE_PROTOCOL *Acpi, EFI_ACPI_DESCRIPTION_HEADER *Table, UINTN *Key) {
  EFI_STATUS Status = Acpi->InstallAcpiTable(Acpi, Table, Table->Length, Key);
  // The signature's first character is in its lowest byte, so on a little-endian machine the four
  // bytes read in order spell the name.
  const CHAR8 *Name = reinterpret_cast<const CHAR8 *>(&Table->Signature);
  if (EFI_ERROR(Status)) {
    ProbeSay(u"acpi: cannot install %c%c%c%c: %r\n", Name[0], Name[1], Name[2], Name[3], Status);
  } else {
    ProbeSay(u"acpi: installed %c%c%c%c key %lu\n", Name[0], Name[1], Name[2], Name[3], *Key);
  }
  return Status;
}

VOID List(EFI_ACPI_SDT_PROTOCOL *Sdt) {
  for (UINTN Index = 0;; Index++) {
    EFI_ACPI_SDT_HEADER *Table = nullptr;
    EFI_ACPI_TABLE_VERSION Version = 0;
    UINTN Key = 0;
    // An error is taken as the end of the list. Indexes start at 0, so the one that fails equals
    // the number of tables printed: a failure at 3 means 0, 1 and 2 were listed.
    if (EFI_ERROR(Sdt->GetAcpiTable(Index, &Table, &Version, &Key))) {
      ProbeSay(u"acpi: %lu tables\n", Index);
      return;
    }
    const CHAR8 *Name = reinterpret_cast<const CHAR8 *>(&Table->Signature);
    // A valid ACPI table's bytes add up to 0 modulo 256, which is what decides between "ok" and
    // "wrong".
    ProbeSay(u"acpi: table %lu %c%c%c%c key %lu length %lu versions 0x%x checksum %a\n", Index, Name[0], Name[1],
             Name[2], Name[3], Key, static_cast<UINTN>(Table->Length), static_cast<UINTN>(Version),
             TableByteSum(Table, Table->Length) == 0 ? "ok" : "wrong");
  }
}

}  // namespace

extern "C" EFI_STATUS ProbeAcpi(const PROBE_ARGUMENTS *Arguments) {
  const BOOLEAN Uninstall = Arguments->Count == 1 && StrCompare(Arguments->Word[0], u"-u") == 0;
  if (Arguments->Count > 1 || (Arguments->Count == 1 && !Uninstall)) {
    ProbeSay(u"usage: PlatformProbe.efi acpi [-u]\n");
    return EFI_INVALID_PARAMETER;
  }
  auto *Acpi = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(LocateProtocolOrNull(&gEfiAcpiTableProtocolGuid));
  auto *Sdt = static_cast<EFI_ACPI_SDT_PROTOCOL *>(LocateProtocolOrNull(&gEfiAcpiSdtProtocolGuid));
  if (Acpi == nullptr || Sdt == nullptr) {
    ProbeSay(u"acpi: no ACPI table or SDT protocol\n");
    return EFI_NOT_FOUND;
  }
  ProbeSay(u"acpi: versions 0x%x\n", static_cast<UINTN>(Sdt->AcpiVersion));

  PROBE_SSDT Ssdt;
  // Zeroing first gives the fields that are not set below a defined value before they enter the
  // checksum.
  MemZero(&Ssdt, sizeof Ssdt);
  MemCopy(Ssdt.Aml, kNameKprb, sizeof kNameKprb);
  FillHeader(&Ssdt.Header, ACPI_SIGNATURE('S', 'S', 'D', 'T'), sizeof Ssdt, 2, "KAPUPRB ");

  PROBE_NFIT Nfit;
  MemZero(&Nfit, sizeof Nfit);
  Nfit.Range.Type = 0;
  Nfit.Range.Length = sizeof Nfit.Range;
  Nfit.Range.RangeIndex = 1;
  Nfit.Range.RangeType = kRangeType;
  // The range starts at 4 GiB and is 256 MiB long, so it covers 0x100000000 to 0x10FFFFFFF.
  Nfit.Range.Base = 0x100000000ull;
  Nfit.Range.RangeLength = 0x10000000ull;
  Nfit.Range.MappingAttribute = kMemoryWriteBack;
  FillHeader(&Nfit.Header, ACPI_SIGNATURE('N', 'F', 'I', 'T'), sizeof Nfit, 1, "KAPUPRB ");

  UINTN SsdtKey = 0, NfitKey = 0;
  EFI_STATUS Status = Install(Acpi, &Ssdt.Header, &SsdtKey);
  if (!EFI_ERROR(Status)) {
    Status = Install(Acpi, &Nfit.Header, &NfitKey);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  List(Sdt);
  if (Uninstall) {
    // The key from Install picks the table to remove. The NFIT is not uninstalled, so the second
    // listing shows the effect of removing the SSDT alone.
    Status = Acpi->UninstallAcpiTable(Acpi, SsdtKey);
    ProbeSay(u"acpi: uninstalled SSDT key %lu: %r\n", SsdtKey, Status);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    List(Sdt);
  }
  return EFI_SUCCESS;
}
