// Form browser 2 protocol: shows the forms of HII package lists (SendForm) and lets a form
// owner's callback read or write the browser's edit copy of a buffer varstore (BrowserCallback).
//
//   EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
//   Status = Browser->SendForm(Browser, &HiiHandle, 1, &FormSetGuid, 0, nullptr, &Request);
#pragma once

// The interface table keeps its parameter lists wrapped under each member.
// clang-format off

#include "Protocol/HiiConfigAccess.h"

inline constexpr EFI_GUID gEfiFormBrowser2ProtocolGuid = {
    0xB9D4C360, 0xBCFB, 0x4F9B, {0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58}};

// The part of the console a form may use (columns LeftColumn .. RightColumn - 1, rows TopRow ..
// BottomRow - 1).
struct EFI_SCREEN_DESCRIPTOR {
  UINTN LeftColumn;
  UINTN RightColumn;
  UINTN TopRow;
  UINTN BottomRow;
};
static_assert(sizeof(EFI_SCREEN_DESCRIPTOR) == 32, "screen descriptor");

struct EFI_FORM_BROWSER2_PROTOCOL {
  // Shows FormSetGuid (nullptr: the first form set) of the package lists, starting with FormId (0:
  // its first form), in ScreenDimensions (nullptr: the whole console); ActionRequest receives what
  // the user's answers ask of the caller (EFI_BROWSER_ACTION_REQUEST_*).
  EFI_STATUS(EFIAPI *SendForm)(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handle,
                               UINTN HandleCount, EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                               const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                               EFI_BROWSER_ACTION_REQUEST *ActionRequest);
  // Reads (RetrieveData TRUE) or writes the edit copy of one buffer varstore as a configuration
  // string of OFFSET/WIDTH/VALUE elements without a header; a read with *ResultsDataSize too small
  // answers EFI_BUFFER_TOO_SMALL and the size needed in bytes.
  EFI_STATUS(EFIAPI *BrowserCallback)(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                      EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                      const EFI_GUID *VariableGuid, const CHAR16 *VariableName);
};
static_assert(sizeof(EFI_FORM_BROWSER2_PROTOCOL) == 16, "form browser 2 protocol");
// clang-format on
