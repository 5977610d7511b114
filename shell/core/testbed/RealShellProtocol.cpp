// Tests only: the shell core's own protocol instance as the running shell (see ShellTestBed.h).
#include <cstring>

#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/filesearch/ShellFileSearch.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/startup/ShellInfo.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace shelltest {

// The shell info is wiped first, so nothing from an earlier test shows through. Maps and file
// search are then both bound to the same ShellProtocolInstance.
void BindRealShellProtocol() {
  memset((void *)&ShellInfoObject, 0, sizeof(ShellInfoObject));
  ShellProtocolBind(nullptr);
  SHELL_MAPS_BINDINGS Maps{&ShellProtocolInstance, nullptr, nullptr};
  ShellMapsBind(&Maps);
  SHELL_FILE_SEARCH_BINDINGS Search{&ShellProtocolInstance,       nullptr,
                                    CmdLibPathOfFileHandle,       CmdLibRememberSearchHandle,
                                    CmdLibVolumePathOfFileHandle, CmdLibFindOpenDirectory};
  ShellFileSearchBind(&Search);
}

// Returned buffers, file handles and maps are released while the bindings are still in place; only
// then are the modules unbound. The cached shell variables are freed last.
void ReleaseRealShellProtocol() {
  ReleaseReturnedBuffers(nullptr);
  CmdLibForgetAllFileHandles();
  CmdLibFreeMaps();
  ShellMapsBind(nullptr);
  ShellFileSearchBind(nullptr);
  ShellProtocolBind(nullptr);
  FreeShellVariableList(&mShellVariableCache);
}

}  // namespace shelltest
