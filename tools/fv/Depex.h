// Dependency expressions of module files: compiling the text forms of a volume description
// into op-codes, checking op-codes the way the PEI dispatcher evaluates them, and turning
// op-codes back into text.
//
// Postfix text: "PUSH <guid> PUSH <guid> AND NOT END" (words case-insensitive; END optional at
// the very end, added when missing). Infix text: "<guid> and not (<guid> or true)" with NOT
// binding tighter than AND, AND tighter than OR. A <guid> is registry text or a name the
// description defined. BEFORE, AFTER and SOR have no meaning to the PEI dispatcher and are
// refused in expressions; a DXE driver's BEFORE or AFTER is an order of its own (CompileOrderDepex).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "tools/common/ToolSupport.h"

namespace kapu::tools {

using GuidNames = std::map<std::string, EFI_GUID>;

bool CompilePostfixDepex(std::string_view Text, const GuidNames &Names, Bytes &Out, std::string &Error);
bool CompileInfixDepex(std::string_view Text, const GuidNames &Names, Bytes &Out, std::string &Error);

// "BEFORE <guid> END" or "AFTER <guid> END" (OpCode EFI_DEP_BEFORE or EFI_DEP_AFTER): a DXE
// driver that runs just before or after the driver of that file.
bool CompileOrderDepex(uint8_t OpCode, std::string_view Word, const GuidNames &Names, Bytes &Out, std::string &Error);

// Accepts what the dispatcher evaluates normally: known op-codes only, no stack underflow, at
// most PEI_DEPEX_STACK_ENTRIES entries, exactly one entry at END, END as the last byte.
bool CheckDepex(const uint8_t *Data, size_t Size, std::string &Error);

// "PUSH <guid> AND END"; op-codes it cannot decode appear as "?0xNN".
std::string DepexToText(const uint8_t *Data, size_t Size);

}  // namespace kapu::tools
