// The varstores a forms package declares (buffer, EFI variable and name/value storage), read
// from its op-codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Uefi/UefiBaseType.h"

namespace kapuhost {

enum class VarStoreKind {
  Buffer,
  EfiVariable,
  NameValue
};

struct VarStoreDecl {
  VarStoreKind Kind = VarStoreKind::Buffer;
  EFI_GUID Guid = {};
  std::u16string Name;  // empty for name/value storage, which has none
  uint16_t Id = 0;
};

// Every varstore op-code of a forms package (Package starts at its package header, Size bytes).
// The walk stops at the first op-code whose length does not fit; what came before is kept.
std::vector<VarStoreDecl> FormPackageVarStores(const uint8_t *Package, size_t Size);

// Whether Decl is the storage a request header names: GUID and name for buffer and EFI variable
// storage, the GUID alone for name/value storage.
bool VarStoreMatches(const VarStoreDecl &Decl, const uint8_t *Guid, const std::u16string &Name);

}  // namespace kapuhost
