// The exception stubs of the host build: the same 15-byte layout as data, so the IDT set-up can be
// tested; nothing jumps into them on the host.
#include "library/pei-cpu/PeiCpuInternal.h"

namespace {

struct STUBS {
  UINT8 Bytes[33][15];
};

STUBS MakeStubs() {
  STUBS Stubs{};
  for (unsigned Vector = 0; Vector < 33; Vector++) {
    UINT8 *S = Stubs.Bytes[Vector];
    S[0] = 0x6A;
    S[1] = static_cast<UINT8>(Vector < 32 ? Vector : 0);
    S[2] = 0x50;
    S[3] = 0x48;
    S[4] = 0xB8;
    S[13] = 0xFF;
    S[14] = 0xE0;
  }
  return Stubs;
}

STUBS mStubs = MakeStubs();

}  // namespace

extern "C" VOID GetExceptionStubTemplate(EXCEPTION_STUB_TEMPLATE *Map) {
  Map->StubStart = reinterpret_cast<UINTN>(mStubs.Bytes[0]);
  Map->StubSize = 15;
  Map->HookAfterStart = reinterpret_cast<UINTN>(mStubs.Bytes[32]);
  Map->HookAfterSize = 15;
}
