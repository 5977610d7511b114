// Host tests only: a small fake of the UEFI tables and of the platform protocols the library
// helpers call, so each test can set up exactly the machine it needs.
//
// - FakeFirmware installs its own system table, boot services and runtime services in
//   gST/gBS/gRT for its lifetime: LocateProtocol, HandleProtocol, AllocatePool/FreePool (the
//   tracking test pool), configuration tables and GetVariable over an in-memory store. It also
//   makes the library forget the protocols it cached from an earlier test.
// - Protocol instances: device-path utilities (honest size/duplicate/append into pool memory),
//   device-path-to-text ("File(name)" for file-path nodes, "Node(t,s)" for others, joined by
//   '/'; a node of type 5 / subtype 0xFF cannot be converted and gives NULL), and a Unicode
//   collation whose StriColl ignores ASCII case.
// - Device-path builders for test data.
//
//   uefifake::FakeFirmware Firmware;
//   Firmware.InstallProtocol(gEfiDevicePathUtilitiesProtocolGuid, uefifake::DevicePathUtilities());
//   auto Path = uefifake::Path({uefifake::Node(1, 1, {0, 2})});
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Protocol/DevicePath.h"
#include "Protocol/UnicodeCollation.h"
#include "Uefi/Uefi.h"

namespace uefifake {

using Bytes = std::vector<UINT8>;

// One node with the given payload (the header is added).
Bytes Node(UINT8 Type, UINT8 SubType, const Bytes &Payload = {});
// A media file-path node holding Name and its terminator.
Bytes FileNode(const std::u16string &Name);
// A media firmware-file node (type 4, subtype 6) naming Guid.
Bytes FirmwareFileNode(const EFI_GUID &Guid);
// Nodes back to back, followed by the end-of-path node.
Bytes Path(const std::vector<Bytes> &Nodes);
inline const EFI_DEVICE_PATH_PROTOCOL *AsPath(const Bytes &Data) {
  return (const EFI_DEVICE_PATH_PROTOCOL *)Data.data();
}
// The bytes of a path up to and including its end-of-path node.
Bytes PathBytes(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);

// Bytes of a value, for variable contents.
inline Bytes BytesOf(const std::string &Text, bool WithTerminator) {
  Bytes Data(Text.begin(), Text.end());
  if (WithTerminator) {
    Data.push_back(0);
  }
  return Data;
}

class FakeFirmware {
 public:
  FakeFirmware();
  ~FakeFirmware();
  FakeFirmware(const FakeFirmware &) = delete;
  FakeFirmware &operator=(const FakeFirmware &) = delete;

  // Found by LocateProtocol.
  void InstallProtocol(const EFI_GUID &Guid, VOID *Interface);
  // Found by HandleProtocol on Handle.
  void AttachProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface);
  void AddConfigurationTable(const EFI_GUID &Guid, VOID *Table);
  void SetVariable(const std::u16string &Name, const EFI_GUID &Guid, const Bytes &Data);
  // Makes GetVariable call number CallNumber (1-based, counted from now) return Status.
  void FailGetVariableCall(unsigned CallNumber, EFI_STATUS Status);

  unsigned LocateCalls(const EFI_GUID &Guid) const;
  unsigned GetVariableCalls() const { return mGetVariableCalls; }

  EFI_SYSTEM_TABLE SystemTable{};
  EFI_BOOT_SERVICES BootServices{};
  EFI_RUNTIME_SERVICES RuntimeServices{};

 private:
  static EFI_STATUS EFIAPI LocateProtocolThunk(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  static EFI_STATUS EFIAPI HandleProtocolThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface);
  static EFI_STATUS EFIAPI AllocatePoolThunk(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
  static EFI_STATUS EFIAPI FreePoolThunk(VOID *Buffer);
  static EFI_STATUS EFIAPI GetVariableThunk(CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes,
                                            UINTN *DataSize, VOID *Data);

  using GuidKey = std::pair<UINT64, UINT64>;
  static GuidKey KeyOf(const EFI_GUID &Guid);

  std::map<GuidKey, VOID *> mProtocols;
  std::map<GuidKey, unsigned> mLocateCalls;
  std::map<std::pair<EFI_HANDLE, GuidKey>, VOID *> mHandleProtocols;
  std::vector<EFI_CONFIGURATION_TABLE> mTables;
  std::map<std::pair<std::u16string, GuidKey>, Bytes> mVariables;
  unsigned mGetVariableCalls = 0;
  unsigned mFailGetVariableCall = 0;
  EFI_STATUS mFailGetVariableStatus = EFI_SUCCESS;

  EFI_HANDLE mSavedImageHandle;
  EFI_SYSTEM_TABLE *mSavedSystemTable;
  FakeFirmware *mSavedCurrent;
};

EFI_DEVICE_PATH_UTILITIES_PROTOCOL *DevicePathUtilities();
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *DevicePathToText();
EFI_UNICODE_COLLATION_PROTOCOL *Collation();
// Calls made to the collation's StriColl since the last ResetCounters().
unsigned CollationCalls();
void ResetCounters();

}  // namespace uefifake
