// dmpstore [-all | [-guid guid]] [name] [-s file | -l file | -d] [-sfo]: lists, deletes, saves or
// restores the variables that match.
#include "Debug1Strings.h"
#include "Uefi/GlobalVariable.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/commands/debug-editors/debug1/VariableCommands.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Selects variables by name and GUID and shows, deletes, saves or loads them. ReadRequest turns
// the options into a DMPSTORE_REQUEST, which RunDmpStore follows: it opens the file if the action
// needs one, then calls LoadVariableFile for a load and ProcessVariables for everything else. Both
// report through Found whether anything matched, and that decides the message and the result. A
// save writes to a SAVE_TARGET, whose new file takes the final name only after ProcessVariables
// has succeeded.
constexpr CHAR16 kDmpStore[] = u"dmpstore";
constinit const SHELL_OPTION_ITEM mDmpStoreOptions[] = {
    {u"-d", OptionFlag},     {u"-l", OptionValue},  {u"-s", OptionValue}, {u"-all", OptionFlag},
    {u"-guid", OptionValue}, {u"-sfo", OptionFlag}, {nullptr, OptionEnd}};

struct DMPSTORE_REQUEST {
  const CHAR16 *Name;  // pattern, or NULL
  EFI_GUID Guid;       // filter unless AllGuids
  BOOLEAN AllGuids;
  BOOLEAN Sfo;
  DMPSTORE_ACTION Action;
  // Stays null for showing and deleting; the text belongs to the argument package and is not freed
  // here.
  const CHAR16 *FileName;  // for save and load
};

// The options' conflicts, the GUID filter and the file names. FALSE after the message.
BOOLEAN ReadRequest(const SHELL_ARG_PACKAGE *Package, DMPSTORE_REQUEST *Request) {
  const BOOLEAN Delete = ShellLibArgFlag(Package, u"-d");
  const BOOLEAN Load = ShellLibArgFlag(Package, u"-l");
  const BOOLEAN Save = ShellLibArgFlag(Package, u"-s");
  const BOOLEAN All = ShellLibArgFlag(Package, u"-all");
  const BOOLEAN GuidGiven = ShellLibArgFlag(Package, u"-guid");
  Request->Sfo = ShellLibArgFlag(Package, u"-sfo");
  const CHAR16 *Conflict[2] = {};
  // Only the first conflict in this order is reported: -d with both -l and -s names -l and -s, and
  // -d comes up once one of those is gone.
  if (All && GuidGiven) {
    Conflict[0] = u"-all", Conflict[1] = u"-guid";
  } else if (Load && Save) {
    Conflict[0] = u"-l", Conflict[1] = u"-s";
  } else if (Delete && (Save || Load)) {
    Conflict[0] = u"-l or -s", Conflict[1] = u"-d";
  } else if (Request->Sfo && (Save || Load)) {
    Conflict[0] = u"-l or -s", Conflict[1] = u"-sfo";
  }
  if (Conflict[0] != nullptr) {
    CmdLibPrint(STR_GEN_FLAG_CONFLICT, kDmpStore, Conflict[0], Conflict[1]);
    return FALSE;
  }
  Request->AllGuids = All;
  // Without -all and -guid, only variables under the UEFI global variable GUID are considered.
  Request->Guid = gEfiGlobalVariableGuid;
  if (GuidGiven) {
    const CHAR16 *Text = ShellLibArgValue(Package, u"-guid");
    if (Text == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kDmpStore, u"-guid");
      return FALSE;
    }
    if (!ReadVariableGuid(kDmpStore, Text, &Request->Guid)) {
      return FALSE;
    }
  }
  Request->Name = ShellLibArgPositional(Package, 1);
  // The conflict checks above leave at most one of the three flags set, so the order of these
  // tests does not matter.
  Request->Action = Save ? ActionSave : Load ? ActionLoad : Delete ? ActionDelete : ActionShow;
  if (Save || Load) {
    const CHAR16 *Flag = Save ? u"-s" : u"-l";
    Request->FileName = ShellLibArgValue(Package, Flag);
    if (Request->FileName == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kDmpStore, Flag);
      return FALSE;
    }
  }
  return TRUE;
}

// The file's name within its directory.
const CHAR16 *LeafName(const CHAR16 *Path) {
  // Each separator moves the start behind it, so the last one counts: fs0:\dir\vars.bin and
  // fs0:vars.bin both give vars.bin. A path without separators is returned whole, and one that
  // ends in a separator gives an empty string. The result points into Path and lives only as long
  // as it does.
  const CHAR16 *Leaf = Path;
  for (const CHAR16 *Char = Path; *Char != 0; Char++) {
    if (*Char == u'\\' || *Char == u':') {
      Leaf = Char + 1;
    }
  }
  return Leaf;
}

