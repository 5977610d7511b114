// The PPI database: installed PPIs, callback notifies (run at once) and dispatch notifies (run
// between modules, each notify and PPI pair once).
#include "Foundation.h"
#include "GrowTable.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {

// Room for one more entry of a list.
template <typename ENTRY>
BOOLEAN GrowList(FOUNDATION_INSTANCE *Record, ENTRY **&Entries, UINTN &Capacity, UINTN Count, UINTN Step) {
  return GrowTable(Record, Entries, Capacity, Count, Step, "TempPtr != ((void *) 0)");
}

// Calls each notify in the range for each PPI with the same GUID. The bounds are passed by value,
// so entries added by a callback are not visited here; the nested call that added them deals with
// them. Notifies is a reference to the list's own pointer, so an array replaced during a callback
// is picked up on the next read.
VOID ProcessNotifyRange(FOUNDATION_INSTANCE *Record, EFI_PEI_NOTIFY_DESCRIPTOR **const &Notifies, UINTN NotifyStart,
                        UINTN NotifyEnd, UINTN PpiStart, UINTN PpiEnd) {
  for (UINTN NotifyIndex = NotifyStart; NotifyIndex < NotifyEnd; NotifyIndex++) {
    EFI_PEI_NOTIFY_DESCRIPTOR *Notify = Notifies[NotifyIndex];
    for (UINTN PpiIndex = PpiStart; PpiIndex < PpiEnd; PpiIndex++) {
      // Nested installs may grow (and so replace) the PPI array: index it afresh each time.
      EFI_PEI_PPI_DESCRIPTOR *Ppi = Record->PpiDatabase.Ppis.Entries[PpiIndex];
      if (CompareGuid(Ppi->Guid, Notify->Guid)) {
        DEBUG((DEBUG_INFO, "Notify: PPI Guid: %g, Peim notify entry point: %p\n", Notify->Guid, Notify->Notify));
        Notify->Notify((EFI_PEI_SERVICES **)ServicesOf(Record), Notify, Ppi->Ppi);
      }
    }
  }
}

}  // namespace

