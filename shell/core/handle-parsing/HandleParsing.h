// Handle parsing: names for protocol and other well-known GUIDs, the handle numbers the shell
// shows, and the driver-model relations between handles.
//
// GUID names come from three sources: the main table, a small legacy table and names registered
// at run time. The names are strings of this library's own HII string package, added to the
// HII database on first need (the image's UefiLibConstructor must have run).
//
//   CHAR16 *Name = GuidToNameString (&gEfiBlockIoProtocolGuid, NULL);   // u"BlockIO", caller frees
//   const EFI_GUID *Guid;
//   if (!EFI_ERROR (NameStringToGuid (u"pcd", NULL, &Guid))) { ... }      // table storage, do not free
//
// Handle numbers start at 1 in the order the boot services list the handles and are never
// reused while the image lives:
//
//   UINTN Number = IndexFromHandle (Handle);        // 0: not a live handle
//   EFI_HANDLE Same = HandleFromIndex (Number);      // NULL: no live handle with that number
//
//   EFI_HANDLE *Drivers; UINTN Count;
//   if (!EFI_ERROR (CollectRelatedHandles (NULL, Controller, HANDLE_REL_MASK_DRIVERS, &Count, &Drivers))) {
//     ...
//     PoolFree (Drivers);
//   }
#pragma once

#include "Protocol/Hii.h"
#include "Uefi/Uefi.h"

extern "C" {

// ---- GUID names ----

// Text of one protocol instance on a handle, short (Verbose FALSE) or long; a pool string the
// caller frees, or NULL when there is nothing to show.
typedef CHAR16 *(*DUMP_PROTOCOL_INFO)(EFI_HANDLE TheHandle, BOOLEAN Verbose);

struct GUID_NAME_ENTRY {
  EFI_STRING_ID StringId;       // the name, in the handle-parsing string package
  const EFI_GUID *Guid;         // NULL closes a table
  DUMP_PROTOCOL_INFO DumpInfo;  // NULL: no dump
};

// Number of rows of the fixed tables (without the closing row).
#define GUID_NAME_MAIN_ROWS 295
#define GUID_NAME_LEGACY_ROWS 3

extern const GUID_NAME_ENTRY GuidNameTable[GUID_NAME_MAIN_ROWS + 1];
extern const GUID_NAME_ENTRY LegacyGuidNameTable[GUID_NAME_LEGACY_ROWS + 1];

// Package-list GUID of the handle-parsing string package.
extern const EFI_GUID gHandleParsingStringPackageListGuid;
// HII handle of the string package; NULL until InitHandleParsingStrings has added it.
extern EFI_HII_HANDLE mHandleParsingHiiHandle;
// Names registered at run time, in insertion order (a pool array; each row owns its GUID).
extern GUID_NAME_ENTRY *DynamicGuidNameList;
extern UINTN DynamicGuidNameCount;

// Adds the string package (device handle: this image) unless it is there already.
VOID InitHandleParsingStrings();

// First row for Guid: registered names first, then the legacy table, then the main table.
const GUID_NAME_ENTRY *FindGuidNameEntry(const EFI_GUID *Guid);
// Pool copy of Guid's name in Language (ASCII; NULL: the best language); NULL when unnamed.
CHAR16 *GuidToNameString(const EFI_GUID *Guid, const CHAR8 *Language);
// Case-insensitive name lookup in the order legacy, main, registered names; the first match
// wins. *Guid points at the row's own storage.
EFI_STATUS NameStringToGuid(const CHAR16 *Name, const CHAR8 *Language, const EFI_GUID **Guid);
// The dump of protocol Guid on Handle, or NULL (no row, no dump function, or NULL arguments).
CHAR16 *DumpProtocolInfo(EFI_HANDLE Handle, const EFI_GUID *Guid, BOOLEAN Verbose);
// Every known GUID (legacy, main, registered) into GuidArray; EFI_BUFFER_TOO_SMALL with the
// number of slots needed in *Count when it is smaller.
EFI_STATUS CopyKnownGuids(EFI_GUID *GuidArray, UINTN *Count);
// Gives a GUID that has no name yet a name, in every language of the package.
// EFI_ACCESS_DENIED when the GUID is named already; EFI_OUT_OF_RESOURCES when the string or the
// row cannot be made.
EFI_STATUS AddGuidName(const EFI_GUID *Guid, const CHAR16 *Name);

// The protocol dumpers, one per row that has a dump (shell/commands/drivers-handles/
// handle-parsing). Weak for the images without them: a missing one reads as NULL and its row has
// no dump. The files that define them declare them plainly (HANDLE_PARSING_DUMPER defined empty
// before this header), so their definitions are strong.
#ifndef HANDLE_PARSING_DUMPER
#define HANDLE_PARSING_DUMPER __attribute__((weak))
#endif
HANDLE_PARSING_DUMPER CHAR16 *DumpLoadedImageInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpDevicePathInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpImageDevicePathInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpBusOverrideInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpSpecVersionInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpTextOutInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpGraphicsOutputInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpEdidDiscoveredInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpEdidActiveInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpBlockIoInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpRootBridgeIoInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpPciIoInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpUsbIoInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpDebugSupportInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpFirmwareManagementInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpAdapterInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);
HANDLE_PARSING_DUMPER CHAR16 *DumpPartitionInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose);

