// HII popup protocol: a titled message box with buttons for any driver.
//
//   EFI_HII_POPUP_SELECTION Answer;
//   Popup->CreatePopup(Popup, EfiHiiPopupStyleWarning, EfiHiiPopupTypeYesNo, HiiHandle, MessageId,
//                      &Answer);
#pragma once

// The interface table keeps its parameter lists wrapped under each member.
// clang-format off

#include "Protocol/Hii.h"

inline constexpr EFI_GUID gEfiHiiPopupProtocolGuid = {
    0x4311EDC0, 0x6054, 0x46D4, {0x9E, 0x40, 0x89, 0x3E, 0xA9, 0x52, 0xFC, 0xCC}};

#define EFI_HII_POPUP_PROTOCOL_REVISION 1

enum EFI_HII_POPUP_STYLE : UINT32 {
  EfiHiiPopupStyleInfo,
  EfiHiiPopupStyleWarning,
  EfiHiiPopupStyleError,
};
enum EFI_HII_POPUP_TYPE : UINT32 {
  EfiHiiPopupTypeOk,
  EfiHiiPopupTypeOkCancel,
  EfiHiiPopupTypeYesNo,
  EfiHiiPopupTypeYesNoCancel,
  EfiHiiPopupTypeMax,
};
enum EFI_HII_POPUP_SELECTION : UINT32 {
  EfiHiiPopupSelectionOk,
  EfiHiiPopupSelectionCancel,
  EfiHiiPopupSelectionYes,
  EfiHiiPopupSelectionNo,
};

struct EFI_HII_POPUP_PROTOCOL {
  UINT64 Revision;
  // Message: a string of HiiHandle's package list; UserSelection nullptr only draws the box.
  EFI_STATUS(EFIAPI *CreatePopup)(EFI_HII_POPUP_PROTOCOL *This, EFI_HII_POPUP_STYLE PopupStyle,
                                  EFI_HII_POPUP_TYPE PopupType, EFI_HII_HANDLE HiiHandle,
                                  EFI_STRING_ID Message, EFI_HII_POPUP_SELECTION *UserSelection);
};
static_assert(sizeof(EFI_HII_POPUP_STYLE) == 4 && sizeof(EFI_HII_POPUP_TYPE) == 4 &&
                  sizeof(EFI_HII_POPUP_SELECTION) == 4, "popup enumerations");
static_assert(sizeof(EFI_HII_POPUP_PROTOCOL) == 16, "HII popup protocol");
// clang-format on