// Adds a list of descriptors as a whole or not at all: a bad entry or failed growth sets the count
// back to its start. Only the pointers are stored, so the descriptors must stay valid while they
// are installed. Single takes the first descriptor and ignores the terminate flag.
EFI_STATUS AddPpiList(FOUNDATION_INSTANCE *Record, const EFI_PEI_PPI_DESCRIPTOR *PpiList, BOOLEAN Single) {
  if (PpiList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PPI_LIST &List = Record->PpiDatabase.Ppis;
  UINTN Start = List.Count;
  for (const EFI_PEI_PPI_DESCRIPTOR *Descriptor = PpiList;; Descriptor++) {
    if ((Descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 || Descriptor->Guid == nullptr) {
      List.Count = Start;
      DEBUG((DEBUG_ERROR, "ERROR -> InstallPpi: %g %p\n", Descriptor->Guid, Descriptor->Ppi));
      return EFI_INVALID_PARAMETER;
    }
    if (!GrowList(Record, List.Entries, List.Capacity, List.Count, PPI_LIST_STEP)) {
      List.Count = Start;
      return EFI_OUT_OF_RESOURCES;
    }
    DEBUG((DEBUG_INFO, "Install PPI: %g\n", Descriptor->Guid));
    List.Entries[List.Count++] = (EFI_PEI_PPI_DESCRIPTOR *)Descriptor;
    // The flag is tested after the entry is stored, because the terminating descriptor is itself a
    // real PPI.
    if (Single || (Descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
      break;
    }
  }
  // Callbacks run once the whole list is in place, so one of them can already locate the PPIs that
  // follow its own in the list.
  ProcessNotifyRange(Record, Record->PpiDatabase.CallbackNotifies.Entries, 0,
                     Record->PpiDatabase.CallbackNotifies.Count, Start, List.Count);
  return EFI_SUCCESS;
}

// Sorts the descriptors into the callback and dispatch lists, which grow separately. Both counts
// are saved at the start because a failure part of the way through must undo the additions to
// both.
EFI_STATUS RegisterPpiNotifyList(FOUNDATION_INSTANCE *Record, const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList,
                                 BOOLEAN Single) {
  if (NotifyList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CALLBACK_NOTIFY_LIST &Callbacks = Record->PpiDatabase.CallbackNotifies;
  DISPATCH_NOTIFY_LIST &Dispatches = Record->PpiDatabase.DispatchNotifies;
  UINTN CallbackStart = Callbacks.Count;
  UINTN DispatchStart = Dispatches.Count;
  for (const EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor = NotifyList;; Descriptor++) {
    BOOLEAN Ok = Descriptor->Guid != nullptr && Descriptor->Notify != nullptr;
    // The callback flag is tested first, so a descriptor with both flags becomes a callback notify
    // only.
    if (Ok && (Descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) != 0) {
      Ok = GrowList(Record, Callbacks.Entries, Callbacks.Capacity, Callbacks.Count, CALLBACK_NOTIFY_LIST_STEP);
      if (Ok) {
        Callbacks.Entries[Callbacks.Count++] = (EFI_PEI_NOTIFY_DESCRIPTOR *)Descriptor;
      }
    } else if (Ok && (Descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH) != 0) {
      Ok = GrowList(Record, Dispatches.Entries, Dispatches.Capacity, Dispatches.Count, DISPATCH_NOTIFY_LIST_STEP);
      if (Ok) {
        Dispatches.Entries[Dispatches.Count++] = (EFI_PEI_NOTIFY_DESCRIPTOR *)Descriptor;
      }
    } else {
      Ok = FALSE;
    }
    if (!Ok) {
      Callbacks.Count = CallbackStart;
      Dispatches.Count = DispatchStart;
      DEBUG((DEBUG_ERROR, "ERROR -> NotifyPpi: %g %p\n", Descriptor->Guid, Descriptor->Notify));
      return EFI_INVALID_PARAMETER;
    }
    DEBUG((DEBUG_INFO, "Register PPI Notify: %g\n", Descriptor->Guid));
    if (Single || (Descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
      break;
    }
  }
  // Only the new callbacks run now, against every PPI installed so far. Dispatch notifies wait for
  // DispatchPendingNotifies.
  ProcessNotifyRange(Record, Callbacks.Entries, CallbackStart, Callbacks.Count, 0, Record->PpiDatabase.Ppis.Count);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiInstallPpi(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_PPI_DESCRIPTOR *PpiList) {
  return AddPpiList(FoundationFromServices(PeiServices), PpiList, FALSE);
}

EFI_STATUS EFIAPI PeiNotifyPpi(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
  return RegisterPpiNotifyList(FoundationFromServices(PeiServices), NotifyList, FALSE);
}

// Finds the old descriptor by its address, not its GUID, and puts the new one in the same slot, so
// the order seen by LocatePpiOf is kept. Callbacks run for that slot alone. The notified counts do
// not change, so dispatch notifies that have already covered the slot are not run again.
EFI_STATUS EFIAPI PeiReInstallPpi(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                                  const EFI_PEI_PPI_DESCRIPTOR *NewPpi) {
  FOUNDATION_INSTANCE *Record = FoundationFromServices(PeiServices);
  if (OldPpi == nullptr || NewPpi == nullptr || (NewPpi->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 ||
      NewPpi->Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PPI_LIST &List = Record->PpiDatabase.Ppis;
  for (UINTN Index = 0; Index < List.Count; Index++) {
    if (List.Entries[Index] == OldPpi) {
      List.Entries[Index] = (EFI_PEI_PPI_DESCRIPTOR *)NewPpi;
      DEBUG((DEBUG_INFO, "Reinstall PPI: %g\n", NewPpi->Guid));
      ProcessNotifyRange(Record, Record->PpiDatabase.CallbackNotifies.Entries, 0,
                         Record->PpiDatabase.CallbackNotifies.Count, Index, Index + 1);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Instance counts matches from zero in list order, so 1 skips the first PPI with this GUID and
// returns the second. Either output may be null, and neither is written unless a match is found.
EFI_STATUS LocatePpiOf(FOUNDATION_INSTANCE *Record, const EFI_GUID *Guid, UINTN Instance,
                       EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, VOID **Ppi) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PPI_LIST &List = Record->PpiDatabase.Ppis;
  for (UINTN Index = 0; Index < List.Count; Index++) {
    if (!CompareGuid(List.Entries[Index]->Guid, Guid)) {
      continue;
    }
    if (Instance != 0) {
      Instance--;
      continue;
    }
    if (PpiDescriptor != nullptr) {
      *PpiDescriptor = List.Entries[Index];
    }
    if (Ppi != nullptr) {
      *Ppi = List.Entries[Index]->Ppi;
    }
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI PeiLocatePpi(const EFI_PEI_SERVICES **PeiServices, const EFI_GUID *Guid, UINTN Instance,
                               EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, VOID **Ppi) {
  return LocatePpiOf(FoundationFromServices(PeiServices), Guid, Instance, PpiDescriptor, Ppi);
}

// The two NotifiedCount values mark a block of pairs already handled, and each pass extends one
// side. With 2 notifies and 3 PPIs done and one of each added, the first pass runs 1 x 3 pairs and
// the second 3 x 1, which completes 3 x 4 without a repeat. It loops until neither list has grown.
VOID DispatchPendingNotifies(FOUNDATION_INSTANCE *Record) {
  PPI_LIST &Ppis = Record->PpiDatabase.Ppis;
  DISPATCH_NOTIFY_LIST &Notifies = Record->PpiDatabase.DispatchNotifies;
  for (;;) {
    if (Notifies.Count > Notifies.NotifiedCount) {
      // New notifies against the PPIs that earlier passes have already seen.
      UINTN NotifyEnd = Notifies.Count;
      ProcessNotifyRange(Record, Notifies.Entries, Notifies.NotifiedCount, NotifyEnd, 0, Ppis.NotifiedCount);
      // Set to the end saved before the calls, not the current count, so notifies registered by a
      // callback are left for the next pass.
      Notifies.NotifiedCount = NotifyEnd;
      continue;
    }
    if (Ppis.Count > Ppis.NotifiedCount) {
      // Every known notify against the new PPIs.
      UINTN PpiEnd = Ppis.Count;
      // Reached only when no notify is waiting, so NotifiedCount covers the full list at this
      // point.
      ProcessNotifyRange(Record, Notifies.Entries, 0, Notifies.NotifiedCount, Ppis.NotifiedCount, PpiEnd);
      Ppis.NotifiedCount = PpiEnd;
      continue;
    }
    return;
  }
}
