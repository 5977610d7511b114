/*
 * Translates PEI dependency expressions from text to op-codes and back. CompilePostfixDepex maps
 * words one by one, while CompileInfixDepex has InfixParser reorder operators behind their
 * operands; both end in CheckDepex, which replays the evaluation stack without evaluating
 * anything. CompileOrderDepex builds a single op-code with a GUID and skips that check. The
 * compile functions clear Out first, and after a failure Out may hold a partial result, so it
 * counts only when they return true.
 */
#include "tools/fv/Depex.h"

#include <cctype>

#include "Pi/PiDependency.h"

namespace kapu::tools {
namespace {

bool ResolveGuid(const std::string &Word, const GuidNames &Names, EFI_GUID &Guid) {
  // Names win over GUID text: only a word that is not in the table is parsed as a GUID.
  auto Found = Names.find(Word);
  if (Found != Names.end()) {
    Guid = Found->second;
    return true;
  }
  return ParseGuid(Word, Guid);
}

// Adds 17 bytes: the op-code and the GUID in its stored byte order.
void AppendPush(Bytes &Out, const EFI_GUID &Guid) {
  Out.push_back(EFI_DEP_PUSH);
  Out.resize(Out.size() + 16);
  PutGuid(Out, Out.size() - 16, Guid);
}

bool IsOpWord(const std::string &Lowered, uint8_t &OpCode) {
  static const std::pair<const char *, uint8_t> Words[] = {
      {"and", EFI_DEP_AND},     {"or", EFI_DEP_OR},   {"not", EFI_DEP_NOT},  {"true", EFI_DEP_TRUE},
      {"false", EFI_DEP_FALSE}, {"end", EFI_DEP_END}, {"push", EFI_DEP_PUSH}};
  for (const auto &[Word, Code] : Words) {
    if (Lowered == Word) {
      OpCode = Code;
      return true;
    }
  }
  return false;
}

// Callers test this before they look a word up, so these three get a message of their own instead
// of counting as unknown.
bool IsUnsupportedWord(const std::string &Lowered) {
  return Lowered == "before" || Lowered == "after" || Lowered == "sor";
}

// Recursive-descent parser of the infix form, emitting postfix op-codes.
class InfixParser {
 public:
  // Splits the whole text into tokens up front. Parentheses are tokens even without blanks, so
  // "NOT(A)" gives NOT, (, A and ). Names, Out and Error are kept by reference and must outlive
  // the parser.
  InfixParser(std::string_view Text, const GuidNames &Names, Bytes &Out, std::string &Error)
      : mNames(Names), mOut(Out), mError(Error) {
    size_t Position = 0;
    while (Position < Text.size()) {
      char Character = Text[Position];
      if (std::isspace(static_cast<unsigned char>(Character))) {
        Position++;
      } else if (Character == '(' || Character == ')') {
        mTokens.emplace_back(1, Character);
        Position++;
      } else {
        size_t Start = Position;
        while (Position < Text.size() && !std::isspace(static_cast<unsigned char>(Text[Position])) &&
               Text[Position] != '(' && Text[Position] != ')') {
          Position++;
        }
        mTokens.emplace_back(Text.substr(Start, Position - Start));
      }
    }
  }

  bool Parse() {
    if (mTokens.empty()) {
      return Fail("empty expression");
    }
    if (!ParseOr(0)) {
      return false;
    }
    // ParseOr stops at the first token it cannot use, so a second operand without an operator, or
    // a stray ")", shows up here as a leftover.
    if (mNext != mTokens.size()) {
      return Fail("unexpected '" + mTokens[mNext] + "'");
    }
    mOut.push_back(EFI_DEP_END);
    return true;
  }

 private:
  // Each NOT and each "(" adds one level of recursion; the limit keeps long input from exhausting
  // the call stack.
  static constexpr unsigned MaxNesting = 200;

  bool Fail(const std::string &Message) {
    mError = "dependency expression: " + Message;
    return false;
  }
  // Word must be lower case, since only the token is lowered. At the end of the tokens the answer
  // is false.
  bool Peek(const char *Word) const { return mNext < mTokens.size() && Lower(mTokens[mNext]) == Word; }

