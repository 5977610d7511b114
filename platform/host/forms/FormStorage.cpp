// Storage of one SendForm: the varstores read from their owners through configuration routing,
// the edit copies the forms change, defaults, and the submit.
#include <cstring>

#include "Protocol/DevicePath.h"
#include "platform/host/forms/FormSession.h"
#include "platform/host/forms/HiiAccess.h"
#include "platform/host/hii/HiiConfigRequest.h"
#include "platform/host/hii/HiiConfigText.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/text/DevicePathBytes.h"

namespace kapuhost::forms {

namespace {

// The type that stands for raw bytes: ReadValue and WriteValue handle it through Bytes, like
// strings, but without looking for a terminator.
constexpr uint8_t kBufferType = 0x0B;  // EFI_IFR_TYPE_BUFFER: ordered-list elements

bool ClockBacked(const IfrStatement &Q) {
  // Byte 13 is the op-code's own flags byte, after the 2-byte op-code header and the 11-byte
  // question header. A date or time with this storage flag lives in the platform clock, so it
  // bypasses the edit copies: a write takes effect at once, and Discard cannot undo it.
  return (Q.Code == EFI_IFR_DATE_OP || Q.Code == EFI_IFR_TIME_OP) && (Q.OpCode[13] & EFI_QF_DATE_STORAGE) != 0;
}

uint8_t TypeOf(const IfrStatement &Q) {
  switch (Q.Code) {
    case EFI_IFR_CHECKBOX_OP:
      return EFI_IFR_TYPE_BOOLEAN;
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_ONE_OF_OP:
      // The size bits of the flags equal the numeric type codes, so no table is needed: size bits
      // of 2 give EFI_IFR_TYPE_NUM_SIZE_32.
      return uint8_t(Q.OpCode[13] & EFI_IFR_NUMERIC_SIZE);
    case EFI_IFR_DATE_OP:
      return EFI_IFR_TYPE_DATE;
    case EFI_IFR_TIME_OP:
      return EFI_IFR_TYPE_TIME;
    case EFI_IFR_STRING_OP:
    case EFI_IFR_PASSWORD_OP:
      return EFI_IFR_TYPE_STRING;
    case EFI_IFR_ORDERED_LIST_OP:
      return kBufferType;
    default:
      return EFI_IFR_TYPE_NUM_SIZE_8;
  }
}

std::u16string HeaderOf(const FormSession &S, const IfrVarStore &V) {
  return ConfigHeaderText(V.Guid, V.Name, S.DevicePath.data(), S.DevicePath.size());
}

// Asks for the varstore as one block from offset 0, so that the answer lines up with the edit copy
// byte for byte. A size of 300 gives "&OFFSET=0&WIDTH=012c".
std::u16string WholeRequest(const FormSession &S, const IfrVarStore &V) {
  char Width[16];
  std::snprintf(Width, sizeof Width, "%04x", V.Size);
  std::u16string Text = HeaderOf(S, V) + u"&OFFSET=0&WIDTH=";
  for (const char *C = Width; *C; C++) Text.push_back(char16_t(*C));
  return Text;
}

// Reads one varstore from its owner; false when the owner has none to give.
bool ReadStorage(FormSession &S, StorageCopy &C) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *R = Routing();
  // Both are required even though one of them makes the call: without a device path the owner is
  // asked directly, otherwise routing finds it by the path in the request header.
  if (R == nullptr || S.Access == nullptr) return false;
  std::u16string Request = WholeRequest(S, *C.Decl);
  EFI_STRING Progress = nullptr, Results = nullptr;
  EFI_STATUS Status = S.DevicePath.empty() ? S.Access->ExtractConfig(S.Access, Request.data(), &Progress, &Results)
                                           : R->ExtractConfig(R, Request.data(), &Progress, &Results);
  if (EFI_ERROR(Status) || Results == nullptr) {
    // The result text is a pool block that the caller owns, so it is released on this path too.
    if (Results) devices::PoolFree(Results);
    return false;
  }
  // The edit copy must already have the varstore's size, since the conversion is bounded by it and
  // does not grow it.
  ConfigTextResult Block = ConfigTextToBlock(devices::View16(Results), C.Edit.data(), C.Edit.size());
  devices::PoolFree(Results);
  return !EFI_ERROR(Block.Status);
}

HeldValue DefaultValue(const IfrStatement &Q, const IfrDefault &D) {
  HeldValue V;
  V.Type = TypeOf(Q);
  V.Number = D.Value;
  return V;
}

// Visits the questions of one form, or of the whole set when Only is null. Forms are matched by
// id, not by address. The visitor must not replace S.Set, whose vectors are being walked.
template <typename Visit>
void EachQuestion(FormSession &S, const IfrForm *Only, Visit V) {
  for (const IfrForm &F : S.Set.Forms) {
    if (Only != nullptr && F.FormId != Only->FormId) continue;
    for (const IfrStatement &Q : F.Statements) {
      if (Q.IsQuestion) V(Q);
    }
  }
}

}  // namespace

