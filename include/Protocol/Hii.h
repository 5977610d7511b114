// HII package records and the HII database, string and configuration-routing protocols.
#pragma once

// The interface tables keep their parameter lists wrapped under each member (clang-format 14
// would move them onto a line of their own).
// clang-format off

#include "Uefi/UefiBaseType.h"

// Gives the packed records and call tables through which drivers publish forms and strings and
// read them back. A package list passed to NewPackageList yields a handle, and the string protocol
// needs that handle together with a string id to find a text. The configuration routing table
// works on configuration strings instead of handles. Record layouts and slot orders are a binary
// contract with separately built images, so the static_asserts stop the build when a size or a
// checked offset shifts.
struct EFI_DEVICE_PATH_PROTOCOL;

inline constexpr EFI_GUID gEfiHiiDatabaseProtocolGuid = {
    0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};
inline constexpr EFI_GUID gEfiHiiStringProtocolGuid = {
    0x0FD96974, 0x23AA, 0x4CDC, {0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A}};
inline constexpr EFI_GUID gEfiHiiConfigRoutingProtocolGuid = {
    0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}};
inline constexpr EFI_GUID gEfiHiiFontProtocolGuid = {
    0xE9CA4775, 0x8657, 0x47FC, {0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24}};
inline constexpr EFI_GUID gEfiHiiImageProtocolGuid = {
    0x31A6406A, 0x6BDF, 0x4E46, {0xB2, 0xA2, 0xEB, 0xAA, 0x89, 0xC4, 0x09, 0x20}};
// Unlike the GUIDs above, this one does not lead to a table of functions: its interface pointer is
// the package list itself, as the EFI_HII_PACKAGE_LIST_PROTOCOL alias below expresses.
inline constexpr EFI_GUID gEfiHiiPackageListProtocolGuid = {
    0x6A1EE763, 0xD47A, 0x43B4, {0xAA, 0xBE, 0xEF, 0x1D, 0xE2, 0xAB, 0x56, 0xFC}};

// Opaque: callers pass it back unchanged and must not dereference it.
typedef VOID *EFI_HII_HANDLE;
// An id has meaning only together with a package list handle; the same number in another list is a
// different string.
typedef UINT16 EFI_STRING_ID;
// The pointee is not const, and "const EFI_STRING" in the tables below makes only the pointer
// const, so a const CHAR16 * argument needs a cast.
typedef CHAR16 *EFI_STRING;
typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;

#pragma pack(push, 1)
// Byte packing matters because these records are read straight out of a byte stream, where a
// package can start at an odd offset. The packages follow this header directly, and PackageLength
// counts the header too.
struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  UINT32 PackageLength;
};
// 24-bit length and an 8-bit type packed in one 32-bit word.
struct EFI_HII_PACKAGE_HEADER {
  // Length takes the low 24 bits and includes this header, so the next package starts Length bytes
  // after this one. Bytes 34 00 00 04 read as length 0x34, type EFI_HII_PACKAGE_STRINGS.
  UINT32 Length : 24;
  UINT32 Type : 8;
};
struct EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 HdrSize;
  // Counted from the start of the package, not from the end of this header, and leads to the first
  // string block.
  UINT32 StringInfoOffset;
  CHAR16 LanguageWindow[16];
  EFI_STRING_ID LanguageName;
  // Really a NUL-terminated tag of variable length, so sizeof the struct is not the header's size.
  // With "en-US" the header takes 46 + 6 = 52 bytes.
  CHAR8 Language[1];
};
// Only the type byte is common; what follows depends on it. Blocks carry no id of their own, so
// finding a string means walking from the first block and counting ids from 1.
struct EFI_HII_STRING_BLOCK {
  UINT8 BlockType;
};
#pragma pack(pop)
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20, "package list header");
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4, "package header");
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, Language) == 46, "string package header");
typedef EFI_HII_PACKAGE_LIST_HEADER EFI_HII_PACKAGE_LIST_PROTOCOL;

// A search filter for ListPackageLists rather than a type found in a package.
#define EFI_HII_PACKAGE_TYPE_ALL 0x00
#define EFI_HII_PACKAGE_TYPE_GUID 0x01
#define EFI_HII_PACKAGE_FORMS 0x02
#define EFI_HII_PACKAGE_STRINGS 0x04
#define EFI_HII_PACKAGE_FONTS 0x05
#define EFI_HII_PACKAGE_IMAGES 0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS 0x07
#define EFI_HII_PACKAGE_DEVICE_PATH 0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT 0x09
#define EFI_HII_PACKAGE_ANIMATIONS 0x0A
#define EFI_HII_PACKAGE_END 0xDF

// String block types.
#define EFI_HII_SIBT_END 0x00
#define EFI_HII_SIBT_STRING_SCSU 0x10
#define EFI_HII_SIBT_STRING_SCSU_FONT 0x11
#define EFI_HII_SIBT_STRINGS_SCSU 0x12
#define EFI_HII_SIBT_STRINGS_SCSU_FONT 0x13
#define EFI_HII_SIBT_STRING_UCS2 0x14
#define EFI_HII_SIBT_STRING_UCS2_FONT 0x15
#define EFI_HII_SIBT_STRINGS_UCS2 0x16
#define EFI_HII_SIBT_STRINGS_UCS2_FONT 0x17
// Uses up one id, although its body holds only the id of the string it repeats.
#define EFI_HII_SIBT_DUPLICATE 0x20
// The skip blocks advance the id counter without text: at id 5, a SKIP1 with count 3 makes the
// next string id 8. SKIP2 has a 16-bit count, SKIP1 an 8-bit one.
#define EFI_HII_SIBT_SKIP2 0x21
#define EFI_HII_SIBT_SKIP1 0x22
#define EFI_HII_SIBT_EXT1 0x30
#define EFI_HII_SIBT_EXT2 0x31
#define EFI_HII_SIBT_EXT4 0x32
#define EFI_HII_SIBT_FONT 0x40

