// The status-code router's handler table: packets of 64 slots in GUID HOBs, so the table moves with
// the HOB list into permanent memory. Every status code goes to every registered handler.
#include "StatusCode.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

extern "C" {

// Keeps the registered status-code callbacks in GUID HOBs and calls them. Registration and
// unregistration edit the packets' slots, and the dispatcher walks the same packets in HOB order,
// so the HOB list is the state they share and is looked up afresh on each call. Creating a packet
// returns the address of its entry count, from which registration gets back to the packet, or null
// when no HOB can be had. The count is a high-water mark: unregistering empties a slot without
// lowering it, so readers skip null slots.
UINTN *HandlerTablePacketCreate() {
  auto *Packet = static_cast<RSC_HANDLER_TABLE_PACKET *>(
      CreateHobChecked(EFI_HOB_TYPE_GUID_EXTENSION, sizeof(RSC_HANDLER_TABLE_PACKET)));
  if (Packet == nullptr) {
    return nullptr;
  }
  Packet->Hob.Name = gRscHandlerTableGuid;
  Packet->NumberOfEntries = 0;
  return &Packet->NumberOfEntries;
}

// Returns the first handler-table packet at or after HobStart, or null at the end of the list. To
// go on, callers pass the address just past the packet they hold; passing the packet itself would
// find it again.
RSC_HANDLER_TABLE_PACKET *NextHandlerTableHob(const VOID *HobStart) {
  ASSERT_TEXT(HobStart != nullptr, "HobStart != ((void *) 0)");
  for (const UINT8 *Raw = static_cast<const UINT8 *>(NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, HobStart));
       Raw != nullptr;) {
    auto *Guid = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Raw);
    if (CompareGuid(&Guid->Name, &gRscHandlerTableGuid)) {
      return reinterpret_cast<RSC_HANDLER_TABLE_PACKET *>(const_cast<UINT8 *>(Raw));
    }
    Raw = static_cast<const UINT8 *>(NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, Raw + Guid->Header.HobLength));
  }
  return nullptr;
}

EFI_STATUS EFIAPI RouterDispatchStatusCode(const EFI_PEI_SERVICES **PeiServices, EFI_STATUS_CODE_TYPE CodeType,
                                           EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                                           const EFI_STATUS_CODE_DATA *Data) {
  VOID *HobList = HobListFromServices();
  ASSERT(HobList != nullptr);
  if (HobList == nullptr) {
    return EFI_SUCCESS;
  }
  for (RSC_HANDLER_TABLE_PACKET *Packet = NextHandlerTableHob(HobList); Packet != nullptr;
       Packet = NextHandlerTableHob(reinterpret_cast<UINT8 *>(Packet) + Packet->Hob.Header.HobLength)) {
    // The count is checked against the slot total too, so a count above 64 cannot lead the loop
    // past the array.
    for (UINTN Index = 0; Index < Packet->NumberOfEntries && Index < kRscHandlerSlots; Index++) {
      auto Callback = reinterpret_cast<EFI_PEI_RSC_HANDLER_CALLBACK>(Packet->Slots[Index]);
      if (Callback != nullptr) {
        // The callback's status is dropped, so a failing handler does not keep the code from the
        // later ones.
        Callback(PeiServices, CodeType, Value, Instance, CallerId, Data);
      }
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RscHandlerRegister(EFI_PEI_RSC_HANDLER_CALLBACK Callback) {
  if (Callback == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *HobList = HobListFromServices();
  UINTN *TargetCount = nullptr;
  VOID **TargetSlot = nullptr;
  UINTN TargetIndex = 0;
  for (RSC_HANDLER_TABLE_PACKET *Packet = HobList != nullptr ? NextHandlerTableHob(HobList) : nullptr;
       Packet != nullptr;
       Packet = NextHandlerTableHob(reinterpret_cast<UINT8 *>(Packet) + Packet->Hob.Header.HobLength)) {
    // A packet with room appends after its last used slot; holes are reused only in full packets.
    if (TargetSlot == nullptr && Packet->NumberOfEntries < kRscHandlerSlots) {
      TargetCount = &Packet->NumberOfEntries;
      TargetIndex = Packet->NumberOfEntries;
      TargetSlot = &Packet->Slots[TargetIndex];
    }
    for (UINTN Index = 0; Index < Packet->NumberOfEntries && Index < kRscHandlerSlots; Index++) {
      if (Packet->Slots[Index] == reinterpret_cast<VOID *>(Callback)) {
        // The usable slot is only remembered while the walk goes on, because a duplicate may sit
        // in a later packet; nothing has been written by this point.
        return EFI_ALREADY_STARTED;
      }
      if (Packet->Slots[Index] == nullptr && TargetSlot == nullptr) {
        TargetCount = &Packet->NumberOfEntries;
        TargetIndex = Index;
        TargetSlot = &Packet->Slots[Index];
      }
    }
  }
  if (TargetSlot == nullptr) {
    TargetCount = HandlerTablePacketCreate();
    if (TargetCount == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    TargetIndex = 0;
    // Steps back from the count field to the start of its new packet, whose first slot is free.
    TargetSlot = &reinterpret_cast<RSC_HANDLER_TABLE_PACKET *>(reinterpret_cast<UINT8 *>(TargetCount) -
                                                               offsetof(RSC_HANDLER_TABLE_PACKET, NumberOfEntries))
                      ->Slots[0];
  }
  *TargetSlot = reinterpret_cast<VOID *>(Callback);
  // Only an append raises the count: index 10 with a count of 10 makes it 11, while filling hole 5
  // of a full packet leaves 64.
  if (TargetIndex == *TargetCount) {
    *TargetCount = TargetIndex + 1;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RscHandlerUnregister(EFI_PEI_RSC_HANDLER_CALLBACK Callback) {
  if (Callback == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *HobList = HobListFromServices();
  for (RSC_HANDLER_TABLE_PACKET *Packet = HobList != nullptr ? NextHandlerTableHob(HobList) : nullptr;
       Packet != nullptr;
       Packet = NextHandlerTableHob(reinterpret_cast<UINT8 *>(Packet) + Packet->Hob.Header.HobLength)) {
    for (UINTN Index = 0; Index < Packet->NumberOfEntries && Index < kRscHandlerSlots; Index++) {
      if (Packet->Slots[Index] == reinterpret_cast<VOID *>(Callback)) {
        // Clearing the slot in place keeps the other handlers at their indexes, so a dispatch
        // under way is not shifted.
        Packet->Slots[Index] = nullptr;
        return EFI_SUCCESS;
      }
    }
  }
  return EFI_NOT_FOUND;
}

}  // extern "C"
