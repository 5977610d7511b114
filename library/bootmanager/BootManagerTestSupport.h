// Shared by the boot manager library's host tests: kapu-host in-process, global variables read
// and written as bytes, device paths from their text.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Uefi/GlobalVariable.h"
#include "library/bootmanager/BootManagerLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/text/HostText.h"

namespace bmtest {

using Bytes = std::vector<uint8_t>;

inline Bytes PathOf(std::u16string_view Text) { return kapuhost::TextToDevicePath(Text); }
// The result borrows the vector's storage: Path must outlive it and must not be resized meanwhile.
inline const EFI_DEVICE_PATH_PROTOCOL *AsPath(const Bytes &Path) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
}

inline std::optional<Bytes> ReadVariable(const std::u16string &Name, UINT32 *Attributes = nullptr,
                                         const EFI_GUID &Guid = gEfiGlobalVariableGuid) {
  UINTN Size = 0;
  // Asking with size 0 makes an existing variable answer EFI_BUFFER_TOO_SMALL with its length.
  // Every other status, including not found, becomes nullopt.
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name.c_str(), &Guid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return std::nullopt;
  }
  Bytes Value(Size);
  // Attributes is filled by this second call, so it is not meaningful when nullopt is returned.
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)Name.c_str(), &Guid, Attributes, &Size, Value.data()))) {
    return std::nullopt;
  }
  return Value;
}

// The default 7 is non-volatile (1), boot-service (2) and runtime (4) access. An empty Value means
// a data size of 0, which deletes the variable under UEFI rules.
inline EFI_STATUS WriteVariable(const std::u16string &Name, const Bytes &Value, UINT32 Attributes = 7,
                                const EFI_GUID &Guid = gEfiGlobalVariableGuid) {
  return gRT->SetVariable((CHAR16 *)Name.c_str(), &Guid, Attributes, Value.size(), (VOID *)Value.data());
}

// Writes each number low byte first, as order variables store them: {0x0003, 0x0110} becomes 03 00
// 10 01.
inline Bytes Order(std::initializer_list<uint16_t> Numbers) {
  Bytes Value;
  for (uint16_t Number : Numbers) {
    Value.push_back(uint8_t(Number));
    Value.push_back(uint8_t(Number >> 8));
  }
  return Value;
}

// The bytes of an EFI_LOAD_OPTION: attributes, path-list length, description, path, optional data.
inline Bytes LoadOptionBytes(UINT32 Attributes, std::u16string_view Description, const Bytes &Path,
                             const Bytes &Optional = {}) {
  // The header takes six bytes with no padding, so the description starts at offset 6. Description
  // "A" with a 4-byte path gives 6 + 4 + 4 = 14 bytes. The path length has a 16-bit field.
  Bytes Value = {uint8_t(Attributes),       uint8_t(Attributes >> 8), uint8_t(Attributes >> 16),
                 uint8_t(Attributes >> 24), uint8_t(Path.size()),     uint8_t(Path.size() >> 8)};
  for (char16_t Char : Description) {
    Value.push_back(uint8_t(Char));
    Value.push_back(uint8_t(Char >> 8));
  }
  Value.push_back(0);
  Value.push_back(0);
  Value.insert(Value.end(), Path.begin(), Path.end());
  // Optional data has no length field of its own; it is whatever follows the path list.
  Value.insert(Value.end(), Optional.begin(), Optional.end());
  return Value;
}

// kapu-host's services without a console, the library's located interfaces forgotten.
class BootManagerBed : public ::testing::Test {
 protected:
  void SetUp() override { DxeLibForgetProtocols(); }
  void TearDown() override {
    DxeLibForgetProtocols();
    kapuhost::testing::ExpectNoAssertions();
  }
  // As a member, the bed exists before SetUp runs and until after TearDown, so both work with live
  // services. Each test gets a fresh one, which is why interfaces cached from an earlier bed must
  // be dropped.
  kapuhost::testing::HostBed Bed{{.Console = false}};
};

}  // namespace bmtest