struct EFI_FONT_INFO;

struct EFI_HII_DATABASE_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                                    const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

struct EFI_HII_DATABASE_PROTOCOL {
  EFI_STATUS(EFIAPI *NewPackageList)(const EFI_HII_DATABASE_PROTOCOL *This,
                                     const EFI_HII_PACKAGE_LIST_HEADER *PackageList, EFI_HANDLE DriverHandle,
                                     EFI_HII_HANDLE *Handle);
  EFI_STATUS(EFIAPI *RemovePackageList)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle);
  EFI_STATUS(EFIAPI *UpdatePackageList)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                        const EFI_HII_PACKAGE_LIST_HEADER *PackageList);
  // HandleBufferLength is in bytes, not handles; too small a buffer gives EFI_BUFFER_TOO_SMALL and
  // the size needed.
  EFI_STATUS(EFIAPI *ListPackageLists)(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                       const EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
                                       EFI_HII_HANDLE *Handle);
  EFI_STATUS(EFIAPI *ExportPackageLists)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                         UINTN *BufferSize, EFI_HII_PACKAGE_LIST_HEADER *Buffer);
  EFI_STATUS(EFIAPI *RegisterPackageNotify)(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                            const EFI_GUID *PackageGuid, EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                            EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE *NotifyHandle);
  // Takes the NotifyHandle that RegisterPackageNotify returned, so a registrant must keep it.
  EFI_STATUS(EFIAPI *UnregisterPackageNotify)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotificationHandle);
  EFI_STATUS(EFIAPI *FindKeyboardLayouts)(const EFI_HII_DATABASE_PROTOCOL *This, UINT16 *KeyGuidBufferLength,
                                          EFI_GUID *KeyGuidBuffer);
  EFI_STATUS(EFIAPI *GetKeyboardLayout)(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid,
                                        UINT16 *KeyboardLayoutLength, VOID *KeyboardLayout);
  EFI_STATUS(EFIAPI *SetKeyboardLayout)(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid);
  EFI_STATUS(EFIAPI *GetPackageListHandle)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE PackageListHandle,
                                           EFI_HANDLE *DriverHandle);
};
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 88, "HII database protocol");

struct EFI_HII_STRING_PROTOCOL {
  EFI_STATUS(EFIAPI *NewString)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                EFI_STRING_ID *StringId, const CHAR8 *Language, const CHAR16 *LanguageName,
                                const EFI_STRING String, const EFI_FONT_INFO *StringFontInfo);
  // StringSize is in bytes including the NUL: "Boot" needs 10.
  EFI_STATUS(EFIAPI *GetString)(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language,
                                EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, EFI_STRING String,
                                UINTN *StringSize, EFI_FONT_INFO **StringFontInfo);
  EFI_STATUS(EFIAPI *SetString)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                EFI_STRING_ID StringId, const CHAR8 *Language, const EFI_STRING String,
                                const EFI_FONT_INFO *StringFontInfo);
  EFI_STATUS(EFIAPI *GetLanguages)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                   CHAR8 *Languages, UINTN *LanguagesSize);
  EFI_STATUS(EFIAPI *GetSecondaryLanguages)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                            const CHAR8 *PrimaryLanguage, CHAR8 *SecondaryLanguages,
                                            UINTN *SecondaryLanguagesSize);
};
static_assert(sizeof(EFI_HII_STRING_PROTOCOL) == 40, "HII string protocol");

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  // Progress points into the caller's Request and must not be freed; Results is a new pool string
  // that the caller frees.
  EFI_STATUS(EFIAPI *ExtractConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Request,
                                    EFI_STRING *Progress, EFI_STRING *Results);
  EFI_STATUS(EFIAPI *ExportConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results);
  EFI_STATUS(EFIAPI *RouteConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Configuration,
                                  EFI_STRING *Progress);
  EFI_STATUS(EFIAPI *BlockToConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigRequest,
                                    const UINT8 *Block, const UINTN BlockSize, EFI_STRING *Config,
                                    EFI_STRING *Progress);
  // Reverse of BlockToConfig. On success BlockSize returns the offset of the last byte written,
  // not a length.
  EFI_STATUS(EFIAPI *ConfigToBlock)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigResp,
                                    UINT8 *Block, UINTN *BlockSize, EFI_STRING *Progress);
  EFI_STATUS(EFIAPI *GetAltConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigResp,
                                   const EFI_GUID *Guid, const EFI_STRING Name,
                                   const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId,
                                   EFI_STRING *AltCfgResp);
};
static_assert(sizeof(EFI_HII_CONFIG_ROUTING_PROTOCOL) == 48, "HII config routing protocol");

// The font and image protocols are only located by this system; their members are not called.
struct EFI_HII_FONT_PROTOCOL;
// Both types stay incomplete, so code can hold pointers to them but any member access fails to
// compile.
struct EFI_HII_IMAGE_PROTOCOL;
// clang-format on