  // OR binds weakest because its operands are whole AND chains: "A OR B AND C" comes out as A B C
  // AND OR.
  bool ParseOr(unsigned Depth) {
    if (!ParseAnd(Depth)) {
      return false;
    }
    while (Peek("or")) {
      mNext++;
      if (!ParseAnd(Depth)) {
        return false;
      }
      // Emitting after each operand groups from the left: "A OR B OR C" becomes A B OR C OR, which
      // needs no more than two stack entries.
      mOut.push_back(EFI_DEP_OR);
    }
    return true;
  }
  bool ParseAnd(unsigned Depth) {
    if (!ParseUnary(Depth)) {
      return false;
    }
    while (Peek("and")) {
      mNext++;
      if (!ParseUnary(Depth)) {
        return false;
      }
      mOut.push_back(EFI_DEP_AND);
    }
    return true;
  }
  bool ParseUnary(unsigned Depth) {
    if (Depth > MaxNesting) {
      return Fail("nested too deeply");
    }
    if (mNext >= mTokens.size()) {
      return Fail("operand missing at the end");
    }
    const std::string Token = mTokens[mNext++];
    const std::string Lowered = Lower(Token);
    if (Lowered == "not") {
      // NOT takes just the next unary operand, so "NOT A AND B" becomes A NOT B AND.
      if (!ParseUnary(Depth + 1)) {
        return false;
      }
      mOut.push_back(EFI_DEP_NOT);
      return true;
    }
    if (Token == "(") {
      if (!ParseOr(Depth + 1)) {
        return false;
      }
      if (mNext >= mTokens.size() || mTokens[mNext] != ")") {
        return Fail("')' missing");
      }
      mNext++;
      return true;
    }
    if (Lowered == "true" || Lowered == "false") {
      mOut.push_back(Lowered == "true" ? EFI_DEP_TRUE : EFI_DEP_FALSE);
      return true;
    }
    if (IsUnsupportedWord(Lowered)) {
      return Fail("'" + Token + "' is not allowed in a PEI dependency expression");
    }
    EFI_GUID Guid;
    // The operators and ")" are ruled out before the lookup, so an entry of that name in the table
    // cannot turn them into operands.
    if (Token == ")" || Lowered == "and" || Lowered == "or" || !ResolveGuid(Token, mNames, Guid)) {
      return Fail("expected a GUID, a GUID name, TRUE, FALSE, NOT or '(' but found '" + Token + "'");
    }
    AppendPush(mOut, Guid);
    return true;
  }

