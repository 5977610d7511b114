// The configuration-token database image (a RAW section of ConfigStoreEarly's and of
// ConfigStoreLate's own file) and the HOB that carries the PEI working database into DXE. All
// fields little-endian; offsets count from the first byte of the header. kapu-token-db writes
// the images, config-store/database reads them.
//
//   const PCD_DATABASE_HEADER *Header = (const PCD_DATABASE_HEADER *)Section;
//   UINT32 Descriptor = ((const UINT32 *)((const UINT8 *)Header + Header->TokenTableOffset))[Token - 1];
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gPcdDatabaseSignatureGuid = {
    0x3C7D193C, 0x682C, 0x4C14, {0xA6, 0x8F, 0x55, 0x2D, 0xEA, 0x4F, 0x43, 0x7E}};
// The working PEI database (first HOB of this GUID) and, at the end of PEI, the full PEI image.
inline constexpr EFI_GUID gPcdDatabaseHobGuid = {
    0xEA296D92, 0x0B69, 0x423C, {0x8C, 0x28, 0x33, 0xB4, 0xE0, 0xA9, 0x12, 0x68}};
// The files that hold the two images (ConfigStoreEarly's and ConfigStoreLate's file names).
inline constexpr EFI_GUID gPcdPeiDatabaseFileGuid = {
    0x9B3ADA4F, 0xAE56, 0x4C24, {0x8D, 0xEA, 0xF0, 0x3B, 0x75, 0x58, 0xAE, 0x50}};
inline constexpr EFI_GUID gPcdDxeDatabaseFileGuid = {
    0x80CF7257, 0x87AB, 0x47F9, {0xA3, 0xFE, 0xD5, 0x0B, 0x76, 0xD8, 0x95, 0x41}};

inline constexpr UINT32 PCD_DATABASE_VERSION = 7;

#pragma pack(push, 1)
struct PCD_DATABASE_HEADER {
  EFI_GUID Signature;
  UINT32 Version;
  UINT32 Length;        // working database: header, tables and initialised values
  UINT64 CurrentSkuId;  // 0: the default SKU
  UINT32 FullLength;    // the whole image: working database and SKU delta records
  UINT32 ZeroTailSize;  // zeroed value storage behind the working database in memory
  UINT32 TokenTableOffset;
  UINT32 ExMapOffset;
  UINT32 GuidTableOffset;
  UINT32 StringTableOffset;
  UINT32 SizeTableOffset;
  UINT32 SkuIdTableOffset;
  UINT32 NameTableOffset;  // 0: no names
  UINT16 LocalTokenCount;
  UINT16 ExTokenCount;
  UINT16 GuidTableCount;
  UINT8 Reserved[6];
};

struct PCD_EX_MAP_ENTRY {
  UINT32 ExTokenNumber;
  UINT16 TokenNumber;  // system token number
  UINT16 GuidIndex;
};

struct PCD_NAME_TABLE_ENTRY {
  UINT32 SpaceNameOffset;  // string-table offsets of ASCII names
  UINT32 TokenNameOffset;
};

struct PCD_VARIABLE_HEADER {
  UINT32 NameOffset;     // string-table offset of the UTF-16 name
  UINT32 DefaultOffset;  // database offset of the default (string-default types: of its string offset)
  UINT16 GuidIndex;      // vendor GUID
  UINT16 VariableOffset;
  UINT32 Attributes;  // 0: the existing variable's, or 7 for a new one
  UINT16 Property;    // PCD_VARIABLE_READ_ONLY
  UINT16 Reserved;
};

struct PCD_SKU_DELTA_HEADER {
  UINT64 SkuId;
  UINT64 BaseSkuId;  // only records relative to the defaults (0) are applied
  UINT32 Length;     // bytes of the record from its start; UINT32 patches follow the header
};
#pragma pack(pop)
static_assert(sizeof(PCD_DATABASE_HEADER) == 80 && offsetof(PCD_DATABASE_HEADER, Length) == 20 &&
                  offsetof(PCD_DATABASE_HEADER, CurrentSkuId) == 24 &&
                  offsetof(PCD_DATABASE_HEADER, FullLength) == 32 &&
                  offsetof(PCD_DATABASE_HEADER, TokenTableOffset) == 40 &&
                  offsetof(PCD_DATABASE_HEADER, NameTableOffset) == 64 &&
                  offsetof(PCD_DATABASE_HEADER, LocalTokenCount) == 68 &&
                  offsetof(PCD_DATABASE_HEADER, GuidTableCount) == 72,
              "database header");
static_assert(sizeof(PCD_EX_MAP_ENTRY) == 8 && offsetof(PCD_EX_MAP_ENTRY, GuidIndex) == 6, "ex-token map entry");
static_assert(sizeof(PCD_NAME_TABLE_ENTRY) == 8, "name table entry");
static_assert(sizeof(PCD_VARIABLE_HEADER) == 20 && offsetof(PCD_VARIABLE_HEADER, VariableOffset) == 10 &&
                  offsetof(PCD_VARIABLE_HEADER, Property) == 16,
              "variable header");
static_assert(sizeof(PCD_SKU_DELTA_HEADER) == 20, "SKU delta record header");

// Local-token descriptor fields.
inline constexpr UINT32 PCD_STORAGE_MASK = 0xD0000000;
inline constexpr UINT32 PCD_STORAGE_DATA = 0x00000000;
inline constexpr UINT32 PCD_STORAGE_STRING = 0x10000000;
inline constexpr UINT32 PCD_STORAGE_VPD = 0x40000000;
inline constexpr UINT32 PCD_STORAGE_VARIABLE = 0x80000000;
inline constexpr UINT32 PCD_STORAGE_VARIABLE_STRING_DEFAULT = 0x90000000;
inline constexpr UINT32 PCD_SIZE_SHIFT = 24;
inline constexpr UINT32 PCD_SIZE_MASK = 0x0F000000;
inline constexpr UINT32 PCD_BOOLEAN_BIT = 0x00100000;
inline constexpr UINT32 PCD_OFFSET_MASK = 0x20EFFFFF;

inline constexpr UINT16 PCD_VARIABLE_READ_ONLY = 0x0001;

// A patch of a SKU delta record: bits 0-23 offset into the working database, bits 24-31 the byte.
inline constexpr UINT32 PCD_PATCH_OFFSET_MASK = 0x00FFFFFF;
inline constexpr UINT32 PCD_PATCH_VALUE_SHIFT = 24;

// The largest PEI working database (Length + ZeroTailSize): it must fit one GUID HOB.
inline constexpr UINT32 PCD_PEI_DATABASE_LIMIT = 0xFFE0;
