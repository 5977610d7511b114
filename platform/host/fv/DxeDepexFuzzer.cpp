// The DXE dependency-expression reader on any bytes: no read outside them, and the form check
// and the evaluation agree on what is malformed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/host/fv/DxeDepex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  using namespace kapuhost::fv;
  DXE_DEPEX_FORM Form;
  const bool WellFormed = ReadDxeDepexForm(Data, Size, Form);
  // Every protocol is there when the first byte of its GUID is odd.
  const DxeDepexValue Value =
      EvaluateDxeDepex(Data, Size, [](const EFI_GUID &Protocol) { return (Protocol.Data1 & 1) != 0; });
  const bool Expression = WellFormed && Form.Kind == DxeDepexKind::Expression;
  if (Expression != (Value != DxeDepexValue::Malformed)) {
    std::abort();
  }
  return 0;
}
