/*
 * Checks the depex compilers, the decoder and the stack checker. Postfix and infix cases go from
 * text to op-codes and back through DepexToText, so expected values are readable text instead of
 * bytes. Refused input is matched by a fragment of its message. The last test hands CheckDepex raw
 * op-codes, with no compiler in between.
 */
#include <gtest/gtest.h>

#include "tools/fv/Depex.h"

namespace kapu::tools {
namespace {

const char *const kA = "11111111-2222-3333-4444-555555555555";
const char *const kB = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

// gA and gB are the only defined names, which is what makes gC undefined in the refusal table.
GuidNames Names() {
  GuidNames Result;
  ParseGuid(kA, Result["gA"]);
  ParseGuid(kB, Result["gB"]);
  return Result;
}

std::string Decoded(const Bytes &Data) { return DepexToText(Data.data(), Data.size()); }

// Infix is compared in its postfix form, so the operator order shows the binding: "not gA and gB
// or false" must group as ((not gA) and gB) or false, with NOT right after its operand and OR
// last.
TEST(Depex, CompilesPostfixAndInfixToTheSameOpCodes) {
  struct Case {
    bool Infix;
    std::string Text;
    std::string Expected;
  } Cases[] = {
      {false, "PUSH gA END", std::string("PUSH ") + kA + " END"},
      {false, "push gA push gB and not", std::string("PUSH ") + kA + " PUSH " + kB + " AND NOT END"},
      {false, "TRUE", "TRUE END"},
      {true, "gA", std::string("PUSH ") + kA + " END"},
      {true, "not gA and gB or false", std::string("PUSH ") + kA + " NOT PUSH " + kB + " AND FALSE OR END"},
      {true, "gA and (gB or TRUE)", std::string("PUSH ") + kA + " PUSH " + kB + " TRUE OR AND END"},
      {true, std::string(kB) + " or not not gA", std::string("PUSH ") + kB + " PUSH " + kA + " NOT NOT OR END"},
  };
  for (const Case &Entry : Cases) {
    Bytes Out;
    std::string Error;
    bool Compiled = Entry.Infix ? CompileInfixDepex(Entry.Text, Names(), Out, Error)
                                : CompilePostfixDepex(Entry.Text, Names(), Out, Error);
    ASSERT_TRUE(Compiled) << Entry.Text << ": " << Error;
    EXPECT_EQ(Decoded(Out), Entry.Expected) << Entry.Text;
  }
}

TEST(Depex, RefusesMalformedExpressions) {
  std::string SixtyFivePushes;
  for (int Index = 0; Index < 65; Index++) {
    SixtyFivePushes += "PUSH gA ";
  }
  // Each round leaves one more gB waiting in front of the parenthesis, so 64 rounds hold 64
  // operands when gA is pushed as the 65th. Nesting to the left, "(...) and gB", would need only
  // two entries.
  std::string DeepInfix = "gA";
  for (int Index = 0; Index < 64; Index++) {
    DeepInfix = "gB and (" + DeepInfix + ")";
  }
  struct Case {
    bool Infix;
    std::string Text;
    const char *Message;
  } Cases[] = {
      {false, "PUSH", "PUSH needs a GUID"},
      {false, "PUSH gC END", "PUSH needs a GUID"},
      {false, "AND END", "AND needs two operands"},
      {false, "NOT", "NOT needs an operand"},
      {false, "TRUE TRUE END", "END with 2 entries"},
      {false, "TRUE END TRUE", "after END"},
      {false, "BEFORE gA", "not allowed"},
      {false, "TRUE SOR", "not allowed"},
      {false, "TRUE MAYBE", "unknown word"},
      {false, SixtyFivePushes, "deeper than 64"},
      {true, "gA and", "operand missing"},
      {true, "(gA or gB", "')' missing"},
      {true, "gA gB", "unexpected 'gB'"},
      {true, "", "empty expression"},
      {true, "after gA", "not allowed"},
      {true, DeepInfix, "deeper than 64"},
  };
  for (const Case &Entry : Cases) {
    Bytes Out;
    std::string Error;
    bool Compiled = Entry.Infix ? CompileInfixDepex(Entry.Text, Names(), Out, Error)
                                : CompilePostfixDepex(Entry.Text, Names(), Out, Error);
    EXPECT_FALSE(Compiled) << Entry.Text;
    EXPECT_NE(Error.find(Entry.Message), std::string::npos) << Entry.Text << ": " << Error;
  }
}

TEST(Depex, CheckFollowsTheDispatcherStackRules) {
  // Exactly on the limit: 64 TRUE op-codes fill the stack, then each of 63 ANDs takes two entries
  // and leaves one, so 64 - 63 = 1 entry remains for END.
  Bytes Full;
  for (int Index = 0; Index < 64; Index++) {
    Full.push_back(0x06);
  }
  for (int Index = 0; Index < 63; Index++) {
    Full.push_back(0x03);
  }
  Full.push_back(0x08);
  std::string Error;
  EXPECT_TRUE(CheckDepex(Full.data(), Full.size(), Error)) << Error;
  // {0x02, 0x01} is a PUSH followed by one byte where a GUID needs sixteen.
  struct Case {
    Bytes Data;
    const char *Message;
  } Cases[] = {
      {{0x00}, "not evaluated"}, {{0x09, 0x06, 0x08}, "not evaluated"}, {{0x06, 0x08, 0x00}, "bytes after END"},
      {{0x06}, "END missing"},   {{0x02, 0x01}, "complete GUID"},       {{}, "END missing"},
  };
  for (const Case &Entry : Cases) {
    EXPECT_FALSE(CheckDepex(Entry.Data.data(), Entry.Data.size(), Error));
    EXPECT_NE(Error.find(Entry.Message), std::string::npos) << Error;
  }
}

}  // namespace
}  // namespace kapu::tools
