// NetMediaStateQuery as this library build answers it: NET_MEDIA_WAIT_WHILE_NOT_READY is set
// per library target (see CMakeLists.txt).
#include "library/network/NetMediaInternal.h"

#ifndef NET_MEDIA_WAIT_WHILE_NOT_READY
#error "NET_MEDIA_WAIT_WHILE_NOT_READY must be set by the library target"
#endif

extern "C" EFI_STATUS NetMediaStateQuery(EFI_HANDLE ServiceHandle, UINT64 Timeout, EFI_STATUS *MediaState) {
  return NetMediaStateRead(ServiceHandle, Timeout, NET_MEDIA_WAIT_WHILE_NOT_READY, MediaState);
}
