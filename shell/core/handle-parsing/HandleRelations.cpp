// Driver-model relations between handles, derived from the open-protocol information.
#include "Protocol/ComponentName.h"
#include "Protocol/DevicePath.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/DriverConfiguration.h"
#include "Protocol/DriverDiagnostics.h"
#include "Protocol/LoadedImage.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

// Works out how every handle relates to a given driver, a given controller or both, as a mask of
// HANDLE_REL bits per handle. ParseHandleRelations takes one snapshot of the handle database and a
// zeroed mask array of the same length, then walks handles, their protocols and each protocol's
// open records. One record can mark handles other than the one being visited. Bits are only ORed
// in and never read back during the walk, so the order of the walk does not affect the result.
constexpr UINTN NO_POSITION = ~(UINTN)0;

struct PROTOCOL_BIT {
  const EFI_GUID *Guid;
  UINTN Bit;
};

// The bit a protocol gives its handle, by itself; the first match counts.
constinit const PROTOCOL_BIT mProtocolBits[] = {
    {&gEfiLoadedImageProtocolGuid, HANDLE_REL_IMAGE},
    {&gEfiDriverBindingProtocolGuid, HANDLE_REL_BINDING},
    {&gEfiDriverConfiguration2ProtocolGuid, HANDLE_REL_CONFIGURATION},
    {&gEfiDriverConfigurationProtocolGuid, HANDLE_REL_CONFIGURATION},
    {&gEfiDriverDiagnostics2ProtocolGuid, HANDLE_REL_DIAGNOSTICS},
    {&gEfiDriverDiagnosticsProtocolGuid, HANDLE_REL_DIAGNOSTICS},
    {&gEfiComponentName2ProtocolGuid, HANDLE_REL_COMPONENT_NAME},
    {&gEfiComponentNameProtocolGuid, HANDLE_REL_COMPONENT_NAME},
    {&gEfiDevicePathProtocolGuid, HANDLE_REL_DEVICE},
};

// Returns 0 for a protocol outside the table, so the caller can OR the result in unconditionally.
UINTN ProtocolBit(const EFI_GUID *Protocol) {
  for (const PROTOCOL_BIT &Entry : mProtocolBits) {
    if (CompareGuid(Entry.Guid, Protocol)) {
      return Entry.Bit;
    }
  }
  return 0;
}

// The query and the two arrays of one walk. Handles and Types run in parallel: the same position
// means the same handle. The arrays are borrowed from the caller's outputs, and marks go through
// Types even though the state is passed as const.
struct RELATION_STATE {
  EFI_HANDLE Driver;
  EFI_HANDLE Controller;
  UINTN DriverPosition;
  UINTN Count;
  const EFI_HANDLE *Handles;
  UINTN *Types;
};

// A handle that is not in the snapshot matches no position, and its bits are dropped.
VOID MarkEvery(const RELATION_STATE &State, EFI_HANDLE Handle, UINTN Bits) {
  for (UINTN Position = 0; Position < State.Count; Position++) {
    if (State.Handles[Position] == Handle) {
      State.Types[Position] |= Bits;
    }
  }
}

VOID MarkDriver(const RELATION_STATE &State, UINTN Bits) {
  if (State.DriverPosition != NO_POSITION) {
    State.Types[State.DriverPosition] |= Bits;
  }
}

