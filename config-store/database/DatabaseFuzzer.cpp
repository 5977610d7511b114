// Fuzzes the database reader as both services use it. An input whose first byte is even is a
// database image itself (signature and version forced, so the walk gets past them); an odd one is
// a list of 3-byte patches {offset low, offset high, value} on the test fixture's PEI image, so
// that the damage lands inside tables that otherwise hold together. Whatever passes the entry check is read
// completely: every token's value, size, type, name and variable record, the ex walks, the token
// spaces, and every SKU of the table applied from the input's own delta records. A read outside
// the working copy is a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "config-store/database/ConfigDatabase.h"
#include "config-store/testing/ConfigStoreFixture.h"
#include "library/memory/MemoryLib.h"

namespace {

void ReadEverything(PCD_DATABASE *Db, const uint8_t *Image, size_t ImageSize) {
  const PCD_DATABASE_HEADER *Header = PcdHeader(Db);
  for (UINTN Entry = 0; Entry < Header->LocalTokenCount; Entry++) {
    UINTN Size = PcdTokenSize(Db, Entry);
    volatile UINT8 Sink = 0;
    if (const auto *Value = static_cast<const UINT8 *>(PcdValueAddress(Db, Entry, 0))) {
      if ((PcdDescriptor(Db, Entry) & PCD_STORAGE_MASK) != PCD_STORAGE_VPD) {
        for (UINTN Index = 0; Index < Size; Index++) {
          Sink = Sink + Value[Index];
        }
      }
    }
    const CHAR16 *Name = nullptr;
    const EFI_GUID *Vendor = nullptr;
    VOID *Default = nullptr;
    if (PcdVariableRecord(Db, Entry, &Name, &Vendor, &Default) != nullptr) {
      for (const CHAR16 *Each = Name; *Each != 0; Each++) {
        Sink = Sink + UINT8(*Each);
      }
      Sink = Sink + Vendor->Data4[7];
      static const UINT8 kData[64] = {};
      PcdCopyVariableValue(Db, Entry, Size, kData, sizeof(kData));
      PcdCopyVariableValue(Db, Entry, 0, kData, sizeof(kData));
    }
    EFI_PCD_INFO Info{};
    PcdFillTokenInfo(Db, Entry, &Info);
    FreeIfSet(Info.PcdName);
    UINT8 Bytes[8] = {};
    UINTN Written = Size < sizeof(Bytes) ? Size : sizeof(Bytes);
    PcdStoreValue(Db, Entry, Bytes, &Written, (PcdDescriptor(Db, Entry) & PCD_SIZE_MASK) == 0);
  }
  const EFI_GUID *Space = nullptr;
  for (unsigned Spaces = 0; Spaces < 64 && PcdNextTokenSpace(Db, &Space) == EFI_SUCCESS; Spaces++) {
    UINTN Ex = 0;
    for (unsigned Steps = 0; Steps < 1024 && PcdNextExToken(Db, Space, &Ex) == EFI_SUCCESS; Steps++) {
      UINTN Token = PcdLookupExToken(Db, Space, Ex);
      EFI_PCD_INFO Info{};
      if (Token != 0 && PcdExTokenInfo(Db, Space, Ex, &Info) == EFI_SUCCESS) {
        FreeIfSet(Info.PcdName);
      }
    }
  }
  const UINT8 *Skus = Db->Base + Header->SkuIdTableOffset;
  UINT64 Count = UnalignedRead64(Skus);
  for (UINT64 Index = 0; Index < Count && Index < 16; Index++) {
    PcdApplySkuDelta(Db, Image, Header->Length, ImageSize, UnalignedRead64(Skus + 8 + 8 * Index));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0 || Size > 0x10000) {
    return 0;
  }
  std::vector<uint8_t> Image;
  if ((Data[0] & 1) != 0) {
    static const std::vector<uint8_t> kFixture = configtest::BuildFixture().Pei;
    Image = kFixture;
    for (size_t At = 1; At + 3 <= Size; At += 3) {
      Image[(Data[At] | Data[At + 1] << 8) % Image.size()] = Data[At + 2];
    }
  } else {
    Image.assign(Data, Data + Size);
  }
  if (Image.size() < sizeof(PCD_DATABASE_HEADER)) {
    return 0;
  }
  std::memcpy(Image.data(), &gPcdDatabaseSignatureGuid, sizeof(EFI_GUID));
  UINT32 Version = PCD_DATABASE_VERSION;
  std::memcpy(Image.data() + 16, &Version, 4);
  PCD_DATABASE ImageDb = {Image.data(), Image.size(), 0, 0};
  if (PcdCheckDatabase(&ImageDb, TRUE) != EFI_SUCCESS) {
    return 0;
  }
  UINTN Working = PcdWorkingSize(Image.data());
  if (Working > 0x40000) {
    return 0;
  }
  std::vector<uint64_t> Copy((Working + 7) / 8, 0);
  std::memcpy(Copy.data(), Image.data(), PcdHeader(&ImageDb)->Length);
  // Once as a PEI database, once as a DXE one behind a PEI database of 20 tokens.
  for (UINT32 Base : {0u, 20u}) {
    PCD_DATABASE Db = {reinterpret_cast<UINT8 *>(Copy.data()), Working, Base, 0};
    Db.MapBase = Base == 0 ? 0 : PcdExMapBase(&Db);
    if (PcdCheckDatabase(&Db, FALSE) == EFI_SUCCESS) {
      ReadEverything(&Db, Image.data(), Image.size());
    }
  }
  return 0;
}
