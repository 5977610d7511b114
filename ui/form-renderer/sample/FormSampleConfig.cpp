// The sample's configuration access: ExtractConfig reads the variable "FormSampleData" (the
// defaults while none is stored), RouteConfig writes it; Callback checks and sets the admin
// password (kept in memory only), shows the popup and closes the modal form.
#include "ui/form-renderer/sample/FormSampleConfig.h"

#include "FormSampleStrings.h"
#include "Protocol/HiiPopup.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "ui/form-renderer/sample/FormSampleForms.h"

namespace {

constexpr UINTN kMaxPassword = 8;

const EFI_DEVICE_PATH_PROTOCOL *mDevicePath = nullptr;
EFI_HII_HANDLE mHiiHandle = nullptr;

// The admin password: none until one is set; a check of the old one arms the next set.
CHAR16 mPassword[kMaxPassword + 1] = {};
BOOLEAN mPasswordSet = FALSE;
BOOLEAN mAwaitingNewPassword = FALSE;

// "GUID=...&NAME=..." of the varstore: lower-case hexadecimal, the GUID byte by byte, the name
// four digits per character.
constexpr UINTN kHeaderStart = 5 + 32 + 6 + 4 * 14;
CHAR16 mHeader[kHeaderStart + 1] = {};

CHAR16 HexDigit(UINTN Value) { return CHAR16(Value < 10 ? u'0' + Value : u'a' + Value - 10); }

VOID BuildHeader() {
  UINTN At = 0;
  for (const CHAR16 *Text = u"GUID="; *Text != 0; Text++) mHeader[At++] = *Text;
  const UINT8 *Guid = reinterpret_cast<const UINT8 *>(&gFormSampleDataGuid);
  for (UINTN Index = 0; Index < 16; Index++) {
    mHeader[At++] = HexDigit(Guid[Index] >> 4);
    mHeader[At++] = HexDigit(Guid[Index] & 0xF);
  }
  for (const CHAR16 *Text = u"&NAME="; *Text != 0; Text++) mHeader[At++] = *Text;
  for (const CHAR16 *Name = kFormSampleDataName; *Name != 0; Name++) {
    for (INTN Shift = 12; Shift >= 0; Shift -= 4) mHeader[At++] = HexDigit((*Name >> Shift) & 0xF);
  }
  mHeader[At] = 0;
}

BOOLEAN IsOurs(const CHAR16 *Request) {
  return Request != nullptr && StrnCompare(Request, mHeader, kHeaderStart) == 0 &&
         (Request[kHeaderStart] == u'&' || Request[kHeaderStart] == 0);
}

FORM_SAMPLE_DATA ReadData() {
  FORM_SAMPLE_DATA Data = {};
  UINTN Size = sizeof(Data);
  UINT32 Attributes = 0;
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(kFormSampleDataName), &gFormSampleDataGuid, &Attributes, &Size,
                                 &Data)) ||
      Size != sizeof(Data)) {
    Data = FormSampleDefaults();
  }
  return Data;
}

// The header of the whole storage with its path: "GUID=..&NAME=..&PATH=..&OFFSET=0&WIDTH=0040".
CHAR16 *WholeRequest() {
  const UINTN PathSize = DevicePathSize(mDevicePath);
  CHAR16 *Text = static_cast<CHAR16 *>(PoolAllocateZeroed((kHeaderStart + 6 + 2 * PathSize + 32) * sizeof(CHAR16)));
  if (Text == nullptr) return nullptr;
  StrCopySafe(Text, kHeaderStart + 1, mHeader);
  UINTN At = kHeaderStart;
  for (const CHAR16 *Part = u"&PATH="; *Part != 0; Part++) Text[At++] = *Part;
  const UINT8 *Path = reinterpret_cast<const UINT8 *>(mDevicePath);
  for (UINTN Index = 0; Index < PathSize; Index++) {
    Text[At++] = HexDigit(Path[Index] >> 4);
    Text[At++] = HexDigit(Path[Index] & 0xF);
  }
  Text[At] = 0;
  StrAppendSafe(Text, kHeaderStart + 6 + 2 * PathSize + 32, u"&OFFSET=0&WIDTH=0040");
  return Text;
}

EFI_STATUS EFIAPI SampleExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                      EFI_STRING *Progress, EFI_STRING *Results) {
  if (This == nullptr || Progress == nullptr || Results == nullptr) return EFI_INVALID_PARAMETER;
  *Progress = Request;
  *Results = nullptr;
  if (Request != nullptr && !IsOurs(Request)) return EFI_NOT_FOUND;
  FORM_SAMPLE_DATA Data = ReadData();
  if (Request != nullptr && StrStr(Request, u"&OFFSET=") != nullptr) {
    return gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request, reinterpret_cast<UINT8 *>(&Data), sizeof(Data),
                                            Results, Progress);
  }
  // A header alone (or no request) asks for the whole storage.
  CHAR16 *Whole = WholeRequest();
  if (Whole == nullptr) return EFI_OUT_OF_RESOURCES;
  EFI_STRING Ignored = nullptr;
  EFI_STATUS Status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Whole, reinterpret_cast<UINT8 *>(&Data),
                                                       sizeof(Data), Results, &Ignored);
  PoolFree(Whole);
  if (!EFI_ERROR(Status) && Request != nullptr) *Progress = Request + StrLen(Request);
  return Status;
}