  const GuidNames &mNames;
  Bytes &mOut;
  std::string &mError;
  std::vector<std::string> mTokens;
  // Index of the next unread token. It only moves forward, and only after a check against the end.
  size_t mNext = 0;
};

}  // namespace

bool CompilePostfixDepex(std::string_view Text, const GuidNames &Names, Bytes &Out, std::string &Error) {
  Out.clear();
  std::vector<std::string> Words = SplitWords(Text);
  bool SawEnd = false;
  for (size_t Index = 0; Index < Words.size(); Index++) {
    const std::string Lowered = Lower(Words[Index]);
    uint8_t OpCode;
    // Comes before the other checks, so that anything behind END is an error, even a valid word.
    if (SawEnd) {
      Error = "dependency expression: '" + Words[Index] + "' after END";
      return false;
    }
    if (IsUnsupportedWord(Lowered)) {
      Error = "dependency expression: '" + Words[Index] + "' is not allowed in a PEI dependency expression";
      return false;
    }
    if (!IsOpWord(Lowered, OpCode)) {
      Error = "dependency expression: unknown word '" + Words[Index] + "'";
      return false;
    }
    if (OpCode == EFI_DEP_PUSH) {
      EFI_GUID Guid;
      if (Index + 1 >= Words.size() || !ResolveGuid(Words[Index + 1], Names, Guid)) {
        Error = "dependency expression: PUSH needs a GUID or a GUID name";
        return false;
      }
      AppendPush(Out, Guid);
      // Skips the operand of PUSH, on top of the loop's own step.
      Index++;
      continue;
    }
    Out.push_back(OpCode);
    SawEnd = OpCode == EFI_DEP_END;
  }
  // END may be left out of the text; it is added here.
  if (!SawEnd) {
    Out.push_back(EFI_DEP_END);
  }
  // The loop accepts operators without operands, such as a lone AND; the stack replay here rejects
  // them.
  return CheckDepex(Out.data(), Out.size(), Error);
}

bool CompileInfixDepex(std::string_view Text, const GuidNames &Names, Bytes &Out, std::string &Error) {
  Out.clear();
  InfixParser Parser(Text, Names, Out, Error);
  // The parser's output is always balanced, but nesting to the right, as in A AND (B AND (C ...)),
  // can still need more stack entries than allowed.
  return Parser.Parse() && CheckDepex(Out.data(), Out.size(), Error);
}

bool CompileOrderDepex(uint8_t OpCode, std::string_view Word, const GuidNames &Names, Bytes &Out, std::string &Error) {
  Out.clear();
  EFI_GUID Guid;
  if (!ResolveGuid(std::string(Word), Names, Guid)) {
    Error = "dependency expression: '" + std::string(Word) + "' is no GUID or GUID name";
    return false;
  }
  AppendPush(Out, Guid);
  // Replaces the EFI_DEP_PUSH that AppendPush wrote with the caller's op-code. The result is 18
  // bytes: op-code, GUID and END.
  Out[0] = OpCode;
  Out.push_back(EFI_DEP_END);
  return true;
}

bool CheckDepex(const uint8_t *Data, size_t Size, std::string &Error) {
  size_t Depth = 0;
  size_t Position = 0;
  // Position is captured by reference, so the message names the byte reached when Fail is called.
  auto Fail = [&](const std::string &Message) {
    Error = "dependency expression: " + Message + " at byte " + std::to_string(Position);
    return false;
  };
  while (Position < Size) {
    uint8_t OpCode = Data[Position];
    switch (OpCode) {
      case EFI_DEP_PUSH:
        // Position is below Size here, so the subtraction cannot wrap. PUSH needs 17 bytes with
        // its op-code, and then falls through to count as one operand like TRUE and FALSE.
        if (Size - Position < 17) {
          return Fail("PUSH without a complete GUID");
        }
        [[fallthrough]];
      case EFI_DEP_TRUE:
      case EFI_DEP_FALSE:
        if (Depth == PEI_DEPEX_STACK_ENTRIES) {
          return Fail("deeper than " + std::to_string(PEI_DEPEX_STACK_ENTRIES) + " entries");
        }
        Depth++;
        Position += OpCode == EFI_DEP_PUSH ? 17 : 1;
        break;
      case EFI_DEP_AND:
      case EFI_DEP_OR:
        if (Depth < 2) {
          return Fail(std::string(OpCode == EFI_DEP_AND ? "AND" : "OR") + " needs two operands");
        }
        // Two operands are taken and one result is put back, a net loss of one entry.
        Depth--;
        Position++;
        break;
      case EFI_DEP_NOT:
        if (Depth < 1) {
          return Fail("NOT needs an operand");
        }
        Position++;
        break;
      case EFI_DEP_END:
        // Exactly one result must remain: TRUE TRUE END fails with 2 entries, and a lone END with
        // 0.
        if (Depth != 1) {
          return Fail("END with " + std::to_string(Depth) + " entries instead of one");
        }
        if (Position + 1 != Size) {
          // Moves on so that the message points at the first byte behind END.
          Position++;
          return Fail("bytes after END");
        }
        return true;
      default:
        return Fail("op-code " + Hex(OpCode, 2) + " is not evaluated by the PEI dispatcher");
    }
  }
  // Reached when the data runs out before END, which includes empty data.
  return Fail("END missing");
}

std::string DepexToText(const uint8_t *Data, size_t Size) {
  // Indexed by op-code, so the order must follow the EFI_DEP values from BEFORE to SOR.
  static const char *const Names[] = {"BEFORE", "AFTER", "PUSH", "AND", "OR", "NOT", "TRUE", "FALSE", "END", "SOR"};
  std::string Text;
  size_t Position = 0;
  while (Position < Size) {
    if (!Text.empty()) {
      Text += ' ';
    }
    uint8_t OpCode = Data[Position];
    if (OpCode > EFI_DEP_SOR) {
      // Unknown op-codes are shown as a number and skipped one byte at a time, so damaged data
      // still gives some text.
      Text += "?" + Hex(OpCode, 2);
      Position++;
      continue;
    }
    Text += Names[OpCode];
    if (OpCode == EFI_DEP_PUSH || OpCode == EFI_DEP_BEFORE || OpCode == EFI_DEP_AFTER) {
      // Too few bytes for a GUID: the text ends with a mark instead of reading past the data.
      if (Size - Position < 17) {
        Text += " <truncated>";
        break;
      }
      Text += " " + FormatGuid(GetGuid(Data + Position + 1));
      Position += 17;
    } else {
      Position++;
    }
  }
  return Text;
}

}  // namespace kapu::tools
