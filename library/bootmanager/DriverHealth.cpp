// Driver health: collecting every report, repairing, showing the driver-health form when a
// driver needs configuration, reconnecting and resetting when drivers ask for it.
#include "Protocol/ComponentName.h"
#include "Protocol/FormBrowser2.h"
#include "library/bootmanager/BootManagerInternal.h"
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// Gathers the health reports that drivers give through the driver health protocol and acts on
// them. CollectDriverHealthInfo builds one pool array of reports through
// GetSingleControllerHealth, and whoever receives it hands it to FreeDriverHealthInfo with its
// count. BmRepairAllControllers first loops over repair and configuration, then handles reconnect
// and reboot requests, collecting anew for each step because the previous one may have changed the
// state. A reconnect makes it call itself, and this limit bounds the depth of that recursion.
constexpr UINTN kReconnectLimit = 10;
// Passes of the repair step before the boot goes on with drivers still asking for repair or
// configuration.
constexpr UINTN kRepairPassLimit = 10;

// Indexed by EFI_DRIVER_HEALTH_STATUS, so the strings must keep the order of that enumeration.
const CHAR16 *const kStatusText[] = {u"Healthy", u"Repair Required",    u"Configuration Required",
                                     u"Failed",  u"Reconnect Required", u"Reboot Required"};

const CHAR16 *StatusText(EFI_DRIVER_HEALTH_STATUS Status) {
  return Status < sizeof(kStatusText) / sizeof(kStatusText[0]) ? kStatusText[Status] : u"Unknown";
}

// Grows the array by one entry per call, starting from a null array and a count of zero. When
// memory runs out, neither *Info nor *Count changes.
EFI_STATUS Append(BM_DRIVER_HEALTH_INFO **Info, UINTN *Count, const BM_DRIVER_HEALTH_INFO &Entry) {
  auto *Grown = (BM_DRIVER_HEALTH_INFO *)PoolReallocate(*Count * sizeof(BM_DRIVER_HEALTH_INFO),
                                                        (*Count + 1) * sizeof(BM_DRIVER_HEALTH_INFO), *Info);
  if (Grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Grown[*Count] = Entry;
  *Info = Grown;
  (*Count)++;
  return EFI_SUCCESS;
}

// Asks the driver for a controller name in the user's language. The result is a pool copy that the
// caller frees, or null when the driver supplies no name.
CHAR16 *ControllerNameFrom(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child) {
  struct Choice {
    const EFI_GUID *Protocol;
    const CHAR16 *Variable;
    UINTN Iso639;
    const CHAR8 *Fallback;
  } Choices[] = {{&gEfiComponentName2ProtocolGuid, u"PlatformLang", FALSE, "en-US"},
                 {&gEfiComponentNameProtocolGuid, u"Lang", TRUE, "eng"}};
  for (const Choice &Each : Choices) {
    // One pointer type serves both protocols because their members are laid out alike; they differ
    // in the language codes, RFC 4646 such as en-US against ISO 639-2 such as eng.
    EFI_COMPONENT_NAME2_PROTOCOL *Names = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Driver, Each.Protocol, (VOID **)&Names))) {
      continue;
    }
    VOID *Wanted = nullptr;
    GlobalVariableReadAlloc(Each.Variable, &Wanted, nullptr);
    CHAR8 *Best = PickBestLanguage(Names->SupportedLanguages, Each.Iso639, Wanted == nullptr ? "" : (CHAR8 *)Wanted,
                                   Each.Fallback, nullptr);
    FreeIfSet(Wanted);
    CHAR16 *Name = nullptr;
    if (Best != nullptr && !EFI_ERROR(Names->GetControllerName(Names, Controller, Child, Best, &Name)) &&
        Name != nullptr) {
      PoolFree(Best);
      return PoolCopyString(Name);
    }
    FreeIfSet(Best);
    // The older protocol is tried only when the newer one is absent, not when it has no name for
    // this controller.
    break;
  }
  return nullptr;
}

}  // namespace

