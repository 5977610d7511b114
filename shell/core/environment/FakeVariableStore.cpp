/*
 * Keeps UEFI variables in a vector and stands in for the variable calls of the fake firmware's
 * runtime services. The constructor hooks in three static functions, which reach the store through
 * one static pointer, so the store constructed last answers the calls. Tests seed and inspect the
 * vector directly with Put, Value and Describe, while the shell code goes through the hooked
 * functions and meets their checks and planted failures. The fixture renders the shell's cache and
 * the store in the same sorted text form, so that a test can compare the two.
 */
#include "shell/core/environment/FakeVariableStore.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "library/list/ListLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/environment/ShellEnvironment.h"

namespace shelltest {

namespace {

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) { return std::memcmp(&Left, &Right, sizeof Left) == 0; }

// Text on one line, line ends shown as \r and \n.
std::string OneLine(std::u16string_view Text) {
  std::string Out;
  for (char16_t C : Text) {
    Out += C == u'\r' ? "\\r" : C == u'\n' ? "\\n" : testsupport::Narrow(std::u16string_view(&C, 1));
  }
  return Out;
}

// Splits at whitespace and sorts, so that creation order does not matter: "b=2/3 a=1/2" becomes
// "a=1/2 b=2/3".
std::string SortedWords(const std::string &Text) {
  std::istringstream In(Text);
  std::vector<std::string> Words;
  for (std::string Word; In >> Word;) {
    Words.push_back(Word);
  }
  std::sort(Words.begin(), Words.end());
  std::string Out;
  for (const std::string &Word : Words) {
    Out += (Out.empty() ? "" : " ") + Word;
  }
  return Out;
}

}  // namespace

// The cache is a global that outlives each fixture, so nodes left by earlier code must not leak
// into this test.
void EnvironmentTest::SetUp() { FreeShellVariableList(&mShellVariableCache); }

