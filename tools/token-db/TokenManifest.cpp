/*
 * Turns the text of a manifest into lists of token spaces, vendor GUIDs, SKUs and tokens, and
 * stops at the first broken line with a file:line message. ParseManifest cuts each line into words
 * and chooses by the first one; a token line goes on to ParseToken, which hands the storage and
 * value fields to their own parsers. Names are looked up in the manifest as read so far, so a
 * space, GUID or SKU must be declared above the token that uses it. The order of the tokens and
 * the size of the images are not checked here.
 */
#include "tools/token-db/TokenManifest.h"

#include <map>

#include "tools/common/ToolSupport.h"

namespace kapu::tokens {

using kapu::tools::ParseGuid;
using kapu::tools::ParseNumber;
using kapu::tools::SplitLines;
using kapu::tools::SplitWords;

namespace {

// Stores the message and returns false, so that "return Fail(...)" does both at once. File and
// Error are references: the object must not outlive the strings ParseManifest was given.
struct LineError {
  const std::string &File;
  int Line;
  std::string &Error;
  bool operator()(const std::string &Message) const {
    Error = File + ":" + std::to_string(Line) + ": " + Message;
    return false;
  }
};

// SplitWords keeps a "..." word whole; an L"..." word is joined back here.
std::vector<std::string> Words(const std::string &Line) {
  std::vector<std::string> Split = SplitWords(Line);
  std::vector<std::string> Joined;
  for (size_t Index = 0; Index < Split.size(); Index++) {
    std::string Word = Split[Index];
    if (Word.rfind("L\"", 0) == 0) {
      // A lone L" is two characters long and ends in its opening quote, so the size test keeps
      // that quote from passing as the closing one. Pieces are joined with one space each; without
      // a closing quote the rest of the line is taken in.
      while ((Word.size() < 3 || Word.back() != '"') && Index + 1 < Split.size()) {
        Word += " " + Split[++Index];
      }
    }
    Joined.push_back(Word);
  }
  return Joined;
}

// Names match exactly, in lower case. Type is left as it was when the name is unknown.
bool ParseType(const std::string &Text, TokenType &Type) {
  static const std::map<std::string, TokenType> kTypes = {{"uint8", TokenType::Uint8},   {"uint16", TokenType::Uint16},
                                                          {"uint32", TokenType::Uint32}, {"uint64", TokenType::Uint64},
                                                          {"bool", TokenType::Bool},     {"ptr", TokenType::Pointer}};
  auto Found = kTypes.find(Text);
  if (Found == kTypes.end()) {
    return false;
  }
  Type = Found->second;
  return true;
}

// A quoted text's characters, with \\ and \" as escapes.
bool Unquote(const std::string &Text, std::string &Out) {
  // A single quote character is both front and back, so the size test is needed to refuse it.
  if (Text.size() < 2 || Text.front() != '"' || Text.back() != '"') {
    return false;
  }
  Out.clear();
  for (size_t Index = 1; Index + 1 < Text.size(); Index++) {
    // The character after a backslash is taken as it is, so \n gives n. The bound keeps the
    // closing quote out of the escape: a backslash right before it stands for itself.
    if (Text[Index] == '\\' && Index + 2 < Text.size()) {
      Index++;
    }
    Out += Text[Index];
  }
  return true;
}

// The opening characters choose the form. Both text forms get a terminating zero that counts
// towards the token's maximum: "abcd" takes 5 bytes and L"ab" takes 6 (61 00 62 00 00 00). A
// {bytes} list gets none. After a failure Bytes may hold part of the value.
bool ParsePointerValue(const std::string &Text, std::vector<uint8_t> &Bytes, std::string &Why) {
  Bytes.clear();
  std::string Characters;
  if (Text.rfind("L\"", 0) == 0) {
    if (!Unquote(Text.substr(1), Characters)) {
      Why = "a UTF-16 default is L\"...\"";
      return false;
    }
    for (unsigned char Character : Characters) {
      // Each character becomes one little-endian UTF-16 unit with a zero high byte, which is right
      // for ASCII only.
      if (Character >= 0x80) {
        Why = "a UTF-16 default holds ASCII characters only";
        return false;
      }
      Bytes.push_back(Character);
      Bytes.push_back(0);
    }
    Bytes.push_back(0);
    Bytes.push_back(0);
    return true;
  }
  if (!Text.empty() && Text.front() == '"') {
    if (!Unquote(Text, Characters)) {
      Why = "an ASCII default is \"...\"";
      return false;
    }
    Bytes.assign(Characters.begin(), Characters.end());
    Bytes.push_back(0);
    return true;
  }
  if (Text.size() >= 2 && Text.front() == '{' && Text.back() == '}') {
    std::string Inner = Text.substr(1, Text.size() - 2);
    size_t Start = 0;
    // {} gives no bytes at all. Start may equal the size, so the empty item after a trailing comma
    // still reaches ParseNumber instead of being dropped unseen.
    while (Start <= Inner.size() && !Inner.empty()) {
      size_t Comma = Inner.find(',', Start);
      std::string Item = Inner.substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start);
      uint64_t Byte = 0;
      if (!ParseNumber(Item, Byte) || Byte > 0xFF) {
        Why = "'" + Item + "' is no byte";
        return false;
      }
      Bytes.push_back(uint8_t(Byte));
      if (Comma == std::string::npos) {
        break;
      }
      Start = Comma + 1;
    }
    return true;
  }
  Why = "a ptr default is \"ASCII\", L\"UTF-16\" or {bytes}";
  return false;
}

// Parses a value of the token's type and checks that it fits.
bool ParseValue(const Token &Token, const std::string &Text, Value &Out, std::string &Why) {
  // Token.Type and, for a pointer, Token.MaximumSize must be set before this call. Why carries no
  // prefix, as the callers put "default " or "SKU value " in front.
  Out = Value{};
  if (Token.Type == TokenType::Pointer) {
    if (!ParsePointerValue(Text, Out.Bytes, Why)) {
      return false;
    }
    if (Out.Bytes.size() > Token.MaximumSize) {
      Why = Text + " (" + std::to_string(Out.Bytes.size()) + " bytes) does not fit the maximum of " +
            std::to_string(Token.MaximumSize) + " bytes";
      return false;
    }
    return true;
  }
  if (Token.Type == TokenType::Bool) {
    if (Text != "TRUE" && Text != "FALSE") {
      Why = "'" + Text + "' does not fit a bool token (TRUE or FALSE)";
      return false;
    }
    Out.Number = Text == "TRUE" ? 1 : 0;
    return true;
  }
  if (!ParseNumber(Text, Out.Number)) {
    Why = "'" + Text + "' is no number";
    return false;
  }
  unsigned Width = TypeWidth(Token.Type);
  // The bits above the width must be zero: for uint16, 0x10000 >> 16 is 1 and is refused. A uint64
  // skips the test, since shifting a 64-bit number by 64 is undefined.
  if (Width < 8 && Out.Number >> (Width * 8) != 0) {
    Why = Text + " does not fit " + std::to_string(Width * 8) + " bits";
    return false;
  }
  return true;
}

// Reads Token.Type, so the type must be parsed first. The vendor GUID is only stored by name here;
// ParseToken looks it up.
bool ParseStorage(const std::string &Text, Token &Token, std::string &Why) {
  if (Text == "data") {
    Token.Storage = Storage::Data;
    return true;
  }
  if (Text == "string") {
    if (Token.Type != TokenType::Pointer) {
      Why = "string storage holds ptr tokens only";
      return false;
    }
    Token.Storage = Storage::String;
    return true;
  }
  std::vector<std::string> Fields;
  size_t Start = 0;
  // Empty fields are kept, so a missing variable name shows up as an empty Fields[1]. There is at
  // least one field even for an empty text, which makes Fields[0] valid below.
  for (;;) {
    size_t Colon = Text.find(':', Start);
    Fields.push_back(Text.substr(Start, Colon == std::string::npos ? std::string::npos : Colon - Start));
    if (Colon == std::string::npos) {
      break;
    }
    Start = Colon + 1;
  }
  uint64_t Number = 0;
  if (Fields[0] == "vpd" && Fields.size() == 2) {
    if (!ParseNumber(Fields[1], Number) || Number > 0xFFFFFFFF) {
      Why = "vpd:OFFSET needs a 32-bit offset";
      return false;
    }
    Token.Storage = Storage::Vpd;
    Token.VpdOffset = uint32_t(Number);
    return true;
  }
  if (Fields[0] == "variable" && Fields.size() >= 4) {
    if (Fields[1].empty()) {
      Why = "a variable needs a name";
      return false;
    }
    for (unsigned char Character : Fields[1]) {
      // Appends, so the token must come in with an empty name.
      Token.VariableName += char16_t(Character);
    }
    Token.VariableGuid = Fields[2];
    if (!ParseNumber(Fields[3], Number) || Number > 0xFFFF) {
      Why = "the variable offset must fit 16 bits";
      return false;
    }
    Token.VariableOffset = uint32_t(Number);
    // Options may stand in any order, and a repeated attributes= replaces the earlier one. 11 is
    // the length of "attributes=".
    for (size_t Index = 4; Index < Fields.size(); Index++) {
      if (Fields[Index] == "ro") {
        Token.ReadOnly = true;
      } else if (Fields[Index].rfind("attributes=", 0) == 0 && ParseNumber(Fields[Index].substr(11), Number) &&
                 Number <= 0xFFFFFFFF) {
        Token.VariableAttributes = uint32_t(Number);
      } else {
        Why = "unknown variable option '" + Fields[Index] + "'";
        return false;
      }
    }
    Token.Storage = Storage::Variable;
    return true;
  }
  Why = "storage '" + Text + "' is none of data, string, vpd:OFFSET, variable:NAME:GUID:OFFSET";
  return false;
}

// The next comma at or after Start outside {...} and "...", or npos.
size_t TopLevelComma(const std::string &Text, size_t Start) {
  // In 1={1,2},2={3} the comma at index 4 lies inside braces and is passed over; index 7 is
  // returned. Depth and Quoted start afresh on each call, so Start must itself lie outside braces
  // and quotes.
  int Depth = 0;
  bool Quoted = false;
  for (size_t Index = Start; Index < Text.size(); Index++) {
    char Character = Text[Index];
    if (Character == '"') {
      Quoted = !Quoted;
    } else if (!Quoted && Character == '{') {
      Depth++;
    } else if (!Quoted && Character == '}') {
      Depth--;
    } else if (!Quoted && Depth == 0 && Character == ',') {
      return Index;
    }
  }
  return std::string::npos;
}

// Fills a fresh Token from the words of one line. The fields are not read from left to right: type
// and maximum come before storage and default, whose checks depend on them. Comparing the token
// with earlier ones is left to ParseManifest.
bool ParseToken(const std::vector<std::string> &W, Manifest &Manifest, const LineError &Fail, Token &Token) {
  if (W.size() != 11) {
    return Fail("a token line has 10 fields after 'token' (name space ex phase type storage default max number skus)");
  }
  Token.Name = W[1];
  Token.Space = W[2];
  if (FindSpace(Manifest, Token.Space) == nullptr) {
    return Fail("unknown token space '" + Token.Space + "'");
  }
  uint64_t Number = 0;
  if (W[3] != "-") {
    if (!ParseNumber(W[3], Number) || Number == 0 || Number > 0xFFFFFFFF) {
      return Fail("the ex number must be a non-zero 32-bit number");
    }
    Token.IsEx = true;
    Token.ExNumber = uint32_t(Number);
  }
  if (W[4] != "pei" && W[4] != "dxe") {
    return Fail("the phase is pei or dxe");
  }
  Token.Phase = W[4] == "pei" ? Phase::Pei : Phase::Dxe;
  if (!ParseType(W[5], Token.Type)) {
    return Fail("unknown type '" + W[5] + "'");
  }
  if (Token.Type == TokenType::Pointer) {
    if (!ParseNumber(W[8], Number) || Number == 0 || Number > 0xFFFF) {
      return Fail("a ptr token needs a maximum of 1 to 65535 bytes");
    }
    Token.MaximumSize = uint32_t(Number);
  } else if (W[8] != "-") {
    return Fail("only ptr tokens have a maximum size");
  }
  std::string Why;
  if (!ParseStorage(W[6], Token, Why)) {
    return Fail(Why);
  }
  if (Token.Storage == Storage::Variable && FindGuid(Manifest, Token.VariableGuid) == nullptr) {
    return Fail("unknown vendor GUID '" + Token.VariableGuid + "'");
  }
  if (Token.Storage == Storage::Variable && Token.Phase == Phase::Pei && Token.Type == TokenType::Pointer) {
    // The PEI service reads only the first four fields of a variable record.
    return Fail("a PEI variable token cannot be a ptr token");
  }
  if (!ParseValue(Token, W[7], Token.Default, Why)) {
    return Fail("default " + Why);
  }
  if (W[9] != "-") {
    if (!ParseNumber(W[9], Number) || Number == 0 || Number > 0xFFFF) {
      return Fail("the token number must be 1 to 65535");
    }
    // Only recorded here; BuildImages compares it with the number the token's place gives it.
    Token.FixedNumber = uint32_t(Number);
  }
  if (W[10] != "-") {
    size_t Start = 0;
    for (;;) {
      size_t Comma = TopLevelComma(W[10], Start);
      std::string Item = W[10].substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start);
      // Cuts at the first '=', so a quoted value may contain further ones.
      size_t Equal = Item.find('=');
      uint64_t Id = 0;
      if (Equal == std::string::npos || !ParseNumber(Item.substr(0, Equal), Id)) {
        return Fail("a SKU value is ID=VALUE");
      }
      bool Known = false;
      for (const Sku &Sku : Manifest.Skus) {
        // ID 0 cannot be declared by a sku line, so 0=VALUE is refused here; the default field is
        // the place for that value.
        Known = Known || Sku.Id == Id;
      }
      if (!Known) {
        return Fail("SKU " + Item.substr(0, Equal) + " is not declared");
      }
      for (const SkuValue &Earlier : Token.SkuValues) {
        if (Earlier.SkuId == Id) {
          return Fail("SKU " + Item.substr(0, Equal) + " has two values");
        }
      }
      SkuValue Entry{Id, {}};
      if (!ParseValue(Token, Item.substr(Equal + 1), Entry.Value, Why)) {
        return Fail("SKU value " + Why);
      }
      Token.SkuValues.push_back(Entry);
      if (Comma == std::string::npos) {
        break;
      }
      Start = Comma + 1;
    }
    if (Token.Storage == Storage::Vpd) {
      return Fail("a VPD token's value lies outside the database: it takes no SKU values");
    }
  }
  return true;
}

}  // namespace

