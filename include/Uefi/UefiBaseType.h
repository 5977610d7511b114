// Base UEFI types shared by every module and by the host build.
//
// Both builds use the same layouts: the firmware build targets x86_64-windows
// (LLP64), the host build Linux (LP64), so nothing here uses `long` or `wchar_t`.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Supplies the vocabulary the protocol headers build on: fixed-width types, the calling
// convention, status codes, shared records, and helpers for lists, signatures and page arithmetic.
// Interface members carry this attribute because a Linux compiler would otherwise pass arguments
// in different registers from UEFI code. Functions stored in those members need it as well. The
// asserts stop a build whose type sizes differ from the expected layout.
#define EFIAPI __attribute__((ms_abi))

typedef uint8_t UINT8;
typedef int8_t INT8;
typedef uint16_t UINT16;
typedef int16_t INT16;
typedef uint32_t UINT32;
typedef int32_t INT32;
typedef uint64_t UINT64;
typedef int64_t INT64;
typedef uint64_t UINTN;
typedef int64_t INTN;
// A plain byte, not bool: conversion keeps the low 8 bits, so a flag test such as Value & 0x100
// must be compared with 0 before it is stored.
typedef uint8_t BOOLEAN;
typedef char CHAR8;
typedef char16_t CHAR16;
typedef void VOID;

typedef UINTN EFI_STATUS;
typedef UINTN RETURN_STATUS;
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_LBA;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

#ifndef TRUE
#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)
#endif

#define IN
#define OUT
#define OPTIONAL
#define CONST const

static_assert(sizeof(UINTN) == 8 && sizeof(CHAR16) == 2 && sizeof(BOOLEAN) == 1, "base type sizes");

// The first three fields are stored little-endian and Data4 byte by byte, so a Data1 of 0x387477C1
// lies in memory as C1 77 74 38.
struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16 && alignof(EFI_GUID) == 4, "EFI_GUID");
static_assert(offsetof(EFI_GUID, Data2) == 4 && offsetof(EFI_GUID, Data3) == 6 && offsetof(EFI_GUID, Data4) == 8,
              "EFI_GUID fields");

// Status values. Errors carry bit 63; warnings do not.
#define MAX_BIT 0x8000000000000000ULL
#define ENCODE_ERROR(Code) ((EFI_STATUS)(MAX_BIT | (Code)))
#define ENCODE_WARNING(Code) ((EFI_STATUS)(Code))
// Bit 63 is the sign bit of INTN, so errors test negative. Success and warnings both pass as
// non-errors; compare with EFI_SUCCESS where a warning matters.
#define EFI_ERROR(Status) (((INTN)(EFI_STATUS)(Status)) < 0)

#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_LOAD_ERROR ENCODE_ERROR(1)
#define EFI_INVALID_PARAMETER ENCODE_ERROR(2)
#define EFI_UNSUPPORTED ENCODE_ERROR(3)
#define EFI_BAD_BUFFER_SIZE ENCODE_ERROR(4)
#define EFI_BUFFER_TOO_SMALL ENCODE_ERROR(5)
#define EFI_NOT_READY ENCODE_ERROR(6)
#define EFI_DEVICE_ERROR ENCODE_ERROR(7)
#define EFI_WRITE_PROTECTED ENCODE_ERROR(8)
#define EFI_OUT_OF_RESOURCES ENCODE_ERROR(9)
#define EFI_VOLUME_CORRUPTED ENCODE_ERROR(10)
#define EFI_VOLUME_FULL ENCODE_ERROR(11)
#define EFI_NO_MEDIA ENCODE_ERROR(12)
#define EFI_MEDIA_CHANGED ENCODE_ERROR(13)
#define EFI_NOT_FOUND ENCODE_ERROR(14)
#define EFI_ACCESS_DENIED ENCODE_ERROR(15)
#define EFI_NO_RESPONSE ENCODE_ERROR(16)
#define EFI_NO_MAPPING ENCODE_ERROR(17)
#define EFI_TIMEOUT ENCODE_ERROR(18)
#define EFI_NOT_STARTED ENCODE_ERROR(19)
#define EFI_ALREADY_STARTED ENCODE_ERROR(20)
#define EFI_ABORTED ENCODE_ERROR(21)
#define EFI_ICMP_ERROR ENCODE_ERROR(22)
#define EFI_TFTP_ERROR ENCODE_ERROR(23)
#define EFI_PROTOCOL_ERROR ENCODE_ERROR(24)
#define EFI_INCOMPATIBLE_VERSION ENCODE_ERROR(25)
#define EFI_SECURITY_VIOLATION ENCODE_ERROR(26)
#define EFI_CRC_ERROR ENCODE_ERROR(27)
#define EFI_END_OF_MEDIA ENCODE_ERROR(28)
#define EFI_END_OF_FILE ENCODE_ERROR(31)
#define EFI_INVALID_LANGUAGE ENCODE_ERROR(32)
#define EFI_COMPROMISED_DATA ENCODE_ERROR(33)
#define EFI_HTTP_ERROR ENCODE_ERROR(35)
// Sets bit 61 besides bit 63, so it differs from EFI_INVALID_PARAMETER although both have 2 in the
// low 32 bits.
#define EFI_NOT_AVAILABLE_YET ((EFI_STATUS)0xA000000000000002ULL)

