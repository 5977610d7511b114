// IPv6 address tests.
#include "library/debug/DebugLib.h"
#include "library/network/NetworkLib.h"

extern "C" {

// Classifies IPv6 addresses byte by byte, asserting on a null pointer and then answering FALSE
// where the assertion returns.
BOOLEAN Ip6AddrIsLinkLocal(const EFI_IPv6_ADDRESS *Ip6) {
  ASSERT_NOT_NULL(Ip6);
  if (Ip6 == nullptr || Ip6->Addr[0] != 0xFE || Ip6->Addr[1] != 0x80) {
    return FALSE;
  }
  // The whole first half must match, so FE80:0:0:1:: fails at byte 7, while bytes 8 to 15 are
  // ignored.
  for (UINTN Index = 2; Index < 8; Index++) {
    if (Ip6->Addr[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN Ip6AddrIsUnspecified(const EFI_IPv6_ADDRESS *Ip6) {
  ASSERT_NOT_NULL(Ip6);
  if (Ip6 == nullptr) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < sizeof(Ip6->Addr); Index++) {
    if (Ip6->Addr[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // extern "C"
