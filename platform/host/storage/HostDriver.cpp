// Driver bindings of kapu-host's own devices with their English component names.
#include <cstring>
#include <vector>

#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/Storage.h"

namespace kapuhost {

namespace {

// Publishes a driver binding together with both component name protocols on one new handle, and
// takes them off again. The list keeps plain pointers to installed drivers, because GetDriverName
// receives only a protocol pointer and must find the driver it belongs to. A HostDriver therefore
// has to stay in place until HostDriverUninstall.
std::vector<HostDriver *> mDrivers;

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName) {
  if (!This || !Language || !DriverName) return EFI_INVALID_PARAMETER;
  for (HostDriver *Driver : mDrivers) {
    if (This != &Driver->Name2 && This != &Driver->Name) continue;
    // Both protocols share this function, so the language is compared with that of the table
    // called: "en" through Name2, "eng" through Name.
    if (std::strcmp(Language, This->SupportedLanguages) != 0) return EFI_UNSUPPORTED;
    *DriverName = const_cast<CHAR16 *>(Driver->DriverName);
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *, CHAR16 **) {
  return EFI_UNSUPPORTED;
}

}  // namespace

bool HostDriverInstall(HostDriver &Driver) {
  // A set Handle marks an installed driver, so repeated calls do not list it twice.
  if (Driver.Handle) return true;
  if (!devices::Boot()) return false;
  Driver.Name2 = {GetDriverName, GetControllerName, const_cast<CHAR8 *>("en")};
  Driver.Name = {GetDriverName, GetControllerName, const_cast<CHAR8 *>("eng")};
  EFI_HANDLE Handle = nullptr;
  Driver.Binding.ImageHandle = nullptr;
  Driver.Binding.DriverBindingHandle = nullptr;
  if (EFI_ERROR(devices::Install(&Handle, {{&gEfiDriverBindingProtocolGuid, &Driver.Binding},
                                           {&gEfiComponentName2ProtocolGuid, &Driver.Name2},
                                           {&gEfiComponentNameProtocolGuid, &Driver.Name}}))) {
    return false;
  }
  // The handle exists only once Install has made it, so the binding gets it afterwards.
  Driver.Binding.ImageHandle = Handle;
  Driver.Binding.DriverBindingHandle = Handle;
  Driver.Handle = Handle;
  mDrivers.push_back(&Driver);
  return true;
}

void HostDriverUninstall(HostDriver &Driver) {
  if (!Driver.Handle) return;
  devices::Uninstall(Driver.Handle, {{&gEfiDriverBindingProtocolGuid, &Driver.Binding},
                                     {&gEfiComponentName2ProtocolGuid, &Driver.Name2},
                                     {&gEfiComponentNameProtocolGuid, &Driver.Name}});
  std::erase(mDrivers, &Driver);
  Driver.Handle = nullptr;
}

}  // namespace kapuhost