// One open record of protocol instance on the handle at Position.
VOID ApplyOpenRecord(const RELATION_STATE &State, UINTN Position, const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Record) {
  // Attributes are tested as single bits, so a record opened by driver and exclusive at once still
  // counts as by driver.
  BOOLEAN ByDriver = (Record.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
  BOOLEAN ByChild = (Record.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0;
  EFI_HANDLE Handle = State.Handles[Position];
  UINTN &Type = State.Types[Position];
  // Only the driver is given: records of other agents say nothing about it.
  if (State.Controller == nullptr) {
    if (Record.AgentHandle != State.Driver) {
      return;
    }
    if (ByDriver) {
      Type |= HANDLE_REL_DEVICE | HANDLE_REL_CONTROLLER;
      MarkDriver(State, HANDLE_REL_DRIVER);
    }
    if (ByChild) {
      Type |= HANDLE_REL_DEVICE | HANDLE_REL_CONTROLLER;
      MarkDriver(State, HANDLE_REL_DRIVER | HANDLE_REL_BUS_DRIVER);
      // In a by-child record the ControllerHandle is the child, while the protocol sits on the
      // parent. If D opens a protocol of C for K, then C becomes a controller, D a bus driver and
      // K a child.
      MarkEvery(State, Record.ControllerHandle, HANDLE_REL_DEVICE | HANDLE_REL_CHILD);
    }
    return;
  }
  if (Handle != State.Controller) {
    // A protocol of Handle opened by a child of the controller: Handle is its parent.
    if (ByChild && Record.ControllerHandle == State.Controller) {
      Type |= HANDLE_REL_DEVICE | HANDLE_REL_PARENT;
    }
    return;
  }
  // Reached for a record with any attributes, so one open record on the controller is enough.
  Type |= HANDLE_REL_DEVICE | HANDLE_REL_CONTROLLER;
  // Only the controller is given: every agent that drives it or made a child for it counts.
  if (State.Driver == nullptr) {
    if (ByDriver) {
      MarkEvery(State, Record.AgentHandle, HANDLE_REL_DRIVER);
    }
    if (ByChild) {
      MarkEvery(State, Record.AgentHandle, HANDLE_REL_DRIVER | HANDLE_REL_BUS_DRIVER);
      MarkEvery(State, Record.ControllerHandle, HANDLE_REL_DEVICE | HANDLE_REL_CHILD);
    }
    return;
  }
  if (ByDriver && Record.AgentHandle == State.Driver) {
    MarkDriver(State, HANDLE_REL_DRIVER);
  }
  // Both are given: a child counts only when the given driver created it, but the agent is marked
  // as a bus driver of the controller whichever driver it is.
  if (ByChild) {
    if (Record.AgentHandle == State.Driver) {
      MarkEvery(State, Record.ControllerHandle, HANDLE_REL_DEVICE | HANDLE_REL_CHILD);
    }
    MarkEvery(State, Record.AgentHandle, HANDLE_REL_DRIVER | HANDLE_REL_BUS_DRIVER);
  }
}

VOID ApplyProtocol(const RELATION_STATE &State, UINTN Position, EFI_GUID *Protocol) {
  // Set before the records are asked for, so the protocol's own bit stays even when that query
  // fails.
  State.Types[Position] |= ProtocolBit(Protocol);
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Records = nullptr;
  UINTN RecordCount = 0;
  if (EFI_ERROR(gBS->OpenProtocolInformation(State.Handles[Position], Protocol, &Records, &RecordCount))) {
    return;
  }
  for (UINTN Index = 0; Index < RecordCount; Index++) {
    ApplyOpenRecord(State, Position, Records[Index]);
  }
  if (Records != nullptr) {
    gBS->FreePool(Records);
  }
}

VOID ApplyHandle(const RELATION_STATE &State, UINTN Position) {
  EFI_GUID **Protocols = nullptr;
  UINTN ProtocolCount = 0;
  // A handle whose protocols cannot be listed keeps the bits it has, and the walk goes on with the
  // others.
  if (EFI_ERROR(gBS->ProtocolsPerHandle(State.Handles[Position], &Protocols, &ProtocolCount))) {
    return;
  }
  for (UINTN Index = 0; Index < ProtocolCount; Index++) {
    ApplyProtocol(State, Position, Protocols[Index]);
  }
  if (Protocols != nullptr) {
    gBS->FreePool(Protocols);
  }
}

// Last position of Handle in the buffer, or NO_POSITION.
UINTN PositionOf(const EFI_HANDLE *Handles, UINTN Count, EFI_HANDLE Handle) {
  // A null handle keeps NO_POSITION, which turns MarkDriver into a no-op for queries without a
  // driver.
  UINTN Found = NO_POSITION;
  if (Handle != nullptr) {
    for (UINTN Position = 0; Position < Count; Position++) {
      if (Handles[Position] == Handle) {
        Found = Position;
      }
    }
  }
  return Found;
}

}  // namespace

extern "C" {

EFI_STATUS ParseHandleRelations(EFI_HANDLE DriverBindingHandle, EFI_HANDLE ControllerHandle, UINTN *HandleCount,
                                EFI_HANDLE **HandleBuffer, UINTN **HandleType) {
  ASSERT(DriverBindingHandle != nullptr || ControllerHandle != nullptr);
  ASSERT_NOT_NULL(HandleCount);
  ASSERT_NOT_NULL(HandleBuffer);
  ASSERT_NOT_NULL(HandleType);
  // Repeats the assertions as a plain check, because execution can continue past a failed ASSERT.
  if (HandleCount == nullptr || HandleBuffer == nullptr || HandleType == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HandleCount = 0;
  *HandleBuffer = nullptr;
  *HandleType = nullptr;
  // Comes after the outputs are cleared, so the caller finds zero and null here rather than old
  // values.
  if (DriverBindingHandle == nullptr && ControllerHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, HandleCount, HandleBuffer);
  if (EFI_ERROR(Status)) {
    *HandleCount = 0;
    *HandleBuffer = nullptr;
    return Status;
  }
  *HandleType = (UINTN *)PoolAllocateZeroed(*HandleCount * sizeof(UINTN));
  if (*HandleType == nullptr) {
    // The outputs are filled in directly, so a failure here must free the handle buffer and clear
    // them again.
    gBS->FreePool(*HandleBuffer);
    *HandleBuffer = nullptr;
    *HandleCount = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  // From here on both arrays belong to the caller; the state only points at them.
  RELATION_STATE State{
      DriverBindingHandle, ControllerHandle, PositionOf(*HandleBuffer, *HandleCount, DriverBindingHandle),
      *HandleCount,        *HandleBuffer,    *HandleType};
  for (UINTN Position = 0; Position < State.Count; Position++) {
    ApplyHandle(State, Position);
  }
  return EFI_SUCCESS;
}

}  // extern "C"
