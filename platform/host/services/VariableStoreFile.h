// The variable store file: its records, the parser (every field checked before use), the writer
// and the atomic replacement of the file.
//
// Layout (little-endian):
//   header  "KAPUVARS", UINT32 version (1), UINT32 header size (48), UINT64 body size,
//           UINT32 variable count, UINT32 high monotonic count, INT64 time offset (ns),
//           INT16 time zone, UINT8 daylight, UINT8 reserved (0), UINT32 reserved (0)
//   body    per variable: UINT32 name bytes (with the NUL), UINT32 data size, UINT32 attributes,
//           UINT32 reserved (0), GUID, name (UCS-2), data
//   trailer UINT32 CRC-32 of everything before it
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {

struct StoredVariable {
  std::u16string Name;  // without the NUL
  EFI_GUID Guid{};
  UINT32 Attributes = 0;
  std::vector<uint8_t> Data;
};

struct StoreContents {
  StoreSettings Settings;
  std::vector<StoredVariable> Variables;
};

constexpr UINT32 kStoreVersion = 1;
constexpr UINT32 kStoreHeaderSize = 48;
constexpr UINT32 kValidAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                    EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD;

// FALSE with a reason if the bytes are not a whole, consistent store.
bool ParseVariableStore(const uint8_t *Bytes, size_t Size, uint64_t MaxVariableSize, StoreContents *Contents,
                        std::string *Why);
std::vector<uint8_t> SerializeVariableStore(const StoreContents &Contents);
// Writes Path.tmp, syncs it, renames it over Path and syncs the folder: a crash leaves either
// the old or the new file. FALSE with a reason on failure (Path is then untouched).
bool WriteFileAtomically(const std::string &Path, const std::vector<uint8_t> &Bytes, std::string *Why);

// Tests: makes the next atomic write fail after the temporary file is written, before the rename.
void FailNextStoreWriteBeforeRename();

}  // namespace kapuhost::internal
