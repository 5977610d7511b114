// HII configuration access protocol: a driver's own configuration, read and written as
// configuration strings, and the browser's question callbacks.
#pragma once

// The interface table keeps its parameter lists wrapped under each member.
// clang-format off

#include "Protocol/Hii.h"
#include "Uefi/UefiInternalFormRepresentation.h"

inline constexpr EFI_GUID gEfiHiiConfigAccessProtocolGuid = {
    0x330D4706, 0xF2A0, 0x4E4F, {0xA3, 0x69, 0xB6, 0x6F, 0xA8, 0xD5, 0x43, 0x85}};

typedef UINTN EFI_BROWSER_ACTION;
typedef UINTN EFI_BROWSER_ACTION_REQUEST;
union EFI_IFR_TYPE_VALUE;

struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  // Request: a <ConfigRequest> (a header alone asks for everything in that storage); Results: a pool
  // <ConfigAltResp> the caller frees.
  EFI_STATUS(EFIAPI *ExtractConfig)(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                    EFI_STRING *Progress, EFI_STRING *Results);
  EFI_STATUS(EFIAPI *RouteConfig)(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Configuration,
                                  EFI_STRING *Progress);
  EFI_STATUS(EFIAPI *Callback)(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                               EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                               EFI_BROWSER_ACTION_REQUEST *ActionRequest);
};
static_assert(sizeof(EFI_HII_CONFIG_ACCESS_PROTOCOL) == 24, "HII config access protocol");
// clang-format on
