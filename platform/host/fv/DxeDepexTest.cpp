// DXE dependency expressions: form and value over a table of op-code strings, the malformed
// ones included.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Pi/PiDependency.h"
#include "platform/host/fv/DxeDepex.h"

namespace kapuhost::fv {
namespace {

// The GUIDs differ in their first field and in their last byte, so a GUID picked up from a shifted
// position does not compare equal.
constexpr EFI_GUID kA = {0xA0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_GUID kB = {0xB0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr EFI_GUID kMissing = {0xC0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

// Op-codes: a GUID operand is written as the GUID itself after its op-code.
struct Op {
  uint8_t Code;
  // Null means that the op-code stands alone.
  const EFI_GUID *Operand = nullptr;
};

// Writes the op-codes as given and checks nothing, so the tables can spell malformed expressions
// too. It can only write whole GUIDs, which is why the cut ones are listed as raw bytes.
std::vector<uint8_t> Encode(std::initializer_list<Op> Ops) {
  std::vector<uint8_t> Bytes;
  for (const Op &Each : Ops) {
    Bytes.push_back(Each.Code);
    if (Each.Operand != nullptr) {
      const auto *Guid = reinterpret_cast<const uint8_t *>(Each.Operand);
      Bytes.insert(Bytes.end(), Guid, Guid + sizeof(EFI_GUID));
    }
  }
  return Bytes;
}

// The fixed world of these tests: kA and kB are there, and any other GUID, kMissing included, is
// not.
bool Installed(const EFI_GUID &Protocol) {
  return std::memcmp(&Protocol, &kA, sizeof Protocol) == 0 || std::memcmp(&Protocol, &kB, sizeof Protocol) == 0;
}

struct Case {
  const char *Name;
  std::vector<uint8_t> Bytes;
  DxeDepexValue Value;  // Malformed: the form check refuses it too
};

TEST(DxeDepexTest, ValuesOfExpressions) {
  constexpr uint8_t PUSH = EFI_DEP_PUSH, AND = EFI_DEP_AND, OR = EFI_DEP_OR, NOT = EFI_DEP_NOT, T = EFI_DEP_TRUE,
                    F = EFI_DEP_FALSE, END = EFI_DEP_END, SOR = EFI_DEP_SOR;
  // In "order of operands" the stack holds false, true; NOT turns only the top one to false, and
  // OR of two false values gives false. Had NOT taken the lower value, the result would be true.
  // In "cut guid" only 3 of the 16 bytes follow PUSH, and in "and underflows" AND finds one value
  // instead of two.
  const Case Cases[] = {
      {"true", Encode({{T}, {END}}), DxeDepexValue::True},
      {"false", Encode({{F}, {END}}), DxeDepexValue::False},
      {"installed", Encode({{PUSH, &kA}, {END}}), DxeDepexValue::True},
      {"missing", Encode({{PUSH, &kMissing}, {END}}), DxeDepexValue::False},
      {"and of both", Encode({{PUSH, &kA}, {PUSH, &kB}, {AND}, {END}}), DxeDepexValue::True},
      {"and with a missing one", Encode({{PUSH, &kA}, {PUSH, &kMissing}, {AND}, {END}}), DxeDepexValue::False},
      {"or with a missing one", Encode({{PUSH, &kMissing}, {PUSH, &kB}, {OR}, {END}}), DxeDepexValue::True},
      {"not of a missing one", Encode({{PUSH, &kMissing}, {NOT}, {END}}), DxeDepexValue::True},
      {"order of operands", Encode({{F}, {T}, {NOT}, {OR}, {END}}), DxeDepexValue::False},
      {"sor first", Encode({{SOR}, {PUSH, &kA}, {END}}), DxeDepexValue::True},
      {"empty", {}, DxeDepexValue::Malformed},
      {"no end", Encode({{T}}), DxeDepexValue::Malformed},
      {"end alone", Encode({{END}}), DxeDepexValue::Malformed},
      {"two values at end", Encode({{T}, {T}, {END}}), DxeDepexValue::Malformed},
      {"bytes behind end", Encode({{T}, {END}, {T}}), DxeDepexValue::Malformed},
      {"and underflows", Encode({{T}, {AND}, {END}}), DxeDepexValue::Malformed},
      {"or on nothing", Encode({{OR}, {END}}), DxeDepexValue::Malformed},
      {"not on nothing", Encode({{NOT}, {END}}), DxeDepexValue::Malformed},
      {"cut guid", {PUSH, 1, 2, 3}, DxeDepexValue::Malformed},
      {"unknown op-code", Encode({{T}, {0x0A}, {END}}), DxeDepexValue::Malformed},
      {"sor not first", Encode({{T}, {SOR}, {END}}), DxeDepexValue::Malformed},
      {"sor alone", Encode({{SOR}, {END}}), DxeDepexValue::Malformed},
      {"before inside", Encode({{T}, {EFI_DEP_BEFORE, &kA}, {END}}), DxeDepexValue::Malformed},
  };
  for (const Case &Each : Cases) {
    DXE_DEPEX_FORM Form;
    // One expected value serves both functions: True and False each imply that the form check
    // accepts the bytes, and Malformed that it refuses them. The "empty" row passes size 0, which
    // both must turn down before reading a byte.
    EXPECT_EQ(ReadDxeDepexForm(Each.Bytes.data(), Each.Bytes.size(), Form), Each.Value != DxeDepexValue::Malformed)
        << Each.Name;
    EXPECT_EQ(EvaluateDxeDepex(Each.Bytes.data(), Each.Bytes.size(), Installed), Each.Value) << Each.Name;
  }
}

TEST(DxeDepexTest, BeforeAndAfterAreOrdersOfTheirOwn) {
  struct OrderCase {
    const char *Name;
    std::vector<uint8_t> Bytes;
    bool WellFormed;
    // Compared only when WellFormed is true; in the refused rows it is just a filler.
    DxeDepexKind Kind;
  };
  // A complete order is 18 bytes: op-code, GUID, END. "before without end" has 17 and "before with
  // more" has 19, so both fail on length alone.
  const OrderCase Cases[] = {
      {"before", Encode({{EFI_DEP_BEFORE, &kB}, {EFI_DEP_END}}), true, DxeDepexKind::Before},
      {"after", Encode({{EFI_DEP_AFTER, &kB}, {EFI_DEP_END}}), true, DxeDepexKind::After},
      {"before without end", Encode({{EFI_DEP_BEFORE, &kB}}), false, DxeDepexKind::Expression},
      {"before with more", Encode({{EFI_DEP_BEFORE, &kB}, {EFI_DEP_TRUE}, {EFI_DEP_END}}), false,
       DxeDepexKind::Expression},
      {"after cut", {EFI_DEP_AFTER, 1, 2}, false, DxeDepexKind::Expression},
  };
  for (const OrderCase &Each : Cases) {
    DXE_DEPEX_FORM Form;
    // An ASSERT, because the checks of Form below mean nothing if the result is not the expected
    // one.
    ASSERT_EQ(ReadDxeDepexForm(Each.Bytes.data(), Each.Bytes.size(), Form), Each.WellFormed) << Each.Name;
    // Holds for the well-formed orders too, so a caller has to look at Kind before it takes
    // Malformed for a broken expression.
    EXPECT_EQ(EvaluateDxeDepex(Each.Bytes.data(), Each.Bytes.size(), Installed), DxeDepexValue::Malformed) << Each.Name;
    if (Each.WellFormed) {
      EXPECT_EQ(Form.Kind, Each.Kind) << Each.Name;
      // Compares all 16 bytes, which shows that the target is read from right behind the op-code.
      EXPECT_EQ(std::memcmp(&Form.Target, &kB, sizeof kB), 0) << Each.Name;
    }
  }
  // SOR does not make a kind of its own: the form stays an Expression and only the flag tells that
  // it is held.
  const std::vector<uint8_t> Held = Encode({{EFI_DEP_SOR}, {EFI_DEP_TRUE}, {EFI_DEP_END}});
  DXE_DEPEX_FORM Form;
  ASSERT_TRUE(ReadDxeDepexForm(Held.data(), Held.size(), Form));
  EXPECT_TRUE(Form.ScheduleOnRequest);
  EXPECT_EQ(Form.Kind, DxeDepexKind::Expression);
}

}  // namespace
}  // namespace kapuhost::fv