// ---- Handle numbers ----

struct HANDLE_INDEX_ENTRY {
  LIST_NODE Link;
  EFI_HANDLE Handle;  // NULL once the handle was found dead
  UINTN Index;
};

extern LIST_NODE HandleIndexList;
extern UINTN NextHandleIndex;  // 0 until the list is built

// Renumbers every handle 1..N in boot-services order; the status of LocateHandleBuffer.
EFI_STATUS RefreshHandleIndexList();
EFI_HANDLE HandleFromIndex(UINTN Index);
UINTN IndexFromHandle(EFI_HANDLE Handle);

// ---- Relations ----

#define HANDLE_REL_IMAGE 0x2
#define HANDLE_REL_BINDING 0x4
#define HANDLE_REL_DRIVER 0x8
#define HANDLE_REL_BUS_DRIVER 0x10
#define HANDLE_REL_CONFIGURATION 0x20
#define HANDLE_REL_DIAGNOSTICS 0x40
#define HANDLE_REL_COMPONENT_NAME 0x80
#define HANDLE_REL_DEVICE 0x100
#define HANDLE_REL_PARENT 0x200
#define HANDLE_REL_CONTROLLER 0x400
#define HANDLE_REL_CHILD 0x800

// The masks callers use.
#define HANDLE_REL_MASK_DRIVERS (HANDLE_REL_BINDING | HANDLE_REL_DRIVER)
#define HANDLE_REL_MASK_PARENTS HANDLE_REL_PARENT
#define HANDLE_REL_MASK_CONTROLLERS (HANDLE_REL_DEVICE | HANDLE_REL_CONTROLLER)
#define HANDLE_REL_MASK_CHILDREN (HANDLE_REL_DEVICE | HANDLE_REL_CHILD)

// Every handle and its relation bits towards DriverBindingHandle and/or ControllerHandle (one of
// them non-NULL). The caller frees both arrays.
EFI_STATUS ParseHandleRelations(EFI_HANDLE DriverBindingHandle, EFI_HANDLE ControllerHandle, UINTN *HandleCount,
                                EFI_HANDLE **HandleBuffer, UINTN **HandleType);
// The handles whose relation bits hold every bit of Mask, as a NULL-terminated pool array
// (MatchingHandleBuffer may be NULL to count only). EFI_NOT_FOUND when none.
EFI_STATUS CollectRelatedHandles(EFI_HANDLE DriverBindingHandle, EFI_HANDLE ControllerHandle, UINTN Mask,
                                 UINTN *MatchingHandleCount, EFI_HANDLE **MatchingHandleBuffer);
// The children every driver of ControllerHandle created for it, each once; the first *Count
// entries of *Buffer are valid (NULL when there are none).
EFI_STATUS CollectChildControllers(EFI_HANDLE ControllerHandle, UINTN *Count, EFI_HANDLE **Buffer);

// NULL-terminated pool arrays of handles: those carrying Guid (every handle for NULL), and
// those carrying at least one of the GUIDs of a NULL-terminated list (each handle once).
EFI_HANDLE *GetHandlesWithProtocol(const EFI_GUID *Guid);
EFI_HANDLE *GetHandlesWithProtocols(const EFI_GUID *const *GuidList);

// The driver's own name (owned by the driver, not freed) through component name 2, then
// component name; NULL when neither answers.
CHAR16 *DriverNameOfHandle(EFI_HANDLE Handle, const CHAR8 *Language);
// Pool copy of the language to ask a driver for: Language, then "PlatformLang", then the
// driver's first supported language.
CHAR8 *GetDriverBestLanguage(const CHAR8 *SupportedLanguages, const CHAR8 *Language);

}  // extern "C"