EFI_STATUS EFIAPI SampleRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Configuration,
                                    EFI_STRING *Progress) {
  if (This == nullptr || Configuration == nullptr || Progress == nullptr) return EFI_INVALID_PARAMETER;
  *Progress = Configuration;
  if (!IsOurs(Configuration)) return EFI_NOT_FOUND;
  FORM_SAMPLE_DATA Data = ReadData();
  UINTN Size = sizeof(Data);
  EFI_STATUS Status = gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Configuration,
                                                       reinterpret_cast<UINT8 *>(&Data), &Size, Progress);
  if (EFI_ERROR(Status)) return Status;
  // The one name this driver refuses, so that a failing save can be tried from the form.
  Data.Name[20] = 0;
  if (StrCompare(Data.Name, u"fail") == 0) return EFI_DEVICE_ERROR;
  return gRT->SetVariable(const_cast<CHAR16 *>(kFormSampleDataName), &gFormSampleDataGuid, kFormSampleDataAttributes,
                          sizeof(Data), &Data);
}

// The password question: "" asks whether one is set, a text is the old password to check or,
// once the old one was accepted (or none is set), the new one; string id 0 ends the attempt.
EFI_STATUS PasswordChanging(EFI_STRING_ID StringId) {
  if (StringId == 0) {
    mAwaitingNewPassword = FALSE;
    return EFI_SUCCESS;
  }
  CHAR16 *Typed = HiiStringFetch(mHiiHandle, StringId, nullptr);
  if (Typed == nullptr) return EFI_NOT_FOUND;
  const UINTN Length = StrLen(Typed);
  EFI_STATUS Status = EFI_SUCCESS;
  if (mAwaitingNewPassword && Length != 0) {
    if (Length < 3 || Length > kMaxPassword) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      MemZero(mPassword, sizeof(mPassword));
      StrCopySafe(mPassword, kMaxPassword + 1, Typed);
      mPasswordSet = TRUE;
    }
    mAwaitingNewPassword = FALSE;
  } else if (Length == 0) {
    // No password yet: the browser goes on to ask for a new one.
    mAwaitingNewPassword = !mPasswordSet;
    Status = mPasswordSet ? EFI_ALREADY_STARTED : EFI_SUCCESS;
  } else if (mPasswordSet && StrCompare(Typed, mPassword) == 0) {
    mAwaitingNewPassword = TRUE;
  } else {
    Status = EFI_NOT_READY;
  }
  MemZero(Typed, Length * sizeof(CHAR16));
  PoolFree(Typed);
  return Status;
}

EFI_STATUS ShowPopup() {
  EFI_HII_POPUP_PROTOCOL *Popup = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiHiiPopupProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Popup)))) {
    return EFI_UNSUPPORTED;
  }
  EFI_HII_POPUP_SELECTION Answer = EfiHiiPopupSelectionNo;
  EFI_STATUS Status =
      Popup->CreatePopup(Popup, EfiHiiPopupStyleWarning, EfiHiiPopupTypeYesNo, mHiiHandle, STR_POPUP_QUESTION, &Answer);
  if (EFI_ERROR(Status)) return Status;
  const CHAR16 *Prompt = Answer == EfiHiiPopupSelectionYes ? u"Show popup (answered Yes)" : u"Show popup (answered No)";
  return gHiiString->SetString(gHiiString, mHiiHandle, STR_POPUP, "en-US", const_cast<CHAR16 *>(Prompt), nullptr);
}

EFI_STATUS EFIAPI SampleCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                 EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                 EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  if (Action == EFI_BROWSER_ACTION_CHANGING && QuestionId == kFormSamplePasswordQuestion) {
    if (Value == nullptr || Type != EFI_IFR_TYPE_STRING) return EFI_INVALID_PARAMETER;
    return PasswordChanging(Value->string);
  }
  if (Action == EFI_BROWSER_ACTION_CHANGED && QuestionId == kFormSamplePopupQuestion) {
    return ShowPopup();
  }
  if (Action == EFI_BROWSER_ACTION_CHANGED && QuestionId == kFormSampleCloseQuestion) {
    if (ActionRequest == nullptr) return EFI_INVALID_PARAMETER;
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL mAccess = {SampleExtractConfig, SampleRouteConfig, SampleCallback};

}  // namespace

EFI_HII_CONFIG_ACCESS_PROTOCOL *FormSampleConfigAccess(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  mDevicePath = DevicePath;
  BuildHeader();
  return &mAccess;
}

VOID FormSampleForgetPassword() {
  MemZero(mPassword, sizeof(mPassword));
  mPasswordSet = FALSE;
  mAwaitingNewPassword = FALSE;
}

VOID FormSampleSetHiiHandle(EFI_HII_HANDLE Handle) { mHiiHandle = Handle; }
