// UTF-16 and ASCII strings: length, compare and search, bounded ("safe") copy and append, and
// converters from text to numbers, byte strings, GUIDs and IPv4/IPv6 addresses.
//
// Every length is limited to 1,000,000 characters. Precondition breaches are assertions; where a
// function has a status it returns it after the assertion, and Destination/out-parameters are
// left unchanged on failure.
//
//   CHAR16 Name[16];
//   if (EFI_ERROR (StrCopySafe (Name, ARRAY_SIZE (Name), Source))) { ... }
#pragma once

#include "Uefi/UefiBaseType.h"

extern "C" {
UINTN StrLen(const CHAR16 *String);
UINTN StrSize(const CHAR16 *String);
INTN StrCompare(const CHAR16 *FirstString, const CHAR16 *SecondString);
INTN StrnCompare(const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length);
INTN StrnCompareBody(const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length);
CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString);
UINTN AsciiStrLength(const CHAR8 *String);
UINTN AsciiStrSize(const CHAR8 *String);
INTN AsciiStrnCompare(const CHAR8 *FirstString, const CHAR8 *SecondString, UINTN Length);
UINTN StrnLenS(const CHAR16 *String, UINTN MaxSize);
UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxSize);
BOOLEAN InternalSafeStringNoStrOverlap(const VOID *Base1, UINTN Size1, const VOID *Base2, UINTN Size2);

EFI_STATUS StrCopySafe(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
EFI_STATUS StrCopyNSafe(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);
EFI_STATUS StrAppendSafe(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
EFI_STATUS StrAppendNSafe(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);

EFI_STATUS ParseDecimalStr(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
// EndPointer may be NULL; when given it receives the first character not consumed.
EFI_STATUS ParseHexStr(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
EFI_STATUS ParseHexBytesStr(const CHAR16 *String, UINTN Length, UINT8 *Buffer, UINTN MaxBufferSize);
EFI_STATUS ParseGuidStr(const CHAR16 *String, EFI_GUID *Guid);
// PrefixLength may be NULL; when given it receives the prefix length (32 when none was written).
EFI_STATUS ParseIpv4Str(const CHAR16 *String, EFI_IPv4_ADDRESS *Address, UINT8 *PrefixLength = nullptr);
EFI_STATUS ParseIpv6Str(const CHAR16 *String, EFI_IPv6_ADDRESS *Address);
BOOLEAN IsHexDigitChar(CHAR16 Char);
UINTN HexCharValue(CHAR16 Char);
}
