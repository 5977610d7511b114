// The editing state of one read, shared by the line editor's files.
#pragma once

#include "Protocol/Shell.h"
#include "shell/core/lineeditor/LineEditor.h"

struct LINE_EDIT {
  SHELL_LINE_EDITOR_STATE *State;
  CHAR16 *Line;      // the caller's buffer
  UINTN BufferSize;  // bytes of the caller's buffer
  UINTN MaxStr;      // the line holds at most MaxStr - 1 characters
  UINTN TotalColumns;
  UINTN TotalRows;
  UINTN StartColumn;
  INTN StartRow;  // screen row of the line's start; below 0 once it scrolled off the top
  UINTN StringLen;
  UINTN StringCurPos;
  // What the step changed: text from OutputStart is redrawn, then DeleteCount cells blanked.
  BOOLEAN Changed;
  UINTN OutputStart;
  UINTN DeleteCount;
  LIST_NODE *HistoryPos;  // the list head stands for the line being typed
  EFI_SHELL_FILE_INFO *TabList;
  EFI_SHELL_FILE_INFO *TabCurrent;
  UINTN TabPos;
  BOOLEAN TabDirectoriesOnly;  // the line begins with "cd"
};

// Replaces the line from index From with Text (cut to fit), cursor after it.
VOID LineEditReplaceFrom(LINE_EDIT *Edit, UINTN From, const CHAR16 *Text, UINTN Length);

// History.
VOID LineEditRecall(LINE_EDIT *Edit, BOOLEAN Older);
VOID LineEditRemember(LINE_EDIT *Edit);
VOID LineEditListHistory(LINE_EDIT *Edit);

// Tab completion: the first Tab of a cycle builds the list; every Tab inserts the next match.
VOID LineEditTab(LINE_EDIT *Edit);
VOID LineEditEndCompletion(LINE_EDIT *Edit);