extern "C" {

EFI_STATUS EFIAPI BdsRepairProgressNotify(UINTN Value, UINTN Limit) {
  DEBUG((DEBUG_INFO, "[BDS]RepairNotify: %d/%d\n", Value, Limit));
  ConsolePrint(u"[BDS]RepairNotify: %d/%d\n", Value, Limit);
  return EFI_SUCCESS;
}

// With a null controller this asks about the driver as a whole and returns EFI_SUCCESS only for a
// healthy one; an unhealthy one gives EFI_ABORTED, which tells CollectDriverHealthInfo to leave
// its controllers out. With a controller, an answered query is recorded whether healthy or not.
EFI_STATUS GetSingleControllerHealth(BM_DRIVER_HEALTH_INFO **Info, UINTN *Count, EFI_HANDLE DriverHealthHandle,
                                     EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle) {
  ASSERT_NOT_NULL(DriverHealthHandle);
  EFI_DRIVER_HEALTH_PROTOCOL *Health = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(DriverHealthHandle, &gEfiDriverHealthProtocolGuid, (VOID **)&Health);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DRIVER_HEALTH_STATUS HealthStatus = EfiDriverHealthStatusHealthy;
  if (ControllerHandle == nullptr) {
    Status = Health->GetHealthStatus(Health, nullptr, nullptr, &HealthStatus, nullptr, nullptr);
    if (EFI_ERROR(Status) || HealthStatus == EfiDriverHealthStatusHealthy) {
      return Status;
    }
    BM_DRIVER_HEALTH_INFO Entry = {Health, DriverHealthHandle, nullptr, nullptr, nullptr, nullptr, HealthStatus};
    Append(Info, Count, Entry);
    return EFI_ABORTED;
  }
  EFI_DRIVER_HEALTH_HII_MESSAGE *Messages = nullptr;
  EFI_HII_HANDLE Form = nullptr;
  Status = Health->GetHealthStatus(Health, ControllerHandle, ChildHandle, &HealthStatus, &Messages, &Form);
  if (!EFI_ERROR(Status)) {
    BM_DRIVER_HEALTH_INFO Entry = {Health, DriverHealthHandle, ControllerHandle, ChildHandle, Messages,
                                   Form,   HealthStatus};
    if (EFI_ERROR(Append(Info, Count, Entry))) {
      // No entry took over the message list, so it has to be released here.
      FreeIfSet(Messages);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return Status;
}

// Any handle may be a controller or a child, so each is tried and the drivers refuse those they do
// not manage. The result is null with a count of zero when nothing was reported.
BM_DRIVER_HEALTH_INFO *CollectDriverHealthInfo(UINTN *Count) {
  *Count = 0;
  UINTN DriverCount = 0;
  EFI_HANDLE *Drivers = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiDriverHealthProtocolGuid, nullptr, &DriverCount, &Drivers))) {
    return nullptr;
  }
  BM_DRIVER_HEALTH_INFO *Info = nullptr;
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = nullptr;
  for (UINTN Driver = 0; Driver < DriverCount; Driver++) {
    if (GetSingleControllerHealth(&Info, Count, Drivers[Driver], nullptr, nullptr) != EFI_SUCCESS) {
      continue;
    }
    // The list of all handles is fetched once, for the first healthy driver, and shared by the
    // later ones. If that fails, the reports collected so far are still returned.
    if (Handles == nullptr &&
        EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &HandleCount, &Handles))) {
      Handles = nullptr;
      break;
    }
    for (UINTN Controller = 0; Controller < HandleCount; Controller++) {
      if (EFI_ERROR(GetSingleControllerHealth(&Info, Count, Drivers[Driver], Handles[Controller], nullptr))) {
        continue;
      }
      // Children are asked about only under a controller the driver answered for, which spares a
      // full pass over the handles for the others.
      for (UINTN Child = 0; Child < HandleCount; Child++) {
        GetSingleControllerHealth(&Info, Count, Drivers[Driver], Handles[Controller], Handles[Child]);
      }
    }
  }
  gBS->FreePool(Drivers);
  if (Handles != nullptr) {
    gBS->FreePool(Handles);
  }
  return Info;
}

