// Tests only: the handle-parsing state emptied between tests (see ShellTestBed.h).
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace shelltest {

// Each GUID is a pool block of its own, so these are freed before the array that points to them.
void ForgetHandleParsingState() {
  for (UINTN Index = 0; Index < DynamicGuidNameCount; Index++) {
    PoolFree((VOID *)DynamicGuidNameList[Index].Guid);
  }
  if (DynamicGuidNameList != nullptr) {
    PoolFree(DynamicGuidNameList);
  }
  DynamicGuidNameList = nullptr;
  DynamicGuidNameCount = 0;
  mHandleParsingHiiHandle = nullptr;
  // A NULL link means the list head was never initialised, and such a list cannot be walked. The
  // head is put back to that state below, so calling this twice in a row is harmless.
  if (HandleIndexList.ForwardLink != nullptr) {
    while (!IsListEmpty(&HandleIndexList)) {
      LIST_NODE *Node = GetFirstNode(&HandleIndexList);
      UnlinkListEntry(Node);
      PoolFree(BASE_CR(Node, HANDLE_INDEX_ENTRY, Link));
    }
  }
  HandleIndexList = LIST_NODE{nullptr, nullptr};
  NextHandleIndex = 0;
}

}  // namespace shelltest
