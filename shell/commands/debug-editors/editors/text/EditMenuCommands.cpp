// The edit menu's commands: go to line, save, exit, search, replace, open, file type and help.
#include "Protocol/SimpleFileSystem.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/sort/SortLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/debug-editors/editors/text/EditCommandInternal.h"
#include "shell/commands/debug-editors/editors/text/EditStrings.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/files/ShellFiles.h"

namespace {
// Carries out the commands that the menu and the Ctrl keys start. A command asks its questions in
// the input bar, then has the buffer code change, store or load the shared FileBuffer. Answers to
// free-form questions arrive in the single global gEditorInputAnswer, so a command copies one that
// must outlast the next question. Escape leaves a command without an error, and results are told
// through the status bar, because the Ctrl-key path drops the returned status.
constexpr CHAR16 kReadOnlyText[] = u"Read Only File Can Not Be Modified";
constexpr CHAR16 kModifiedQuestion[] = u"File modified. Save (Yes/No/Cancel) ? ";

UINTN Rows() { return gTextEditor.ScreenSize.Row; }
UINTN Columns() { return gTextEditor.ScreenSize.Column; }

// Asks a free-form question; TRUE with the answer in gEditorInputAnswer, FALSE on Escape.
BOOLEAN Ask(const CHAR16 *Prompt, UINTN Size) {
  if (EFI_ERROR(EditorInputBarSetPrompt(Prompt)) || EFI_ERROR(EditorInputBarSetSize(Size))) {
    return FALSE;
  }
  EFI_STATUS Status = EditorInputBarPrompt(Rows(), Columns());
  // The question replaced the status bar on the screen, so the bar is drawn again whether or not
  // an answer came.
  gEditorStatusBarNeedRefresh = TRUE;
  return Status == EFI_SUCCESS;
}

// CompareStrNoCase is a sort comparison and takes pointers to the elements, hence the addresses of
// the two string pointers.
BOOLEAN SameNameNoCase(const CHAR16 *A, const CHAR16 *B) { return CompareStrNoCase(&A, &B) == 0; }

// A failed store names its failure; one that left no message of its own asks for a retry (the
// Ctrl-key dispatch does not hand the status on to the loop).
EFI_STATUS Reported(EFI_STATUS Status) {
  if (Status == EFI_OUT_OF_RESOURCES && EditorStatusBarEmpty()) {
    EditorStatusBarSetText(u"Not enough memory: the file was not saved");
  } else if (EFI_ERROR(Status) && EditorStatusBarEmpty()) {
    EditorStatusBarSetText(u"Disk Error. Try Again");
  }
  return Status;
}

// The store's own message, or none: what an earlier key left is not kept.
EFI_STATUS StoreReported(const CHAR16 *Name) {
  EditorStatusBarSetText(u"");
  return Reported(FileBufferStore(Name));
}

EFI_STATUS Store(const CHAR16 *Name) {
  // Even an unedited document counts as changed while it is being stored. A store that succeeds
  // clears the mark, which is how a save followed by Ctrl-Q quits without a question.
  FileBuffer.Modified = TRUE;
  return StoreReported(Name);
}

// A copy of the current name: the store may replace it.
EFI_STATUS StoreUnderCurrentName() {
  CHAR16 *Name = PoolCopyString(FileBuffer.FileName);
  if (Name == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = StoreReported(Name);
  PoolFree(Name);
  return Status;
}
}  // namespace

EFI_STATUS EditCommandGoToLine() {
  if (!Ask(u"Go To Line: ", 6) || gEditorInputAnswer[0] == 0) {
    return EFI_SUCCESS;
  }
  const UINTN Line = ShellLibStrToUintn(gEditorInputAnswer);
  // Lines count from 1. In a file of two lines both 0 and 9 end here, and the cursor stays where
  // it is.
  if (Line == 0 || Line > FileBuffer.LineCount) {
    EditorStatusBarSetText(u"No Such Line");
    return EFI_SUCCESS;
  }
  FileBufferGoTo(Line, 1);
  return EFI_SUCCESS;
}

EFI_STATUS EditCommandExit() {
  if (!FileBuffer.Modified) {
    gEditorQuit = TRUE;
    return EFI_SUCCESS;
  }
  // The answer comes back in upper case, or as 0 on Escape, so the cases need one letter each.
  switch (EditorAskOneOf(kModifiedQuestion, u"YyNnCc", Rows(), Columns())) {
    case u'Y': {
      EFI_STATUS Status = StoreUnderCurrentName();
      if (EFI_ERROR(Status) || FileBuffer.Modified) {
        // A store that failed, or that refused (a read-only file), keeps the editor open.
        return Status;
      }
      gEditorQuit = TRUE;
      return EFI_SUCCESS;
    }
    case u'N':
      gEditorQuit = TRUE;
      return EFI_SUCCESS;
    // C and Escape both keep the editor open with the changes in it.
    default:
      return EFI_SUCCESS;
  }
}

EFI_STATUS EditCommandSave() {
  // A long name is cut: the question's first 46 characters, then "...]".
  CHAR16 *Prompt = PoolAppendPrint(nullptr, u"File to Save: [%s]", FileBuffer.FileName);
  // The fixed text takes 16 characters, so a name of up to 33 fits in 49. A name of 34 makes 50
  // characters, of which 46 are kept, 31 of them from the name. The five units copied are "...]"
  // and its terminator; they fill indexes 46 to 50, which a string of at least 50 characters has
  // room for.
  if (Prompt != nullptr && StrLen(Prompt) > 49) {
    MemCopy(Prompt + 46, u"...]", 5 * sizeof(CHAR16));
  }
  if (Prompt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const BOOLEAN Answered = Ask(Prompt, 100);
  PoolFree(Prompt);
  if (!Answered) {
    return EFI_SUCCESS;
  }
  // An empty answer means the current name. The name is copied because the store may replace
  // FileBuffer.FileName and a later question may replace the answer.
  CHAR16 *Name = PoolCopyString(gEditorInputAnswer[0] == 0 ? FileBuffer.FileName : gEditorInputAnswer);
  if (Name == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (!EditorIsValidFileName(Name)) {
    EditorStatusBarSetText(u"Invalid File Name");
  } else if (SameNameNoCase(Name, FileBuffer.FileName)) {
    if (FileBuffer.ReadOnly) {
      EditorStatusBarSetText(u"Access Denied");
    } else {
      Status = Store(Name);
    }
  } else if (ShellLibFileExists(Name) == EFI_NOT_FOUND) {
    Status = Store(Name);
  } else {
    SHELL_FILE_HANDLE File = nullptr;
    if (EFI_ERROR(ShellLibOpenFileByName(Name, &File, EFI_FILE_MODE_READ, 0))) {
      EditorStatusBarSetText(u"Open Failed");
    } else {
      EFI_FILE_INFO *Info = ShellLibGetFileInfo(File);
      // Closed before the question and the store, so that this handle is not open on the file
      // while it is overwritten.
      ShellLibCloseFile(&File);
      if (Info == nullptr) {
        EditorStatusBarSetText(u"Access Denied");
      } else if ((Info->Attribute & EFI_FILE_READ_ONLY) != 0) {
        EditorStatusBarSetText(u"Access Denied - Read Only");
      } else if (EditorAskOneOf(u"File exists. Overwrite (Yes/No/Cancel) ? ", u"YyNnCc", Rows(), Columns()) == u'Y') {
        Status = Store(Name);
      }
      FreeIfSet(Info);
    }
  }
  PoolFree(Name);
  return Status;
}

EFI_STATUS EditCommandSearch() {
  if (!Ask(u"Enter Search String: ", 40) || gEditorInputAnswer[0] == 0) {
    return EFI_SUCCESS;
  }
  CHAR16 *Text = PoolCopyString(gEditorInputAnswer);
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The first search includes the character at the cursor, so a hit right there is found.
  UINTN Offset = 0;
  for (;;) {
    // Each round takes a new snapshot, since the loop stays inside this command while KeyLoop's
    // own snapshot grows old.
    FileBufferSnapshot();
    if (FileBufferFind(Text, Offset) != EFI_SUCCESS) {
      EditorStatusBarSetText(u"Search String Not Found");
      break;
    }
    if (EditorAskOneOf(u"Find Next (Yes/No) ?", u"YyNn", Rows(), Columns()) != u'Y') {
      break;
    }
    // Steps over the whole current hit, so hits that overlap it are passed by: searching "aa" in
    // "aaaa" stops at columns 1 and 3, not at 2.
    Offset = StrLen(Text);
  }
  PoolFree(Text);
  return EFI_SUCCESS;
}

EFI_STATUS EditCommandReplace() {
  if (!Ask(u"Enter Search String: ", 40) || gEditorInputAnswer[0] == 0) {
    return EFI_SUCCESS;
  }
  // The second question overwrites gEditorInputAnswer, so the search text has to be copied before
  // it is asked.
  CHAR16 *Search = PoolCopyString(gEditorInputAnswer);
  if (Search == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Unlike the search text, an empty replacement is accepted, and it deletes the hits.
  if (!Ask(u"Replace With: ", 40)) {
    PoolFree(Search);
    return EFI_SUCCESS;
  }
  CHAR16 *Replace = PoolCopyString(gEditorInputAnswer);
  if (Replace == nullptr) {
    PoolFree(Search);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Offset = 0;
  for (;;) {
    FileBufferSnapshot();
    if (FileBufferFind(Search, Offset) != EFI_SUCCESS) {
      EditorStatusBarSetText(u"Search String Not Found");
      break;
    }
    const CHAR16 Answer = EditorAskOneOf(u"Replace (Yes/No/All/Cancel) ?", u"YyNnAaCc", Rows(), Columns());
    if (Answer == 0 || Answer == u'C') {
      break;
    }
    // Checked only once a change is asked for, so a read-only file can still be stepped through
    // with No.
    if ((Answer == u'Y' || Answer == u'A') && FileBuffer.ReadOnly) {
      EditorStatusBarSetText(kReadOnlyText);
      break;
    }
    if (Answer == u'A') {
      // Handles the remaining hits in one call without further questions, and its status becomes
      // the command's.
      Status = FileBufferReplaceEverywhere(Search, Replace);
      break;
    }
    if (Answer == u'Y') {
      Status = FileBufferReplaceHere(Search, Replace);
      if (EFI_ERROR(Status)) {
        break;
      }
      // The next search starts after the inserted text; after an empty replacement that is the
      // cursor itself, so an adjacent hit is not skipped.
      Offset = StrLen(Replace);
    } else {
      // A hit that was declined is still in the text, so the next search steps over the search
      // text and not the replacement.
      Offset = StrLen(Search);
    }
    if (EditorAskOneOf(u"Find Next (Yes/No) ?", u"YyNn", Rows(), Columns()) != u'Y') {
      break;
    }
  }
  PoolFree(Search);
  PoolFree(Replace);
  return Status;
}

EFI_STATUS EditCommandOpen() {
  if (FileBuffer.Modified) {
    const CHAR16 Answer = EditorAskOneOf(kModifiedQuestion, u"YyNnCc", Rows(), Columns());
    if (Answer == 0 || Answer == u'C') {
      return EFI_SUCCESS;
    }
    if (Answer == u'Y') {
      EFI_STATUS Status = StoreUnderCurrentName();
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // The title bar is drawn here because the file name question below waits for keys before the
      // loop's next EditRefresh can show the stored state.
      EditorTitleBarDraw(FileBuffer.FileName, FileBuffer.FileKind, FileBuffer.ReadOnly, FileBuffer.Modified, Columns(),
                         Rows(), 0, 0);
      FileBufferPlaceCursor();
    }
  }
  if (EFI_ERROR(EditorInputBarSetPrompt(u"File Name to Open: ")) || EFI_ERROR(EditorInputBarSetSize(100))) {
    FileBufferLoad(FileBuffer.FileName, TRUE);
    return EFI_OUT_OF_RESOURCES;
  }
  for (;;) {
    EFI_STATUS Status = EditorInputBarPrompt(Rows(), Columns());
    gEditorStatusBarNeedRefresh = TRUE;
    // This status stands for Escape. An empty answer is not taken as one: the loop asks again.
    if (Status == EFI_NOT_READY) {
      return EFI_SUCCESS;
    }
    if (gEditorInputAnswer[0] != 0) {
      break;
    }
  }
  CHAR16 *Name = PoolCopyString(gEditorInputAnswer);
  // The current name is copied as well, because a load that fails may have replaced it, and the
  // old file must then be loaded again.
  CHAR16 *Current = PoolCopyString(FileBuffer.FileName);
  EFI_STATUS Status = EFI_SUCCESS;
  if (Name == nullptr || Current == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  } else if (!EditorIsValidFileName(Name)) {
    // The reload comes before the message, so that the message is the last text set in the status
    // bar.
    FileBufferLoad(Current, TRUE);
    EditorStatusBarSetText(u"Invalid File Name");
  } else if (EFI_ERROR(FileBufferLoad(Name, FALSE))) {
    // Keep the failed load's message over the reload of the current file.
    CHAR16 *Message = gEditorStatusText != nullptr ? PoolCopyString(gEditorStatusText) : nullptr;
    FileBufferLoad(Current, TRUE);
    if (Message != nullptr) {
      EditorStatusBarSetText(Message);
      PoolFree(Message);
    }
    Status = EFI_LOAD_ERROR;
  }
  FreeIfSet(Name);
  FreeIfSet(Current);
  return Status;
}

// Switches between plain text and UCS-2. A document with a character above 0xFF stays UCS-2.
EFI_STATUS EditCommandFileType() { return FileBufferSwitchKind(); }

EFI_STATUS EditCommandHelp() {
  static constexpr UINT16 kLines[] = {28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                                      40, 29, 41, 29, 29, 29, 29, 29, 29, 29, 31};
  EditorShowHelp(kLines, sizeof(kLines) / sizeof(kLines[0]), Columns(), Rows());
  FileBufferPlaceCursor();
  // The help was drawn over the text, so a redraw of the current line alone would leave parts of
  // it on the screen. Both flags are set before FileBufferDraw so that it repaints the whole text.
  FileBufferNeedRefresh = TRUE;
  FileBufferOnlyLineNeedRefresh = FALSE;
  FileBufferDraw();
  return EFI_SUCCESS;
}
