// The man-page reader: finds a command's help text and returns the requested sections of it.
//
// Help text format: a title line ".TH name ..." starts a page, ".SH NAME" lines start its
// sections, lines beginning with "#" are comments. The text comes from the registered command's
// help (through the source the shell core binds), else from "<name>.man" found along "path" or
// on the shell's own device, else from the HII strings inside "<name>.efi".
//
//   ManPagesBind (&Binding);                              // once, by the shell core
//   CHAR16 *Help = NULL;
//   if (!EFI_ERROR (LoadManPageText (u"ls", u"ls", u"NAME,SYNOPSIS", &Help))) { ...; PoolFree (Help); }
#pragma once

#include "Protocol/DevicePath.h"
#include "Protocol/ShellParameters.h"
#include "Uefi/Uefi.h"

// The help text of a registered command (its HII help string in the best language), else of a
// dynamic command (asked for "en"): a new pool string, or NULL when the command has none.
typedef CHAR16 *(*SHELL_MAN_HELP_SOURCE)(const CHAR16 *Command);

// What the reader needs from the shell core.
struct SHELL_MAN_PAGE_BINDING {
  SHELL_MAN_HELP_SOURCE CommandHelp;               // may be NULL: no registered help
  EFI_DEVICE_PATH_PROTOCOL *ShellImageDevicePath;  // the device the shell was loaded from; may be NULL
  EFI_HANDLE ShellImageHandle;                     // parent of images loaded for their help strings
};

// Lines are read into a buffer of this many bytes; longer lines are cut.
#define MAN_LINE_BUFFER_SIZE 1024

extern "C" {

VOID ManPagesBind(const SHELL_MAN_PAGE_BINDING *Binding);

// Sections: NULL for all, or a comma-separated list of section names. *HelpText receives a new
// pool string (caller frees) of the selected section bodies, each line ended by CR LF.
EFI_STATUS LoadManPageText(const CHAR16 *ManFileName, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText);
// Leaves File after the title line of Command's page: the page titled with the whole name, else
// the first page whose title is the start of the name.
EFI_STATUS ManFindTitle(SHELL_FILE_HANDLE File, const CHAR16 *Command, BOOLEAN *Ascii);
// Appends the selected section bodies of the page at File's position to *HelpText.
EFI_STATUS ManCollectSections(SHELL_FILE_HANDLE File, const CHAR16 *Sections, CHAR16 **HelpText, UINTN *HelpSize,
                              BOOLEAN Ascii);

}  // extern "C"