EFI_STATUS FreeDriverHealthInfo(BM_DRIVER_HEALTH_INFO *Info, UINTN Count) {
  if (Info == nullptr) {
    return EFI_SUCCESS;
  }
  // Each entry owns its message list; the protocol pointer and the handles are only references.
  for (UINTN Index = 0; Index < Count; Index++) {
    FreeIfSet(Info[Index].MessageList);
  }
  PoolFree(Info);
  return EFI_SUCCESS;
}

CHAR16 *DriverHealthControllerName(EFI_HANDLE DriverHealthHandle, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle) {
  CHAR16 *Name = ControllerNameFrom(DriverHealthHandle, ControllerHandle, ChildHandle);
  if (Name != nullptr) {
    return Name;
  }
  // Without a name from the driver, the device path text stands in, taken from the child when
  // there is one. Callers free either result.
  return DevicePathToTextAlloc(DevicePathOfHandle(ChildHandle != nullptr ? ChildHandle : ControllerHandle), FALSE,
                               FALSE);
}

VOID DriverHealthShowMessages(const BM_DRIVER_HEALTH_INFO *Info) {
  if (Info->MessageList == nullptr || Info->MessageList[0].HiiHandle == nullptr) {
    return;
  }
  CHAR16 *Name = DriverHealthControllerName(Info->DriverHealthHandle, Info->ControllerHandle, Info->ChildHandle);
  DEBUG((DEBUG_INFO, "Controller: %s\n", Name == nullptr ? u"" : Name));
  ConsolePrint(u"Controller: %s\n", Name == nullptr ? u"" : Name);
  FreeIfSet(Name);
  // The list has no count; an entry with a null HiiHandle ends it.
  for (const EFI_DRIVER_HEALTH_HII_MESSAGE *Message = Info->MessageList; Message->HiiHandle != nullptr; Message++) {
    CHAR16 *Text = HiiStringFetch(Message->HiiHandle, Message->StringId, nullptr);
    if (Text != nullptr) {
      DEBUG((DEBUG_INFO, "  %s\n", Text));
      ConsolePrint(u"  %s\n", Text);
      PoolFree(Text);
    }
  }
}

