// Alias names are stored and looked up lower-cased, so "LS" and "ls" name one alias.
#include "shell/core/environment/ShellEnvironment.h"

extern "C" {

VOID LowerCaseInPlace(CHAR16 *String) {
  for (; String != nullptr && *String != 0; String++) {
    if (*String >= u'A' && *String <= u'Z') {
      *String = (CHAR16)(*String - u'A' + u'a');
    }
  }
}

}  // extern "C"
