// Private helpers of the string library: unit access at any address, and the check that
// reports a failed precondition and returns its status.
#pragma once

#include "Uefi/UefiBaseType.h"
#include "library/debug/DebugLib.h"

// A misaligned UTF-16 string is a reported breach that the safe and parsing functions still
// carry out, so every unit is read and written through these, which are defined at any
// address and compile to a plain 16-bit move.
static inline CHAR16 LoadUnit(const CHAR16 *Address) {
  CHAR16 Unit;
  __builtin_memcpy(&Unit, Address, sizeof(Unit));
  return Unit;
}

static inline VOID StoreUnit(CHAR16 *Address, CHAR16 Unit) { __builtin_memcpy(Address, &Unit, sizeof(Unit)); }

static inline BOOLEAN IsOddAddress(const VOID *Address) { return ((UINTN)Address & 0x00000001) != 0; }

// Reports Text and returns Status from the calling function when Expression does not hold.
#define STRING_CHECK(Expression, Text, Status) \
  do {                                         \
    if (!(Expression)) {                       \
      ASSERT_TEXT(FALSE, Text);                \
      return (Status);                         \
    }                                          \
  } while (FALSE)

#define STRING_MAX_UNICODE MAX_STRING_LENGTH
#define STRING_MAX_ASCII MAX_STRING_LENGTH

// The checks every text converter starts with: String at an even address (reported only),
// String and the output (reported as OutputText) not NULL.
static inline EFI_STATUS CheckConverterArguments(const CHAR16 *String, const VOID *Output, const CHAR8 *OutputText) {
  ASSERT_TEXT(!IsOddAddress(String), "((UINTN) String & 0x00000001) == 0");
  STRING_CHECK(String != nullptr, "(String != ((void *) 0))", EFI_INVALID_PARAMETER);
  STRING_CHECK(Output != nullptr, OutputText, EFI_INVALID_PARAMETER);
  return EFI_SUCCESS;
}