// ReconnectRepairCount is the recursion depth, 0 for the first call. It limits reconnect rounds
// only; repair passes are counted separately in each call.
VOID BmRepairAllControllers(UINTN ReconnectRepairCount) {
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, (VOID **)&Browser);
  ASSERT_EFI_ERROR(Status);

  BOOLEAN RepairRequired = FALSE, ConfigurationRequired = FALSE;
  UINTN Pass = 0;
  do {
    RepairRequired = FALSE;
    ConfigurationRequired = FALSE;
    UINTN Count = 0;
    BM_DRIVER_HEALTH_INFO *Info = CollectDriverHealthInfo(&Count);
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Info[Index].HealthStatus == EfiDriverHealthStatusConfigurationRequired) {
        ConfigurationRequired = TRUE;
      }
      if (Info[Index].HealthStatus == EfiDriverHealthStatusRepairRequired) {
        RepairRequired = TRUE;
        DriverHealthShowMessages(&Info[Index]);
        EFI_DRIVER_HEALTH_PROTOCOL *Health = Info[Index].DriverHealth;
        Status = Health->Repair(Health, Info[Index].ControllerHandle, Info[Index].ChildHandle, BdsRepairProgressNotify);
        EFI_DRIVER_HEALTH_STATUS After = EfiDriverHealthStatusHealthy;
        // A successful repair can leave the controller in need of configuration. Asking at once
        // lets the form appear in this pass; the query is skipped when the flag is already set.
        if (!EFI_ERROR(Status) && !ConfigurationRequired &&
            !EFI_ERROR(Health->GetHealthStatus(Health, Info[Index].ControllerHandle, Info[Index].ChildHandle, &After,
                                               nullptr, nullptr)) &&
            After == EfiDriverHealthStatusConfigurationRequired) {
          ConfigurationRequired = TRUE;
        }
      }
    }
    if (ConfigurationRequired && Browser != nullptr) {
      EFI_HII_HANDLE *Handles = HiiListAllHandles();
      // The form set may be registered on any HII handle, so each is tried until SendForm
      // succeeds.
      for (UINTN Index = 0; Handles != nullptr && Handles[Index] != nullptr; Index++) {
        EFI_GUID FormSet = gHealthFormSetGuid;
        if (!EFI_ERROR(Browser->SendForm(Browser, &Handles[Index], 1, &FormSet, 0, nullptr, nullptr))) {
          break;
        }
      }
      FreeIfSet(Handles);
    }
    FreeDriverHealthInfo(Info, Count);
    // Pass grows only while work remains. With a driver that keeps asking, the tenth pass still
    // runs its repairs, then ++Pass reaches 10 and the loop ends.
    if ((RepairRequired || ConfigurationRequired) && ++Pass == kRepairPassLimit) {
      DEBUG((DEBUG_ERROR, "[%a:%d] Repair still needed after %d passes; going on.\n", "BmRepairAllControllers",
             __LINE__, Pass));
      break;
    }
  } while (RepairRequired || ConfigurationRequired);

  BOOLEAN ReconnectRequired = FALSE, RebootRequired = FALSE;
  UINTN Count = 0;
  BM_DRIVER_HEALTH_INFO *Info = CollectDriverHealthInfo(&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    DriverHealthShowMessages(&Info[Index]);
    if (Info[Index].HealthStatus == EfiDriverHealthStatusReconnectRequired) {
      // A controller that cannot be disconnected cannot be reconnected either, so the request
      // turns into a reboot.
      if (EFI_ERROR(gBS->DisconnectController(Info[Index].ControllerHandle, nullptr, nullptr))) {
        RebootRequired = TRUE;
      } else {
        ReconnectRequired = TRUE;
        gBS->ConnectController(Info[Index].ControllerHandle, nullptr, nullptr, TRUE);
      }
    } else if (Info[Index].HealthStatus == EfiDriverHealthStatusRebootRequired) {
      RebootRequired = TRUE;
    }
  }
  FreeDriverHealthInfo(Info, Count);

  // Collected again so that the log shows the state after the reconnects.
  Info = CollectDriverHealthInfo(&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 *Name = DriverHealthControllerName(Info[Index].DriverHealthHandle, Info[Index].ControllerHandle,
                                              Info[Index].ChildHandle);
    DEBUG((DEBUG_INFO, "%02d: %s - %s\n", Index, Name == nullptr ? u"" : Name, StatusText(Info[Index].HealthStatus)));
    FreeIfSet(Name);
  }
  FreeDriverHealthInfo(Info, Count);

  // Reconnected drivers may need repair again, hence a full new round. Counts 0 to 9 recurse and
  // 10 only logs, which gives at most eleven rounds.
  if (ReconnectRequired) {
    if (ReconnectRepairCount < kReconnectLimit) {
      BmRepairAllControllers(ReconnectRepairCount + 1);
    } else {
      DEBUG((DEBUG_ERROR, "[%a:%d] Repair failed after %d retries.\n", "BmRepairAllControllers", __LINE__,
             ReconnectRepairCount));
    }
  }
  // A reboot noted in this round waits until the nested reconnect rounds have returned.
  if (RebootRequired) {
    DEBUG((DEBUG_INFO, "[BDS] One of the Driver Health instances requires rebooting.\n"));
    gRT->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
  }
}

}  // extern "C"
