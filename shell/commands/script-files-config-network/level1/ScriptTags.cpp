// The search for the block tag that matches the current line (endif for if, endfor for for,
// a label for goto), counting the nested blocks on the way.
//
// The lines are checked once per search; the walk then follows the links itself, since the list
// library's steps check the whole list each time and a search may cross every line of a long
// script.
#include "library/list/ListLib.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"

namespace {

LIST_NODE *StepFrom(const LIST_NODE *Node, SCRIPT_TAG_DIRECTION Direction) {
  return Direction == ScriptTagForward ? Node->ForwardLink : Node->BackLink;
}

}  // namespace

extern "C" {

BOOLEAN LineMatchesTag(SCRIPT_TAG_DIRECTION Direction, const CHAR16 *DecrementerTag, const CHAR16 *IncrementerTag,
                       const CHAR16 *Label, SHELL_SCRIPT_STATE *Script, BOOLEAN MovePast, BOOLEAN FindOnly,
                       BOOLEAN WrapAround, SHELL_SCRIPT_LINE *Line, UINTN *TargetCount) {
  if (Level1FirstWordIs(Line, IncrementerTag)) {
    (*TargetCount)++;
  } else if (Level1FirstWordIs(Line, DecrementerTag) && *TargetCount > 0) {
    (*TargetCount)--;
  }
  if (*TargetCount != 0 || (Label != nullptr && !Level1FirstWordIs(Line, Label))) {
    return FALSE;
  }
  if (!FindOnly) {
    Script->CurrentLine = MovePast ? StepFrom(&Line->Link, Direction) : &Line->Link;
  }
  return TRUE;
}

BOOLEAN MoveScriptToMatchingTag(SCRIPT_TAG_DIRECTION Direction, const CHAR16 *DecrementerTag,
                                const CHAR16 *IncrementerTag, const CHAR16 *Label, SHELL_SCRIPT_STATE *Script,
                                BOOLEAN MovePast, BOOLEAN FindOnly, BOOLEAN WrapAround) {
  SHELL_SCRIPT_LINE *Current = Level1CurrentLine(Script);
  if (Current == nullptr || !InternalBaseLibIsListValid(&Script->Lines)) {
    return FALSE;
  }
  UINTN TargetCount = Label == nullptr ? 1 : 0;
  for (LIST_NODE *Node = StepFrom(&Current->Link, Direction); Node != &Script->Lines;
       Node = StepFrom(Node, Direction)) {
    if (LineMatchesTag(Direction, DecrementerTag, IncrementerTag, Label, Script, MovePast, FindOnly, WrapAround,
                       (SHELL_SCRIPT_LINE *)Node, &TargetCount)) {
      return TRUE;
    }
  }
  if (!WrapAround) {
    return FALSE;
  }
  // Once more from the first line in the direction of the walk, up to the current line; the
  // count goes on from the first walk.
  for (LIST_NODE *Node = StepFrom(&Script->Lines, Direction); Node != &Script->Lines && Node != &Current->Link;
       Node = StepFrom(Node, Direction)) {
    if (LineMatchesTag(Direction, DecrementerTag, IncrementerTag, Label, Script, MovePast, FindOnly, WrapAround,
                       (SHELL_SCRIPT_LINE *)Node, &TargetCount)) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // extern "C"
