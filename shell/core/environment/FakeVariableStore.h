// Host tests only: a UEFI variable store with the attribute rules that matter to the shell,
// installed in the runtime services of a uefifake::FakeFirmware.
//
// - Variables are enumerated in creation order; a rewrite keeps the place.
// - SetVariable: size 0 (or attributes 0) deletes (EFI_NOT_FOUND when absent); a write needs
//   boot-service access and the attributes of an existing variable (else EFI_INVALID_PARAMETER).
// - GetVariable does not report attributes with EFI_BUFFER_TOO_SMALL.
// - Failures can be planted per variable name.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/uefi/fakes/UefiFakes.h"

namespace shelltest {

struct StoredVariable {
  std::u16string Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  std::vector<UINT8> Data;
};

class FakeVariableStore {
 public:
  explicit FakeVariableStore(uefifake::FakeFirmware &Firmware);
  ~FakeVariableStore();

  // Puts a shell variable (or any) straight into the store.
  void Put(const std::u16string &Name, const std::u16string &Value, UINT32 Attributes,
           const EFI_GUID &Guid = OwnGuid());
  // The stored value as text (data without terminator), or nullopt.
  std::optional<std::u16string> Value(const std::u16string &Name, const EFI_GUID &Guid = OwnGuid()) const;
  const StoredVariable *Find(const std::u16string &Name, const EFI_GUID &Guid = OwnGuid()) const;
  // Names of the shell variables in enumeration order, "name=value/attributes" each.
  std::string Describe() const;

  // Writes (not deletes) of Name fail with Status from now on; EFI_SUCCESS ends that.
  // Writes of Name fail with Status (only those with these attributes when OnlyAttributes is
  // not 0); Status EFI_SUCCESS ends the failures.
  void FailWrites(const std::u16string &Name, EFI_STATUS Status, UINT32 OnlyAttributes = 0);
  // Reads (GetVariable with a buffer) of Name fail with Status.
  void FailReads(const std::u16string &Name, EFI_STATUS Status);
  unsigned SetCalls = 0;

  static const EFI_GUID &OwnGuid();

 private:
  static EFI_STATUS EFIAPI GetVariableThunk(CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                                            VOID *Data);
  static EFI_STATUS EFIAPI GetNextThunk(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid);
  static EFI_STATUS EFIAPI SetVariableThunk(CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize,
                                            VOID *Data);
  StoredVariable *FindMutable(const std::u16string &Name, const EFI_GUID &Guid);

  uefifake::FakeFirmware &mFirmware;
  std::vector<StoredVariable> mVariables;
  std::u16string mFailWriteName, mFailReadName;
  EFI_STATUS mFailWriteStatus = EFI_SUCCESS, mFailReadStatus = EFI_SUCCESS;
  UINT32 mFailWriteAttributes = 0;
  static inline FakeVariableStore *mCurrent = nullptr;
};

// Fixture of the environment tests: a fake firmware with the store, an empty cache before and
// after each test, and no pool left behind.
class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // "name=value/attributes" of every cached node, sorted.
  std::string CacheText() const;
  // The same of the shell variables in the store, sorted.
  std::string StoreText() const;

  uefifake::FakeFirmware Firmware;
  FakeVariableStore Store{Firmware};
};

}  // namespace shelltest
