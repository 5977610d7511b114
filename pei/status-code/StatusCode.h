// Private to the status-code modules: the router's handler table and the recorder's callback,
// shared by the module entries and the host tests.
#pragma once

#include "Guid/StatusCodeHobs.h"
#include "Ppi/RscHandler.h"
#include "Ppi/StatusCode.h"

extern "C" {
// Router (SignalHubEarly).
UINTN *HandlerTablePacketCreate();
RSC_HANDLER_TABLE_PACKET *NextHandlerTableHob(const VOID *HobStart);
EFI_STATUS EFIAPI RouterDispatchStatusCode(const EFI_PEI_SERVICES **PeiServices, EFI_STATUS_CODE_TYPE CodeType,
                                           EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                                           const EFI_STATUS_CODE_DATA *Data);
EFI_STATUS EFIAPI RscHandlerRegister(EFI_PEI_RSC_HANDLER_CALLBACK Callback);
EFI_STATUS EFIAPI RscHandlerUnregister(EFI_PEI_RSC_HANDLER_CALLBACK Callback);
EFI_STATUS EFIAPI StatusCodeRouterEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices);

// Recorder (SignalSinkEarly).
EFI_STATUS EFIAPI MemoryStatusCodeRecord(const EFI_PEI_SERVICES **PeiServices, EFI_STATUS_CODE_TYPE CodeType,
                                         EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                                         const EFI_STATUS_CODE_DATA *Data);
EFI_STATUS EFIAPI StatusCodeHandlerEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices);
}
