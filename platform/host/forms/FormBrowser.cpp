// The browser's protocols: SendForm and BrowserCallback of form browser 2, the extension's hot
// keys and reset flag, the password check handed to the display, and their installation.
#include <cstring>

#include "Protocol/DevicePath.h"
#include "Protocol/FormBrowserExtension2.h"
#include "platform/host/forms/FormSession.h"
#include "platform/host/forms/HiiAccess.h"
#include "platform/host/forms/HostForms.h"
#include "platform/host/hii/HiiConfigText.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost::forms {

namespace {

// Runs form sets on request and gives callers access to the data being edited. SendForm and
// SendNested both end in RunSession, which opens a form set, keeps the session on the mSessions
// stack while RunFormSet works, and pops it afterwards. The back of that stack is the running
// session: CheckPassword acts on it, and BrowserCallback searches from it outwards. Hot keys and
// the reset flag outlast single sessions and are cleared by FormsShutdown. FormsInstall publishes
// the two protocols, and FormsShutdown withdraws them from the same handle.
std::vector<FormSession *> mSessions;
std::vector<HotKey> mHotKeys;
// Once set it stays set for later sessions too, until FormsShutdown.
bool mResetRequired = false;
EFI_HANDLE mHandle = nullptr;

// A header that names no storage: BrowserCallback's results carry none, and a caller that
// converts them puts one like it in front (the configuration's "OFFSET=..&WIDTH=..&VALUE=..").
constexpr char16_t kDummyHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";

// Callbacks may open form sets from inside form sets; a chain this deep is a loop.
constexpr size_t kMaxNesting = 16;

// The text of the device path of a package list's driver handle, empty without one.
std::u16string PathText(EFI_HII_HANDLE List) {
  EFI_HII_DATABASE_PROTOCOL *Db = Database();
  EFI_HANDLE Driver = nullptr;
  void *Path = nullptr, *ToText = nullptr;
  // A missing database, driver handle, device path or converter all give an empty text, which
  // matches no path SendNested asks for.
  if (Db == nullptr || EFI_ERROR(Db->GetPackageListHandle(Db, List, &Driver)) || Driver == nullptr ||
      EFI_ERROR(devices::Boot()->HandleProtocol(Driver, &gEfiDevicePathProtocolGuid, &Path)) ||
      EFI_ERROR(devices::Boot()->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, &ToText))) {
    return {};
  }
  CHAR16 *Text = static_cast<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *>(ToText)->ConvertDevicePathToText(
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path), FALSE, FALSE);
  // The text is copied before its pool block is freed.
  std::u16string Out(devices::View16(Text));
  if (Text != nullptr) devices::PoolFree(Text);
  return Out;
}

// Tries the handles in order and shows the first form set that opens; later handles are then not
// looked at.
EFI_STATUS RunSession(EFI_HII_HANDLE *Handles, UINTN Count, const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                      const EFI_SCREEN_DESCRIPTOR *Screen, EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (Display() == nullptr) {
    devices::Note("kapu-host: no form display (FORM_DISPLAY_PROTOCOL) to show forms with");
    return EFI_UNSUPPORTED;
  }
  // Tested before a session is opened: with 16 sessions running, the 17th call is refused and the
  // outer ones carry on.
  if (mSessions.size() >= kMaxNesting) {
    devices::Note("kapu-host: form sets nested too deep; SendForm refused");
    return EFI_OUT_OF_RESOURCES;
  }
  FormSession S;
  std::string Note;
  bool Found = false;
  for (UINTN Index = 0; Index < Count && !Found; Index++) {
    if (Handles[Index] != nullptr) Found = OpenFormSet(S, Handles[Index], FormSetGuid, Note);
  }
  // A form set that is absent and one that was refused both return EFI_NOT_FOUND; only the note
  // tells them apart.
  if (!Found) {
    if (!Note.empty()) devices::Note("kapu-host: form set refused, " + Note);
    return EFI_NOT_FOUND;
  }
  // The stack holds a pointer to a local variable, so no return may be added between this push and
  // the pop.
  mSessions.push_back(&S);
  EFI_STATUS Status = RunFormSet(S, FormId, Screen);
  mSessions.pop_back();
  // Back in an outer SendForm (a callback's): its form is painted anew.
  if (!mSessions.empty() && Display() != nullptr) Display()->ClearFormDisplay();
  if (ActionRequest != nullptr) *ActionRequest = S.Request;
  return Status;
}

EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handle, UINTN HandleCount,
                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  // Set before the arguments are checked, so the caller finds a defined value after an error as
  // well.
  if (ActionRequest != nullptr) *ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  if (This == nullptr || Handle == nullptr || HandleCount == 0) return EFI_INVALID_PARAMETER;
  return RunSession(Handle, HandleCount, FormSetGuid, FormId, ScreenDimensions, ActionRequest);
}

// The innermost SendForm whose form set declares the varstore.
StorageCopy *FindStorage(const EFI_GUID *Guid, const CHAR16 *Name) {
  for (auto It = mSessions.rbegin(); It != mSessions.rend(); ++It) {
    for (StorageCopy &C : (*It)->Storage) {
      // A null GUID takes the first storage of the innermost session that has one, and the name is
      // then ignored. A GUID without a name matches on the GUID alone.
      if (Guid == nullptr ||
          (devices::SameGuid(C.Decl->Guid, *Guid) && (Name == nullptr || C.Decl->Name == devices::View16(Name)))) {
        return &C;
      }
    }
  }
  return nullptr;
}

// Reads or writes the edit copy of a running session, not the owner's storage: a write here
// reaches the owner only when the form set is submitted.
EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                  EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                  const CHAR16 *VariableName) {
  if (This == nullptr || ResultsDataSize == nullptr || (*ResultsDataSize != 0 && ResultsData == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  StorageCopy *C = FindStorage(VariableGuid, VariableName);
  if (C == nullptr) return EFI_NOT_FOUND;
  if (RetrieveData) {
    char Width[16];
    // The width is in hexadecimal with at least four digits, so 8 bytes give "0008".
    std::snprintf(Width, sizeof Width, "%04zx", C->Edit.size());
    std::u16string Request = std::u16string(kDummyHeader) + u"&OFFSET=0&WIDTH=";
    for (const char *W = Width; *W; W++) Request.push_back(char16_t(*W));
    ConfigTextResult R = BlockToConfigText(Request, C->Edit.data(), C->Edit.size());
    if (EFI_ERROR(R.Status)) return R.Status;
    // Cuts off the header put in front for the conversion, and the "&" that follows it.
    const std::u16string Body = R.Text.substr(std::char_traits<char16_t>::length(kDummyHeader) + 1);
    // The size is in bytes and includes the terminator: 42 characters need 86.
    const UINTN Needed = (Body.size() + 1) * sizeof(CHAR16);
    if (*ResultsDataSize < Needed) {
      *ResultsDataSize = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(ResultsData, Body.c_str(), Needed);
    *ResultsDataSize = Needed;
    return EFI_SUCCESS;
  }
  // The first test lets a null pointer pass when the size is 0, as in a size query; a write needs
  // the text in any case.
  if (ResultsData == nullptr) return EFI_INVALID_PARAMETER;
  // Converted into a copy first, so text that fails halfway leaves the session's data as it was.
  std::vector<uint8_t> Edit = C->Edit;
  ConfigTextResult R = ConfigTextToBlock(
      std::u16string(kDummyHeader) + u"&" + std::u16string(devices::View16(ResultsData)), Edit.data(), Edit.size());
  if (EFI_ERROR(R.Status)) return R.Status;
  C->Edit = std::move(Edit);
  return EFI_SUCCESS;
}

EFI_FORM_BROWSER2_PROTOCOL mBrowser = {SendForm, BrowserCallback};

EFI_STATUS EFIAPI SetScope(BROWSER_SETTING_SCOPE Scope) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ExecuteAction(UINT32 Action, UINT16 DefaultId) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI RegisterHotKey(const EFI_INPUT_KEY *KeyData, UINT32 Action, UINT16 DefaultId,
                                 const CHAR16 *HelpString) {
  if (KeyData == nullptr) return EFI_INVALID_PARAMETER;
  auto Same = [KeyData](const HotKey &K) {
    return K.Key.ScanCode == KeyData->ScanCode && K.Key.UnicodeChar == KeyData->UnicodeChar;
  };
  // The old entry for the key goes first, so registering again replaces it and Action 0 simply
  // removes it.
  std::erase_if(mHotKeys, Same);
  if (Action == 0) return EFI_SUCCESS;
  if (HelpString == nullptr) return EFI_INVALID_PARAMETER;
  // Help is copied; the caller may change or free its string afterwards.
  mHotKeys.push_back({*KeyData, Action, DefaultId, std::u16string(devices::View16(HelpString))});
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI IsResetRequired() { return mResetRequired ? TRUE : FALSE; }

FORM_BROWSER_EXTENSION2_PROTOCOL mExtension = {SetScope, ExecuteAction, RegisterHotKey, IsResetRequired};

}  // namespace

// Looked up on each call and not cached, so a display that is installed or removed between calls
// is noticed.
FORM_DISPLAY_PROTOCOL *Display() {
  void *Interface = nullptr;
  if (EFI_ERROR(devices::Boot()->LocateProtocol(&gFormDisplayProtocolGuid, nullptr, &Interface))) return nullptr;
  return static_cast<FORM_DISPLAY_PROTOCOL *>(Interface);
}

const std::vector<HotKey> &HotKeys() { return mHotKeys; }
void NoteResetRequired() { mResetRequired = true; }

EFI_STATUS SendNested(const EFI_GUID &FormSetGuid, const std::u16string &DevicePath,
                      const EFI_SCREEN_DESCRIPTOR *Screen, EFI_BROWSER_ACTION_REQUEST *Request) {
  std::vector<EFI_HII_HANDLE> Lists = FormPackageLists();
  // An empty path keeps every list; otherwise the driver's path text must match exactly, character
  // for character.
  if (!DevicePath.empty()) std::erase_if(Lists, [&DevicePath](EFI_HII_HANDLE H) { return PathText(H) != DevicePath; });
  if (Lists.empty()) return EFI_NOT_FOUND;
  EFI_GUID Guid = FormSetGuid;
  // Form id 0 names no particular form.
  return RunSession(Lists.data(), Lists.size(), &Guid, 0, Screen, Request);
}

// Lets the display have a typed password judged by the form's owner while the form is still
// showing. A null Password goes to the owner as string id 0.
EFI_STATUS EFIAPI CheckPassword(FORM_DISPLAY_FORM *Form, FORM_DISPLAY_STATEMENT *Statement, EFI_STRING Password) {
  const IfrStatement *Q = StatementOf(Statement);
  FormSession *S = mSessions.empty() ? nullptr : mSessions.back();
  // A question without the callback flag has no owner to ask, so the display gets EFI_UNSUPPORTED.
  if (Q == nullptr || S == nullptr || !(Q->Flags & EFI_IFR_FLAG_CALLBACK) || S->Access == nullptr) {
    return EFI_UNSUPPORTED;
  }
  HeldValue Value;
  Value.Type = EFI_IFR_TYPE_STRING;
  // The callback's value carries a string id, not text, so the password has to enter the string
  // database for the length of the call.
  const EFI_STRING_ID Id = Password != nullptr ? NewStringEverywhere(S->HiiHandle, Password) : 0;
  // Id 0 already stands for a null password, so a failed allocation must not be passed on as one.
  if (Password != nullptr && Id == 0) return EFI_OUT_OF_RESOURCES;
  Value.Number = Id;
  // The display's dialogs stay on the screen: no repaint after this callback.
  EFI_STATUS Status = CallOwner(*S, EFI_BROWSER_ACTION_CHANGING, *Q, &Value, nullptr, false);
  // The password is in the owner's hands now: no copy of it stays in the database.
  BlankStringEverywhere(S->HiiHandle, Id);
  return Status;
}

}  // namespace kapuhost::forms

namespace kapuhost {

void FormsInstall() {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  // Prefers the handle that carries the HII database. Without one mHandle stays null when it
  // reaches the install call below.
  if (!EFI_ERROR(
          devices::Boot()->LocateHandleBuffer(ByProtocol, &gEfiHiiDatabaseProtocolGuid, nullptr, &Count, &Handles)) &&
      Count > 0) {
    forms::mHandle = Handles[0];
    devices::Boot()->FreePool(Handles);
  }
  devices::Install(&forms::mHandle, {{&gEfiFormBrowser2ProtocolGuid, &forms::mBrowser},
                                     {&gFormBrowserExtension2ProtocolGuid, &forms::mExtension}});
}

// The protocols are withdrawn before the state behind them is cleared.
void FormsShutdown() {
  if (forms::mHandle != nullptr) {
    devices::Uninstall(forms::mHandle, {{&gEfiFormBrowser2ProtocolGuid, &forms::mBrowser},
                                        {&gFormBrowserExtension2ProtocolGuid, &forms::mExtension}});
  }
  forms::mHandle = nullptr;
  forms::mHotKeys.clear();
  forms::mResetRequired = false;
}

// The empty path accepts the form set from any package list. The action request is dropped; the
// caller sees only the status.
EFI_STATUS FormsShow(const EFI_GUID &FormSetGuid) {
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  return forms::SendNested(FormSetGuid, std::u16string(), nullptr, &Request);
}

}  // namespace kapuhost
