// Debug1 string ids the text editor prints (EditMessages.uni).
#pragma once

#include "Uefi/Uefi.h"

// These ids pair with package strings by number, so their values must not shift; the help run
// takes fourteen ids, 28 to 41, and kEditStringInitFailed, 0x2A or 42, follows directly.
inline constexpr UINT16 kEditStringTitleInitFailed = 2;
inline constexpr UINT16 kEditStringMenuInitFailed = 3;
inline constexpr UINT16 kEditStringStatusInitFailed = 4;
inline constexpr UINT16 kEditStringBufferInitFailed = 5;
inline constexpr UINT16 kEditStringCleanupFailed = 6;
inline constexpr UINT16 kEditStringHelpFirst = 28;  // 28-41: the help screen's lines
inline constexpr UINT16 kEditStringInitFailed = 0x2A;
inline constexpr UINT16 kEditStringExitWithText = 0x2B;
inline constexpr UINT16 kEditStringUnknownError = 0x2C;
inline constexpr UINT16 kEditStringOutOfMemory = 0x21C;