// 0 stands for "no fixed width": a pointer's size comes from its maximum. ParseValue therefore
// deals with pointers before it asks for a width.
unsigned TypeWidth(TokenType Type) {
  switch (Type) {
    case TokenType::Uint8:
    case TokenType::Bool:
      return 1;
    case TokenType::Uint16:
      return 2;
    case TokenType::Uint32:
      return 4;
    case TokenType::Uint64:
      return 8;
    case TokenType::Pointer:
      return 0;
  }
  return 0;
}

// The result points into Manifest.Spaces, so do not keep it while entries are still being added.
// Null means the name is unknown.
const NamedGuid *FindSpace(const Manifest &Manifest, const std::string &Name) {
  for (const NamedGuid &Space : Manifest.Spaces) {
    if (Space.Name == Name) {
      return &Space;
    }
  }
  return nullptr;
}

// Searches the vendor GUIDs alone, so a variable cannot name a token space as its vendor.
const NamedGuid *FindGuid(const Manifest &Manifest, const std::string &Name) {
  for (const NamedGuid &Guid : Manifest.Guids) {
    if (Guid.Name == Name) {
      return &Guid;
    }
  }
  return nullptr;
}

// Out is cleared first and filled as the lines are read, so after a failure it holds the lines
// before the broken one; use it only when the result is true.
bool ParseManifest(const std::string &Text, const std::string &File, Manifest &Out, std::string &Error) {
  Out = Manifest{};
  Out.File = File;
  int LineNumber = 0;
  for (const std::string &Line : SplitLines(Text)) {
    // Counted before blank and comment lines are skipped, so that messages give the line's place
    // in the file.
    LineNumber++;
    LineError Fail{File, LineNumber, Error};
    std::vector<std::string> W = Words(Line);
    size_t Comment = 0;
    // Only a word that begins with # starts a comment; "a#b" keeps its #.
    while (Comment < W.size() && W[Comment][0] != '#') {
      Comment++;
    }
    W.resize(Comment);
    if (W.empty()) {
      continue;
    }
    if (W[0] == "space" || W[0] == "guid") {
      NamedGuid Entry{W.size() > 1 ? W[1] : "", {}, LineNumber};
      if (W.size() != 3 || !ParseGuid(W[2], Entry.Guid)) {
        return Fail(W[0] + " NAME GUID");
      }
      // Spaces and vendor GUIDs share one set of names, although they are kept in two lists.
      if (FindSpace(Out, Entry.Name) != nullptr || FindGuid(Out, Entry.Name) != nullptr) {
        return Fail("'" + Entry.Name + "' is named twice");
      }
      (W[0] == "space" ? Out.Spaces : Out.Guids).push_back(Entry);
    } else if (W[0] == "sku") {
      Sku Entry{0, W.size() > 2 ? W[2] : "", LineNumber};
      if (W.size() != 3 || !ParseNumber(W[1], Entry.Id) || Entry.Id == 0) {
        return Fail("sku ID NAME, ID not 0 (the default SKU)");
      }
      for (const Sku &Earlier : Out.Skus) {
        if (Earlier.Id == Entry.Id) {
          return Fail("SKU " + W[1] + " is declared twice");
        }
      }
      Out.Skus.push_back(Entry);
    } else if (W[0] == "token") {
      Token Entry;
      Entry.Line = LineNumber;
      if (!ParseToken(W, Out, Fail, Entry)) {
        // ParseToken has already stored its message through Fail.
        return false;
      }
      for (const Token &Earlier : Out.Tokens) {
        if (Earlier.Name == Entry.Name && Earlier.Space == Entry.Space) {
          return Fail(Entry.Space + "." + Entry.Name + " is declared twice (line " + std::to_string(Earlier.Line) +
                      ")");
        }
        // Ex numbers need to be unique only within their space; two spaces may both use 0x5.
        if (Entry.IsEx && Earlier.IsEx && Earlier.Space == Entry.Space && Earlier.ExNumber == Entry.ExNumber) {
          return Fail("ex number " + kapu::tools::Hex(Entry.ExNumber) + " of " + Entry.Space + " is taken by " +
                      Earlier.Name + " (line " + std::to_string(Earlier.Line) + ")");
        }
      }
      // Keeps the order of the manifest, on which the token numbers depend.
      Out.Tokens.push_back(Entry);
    } else {
      return Fail("unknown statement '" + W[0] + "'");
    }
  }
  return true;
}

}  // namespace kapu::tokens
