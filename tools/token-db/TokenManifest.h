// The token manifest (config-store/tokens.txt; its header comment gives the format), parsed into
// records that keep the line each came from, so every later refusal names the file and line.
//
//   kapu::tokens::Manifest Manifest;
//   std::string Error;
//   if (!kapu::tokens::ParseManifest(Text, "tokens.txt", Manifest, Error)) { ... "tokens.txt:12: ..." }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Uefi/UefiBaseType.h"

namespace kapu::tokens {

enum class Phase {
  Pei,
  Dxe
};
enum class TokenType {
  Uint8,
  Uint16,
  Uint32,
  Uint64,
  Bool,
  Pointer
};
enum class Storage {
  Data,
  String,
  Vpd,
  Variable
};

struct NamedGuid {
  std::string Name;
  EFI_GUID Guid;
  int Line;
};

struct Sku {
  uint64_t Id;
  std::string Name;
  int Line;
};

// A value as written: an integer for the fixed-width types, bytes for pointer tokens.
struct Value {
  uint64_t Number = 0;
  std::vector<uint8_t> Bytes;
};

struct SkuValue {
  uint64_t SkuId;
  Value Value;
};

struct Token {
  std::string Name;
  std::string Space;  // a space's name
  bool IsEx = false;
  uint32_t ExNumber = 0;
  Phase Phase = Phase::Pei;
  TokenType Type = TokenType::Uint8;
  Storage Storage = Storage::Data;
  uint32_t VpdOffset = 0;
  std::u16string VariableName;
  std::string VariableGuid;  // a guid's name
  uint32_t VariableOffset = 0;
  uint32_t VariableAttributes = 0;
  bool ReadOnly = false;
  Value Default;
  uint32_t MaximumSize = 0;  // pointer tokens
  uint32_t FixedNumber = 0;  // 0: none
  std::vector<SkuValue> SkuValues;
  int Line = 0;
};

struct Manifest {
  std::string File;
  std::vector<NamedGuid> Spaces;
  std::vector<NamedGuid> Guids;
  std::vector<Sku> Skus;
  std::vector<Token> Tokens;  // in file order
};

// Width in bytes of a fixed-width type; 0 for pointer tokens.
unsigned TypeWidth(TokenType Type);

// Syntax and names only; the database rules are checked when the images are laid out.
bool ParseManifest(const std::string &Text, const std::string &File, Manifest &Out, std::string &Error);

const NamedGuid *FindSpace(const Manifest &Manifest, const std::string &Name);
const NamedGuid *FindGuid(const Manifest &Manifest, const std::string &Name);

}  // namespace kapu::tokens
