// Random command lines through the redirection parser: no crash, no hang, no leak, and a parsed
// line is cut inside itself with a named target for every redirected stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/redirect/RedirectInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Bytes pairs become UTF-16 units; a small alphabet of the characters that matter is mixed in
  // through the low bits so operators turn up often.
  static const char16_t kAlphabet[] = u" <>12av\"^%|NULx";
  std::vector<CHAR16> Line;
  for (size_t Index = 0; Index + 1 < Size && Line.size() < 4096; Index += 2) {
    CHAR16 Unit = (CHAR16)(Data[Index] | (Data[Index + 1] << 8));
    if ((Data[Index + 1] & 0x80) == 0) Unit = kAlphabet[Data[Index] % (sizeof(kAlphabet) / sizeof(char16_t) - 1)];
    if (Unit == 0) Unit = u' ';
    Line.push_back(Unit);
  }
  Line.push_back(0);

  REDIRECT_PLAN Plan;
  EFI_STATUS Status = ParseRedirections(Line.data(), &Plan);
  size_t Length = Line.size() - 1;
  if (Plan.CutIndex > Length) abort();
  for (const REDIRECT_TARGET &Target : Plan.Targets) {
    if (Status == EFI_SUCCESS && Target.Operator != nullptr && (Target.Name == nullptr || Target.Name[0] == 0)) abort();
    if (Status != EFI_SUCCESS && (Target.Operator != nullptr || Target.Name != nullptr)) abort();
  }
  FreeRedirectPlan(&Plan);
  CHAR16 *Name = RedirectTargetVariableName(Line.data());
  FreeIfSet(Name);
  if (testsupport::LivePoolBlocks() != 0) abort();
  return 0;
}