// The cache's nodes are pool memory and have to go before the live blocks are counted.
void EnvironmentTest::TearDown() {
  FreeShellVariableList(&mShellVariableCache);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

std::string EnvironmentTest::CacheText() const {
  std::string Out;
  for (const SHELL_VARIABLE_NODE *Node : LIST_ITEMS(&mShellVariableCache, SHELL_VARIABLE_NODE, Link)) {
    Out += (Out.empty() ? "" : " ") + OneLine(Node->Key) + "=" + OneLine(Node->Value) + "/" +
           std::to_string(Node->Attributes);
  }
  return SortedWords(Out);
}

std::string EnvironmentTest::StoreText() const { return SortedWords(Store.Describe()); }

const EFI_GUID &FakeVariableStore::OwnGuid() { return gShellVariableVendorGuid; }

// Firmware is held by reference and used again in the destructor, so it must outlive the store;
// EnvironmentTest declares it first for that reason.
FakeVariableStore::FakeVariableStore(uefifake::FakeFirmware &Firmware) : mFirmware(Firmware) {
  mCurrent = this;
  Firmware.RuntimeServices.GetVariable = GetVariableThunk;
  Firmware.RuntimeServices.GetNextVariableName = GetNextThunk;
  Firmware.RuntimeServices.SetVariable = SetVariableThunk;
}

FakeVariableStore::~FakeVariableStore() {
  mFirmware.RuntimeServices.GetNextVariableName = nullptr;
  mFirmware.RuntimeServices.SetVariable = nullptr;
  mCurrent = nullptr;
}

// Bypasses SetVariable's checks, the call counter and planted failures, so a test can even change
// the attributes of an existing variable. The data carries no terminator: u"ab" is stored as 4
// bytes.
void FakeVariableStore::Put(const std::u16string &Name, const std::u16string &Value, UINT32 Attributes,
                            const EFI_GUID &Guid) {
  std::vector<UINT8> Data((const UINT8 *)Value.data(), (const UINT8 *)(Value.data() + Value.size()));
  if (StoredVariable *Existing = FindMutable(Name, Guid)) {
    Existing->Attributes = Attributes;
    Existing->Data = Data;
    return;
  }
  mVariables.push_back({Name, Guid, Attributes, Data});
}

StoredVariable *FakeVariableStore::FindMutable(const std::u16string &Name, const EFI_GUID &Guid) {
  for (StoredVariable &One : mVariables) {
    if (One.Name == Name && SameGuid(One.Guid, Guid)) {
      return &One;
    }
  }
  return nullptr;
}

const StoredVariable *FakeVariableStore::Find(const std::u16string &Name, const EFI_GUID &Guid) const {
  return const_cast<FakeVariableStore *>(this)->FindMutable(Name, Guid);
}

std::optional<std::u16string> FakeVariableStore::Value(const std::u16string &Name, const EFI_GUID &Guid) const {
  const StoredVariable *One = Find(Name, Guid);
  if (One == nullptr) {
    return std::nullopt;
  }
  // The size is in bytes and the string counts 16-bit units, so 6 bytes give 3 characters.
  return std::u16string((const char16_t *)One->Data.data(), One->Data.size() / 2);
}

std::string FakeVariableStore::Describe() const {
  std::string Out;
  for (const StoredVariable &One : mVariables) {
    if (!SameGuid(One.Guid, OwnGuid())) {
      continue;
    }
    Out += Out.empty() ? "" : " ";
    // Value looks under OwnGuid by default, and the check above has passed only such variables, so
    // the lookup finds an entry to dereference.
    Out += OneLine(One.Name) + "=" + OneLine(*Value(One.Name)) + "/" + std::to_string(One.Attributes);
  }
  return Out;
}

// One write failure is held at a time: a second call replaces the first, whatever its name.
void FakeVariableStore::FailWrites(const std::u16string &Name, EFI_STATUS Status, UINT32 OnlyAttributes) {
  mFailWriteName = Name;
  mFailWriteStatus = Status;
  mFailWriteAttributes = OnlyAttributes;
}

void FakeVariableStore::FailReads(const std::u16string &Name, EFI_STATUS Status) {
  mFailReadName = Name;
  mFailReadStatus = Status;
}

EFI_STATUS EFIAPI FakeVariableStore::GetVariableThunk(CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                                                      UINTN *DataSize, VOID *Data) {
  FakeVariableStore *Self = mCurrent;
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const StoredVariable *One = Self->Find(Name, *Guid);
  if (One == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Comes before the planted read failure, so a size query with a zero size still learns the
  // needed size and only the read that follows fails.
  if (*DataSize < One->Data.size()) {
    *DataSize = One->Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Self->mFailReadStatus != EFI_SUCCESS && Self->mFailReadName == Name) {
    return Self->mFailReadStatus;
  }
  *DataSize = One->Data.size();
  std::memcpy(Data, One->Data.data(), One->Data.size());
  if (Attributes != nullptr) {
    *Attributes = One->Attributes;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeVariableStore::GetNextThunk(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) {
  FakeVariableStore *Self = mCurrent;
  size_t Next = 0;
  if (Name[0] != 0) {
    for (Next = 0; Next < Self->mVariables.size(); Next++) {
      if (Self->mVariables[Next].Name == Name && SameGuid(Self->mVariables[Next].Guid, *Guid)) {
        break;
      }
    }
    if (Next == Self->mVariables.size()) {
      return EFI_INVALID_PARAMETER;  // the walk's current name must exist
    }
    // Steps past the match; an empty name skips the search and starts at index 0.
    Next++;
  }
  if (Next == Self->mVariables.size()) {
    return EFI_NOT_FOUND;
  }
  const StoredVariable &One = Self->mVariables[Next];
  // Bytes including the terminator: a four-letter name needs (4 + 1) * 2 = 10.
  UINTN Needed = (One.Name.size() + 1) * sizeof(CHAR16);
  if (*NameSize < Needed) {
    *NameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Name, One.Name.c_str(), Needed);
  *NameSize = Needed;
  *Guid = One.Guid;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeVariableStore::SetVariableThunk(CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes,
                                                      UINTN DataSize, VOID *Data) {
  FakeVariableStore *Self = mCurrent;
  // Counts rejected calls and deletions too.
  Self->SetCalls++;
  if (Name == nullptr || Name[0] == 0 || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  StoredVariable *Existing = Self->FindMutable(Name, *Guid);
  // Decided before the checks below, so a deletion needs no data or matching attributes and is not
  // hit by a planted write failure.
  if (DataSize == 0 || Attributes == 0) {
    if (Existing == nullptr) {
      return EFI_NOT_FOUND;
    }
    // The pointer's distance from the start of the vector is the index to erase; Existing must not
    // be used afterwards.
    Self->mVariables.erase(Self->mVariables.begin() + (Existing - Self->mVariables.data()));
    return EFI_SUCCESS;
  }
  if ((Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0 || Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Existing != nullptr && Existing->Attributes != Attributes) {
    return EFI_INVALID_PARAMETER;
  }
  // With a filter of 3, a write with attributes 2 still goes through; a filter of 0 fails both.
  if (Self->mFailWriteStatus != EFI_SUCCESS && Self->mFailWriteName == Name &&
      (Self->mFailWriteAttributes == 0 || Self->mFailWriteAttributes == Attributes)) {
    return Self->mFailWriteStatus;
  }
  std::vector<UINT8> Bytes((UINT8 *)Data, (UINT8 *)Data + DataSize);
  if (Existing != nullptr) {
    Existing->Data = Bytes;
  } else {
    Self->mVariables.push_back({Name, *Guid, Attributes, Bytes});
  }
  return EFI_SUCCESS;
}

}  // namespace shelltest