// A save goes to a new file beside the old one; the old file is replaced only once every
// record was written, so a failure midway loses nothing.
struct SAVE_TARGET {
  // Borrowed from the request, while NewName and File are owned and released by the destructor.
  const CHAR16 *Name;
  CHAR16 *NewName = nullptr;
  SHELL_FILE_HANDLE File = nullptr;

  SHELL_STATUS Open() {
    if (ShellLibIsDirectory(Name) == EFI_SUCCESS) {
      CmdLibPrint(STR_GEN_FILE_IS_DIRECTORY, kDmpStore, Name);
      return SHELL_INVALID_PARAMETER;
    }
    // Tries name.new, then name.new01 up to name.new99, and takes the first that does not exist,
    // so no other file is overwritten. NewName is still null if all 100 are taken.
    for (UINTN Attempt = 0; NewName == nullptr && Attempt < 100; Attempt++) {
      CHAR16 Suffix[16] = u".new";
      if (Attempt > 0) {
        // The digits go behind the four characters of .new, and the zeros that fill the rest of
        // the array end the string: attempt 7 gives .new07.
        Suffix[4] = (CHAR16)(u'0' + Attempt / 10);
        Suffix[5] = (CHAR16)(u'0' + Attempt % 10);
      }
      NewName = ShellJoinText(Name, Suffix, nullptr);
      if (NewName != nullptr && ShellLibFileExists(NewName) == EFI_SUCCESS) {
        PoolFree(NewName);
        NewName = nullptr;
      }
    }
    if (NewName == nullptr ||
        EFI_ERROR(ShellLibOpenFileByName(NewName, &File,
                                         EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0))) {
      // A null handle tells Discard and the destructor that there is nothing to delete or close.
      File = nullptr;
      CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kDmpStore, Name);
      return SHELL_INVALID_PARAMETER;
    }
    return SHELL_SUCCESS;
  }

  // The new file takes the old one's place. SHELL_SUCCESS, or the result after the message.
  SHELL_STATUS Replace() {
    // An old file that cannot be opened is treated as absent. One that exists has to go first,
    // because a UEFI file cannot be renamed to a name already in use.
    SHELL_FILE_HANDLE Old = nullptr;
    if (!EFI_ERROR(ShellLibOpenFileByName(Name, &Old, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0)) &&
        EFI_ERROR(ShellLibDeleteFile(&Old))) {
      CmdLibPrint(STR_GEN_FILE_DELETE_FAIL, kDmpStore, Name);
      return SHELL_INVALID_PARAMETER;
    }
    EFI_FILE_INFO *Info = ShellLibGetFileInfo(File);
    const UINTN LeafSize = StrSize(LeafName(Name));
    // The name is the variable tail of EFI_FILE_INFO, so a record of the right length is built:
    // vars.bin needs 18 bytes with its terminator, on top of the fixed part.
    EFI_FILE_INFO *Renamed =
        Info != nullptr ? (EFI_FILE_INFO *)PoolAllocateZeroed(offsetof(EFI_FILE_INFO, FileName) + LeafSize) : nullptr;
    EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
    if (Renamed != nullptr) {
      MemCopy(Renamed, Info, offsetof(EFI_FILE_INFO, FileName));
      // Setting file information with another name renames the file. Only the leaf is given, so it
      // stays in its directory, and the size, times and attributes are passed back as they were
      // read.
      MemCopy(Renamed->FileName, LeafName(Name), LeafSize);
      Renamed->Size = offsetof(EFI_FILE_INFO, FileName) + LeafSize;
      Status = ShellLibFileOps.SetFileInfo(File, Renamed);
    }
    FreeIfSet(Info);
    FreeIfSet(Renamed);
    if (EFI_ERROR(Status)) {
      CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kDmpStore, Name);
      return SHELL_INVALID_PARAMETER;
    }
    return SHELL_SUCCESS;
  }

  // After a failure, or when nothing was saved: the new file goes, the old one stays.
  VOID Discard() {
    if (File != nullptr) {
      ShellLibDeleteFile(&File);
      // Deleting a file also closes its handle, so it is cleared to keep the destructor from
      // closing it again.
      File = nullptr;
    }
  }

  ~SAVE_TARGET() {
    if (File != nullptr) {
      ShellLibCloseFile(&File);
    }
    FreeIfSet(NewName);
  }
};

