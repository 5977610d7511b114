// Shared helpers of the build-time tools (host programs only): byte buffers with little-endian
// access, whole-file reading and writing, GUID and number text, and "file:line" messages.
//
//   kapu::tools::Bytes Data;
//   std::string Error;
//   if (!kapu::tools::ReadFileBytes(Path, Data, Error)) { fprintf(stderr, "%s\n", Error.c_str()); }
//   EFI_GUID Guid;
//   kapu::tools::ParseGuid("8C8CE578-8A3D-4F1C-9935-896185C32DD3", Guid);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Uefi/UefiBaseType.h"

namespace kapu::tools {

using Bytes = std::vector<uint8_t>;

bool ReadFileBytes(const std::string &Path, Bytes &Out, std::string &Error);
bool ReadFileText(const std::string &Path, std::string &Out, std::string &Error);
bool WriteFileBytes(const std::string &Path, const Bytes &Data, std::string &Error);
bool WriteFileText(const std::string &Path, const std::string &Text, std::string &Error);

// Registry format "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", case-insensitive.
bool ParseGuid(std::string_view Text, EFI_GUID &Guid);
std::string FormatGuid(const EFI_GUID &Guid);
bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right);
void PutGuid(Bytes &Buffer, size_t Offset, const EFI_GUID &Guid);
EFI_GUID GetGuid(const uint8_t *Data);

// Decimal or 0x-hexadecimal, with an optional K, M or G suffix (binary multiples).
bool ParseNumber(std::string_view Text, uint64_t &Value);
std::string Hex(uint64_t Value, int Digits = 0);

inline uint16_t GetLe16(const uint8_t *Data) { return uint16_t(Data[0] | Data[1] << 8); }
inline uint32_t GetLe24(const uint8_t *Data) { return uint32_t(Data[0] | Data[1] << 8 | Data[2] << 16); }
inline uint32_t GetLe32(const uint8_t *Data) { return uint32_t(GetLe16(Data)) | uint32_t(GetLe16(Data + 2)) << 16; }
inline uint64_t GetLe64(const uint8_t *Data) { return uint64_t(GetLe32(Data)) | uint64_t(GetLe32(Data + 4)) << 32; }
void PutLe(Bytes &Buffer, size_t Offset, uint64_t Value, unsigned Width);
void AppendLe(Bytes &Buffer, uint64_t Value, unsigned Width);

inline uint64_t AlignUp(uint64_t Value, uint64_t Alignment) { return (Value + Alignment - 1) / Alignment * Alignment; }
inline bool IsPowerOfTwo(uint64_t Value) { return Value != 0 && (Value & (Value - 1)) == 0; }
unsigned Log2(uint64_t PowerOfTwo);

// Lines of a text file, without their LF or CR LF ends.
std::vector<std::string> SplitLines(std::string_view Text);
// Splits a line into blank-separated words; a double-quoted word keeps its blanks (quotes kept).
std::vector<std::string> SplitWords(std::string_view Line);
std::string Lower(std::string_view Text);

}  // namespace kapu::tools
