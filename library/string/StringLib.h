// UTF-16 and ASCII strings: length, compare and search, bounded ("safe") copy and append, and
// converters from text to numbers, byte strings, GUIDs and IPv4/IPv6 addresses.
//
// Every length is limited to 1,000,000 characters and UTF-16 strings live at even addresses.
// Precondition breaches are assertions. After one, a function with a status returns it and
// leaves Destination and its out-parameters unchanged; length, compare and search functions
// return 0 (NULL for StrStr) for a NULL or misaligned string instead of reading it.
//
//   CHAR16 Name[16];
//   if (EFI_ERROR (StrCopySafe (Name, ARRAY_SIZE (Name), Source))) { ... }
//
//   UINTN Value;
//   CHAR16 *End;
//   if (!EFI_ERROR (ParseHexStr (Text, &End, &Value)) && End != Text && *End == 0) { ... }
#pragma once

#include "Uefi/UefiBaseType.h"

extern "C" {
// Characters before the terminator; StrSize is 2 * StrLen + 2 (0 for a NULL or misaligned string).
UINTN StrLen(const CHAR16 *String);
UINTN StrSize(const CHAR16 *String);
// 0 when equal, else the first differing unit of the first string minus that of the second.
INTN StrCompare(const CHAR16 *FirstString, const CHAR16 *SecondString);
// As StrCompare over at most Length characters; Length 0 gives 0 without any check.
INTN StrnCompare(const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length);
// StrnCompare for callers that know Length is not 0.
INTN StrnCompareBody(const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length);
// First occurrence of SearchString, String itself for an empty one, NULL when absent.
CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString);
UINTN AsciiStrLength(const CHAR8 *String);
UINTN AsciiStrSize(const CHAR8 *String);
// Bytes compare as signed 8-bit values; 0 when the first Length characters agree.
INTN AsciiStrnCompare(const CHAR8 *FirstString, const CHAR8 *SecondString, UINTN Length);
// 0 for a NULL String or MaxSize 0, else the length but at most MaxSize.
UINTN StrnLenS(const CHAR16 *String, UINTN MaxSize);
UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxSize);
// TRUE when the UTF-16 ranges (sizes in characters) do not overlap.
BOOLEAN InternalSafeStringNoStrOverlap(const VOID *Base1, UINTN Size1, const VOID *Base2, UINTN Size2);

// Copy and append into a buffer of DestMax characters: EFI_SUCCESS, or EFI_INVALID_PARAMETER
// (NULL pointer, DestMax 0 or above the limit), EFI_BAD_BUFFER_SIZE (append: Destination has
// no terminator within DestMax), EFI_BUFFER_TOO_SMALL (the result would not fit with its
// terminator), EFI_ACCESS_DENIED (overlapping buffers). The N forms take at most Length
// characters of Source.
EFI_STATUS StrCopySafe(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
EFI_STATUS StrCopyNSafe(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);
EFI_STATUS StrAppendSafe(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
EFI_STATUS StrAppendNSafe(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);

// Number readers: skip blanks, tabs and leading zeros, then read digits ("0x"/"0X" may start a
// hex number). EFI_UNSUPPORTED with Data all-ones on overflow; EFI_SUCCESS otherwise (0 when
// there are no digits). EndPointer may be NULL; when given it receives the first character
// not consumed (String itself when nothing was, e.g. for hex text "x1F", which gives 0).
EFI_STATUS ParseDecimalStr(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
EFI_STATUS ParseHexStr(const CHAR16 *String, CHAR16 **EndPointer, UINTN *Data);
// Exactly Length (even) hex characters into Length / 2 bytes, high nibble first;
// EFI_UNSUPPORTED when any of them is not a hex digit, before anything is written.
EFI_STATUS ParseHexBytesStr(const CHAR16 *String, UINTN Length, UINT8 *Buffer, UINTN MaxBufferSize);
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (no braces; what follows is not examined).
EFI_STATUS ParseGuidStr(const CHAR16 *String, EFI_GUID *Guid);
// The whole string must be an address with an optional "/prefix" (at most 32 or 128), else
// EFI_INVALID_PARAMETER. PrefixLength may be NULL; when given it receives the prefix length
// (32 or 128 when the text has none). Out-parameters are written only on success.
EFI_STATUS ParseIpv4Str(const CHAR16 *String, EFI_IPv4_ADDRESS *Address, UINT8 *PrefixLength = nullptr);
EFI_STATUS ParseIpv6Str(const CHAR16 *String, EFI_IPv6_ADDRESS *Address, UINT8 *PrefixLength = nullptr);
BOOLEAN IsHexDigitChar(CHAR16 Char);
// 0-15 for a hex digit (either case); 0 for any other character.
UINTN HexCharValue(CHAR16 Char);
}
