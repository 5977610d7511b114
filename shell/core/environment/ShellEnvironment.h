// Shell environment variables: one UEFI variable per shell variable under
// gShellVariableVendorGuid (name = the variable's name, compared exactly; data = the UTF-16 value
// without its terminator; attributes 2 for a volatile and 3 for a non-volatile variable; an empty
// value deletes instead of storing), with an in-memory cache (mShellVariableCache) that every
// operation here keeps in step with the store. Also: the bulk save/restore used around image
// launches, the Write/Close/Delete members of files over a variable (">v" redirection), and the
// lower-casing of alias names.
//
//   LoadShellVariableList (&mShellVariableCache);           // at start-up
//   StoreShellVariable (u"path", u"fs0:\\efi", SHELL_VARIABLE_VOLATILE);
//
//   LIST_NODE Saved;                                        // around an image launch
//   InitListHead (&Saved);
//   if (!EFI_ERROR (LoadShellVariableList (&Saved))) {
//     SetShellVariablesFromArray (Environment);             // the image sees only these
//     ... start the image ...
//     RestoreShellVariables (&Saved);                       // stores and frees Saved
//   }
#pragma once

#include "Protocol/SimpleFileSystem.h"
#include "Uefi/Uefi.h"

inline constexpr EFI_GUID gShellVariableVendorGuid = {
    0x158DEF5A, 0xF656, 0x419C, {0xB0, 0x27, 0x7A, 0x31, 0x92, 0xC0, 0x79, 0xD2}};
inline constexpr EFI_GUID gShellAliasVendorGuid = {
    0x0053D9D6, 0x2659, 0x4599, {0xA2, 0x6B, 0xEF, 0x45, 0x36, 0xE6, 0x31, 0xA9}};

#define SHELL_VARIABLE_VOLATILE EFI_VARIABLE_BOOTSERVICE_ACCESS
#define SHELL_VARIABLE_NON_VOLATILE (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS)

// One cached (or listed) shell variable; pool record.
struct SHELL_VARIABLE_NODE {
  LIST_NODE Link;
  CHAR16 *Key;        // own copy of the name
  CHAR16 *Value;      // own copy of the value, terminated
  UINT32 Attributes;  // SHELL_VARIABLE_VOLATILE or SHELL_VARIABLE_NON_VOLATILE
};

// A shell file over a shell variable: the eleven words of a first-revision file interface
// followed by the variable's name, inline and terminated. The shell's file kinds create it; the
// Write, Close and Delete members below work on it.
struct SHELL_VARIABLE_FILE {
  UINT64 Revision;
  decltype(EFI_FILE_PROTOCOL::Open) Open;
  decltype(EFI_FILE_PROTOCOL::Close) Close;
  decltype(EFI_FILE_PROTOCOL::Delete) Delete;
  decltype(EFI_FILE_PROTOCOL::Read) Read;
  decltype(EFI_FILE_PROTOCOL::Write) Write;
  decltype(EFI_FILE_PROTOCOL::GetPosition) GetPosition;
  decltype(EFI_FILE_PROTOCOL::SetPosition) SetPosition;
  decltype(EFI_FILE_PROTOCOL::GetInfo) GetInfo;
  decltype(EFI_FILE_PROTOCOL::SetInfo) SetInfo;
  decltype(EFI_FILE_PROTOCOL::Flush) Flush;
  CHAR16 Name[1];
};
static_assert(offsetof(SHELL_VARIABLE_FILE, Write) == offsetof(EFI_FILE_PROTOCOL, Write) &&
                  offsetof(SHELL_VARIABLE_FILE, Flush) == offsetof(EFI_FILE_PROTOCOL, Flush) &&
                  offsetof(SHELL_VARIABLE_FILE, Name) == 88,
              "variable file: first-revision file interface, then the name");

extern "C" {

// Every shell variable the shell knows, filled at start-up; an empty list until then.
extern LIST_NODE mShellVariableCache;

// Replaces the value and attributes of the cached node named Key (exact comparison), or appends
// one. ValueSize bytes of Value are copied (the terminator included, normally); the copy is
// always terminated. EFI_INVALID_PARAMETER for a NULL Key or Value or a zero size,
// EFI_OUT_OF_RESOURCES when a copy fails (the cache is then unchanged).
EFI_STATUS CacheShellVariable(const CHAR16 *Key, const CHAR16 *Value, UINTN ValueSize, UINT32 Attributes);
// Unlinks and frees the node named Key: EFI_NOT_FOUND when absent, EFI_INVALID_PARAMETER for NULL.
EFI_STATUS UncacheShellVariable(const CHAR16 *Key);

// Stores DataSize bytes of Data as the shell variable Name with Attributes, or deletes it when
// DataSize is 0 (deleting an absent variable succeeds), then brings the cache in step. The
// store's error is returned with the cache unchanged. Data needs no terminator.
EFI_STATUS StoreShellVariableData(const CHAR16 *Name, const VOID *Data, UINTN DataSize, UINT32 Attributes);
// The same for a terminated Value (stored without its terminator; "" deletes).
EFI_STATUS StoreShellVariable(const CHAR16 *Name, const CHAR16 *Value, UINT32 Attributes);

// Appends a node for every UEFI variable under gShellVariableVendorGuid. All or nothing: on
// failure the nodes this call appended are freed again and the error is returned.
EFI_STATUS LoadShellVariableList(LIST_NODE *List);
// Frees every node of List with its key and value; List is left empty (NULL is asserted).
VOID FreeShellVariableList(LIST_NODE *List);
// Deletes every current shell variable, then stores every node of List with its volatility
// and frees List's nodes. Carries on past a failing variable; returns the first failure.
EFI_STATUS RestoreShellVariables(LIST_NODE *List);
// Environment: NULL-terminated array of "name=value" strings. Deletes every current shell
// variable and stores each pair as a volatile variable. Nothing is deleted when the pairs cannot
// be copied (EFI_OUT_OF_RESOURCES); a string without '=' or with an empty name is asserted and
// skipped.
EFI_STATUS SetShellVariablesFromArray(CHAR16 *const *Environment);
// *Volatile: TRUE when the variable lacks the non-volatile attribute, or does not exist.
EFI_STATUS IsShellVariableVolatile(const CHAR16 *Name, BOOLEAN *Volatile);

// Lowers the letters A-Z of String (alias names); other characters are left alone. NULL is ignored.
VOID LowerCaseInPlace(CHAR16 *String);

// Members of SHELL_VARIABLE_FILE (This is the variable file).
// Write: appends *BufferSize bytes to the variable's value (a missing variable starts empty) and
// stores it volatile / non-volatile; *BufferSize is left as it is.
EFIAPI EFI_STATUS VariableFileWriteVolatile(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFIAPI EFI_STATUS VariableFileWriteNonVolatile(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
// Close: drops one trailing CR LF from the value, stores it with its own volatility and frees the
// record. EFI_NOT_FOUND when the variable no longer exists (the record is freed as well); when
// its volatility cannot be read the error is returned and the record kept.
EFIAPI EFI_STATUS VariableFileClose(EFI_FILE_PROTOCOL *This);
// Delete: deletes the variable and frees the record. EFI_SUCCESS when the variable is gone
// (also when it never existed), EFI_WARN_DELETE_FAILURE when the store refused.
EFIAPI EFI_STATUS VariableFileDelete(EFI_FILE_PROTOCOL *This);

}  // extern "C"
