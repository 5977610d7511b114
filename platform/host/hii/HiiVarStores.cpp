// Varstore op-codes of forms packages.
#include "platform/host/hii/HiiVarStores.h"

#include <cstring>

#include "Protocol/Hii.h"
#include "Uefi/UefiInternalFormRepresentation.h"

namespace kapuhost {

namespace {

// The NUL-terminated ASCII name at Op[From, Length); false when it runs past the op-code.
bool AsciiName(const uint8_t *Op, size_t From, size_t Length, std::u16string &Name) {
  // Name is cleared first and may hold a partial name on false, so it counts only when true is
  // returned.
  Name.clear();
  for (size_t I = From; I < Length; I++) {
    if (Op[I] == 0) return true;
    Name += char16_t(Op[I]);
  }
  return false;
}

}  // namespace

// Op-codes of other kinds are stepped over by their length, and declarations come out in package
// order.
std::vector<VarStoreDecl> FormPackageVarStores(const uint8_t *Package, size_t Size) {
  std::vector<VarStoreDecl> Found;
  if (Size < sizeof(EFI_HII_PACKAGE_HEADER)) return Found;
  // At stays within Size because each length is checked before it is added, so Size - At cannot
  // wrap around.
  for (size_t At = sizeof(EFI_HII_PACKAGE_HEADER); Size - At >= sizeof(EFI_IFR_OP_HEADER);) {
    const uint8_t *Op = Package + At;
    // The low seven bits are the length; the top bit is the scope flag and must not count.
    size_t Length = Op[1] & 0x7F;
    // A length below the header size has to end the walk, since 0 would keep At in place forever.
    if (Length < sizeof(EFI_IFR_OP_HEADER) || Length > Size - At) break;
    VarStoreDecl D;
    bool Keep = false;
    switch (Op[0]) {
      case EFI_IFR_VARSTORE_OP:
        // The name follows the fixed structure, so the op-code must be longer than that. Without a
        // terminated name the declaration is dropped, but the walk goes on.
        if (Length > sizeof(EFI_IFR_VARSTORE) && AsciiName(Op, sizeof(EFI_IFR_VARSTORE), Length, D.Name)) {
          // Copied bytewise because op-codes can start at an unaligned address.
          std::memcpy(&D.Guid, Op + offsetof(EFI_IFR_VARSTORE, Guid), 16);
          std::memcpy(&D.Id, Op + offsetof(EFI_IFR_VARSTORE, VarStoreId), 2);
          Keep = true;
        }
        break;
      case EFI_IFR_VARSTORE_EFI_OP:
        if (Length > sizeof(EFI_IFR_VARSTORE_EFI) && AsciiName(Op, sizeof(EFI_IFR_VARSTORE_EFI), Length, D.Name)) {
          D.Kind = VarStoreKind::EfiVariable;
          std::memcpy(&D.Guid, Op + offsetof(EFI_IFR_VARSTORE_EFI, Guid), 16);
          std::memcpy(&D.Id, Op + offsetof(EFI_IFR_VARSTORE_EFI, VarStoreId), 2);
          Keep = true;
        }
        break;
      case EFI_IFR_VARSTORE_NAME_VALUE_OP:
        if (Length >= sizeof(EFI_IFR_VARSTORE_NAME_VALUE)) {
          D.Kind = VarStoreKind::NameValue;
          std::memcpy(&D.Guid, Op + offsetof(EFI_IFR_VARSTORE_NAME_VALUE, Guid), 16);
          std::memcpy(&D.Id, Op + offsetof(EFI_IFR_VARSTORE_NAME_VALUE, VarStoreId), 2);
          Keep = true;
        }
        break;
    }
    if (Keep) Found.push_back(std::move(D));
    At += Length;
  }
  return Found;
}

bool VarStoreMatches(const VarStoreDecl &Decl, const uint8_t *Guid, const std::u16string &Name) {
  // Guid is 16 raw bytes in memory order of EFI_GUID. The name comparison below is exact,
  // including case.
  if (std::memcmp(&Decl.Guid, Guid, 16) != 0) return false;
  return Decl.Kind == VarStoreKind::NameValue || Decl.Name == Name;
}

}  // namespace kapuhost