bool OpenFormSet(FormSession &S, EFI_HII_HANDLE Handle, const EFI_GUID *FormSetGuid, std::string &Note) {
  S.HiiHandle = Handle;
  std::vector<uint8_t> List = ExportPackageList(Handle);
  bool Parsed = false;
  for (std::vector<uint8_t> &Package : FormsPackages(List)) {
    std::string Why;
    if (ParseFormSet(Package.data(), Package.size(), FormSetGuid, S.Set, Why)) {
      // Moving the vector keeps its buffer in place, so op-code pointers taken into it while
      // parsing stay valid.
      S.Package = std::move(Package);
      Parsed = true;
      break;
    }
    // A package that merely lacks the form set is no reason worth reporting; the note keeps a real
    // parse error from another package.
    if (Why != "no such form set in the package") Note = Why;
  }
  if (!Parsed) return false;
  EFI_HII_DATABASE_PROTOCOL *Db = Database();
  S.DriverHandle = nullptr;
  if (Db != nullptr) Db->GetPackageListHandle(Db, Handle, &S.DriverHandle);
  void *Interface = nullptr;
  // Stays null when the driver offers no configuration access; then ReadStorage fails for each
  // varstore and Submit refuses changed ones.
  S.Access = nullptr;
  S.DevicePath.clear();
  if (S.DriverHandle != nullptr) {
    if (!EFI_ERROR(devices::Boot()->HandleProtocol(S.DriverHandle, &gEfiHiiConfigAccessProtocolGuid, &Interface))) {
      S.Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Interface);
    }
    if (!EFI_ERROR(devices::Boot()->HandleProtocol(S.DriverHandle, &gEfiDevicePathProtocolGuid, &Interface))) {
      const auto *Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface);
      const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Path);
      S.DevicePath.assign(Bytes, Bytes + dp::PathSize(Path));
    }
  }
  S.Storage.clear();
  std::vector<uint16_t> Unread;
  for (const IfrVarStore &V : S.Set.VarStores) {
    StorageCopy C;
    // Points into S.Set.VarStores, so that vector must not be changed while the copies exist.
    // ReparseIfChanged replaces both together.
    C.Decl = &V;
    C.Edit.assign(V.Size, 0);
    // No storage from the owner (EFI_NOT_FOUND among others): the defaults, and the browser goes on.
    if (!ReadStorage(S, C)) Unread.push_back(V.Id);
    S.Storage.push_back(std::move(C));
  }
  // Runs after the loop above because WriteValue looks the copy up in S.Storage; during the loop
  // the varstore would not be found there and the default would land in S.Unstored.
  EachQuestion(S, nullptr, [&S, &Unread](const IfrStatement &Q) {
    const bool FromDefaults =
        Q.VarStoreId == 0 || std::find(Unread.begin(), Unread.end(), Q.VarStoreId) != Unread.end();
    if (!FromDefaults) return;
    for (const IfrDefault &D : Q.Defaults) {
      if (D.DefaultId == EFI_HII_DEFAULT_CLASS_STANDARD) {
        WriteValue(S, Q, DefaultValue(Q, D));
        break;
      }
    }
  });
  // Taken after the defaults are written, so a newly opened form set reports no changes even where
  // defaults filled in for the owner.
  for (StorageCopy &C : S.Storage) C.Saved = C.Edit;
  return true;
}

bool ReparseIfChanged(FormSession &S) {
  std::vector<uint8_t> List = ExportPackageList(S.HiiHandle);
  for (std::vector<uint8_t> &Package : FormsPackages(List)) {
    IfrFormSet Fresh;
    std::string Why;
    if (!ParseFormSet(Package.data(), Package.size(), &S.Set.Guid, Fresh, Why)) continue;
    // The comparison comes after the parse because the parse tells which package holds this form
    // set. Equal bytes mean the existing declarations, and the pointers into them, can stay.
    if (Package == S.Package) return false;
    // The storage copies follow the new declarations by varstore id.
    std::vector<StorageCopy> Kept;
    for (const IfrVarStore &V : Fresh.VarStores) {
      StorageCopy C;
      C.Decl = nullptr;
      for (StorageCopy &Old : S.Storage) {
        // Reads the old declarations through Decl, so this must happen before S.Set is replaced
        // below.
        if (Old.Decl->Id == V.Id) C = Old;
      }
      // A varstore that grew gets zeros at its end, one that shrank is cut. One with a new id
      // starts as zeros in both copies, so it does not count as changed.
      C.Edit.resize(V.Size);
      C.Saved.resize(V.Size);
      Kept.push_back(std::move(C));
    }
    S.Set = std::move(Fresh);
    // Kept was filled in the order of Fresh.VarStores, so equal indexes belong together. The
    // pointers are set after the move, when the declarations are at their final place.
    for (size_t Index = 0; Index < Kept.size(); Index++) Kept[Index].Decl = &S.Set.VarStores[Index];
    S.Storage = std::move(Kept);
    S.Package = std::move(Package);
    return true;
  }
  return false;
}

