// Form browser extension 2 protocol: what the form browser offers beyond form browser 2, in this
// system's layout (four members, no This pointer; the browser keeps one instance):
//
//   slot 1  SetScope(Scope)                            browser's own setting scope; EFI_UNSUPPORTED
//                                                      where the browser has only one scope
//   slot 2  ExecuteAction(Action, DefaultId)           runs FORM_ACTION_* bits on the current form
//                                                      set; EFI_UNSUPPORTED where not offered
//   slot 3  RegisterHotKey(KeyData, Action, DefaultId, HelpString)
//                                                      a key that reports Action (FORM_ACTION_* bits of
//                                                      FormDisplay.h) on every form; the browser keeps
//                                                      its own copy of KeyData and HelpString, so the
//                                                      caller may free them at once; Action 0 removes
//                                                      the key again
//   slot 4  IsResetRequired()                          TRUE when a question that asks for a reset was
//                                                      submitted since the browser started
//
//   Extension->RegisterHotKey(&F10, FORM_ACTION_SUBMIT, 0, HelpText);  // then FreePool(HelpText)
#pragma once

// The interface table keeps its parameter lists wrapped under each member.
// clang-format off

#include "Protocol/SimpleTextIn.h"
#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gFormBrowserExtension2ProtocolGuid = {
    0xA770C357, 0xB693, 0x4E6D, {0xA6, 0xCF, 0xD2, 0x1C, 0x72, 0x8E, 0x55, 0x0B}};

typedef UINT32 BROWSER_SETTING_SCOPE;
#define FORM_LEVEL 0
#define FORM_SET_LEVEL 1
#define SYSTEM_LEVEL 2

struct FORM_BROWSER_EXTENSION2_PROTOCOL {
  EFI_STATUS(EFIAPI *SetScope)(BROWSER_SETTING_SCOPE Scope);
  EFI_STATUS(EFIAPI *ExecuteAction)(UINT32 Action, UINT16 DefaultId);
  EFI_STATUS(EFIAPI *RegisterHotKey)(const EFI_INPUT_KEY *KeyData, UINT32 Action, UINT16 DefaultId,
                                     const CHAR16 *HelpString);
  BOOLEAN(EFIAPI *IsResetRequired)(VOID);
};
static_assert(sizeof(FORM_BROWSER_EXTENSION2_PROTOCOL) == 32, "form browser extension 2 protocol");
static_assert(offsetof(FORM_BROWSER_EXTENSION2_PROTOCOL, RegisterHotKey) == 16, "hot keys in slot 3");
// clang-format on
