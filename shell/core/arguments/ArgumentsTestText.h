// Host tests only: UTF-16 test text shown as ASCII in failure messages.
#pragma once

#include <string>

#include "Uefi/UefiBaseType.h"

inline std::string Narrow(const CHAR16 *Text) {
  if (Text == nullptr) {
    return "(null)";
  }
  std::string Out;
  for (; *Text != 0; Text++) {
    Out += (char)*Text;
  }
  return Out;
}
