/*
 * Runs hand-built dependency expressions through EvaluatePeiDepex and compares the answers with a
 * table. One PPI is installed and a second GUID is left out, so operands of both values are
 * available through real lookups. The table covers the operators, malformed input and the stack
 * limit, and a second test checks that the given size bounds the walk.
 */
#include <gtest/gtest.h>

#include "FoundationTestSupport.h"
#include "Pi/PiDependency.h"

using namespace foundationtest;

namespace {

struct DepexCase {
  const char *Name;
  Bytes Expression;
  bool Expected;
};

// Joins op-codes and pushed GUIDs into one expression, in the order given.
Bytes Concat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) {
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

TEST(DepexTest, Table) {
  Foundation Boot{BuildVolume({})};
  EFI_GUID Installed = MakeGuid(1);
  EFI_GUID Missing = MakeGuid(2);
  int Interface = 0;
  EFI_PEI_PPI_DESCRIPTOR Ppi = Descriptor(&Installed, &Interface);
  ASSERT_EQ(PeiInstallPpi(Boot.Services(), &Ppi), EFI_SUCCESS);

  // 64 operands fill the evaluation stack exactly. Each AND removes one, so 63 of them leave the
  // single result that END requires.
  Bytes SixtyFourPushes;
  for (int Index = 0; Index < 64; Index++) {
    SixtyFourPushes = Concat({SixtyFourPushes, PushGuid(Installed)});
  }
  Bytes SixtyThreeAnds(63, EFI_DEP_AND);
  // The two cases with a 65th operand also carry a 64th AND, so they would balance to TRUE on a
  // deeper stack. Only the depth limit makes them FALSE, once through PUSH and once through TRUE.
  const DepexCase Cases[] = {
      {"push installed", Concat({PushGuid(Installed), {EFI_DEP_END}}), true},
      {"push missing", Concat({PushGuid(Missing), {EFI_DEP_END}}), false},
      {"not missing", Concat({PushGuid(Missing), {EFI_DEP_NOT, EFI_DEP_END}}), true},
      {"and", Concat({PushGuid(Installed), PushGuid(Missing), {EFI_DEP_AND, EFI_DEP_END}}), false},
      {"or", Concat({PushGuid(Missing), PushGuid(Installed), {EFI_DEP_OR, EFI_DEP_END}}), true},
      {"true true end", {EFI_DEP_TRUE, EFI_DEP_TRUE, EFI_DEP_END}, false},
      {"and alone", {EFI_DEP_AND, EFI_DEP_END}, false},
      {"not on empty", {EFI_DEP_NOT, EFI_DEP_END}, false},
      {"before op-code", Concat({{EFI_DEP_BEFORE}, PushGuid(Installed), {EFI_DEP_END}}), false},
      {"sor op-code", {EFI_DEP_SOR, EFI_DEP_TRUE, EFI_DEP_END}, false},
      {"missing end", {EFI_DEP_TRUE}, false},
      {"empty", {}, false},
      {"push cut short", Bytes{EFI_DEP_PUSH, 1, 2, 3}, false},
      {"junk after end", {EFI_DEP_TRUE, EFI_DEP_END, 0x77, 0x00}, true},
      {"64 pushes, 63 ands", Concat({SixtyFourPushes, SixtyThreeAnds, {EFI_DEP_END}}), true},
      {"65 pushes", Concat({SixtyFourPushes, PushGuid(Installed), SixtyThreeAnds, {EFI_DEP_AND, EFI_DEP_END}}), false},
      {"65th true", Concat({SixtyFourPushes, {EFI_DEP_TRUE}, SixtyThreeAnds, {EFI_DEP_AND, EFI_DEP_END}}), false},
  };
  for (const DepexCase &Case : Cases) {
    // The comparison with zero turns the BOOLEAN into a bool, and the case name identifies a
    // failing row.
    EXPECT_EQ(EvaluatePeiDepex(&Boot.Record, Case.Expression.data(), Case.Expression.size()) != 0, Case.Expected)
        << Case.Name;
  }
}

TEST(DepexTest, EndIsSoughtOnlyInsideTheSection) {
  // The expression lacks END; the bytes after the section (TRUE, END) must not be read as part of it.
  Foundation Boot{BuildVolume({})};
  Bytes Buffer{EFI_DEP_TRUE, EFI_DEP_END};
  // The same buffer is used twice and only the size changes, so the different answers can come
  // only from the bound.
  EXPECT_FALSE(EvaluatePeiDepex(&Boot.Record, Buffer.data(), 1));
  EXPECT_TRUE(EvaluatePeiDepex(&Boot.Record, Buffer.data(), 2));
}

}  // namespace