StorageCopy *StorageOf(FormSession &S, uint16_t VarStoreId) {
  for (StorageCopy &C : S.Storage) {
    if (C.Decl->Id == VarStoreId) return &C;
  }
  return nullptr;
}

HeldValue ReadValue(FormSession &S, const IfrStatement &Q) {
  HeldValue V;
  V.Type = TypeOf(Q);
  if (ClockBacked(Q)) {
    EFI_TIME Now{};
    if (EFI_ERROR(devices::Tables()->RuntimeServices->GetTime(&Now, nullptr))) {
      V.Number = Q.Code == EFI_IFR_DATE_OP ? 0xFFFFFFFFu : 0xFFFFFFu;  // shown as "??"
    } else if (Q.Code == EFI_IFR_DATE_OP) {
      // Same layout as the stored date: year in the low 16 bits, then month, then day. 15 March
      // 2024 becomes 0x0F0307E8.
      V.Number = uint64_t(Now.Year) | uint64_t(Now.Month) << 16 | uint64_t(Now.Day) << 24;
    } else {
      // Hour lowest, then minute, then second: 13:45:30 becomes 0x1E2D0D.
      V.Number = uint64_t(Now.Hour) | uint64_t(Now.Minute) << 8 | uint64_t(Now.Second) << 16;
    }
    return V;
  }
  StorageCopy *C = Q.VarStoreId ? StorageOf(S, Q.VarStoreId) : nullptr;
  if (C == nullptr) {
    auto It = S.Unstored.find(Q.QuestionId);
    if (It != S.Unstored.end()) V = It->second;
    // The held value may carry a type set by a caller; the question's own type wins. A question
    // never written reads as 0 with no bytes.
    V.Type = TypeOf(Q);
    return V;
  }
  const uint8_t *At = C->Edit.data() + Q.VarOffset;  // the parser keeps every question inside its varstore
  if (V.Type == EFI_IFR_TYPE_STRING) {
    size_t Length = 0;
    while (Length + 1 < Q.Width && (At[Length] | At[Length + 1]) != 0) Length += 2;
    V.Bytes.assign(At, At + Length);
  } else if (V.Type == kBufferType) {
    V.Bytes.assign(At, At + Q.Width);
  } else {
    // Little-endian, at most 8 bytes: the bytes 34 12 give 0x1234.
    for (unsigned Index = 0; Index < Q.Width && Index < 8; Index++) V.Number |= uint64_t(At[Index]) << (8 * Index);
  }
  return V;
}

void WriteValue(FormSession &S, const IfrStatement &Q, const HeldValue &V) {
  if (ClockBacked(Q)) {
    EFI_TIME Now{};
    // The current time is read first so that setting the date keeps the time of day, and the other
    // way round. If it cannot be read, nothing is written.
    if (EFI_ERROR(devices::Tables()->RuntimeServices->GetTime(&Now, nullptr))) return;
    if (Q.Code == EFI_IFR_DATE_OP) {
      Now.Year = uint16_t(V.Number);
      Now.Month = uint8_t(V.Number >> 16);
      Now.Day = uint8_t(V.Number >> 24);
    } else {
      Now.Hour = uint8_t(V.Number);
      Now.Minute = uint8_t(V.Number >> 8);
      Now.Second = uint8_t(V.Number >> 16);
    }
    devices::Tables()->RuntimeServices->SetTime(&Now);
    return;
  }
  StorageCopy *C = Q.VarStoreId ? StorageOf(S, Q.VarStoreId) : nullptr;
  if (C == nullptr) {
    S.Unstored[Q.QuestionId] = V;
    return;
  }
  if (Q.Width == 0) return;
  uint8_t *At = C->Edit.data() + Q.VarOffset;
  // The question decides the kind of value, whatever type the caller put beside it.
  const uint8_t Type = TypeOf(Q);
  if (Type == EFI_IFR_TYPE_STRING || Type == kBufferType) {
    // Clearing the field first leaves no tail of a longer earlier text behind a shorter one. Input
    // longer than the field is cut to its width.
    std::memset(At, 0, Q.Width);
    if (!V.Bytes.empty()) std::memcpy(At, V.Bytes.data(), std::min<size_t>(V.Bytes.size(), Q.Width));
  } else {
    // Higher bytes that do not fit are dropped: 0x1234 in a field of width 1 stores 0x34.
    for (unsigned Index = 0; Index < Q.Width && Index < 8; Index++) At[Index] = uint8_t(V.Number >> (8 * Index));
  }
}