#define EFI_WARN_UNKNOWN_GLYPH ENCODE_WARNING(1)
#define EFI_WARN_DELETE_FAILURE ENCODE_WARNING(2)
#define EFI_WARN_WRITE_FAILURE ENCODE_WARNING(3)
#define EFI_WARN_BUFFER_TOO_SMALL ENCODE_WARNING(4)
#define EFI_WARN_STALE_DATA ENCODE_WARNING(5)
#define EFI_WARN_FILE_SYSTEM ENCODE_WARNING(6)

#define RETURN_SUCCESS EFI_SUCCESS
#define RETURN_BUFFER_TOO_SMALL EFI_BUFFER_TOO_SMALL

// Longest string, in characters, that the string and print code accept (UTF-16 and ASCII alike).
// The assertion texts of those checks keep the older name below, word for word: tests pin them.
#define MAX_STRING_LENGTH 1000000U

struct EFI_TIME {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
  UINT8 Pad1;
  UINT32 Nanosecond;
  // Minutes in the sense local time = UTC - TimeZone, so UTC-8 is +480; 0x7FF means unspecified.
  INT16 TimeZone;
  UINT8 Daylight;
  UINT8 Pad2;
};
static_assert(sizeof(EFI_TIME) == 16, "EFI_TIME");

struct EFI_TIME_CAPABILITIES {
  UINT32 Resolution;
  UINT32 Accuracy;
  BOOLEAN SetsToZero;
};

struct EFI_MAC_ADDRESS {
  UINT8 Addr[32];
};
struct EFI_IPv4_ADDRESS {
  UINT8 Addr[4];
};
struct EFI_IPv6_ADDRESS {
  UINT8 Addr[16];
};
// Nothing here records which form is held, so it must be known separately, as with the IPv6
// argument of MCastIpToMac. The UINT32 view gives the union 4-byte alignment.
union EFI_IP_ADDRESS {
  UINT32 Addr[4];
  EFI_IPv4_ADDRESS v4;
  EFI_IPv6_ADDRESS v6;
};
static_assert(sizeof(EFI_MAC_ADDRESS) == 32 && sizeof(EFI_IP_ADDRESS) == 16, "address sizes");

// Circular doubly linked list node; also the list head.
struct LIST_NODE {
  // In an empty list both links of the head point to the head itself, so a zero-filled head is not
  // an empty list.
  LIST_NODE *ForwardLink;
  LIST_NODE *BackLink;
};
typedef LIST_NODE LIST_ENTRY;
static_assert(sizeof(LIST_NODE) == 16, "LIST_NODE");

// Steps back from a member to its enclosing record: a Field at offset 0x10 and address 0x2010
// gives 0x2000. The list head is not inside a record, so stop a walk before converting it.
#define BASE_CR(Record, TYPE, Field) ((TYPE *)((CHAR8 *)(Record)-offsetof(TYPE, Field)))
#define SIGNATURE_16(A, B) ((A) | ((B) << 8))
// The first character takes the lowest byte, so the text reads in order in little-endian memory:
// 'A','B','C','D' gives 0x44434241.
#define SIGNATURE_32(A, B, C, D) (SIGNATURE_16(A, B) | (SIGNATURE_16(C, D) << 16))
#define SIGNATURE_64(A, B, C, D, E, F, G, H) (SIGNATURE_32(A, B, C, D) | ((UINT64)(SIGNATURE_32(E, F, G, H)) << 32))

// Alignment must be a power of two for the mask to work. 0x1234 aligned to 0x1000 gains 0xDCC and
// becomes 0x2000; an aligned value gains 0. Arguments are evaluated more than once.
#define ALIGN_VALUE(Value, Alignment) ((Value) + (((Alignment) - (Value)) & ((Alignment)-1)))
#define EFI_PAGE_SIZE 0x1000
#define EFI_PAGE_MASK 0xFFF
#define EFI_PAGE_SHIFT 12
// Rounds up without adding to Size first, so a size near the type's maximum does not wrap: 0x1001
// gives 2 pages, 0 gives 0.
#define EFI_SIZE_TO_PAGES(Size) (((Size) >> EFI_PAGE_SHIFT) + (((Size)&EFI_PAGE_MASK) ? 1 : 0))
// Shifts in the type of Pages, so counts from 0x100000 up need a 64-bit argument.
#define EFI_PAGES_TO_SIZE(Pages) ((Pages) << EFI_PAGE_SHIFT)
// Needs a real array; an array parameter has decayed to a pointer and gives a wrong count.
#define ARRAY_SIZE(Array) (sizeof(Array) / sizeof((Array)[0]))