SHELL_STATUS OpenLoadFile(const CHAR16 *Name, SHELL_FILE_HANDLE *File) {
  if (EFI_ERROR(ShellLibOpenFileByName(Name, File, EFI_FILE_MODE_READ, 0))) {
    *File = nullptr;
    CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kDmpStore, Name);
    return SHELL_INVALID_PARAMETER;
  }
  // From here on a failure leaves the file open, and RunDmpStore closes it.
  EFI_FILE_INFO *Info = ShellLibGetFileInfo(*File);
  if (Info == nullptr) {
    CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kDmpStore, Name);
    return SHELL_DEVICE_ERROR;
  }
  // UEFI can open a directory for reading like a file, so a successful open alone does not prove
  // that there is data to load.
  const BOOLEAN Directory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  PoolFree(Info);
  if (Directory) {
    CmdLibPrint(STR_GEN_FILE_IS_DIRECTORY, kDmpStore, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// Chooses the text by whether a name was given, whether a GUID filter applies and whether -sfo is
// set. The plain texts take the command name as their first argument, the -sfo ones do not.
VOID PrintNoMatch(const DMPSTORE_REQUEST &Request) {
  if (Request.Name != nullptr && Request.AllGuids) {
    if (Request.Sfo) {
      CmdLibPrint(STR_DMPSTORE_NO_VAR_FOUND_N_SFO, Request.Name);
    } else {
      CmdLibPrint(STR_DMPSTORE_NO_VAR_FOUND_N, kDmpStore, Request.Name);
    }
  } else if (Request.Name != nullptr) {
    CmdLibPrint(STR_DMPSTORE_NO_VAR_FOUND_GN, kDmpStore, &Request.Guid, Request.Name);
  } else if (Request.AllGuids) {
    if (Request.Sfo) {
      CmdLibPrint(STR_DMPSTORE_NO_VAR_FOUND_SFO);
    } else {
      CmdLibPrint(STR_DMPSTORE_NO_VAR_FOUND, kDmpStore);
    }
  } else if (Request.Sfo) {
    CmdLibPrint(STR_DMPSTORE_NO_VAR_FOUND_G_SFO, &Request.Guid);
  } else {
    CmdLibPrint(STR_DMPSTORE_NO_VAR_FOUND_G, kDmpStore, &Request.Guid);
  }
}

SHELL_STATUS RunDmpStore(const SHELL_COMMAND_CALL *Call) {
  DMPSTORE_REQUEST Request = {};
  if (!ReadRequest(Call->Package, &Request)) {
    return SHELL_INVALID_PARAMETER;
  }
  const EFI_GUID *GuidFilter = Request.AllGuids ? nullptr : &Request.Guid;
  // Built for every action but opened only for a save, so for showing and deleting
  // ProcessVariables receives a null file.
  SAVE_TARGET Target{Request.FileName};
  SHELL_FILE_HANDLE LoadFile = nullptr;
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (Request.Action == ActionSave) {
    Result = Target.Open();
  } else if (Request.Action == ActionLoad) {
    Result = OpenLoadFile(Request.FileName, &LoadFile);
  }
  BOOLEAN Found = FALSE;
  if (Result == SHELL_SUCCESS) {
    if (Request.Action == ActionSave) {
      CmdLibPrint(STR_DMPSTORE_SAVE, Request.FileName);
    } else if (Request.Action == ActionLoad) {
      CmdLibPrint(STR_DMPSTORE_LOAD, Request.FileName);
    }
    if (Request.Sfo) {
      CmdLibPrint(STR_GEN_SFO_HEADER, kDmpStore);
    }
    if (Request.Action == ActionLoad) {
      Result = LoadVariableFile(LoadFile, Request.Name, GuidFilter, &Found);
    } else {
      Result = ProcessVariables(Request.Name, GuidFilter, Request.Action, Target.File, &Found, Request.Sfo);
    }
    // When nothing matched, running out of memory keeps its own result and message; otherwise the
    // answer is that no variable was found.
    if (!Found && Result == SHELL_OUT_OF_RESOURCES) {
      CmdLibPrint(STR_GEN_OUT_MEM, kDmpStore);
    } else if (!Found) {
      PrintNoMatch(Request);
      Result = SHELL_NOT_FOUND;
    }
    if (Request.Action == ActionSave) {
      // A save that matched nothing has become SHELL_NOT_FOUND above, so it drops the new file and
      // does not replace an old one with an empty one.
      if (Result == SHELL_SUCCESS) {
        Result = Target.Replace();
      }
      if (Result != SHELL_SUCCESS) {
        Target.Discard();
      }
    }
  }
  if (LoadFile != nullptr) {
    ShellLibCloseFile(&LoadFile);
  }
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellDmpStoreCommand = {
    kDmpStore, mDmpStoreOptions, 0, 1, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunDmpStore};