IfrValue ExpressionValue(void *Session, uint16_t QuestionId) {
  FormSession &S = *static_cast<FormSession *>(Session);
  const IfrStatement *Q = S.Set.FindQuestion(QuestionId);
  if (Q == nullptr) return {};
  HeldValue V = ReadValue(S, *Q);
  // Strings and ordered lists have no numeric form, so expressions get the same empty value as for
  // an unknown question.
  if (V.Type == EFI_IFR_TYPE_STRING || V.Type == kBufferType) return {};
  return {IfrValue::Numeric, V.Number};
}

bool Condition(FormSession &S, size_t Expression) {
  // An index outside the expression table counts as a condition that does not hold.
  return Expression < S.Set.Expressions.size() && EvaluateCondition(S.Set.Expressions[Expression], ExpressionValue, &S);
}

// Changes go through WriteValue, so stored questions change in the edit copy and still need
// Submit. A question without a default of this id keeps its value.
void ApplyDefaults(FormSession &S, uint16_t DefaultId, const IfrForm *Form) {
  EachQuestion(S, Form, [&S, DefaultId](const IfrStatement &Q) {
    for (const IfrDefault &D : Q.Defaults) {
      if (D.DefaultId == DefaultId) {
        WriteValue(S, Q, DefaultValue(Q, D));
        break;
      }
    }
  });
}

// Compares the varstore copies alone; values in S.Unstored do not count as changes, and Discard
// leaves them as they are.
bool HasChanges(const FormSession &S) {
  for (const StorageCopy &C : S.Storage) {
    if (C.Edit != C.Saved) return true;
  }
  return false;
}

void Discard(FormSession &S) {
  for (StorageCopy &C : S.Storage) C.Edit = C.Saved;
}

// Looks through the whole form set, not just the form on screen. The conditions see the edited
// values, so this belongs before Submit.
const uint8_t *FailingNoSubmit(FormSession &S) {
  for (const IfrForm &F : S.Set.Forms) {
    for (const IfrStatement &Q : F.Statements) {
      for (const IfrCheck &Check : Q.Checks) {
        if (Check.OpCode[0] == EFI_IFR_NO_SUBMIT_IF_OP && Condition(S, Check.Expression)) return Check.OpCode;
      }
    }
  }
  return nullptr;
}

EFI_STATUS Submit(FormSession &S) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *R = Routing();
  for (StorageCopy &C : S.Storage) {
    if (C.Edit == C.Saved) continue;
    // Checked after the comparison, so a form set without changes submits successfully even with
    // no owner.
    if (R == nullptr || S.Access == nullptr) return EFI_NOT_FOUND;
    ConfigTextResult Text = BlockToConfigText(WholeRequest(S, *C.Decl), C.Edit.data(), C.Edit.size());
    if (EFI_ERROR(Text.Status)) return Text.Status;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = S.DevicePath.empty() ? S.Access->RouteConfig(S.Access, Text.Text.data(), &Progress)
                                             : R->RouteConfig(R, Text.Text.data(), &Progress);
    // Varstores stored before the failure already have Saved updated, so a second Submit skips
    // them and starts again at this one.
    if (EFI_ERROR(Status)) return Status;
    // A submitted question that asks for a reset.
    EachQuestion(S, nullptr, [&S, &C](const IfrStatement &Q) {
      if (Q.VarStoreId != C.Decl->Id || !(Q.Flags & EFI_IFR_FLAG_RESET_REQUIRED)) return;
      // Needs the old bytes, so the scan has to run before Saved is overwritten below.
      if (std::memcmp(C.Edit.data() + Q.VarOffset, C.Saved.data() + Q.VarOffset, Q.Width) != 0) {
        NoteResetRequired();
        S.Request = EFI_BROWSER_ACTION_REQUEST_RESET;
      }
    });
    C.Saved = C.Edit;
  }
  return EFI_SUCCESS;
}

}  // namespace kapuhost::forms
