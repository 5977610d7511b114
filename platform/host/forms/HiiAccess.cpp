/*
 * Wraps the HII database, string and configuration routing protocols for the form browser and
 * hands results back as standard containers. Each call locates its protocol anew and holds no
 * state, so a missing protocol shows up as a null pointer or an empty result. Variable-sized data
 * is fetched in two calls: the first, with size 0, must answer EFI_BUFFER_TOO_SMALL and give the
 * size, the second fills the buffer. Form set lookup goes from ExportPackageList to FormsPackages,
 * while the string helpers build on Languages.
 */
#include "platform/host/forms/HiiAccess.h"

#include <cstring>

#include "platform/host/services/DeviceSupport.h"

namespace kapuhost::forms {

namespace {
template <typename T>
T *Locate(const EFI_GUID &Guid) {
  void *Interface = nullptr;
  if (EFI_ERROR(devices::Boot()->LocateProtocol(&Guid, nullptr, &Interface))) return nullptr;
  return static_cast<T *>(Interface);
}
}  // namespace

EFI_HII_DATABASE_PROTOCOL *Database() { return Locate<EFI_HII_DATABASE_PROTOCOL>(gEfiHiiDatabaseProtocolGuid); }
EFI_HII_STRING_PROTOCOL *Strings() { return Locate<EFI_HII_STRING_PROTOCOL>(gEfiHiiStringProtocolGuid); }
EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() {
  return Locate<EFI_HII_CONFIG_ROUTING_PROTOCOL>(gEfiHiiConfigRoutingProtocolGuid);
}

std::vector<uint8_t> ExportPackageList(EFI_HII_HANDLE Handle) {
  EFI_HII_DATABASE_PROTOCOL *Db = Database();
  if (Db == nullptr || Handle == nullptr) return {};
  UINTN Size = 0;
  if (Db->ExportPackageLists(Db, Handle, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) return {};
  std::vector<uint8_t> List(Size);
  if (EFI_ERROR(
          Db->ExportPackageLists(Db, Handle, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data())))) {
    return {};
  }
  // The second call may report a smaller size than the first, so the list is cut to what was
  // written.
  List.resize(Size);
  return List;
}

std::vector<std::vector<uint8_t>> FormsPackages(const std::vector<uint8_t> &List) {
  std::vector<std::vector<uint8_t>> Out;
  if (List.size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return Out;
  uint32_t Total;
  // The total length follows the 16-byte GUID of the list header. It is clamped below so the walk
  // stays inside the exported bytes.
  std::memcpy(&Total, List.data() + 16, 4);
  if (Total > List.size()) Total = uint32_t(List.size());
  for (size_t At = sizeof(EFI_HII_PACKAGE_LIST_HEADER); At + 4 <= Total;) {
    uint32_t Word;
    std::memcpy(&Word, List.data() + At, 4);
    // The low 24 bits hold the length, header included, and the top 8 the type: 0x02000040 is a
    // forms package of 0x40 bytes.
    const size_t Length = Word & 0xFFFFFF;
    // A length under 4 could keep the walk from advancing, and one past the total would read
    // beyond the list. Packages found before that point are still returned.
    if (Length < 4 || Length > Total - At) break;
    if ((Word >> 24) == EFI_HII_PACKAGE_FORMS) Out.emplace_back(List.begin() + At, List.begin() + At + Length);
    At += Length;
  }
  return Out;
}

std::vector<EFI_HII_HANDLE> FormPackageLists() {
  EFI_HII_DATABASE_PROTOCOL *Db = Database();
  if (Db == nullptr) return {};
  UINTN Size = 0;
  if (Db->ListPackageLists(Db, EFI_HII_PACKAGE_FORMS, nullptr, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) return {};
  std::vector<EFI_HII_HANDLE> Handles(Size / sizeof(EFI_HII_HANDLE));
  if (EFI_ERROR(Db->ListPackageLists(Db, EFI_HII_PACKAGE_FORMS, nullptr, &Size, Handles.data()))) return {};
  Handles.resize(Size / sizeof(EFI_HII_HANDLE));
  return Handles;
}

std::string Languages(EFI_HII_HANDLE Handle) {
  EFI_HII_STRING_PROTOCOL *S = Strings();
  if (S == nullptr) return {};
  UINTN Size = 0;
  if (S->GetLanguages(S, Handle, nullptr, &Size) != EFI_BUFFER_TOO_SMALL) return {};
  std::string Text(Size, '\0');
  if (EFI_ERROR(S->GetLanguages(S, Handle, Text.data(), &Size))) return {};
  // The reported size includes the terminator, which must not become part of the text.
  Text.resize(std::strlen(Text.c_str()));
  return Text;
}

std::u16string StringOf(EFI_HII_HANDLE Handle, EFI_STRING_ID Id) {
  EFI_HII_STRING_PROTOCOL *S = Strings();
  std::string All = Languages(Handle);
  if (S == nullptr || All.empty() || Id == 0) return {};
  // Without a ';' the whole text is the one language; "en-US;fr-FR" gives "en-US".
  std::string First = All.substr(0, All.find(';'));
  UINTN Size = 0;
  CHAR16 Probe = 0;
  if (S->GetString(S, First.c_str(), Handle, Id, &Probe, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) return {};
  // Size counts bytes, terminator included: 6 bytes make 3 units, cut to 2 characters below.
  std::u16string Text(Size / 2, u'\0');
  if (EFI_ERROR(S->GetString(S, First.c_str(), Handle, Id, Text.data(), &Size, nullptr))) return {};
  Text.resize(devices::StrLen16(Text.c_str()));
  return Text;
}

namespace {
std::vector<std::string> UserLanguages(EFI_HII_HANDLE Handle) {
  std::vector<std::string> Out;
  const std::string All = Languages(Handle);
  for (size_t Start = 0; Start < All.size();) {
    size_t End = All.find(';', Start);
    if (End == std::string::npos) End = All.size();
    std::string One = All.substr(Start, End - Start);
    // For "en-US;x-UEFI-ns" just "en-US" is kept.
    if (!One.empty() && One.rfind("x-UEFI", 0) != 0) Out.push_back(One);
    Start = End + 1;
  }
  return Out;
}
}  // namespace

EFI_STRING_ID NewStringEverywhere(EFI_HII_HANDLE Handle, const CHAR16 *Text) {
  EFI_HII_STRING_PROTOCOL *S = Strings();
  EFI_STRING_ID Id = 0;
  for (const std::string &One : UserLanguages(Handle)) {
    if (S == nullptr) break;
    CHAR16 *Writable = const_cast<CHAR16 *>(Text);
    // The first language creates the string and its id; the others add their text under that id.
    // With no user language the id stays 0.
    EFI_STATUS Status = Id == 0 ? S->NewString(S, Handle, &Id, One.c_str(), nullptr, Writable, nullptr)
                                : S->SetString(S, Handle, Id, One.c_str(), Writable, nullptr);
    if (EFI_ERROR(Status)) return 0;
  }
  return Id;
}

void BlankStringEverywhere(EFI_HII_HANDLE Handle, EFI_STRING_ID Id) {
  EFI_HII_STRING_PROTOCOL *S = Strings();
  if (S == nullptr || Id == 0) return;
  // As many blanks as the first language's text has characters, measured before anything is
  // overwritten.
  std::u16string Blanks(StringOf(Handle, Id).size(), u' ');
  for (const std::string &One : UserLanguages(Handle)) S->SetString(S, Handle, Id, One.c_str(), Blanks.data(), nullptr);
}

}  // namespace kapuhost::forms
