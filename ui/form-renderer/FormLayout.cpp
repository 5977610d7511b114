// The layout of one ShowForm call: the area in use, the footer, the form class (front page or
// not, with the banner it carries) and the widths of the prompt, value and help columns.
#include "FormPainterInternal.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"

FORM_DISPLAY_FORM *gFormData = nullptr;
FORM_DISPLAY_USER_INPUT *gUserInput = nullptr;
PAINTER_LAYOUT gLayout = {};
// The head links to itself, which is an empty list, so walking it before the first form has been
// built ends at once.
LIST_NODE gMenuOption = {&gMenuOption, &gMenuOption};
// Stays null until StoreBanner accepts its first banner. The table then outlives the ShowForm call
// and is freed at unload.
UINT16 *gBannerData = nullptr;
BOOLEAN gRepaintAll = TRUE;
BOOLEAN gKeepHighlight = FALSE;
UINT16 gPendingAdjust = 0;

namespace {

// Rows the statement area needs beyond the footer: title box, the area's own top and bottom rows
// and room for options.
constexpr UINTN kRowsBeyondFooter = 10;

// UINTN is unsigned, so a plain subtraction would wrap to a huge width when Less is the larger.
UINTN Saturating(UINTN Value, UINTN Less) { return Value > Less ? Value - Less : 0; }

// The order tests come first because the differences after them are unsigned and would wrap for a
// reversed area. With a footer of 4 rows the height must exceed 14, so 15 rows is the least
// accepted.
BOOLEAN AreaUsable(const EFI_SCREEN_DESCRIPTOR &Area, UINTN FooterHeight) {
  return Area.LeftColumn < Area.RightColumn && Area.TopRow < Area.BottomRow &&
         Area.RightColumn - Area.LeftColumn >= 3 && Area.BottomRow - Area.TopRow > FooterHeight + kRowsBeyondFooter;
}

// The GUID may sit at any byte offset inside an op-code, so it is copied into an aligned local
// before the compare.
BOOLEAN IsFrontPageGuid(const UINT8 *Bytes) {
  EFI_GUID Guid;
  MemCopy(&Guid, Bytes, sizeof(Guid));
  return CompareGuid(&Guid, &gBootFrontFormSetGuid);
}

BOOLEAN IsExtensionOpCode(const EFI_IFR_OP_HEADER *OpCode) {
  // 19 bytes are the 2-byte header, the 16-byte GUID and the extension code at offset 18, which
  // ScanOpCode reads without a further length test.
  if (OpCode->OpCode != kOpGuid || OpCode->Length < 19) {
    return FALSE;
  }
  EFI_GUID Guid;
  MemCopy(&Guid, (const UINT8 *)OpCode + 2, sizeof(Guid));
  return CompareGuid(&Guid, &gIfrExtensionGuid);
}

VOID StoreBanner(const EFI_IFR_OP_HEADER *OpCode) {
  // The last field read is the alignment at offset 23, so a banner needs 24 bytes.
  if (OpCode->Length < 24) {
    return;
  }
  UINT16 Title = OpCodeField16(OpCode, 19);
  UINT16 Line = OpCodeField16(OpCode, 21);
  UINT8 Alignment = OpCodeField8(OpCode, 23);
  if (Line >= kBannerRows || Alignment >= kBannerAlignments) {
    return;  // names no place of the banner
  }
  if (gBannerData == nullptr) {
    // Zeroed, so a place that no banner names holds string id 0.
    gBannerData = (UINT16 *)PoolAllocateZeroed(kBannerRows * kBannerAlignments * sizeof(UINT16));
    if (gBannerData == nullptr) {
      return;
    }
  }
  gBannerData[Line * kBannerAlignments + Alignment] = Title;
}

// One op-code of the scan: markers raise the class, banners after a marker are stored.
VOID ScanOpCode(const EFI_IFR_OP_HEADER *OpCode, UINTN *FormClass) {
  if (OpCode == nullptr) {
    return;
  }
  const UINT8 *Bytes = (const UINT8 *)OpCode;
  if (OpCode->OpCode == kOpFormSet) {
    if (OpCode->Length >= 18 && IsFrontPageGuid(Bytes + 2)) {
      *FormClass = kFormClassFrontPage;
    }
    if (OpCode->Length >= 23) {
      // The low two bits of byte 22 hold the number of class GUIDs, so it is at most 3.
      UINTN Count = Bytes[22] & 3;
      // The length test keeps a count larger than the op-code from reading past its end; the
      // second GUID, for example, needs 23 + 32 = 55 bytes.
      for (UINTN Index = 0; Index < Count && 23 + 16 * (Index + 1) <= OpCode->Length; Index++) {
        if (IsFrontPageGuid(Bytes + 23 + 16 * Index)) {
          *FormClass = kFormClassFrontPage;
        }
      }
    }
    return;
  }
  if (!IsExtensionOpCode(OpCode)) {
    return;
  }
  UINT8 Extend = Bytes[18];
  if (Extend == kExtendOpSubClass && OpCode->Length >= 21 && OpCodeField16(OpCode, 19) == kSubClassFrontPage) {
    *FormClass = kFormClassFrontPage;
  } else if (Extend == kExtendOpBanner && *FormClass == kFormClassFrontPage) {
    StoreBanner(OpCode);
  }
}

// Depth first, in list order: a statement's own op-code is scanned before its nested ones, so a
// marker on a parent already counts for banners below it.
VOID ScanStatements(LIST_NODE *List, UINTN *FormClass) {
  for (LIST_NODE *Link = GetFirstNode(List); !IsListEnd(List, Link); Link = GetNodeAfter(List, Link)) {
    FORM_DISPLAY_STATEMENT *Statement = StatementOf(Link);
    if (Statement == nullptr) {
      return;
    }
    ScanOpCode(Statement->OpCode, FormClass);
    ScanStatements(&Statement->NestedStatements, FormClass);
  }
}

}  // namespace

// The limit is the op-code's own length, so a 16-bit field at offset 19 needs at least 21 bytes.
// The read is unaligned because fields may start at odd offsets.
UINT16 OpCodeField16(const EFI_IFR_OP_HEADER *OpCode, UINTN Offset) {
  if (OpCode == nullptr || OpCode->Length < Offset + 2) {
    return 0;
  }
  return UnalignedRead16((const UINT8 *)OpCode + Offset);
}

UINT8 OpCodeField8(const EFI_IFR_OP_HEADER *OpCode, UINTN Offset) {
  if (OpCode == nullptr || OpCode->Length < Offset + 1) {
    return 0;
  }
  return ((const UINT8 *)OpCode)[Offset];
}

// 13 bytes are the header and a full question header. Shorter statements, such as a text of 8
// bytes, carry no question and give 0.
EFI_QUESTION_ID QuestionIdOf(const EFI_IFR_OP_HEADER *OpCode) {
  if (OpCode == nullptr || OpCode->Length < 13) {
    return 0;
  }
  return OpCodeField16(OpCode, 6);
}

// Outside op-codes are scanned before the statements, so a form-set marker there lets banners
// among the statements be stored. The class is only raised, never lowered again.
UINTN ScanFormClass(FORM_DISPLAY_FORM *Form) {
  UINTN FormClass = kFormClassOrdinary;
  for (LIST_NODE *Link = GetFirstNode(&Form->OutsideOpCodes); !IsListEnd(&Form->OutsideOpCodes, Link);
       Link = GetNodeAfter(&Form->OutsideOpCodes, Link)) {
    FORM_DISPLAY_OPCODE *Outside = OutsideOpCodeOf(Link);
    if (Outside == nullptr) {
      break;
    }
    ScanOpCode(Outside->OpCode, &FormClass);
  }
  ScanStatements(&Form->Statements, &FormClass);
  return FormClass;
}

EFI_STATUS ComputeLayout(FORM_DISPLAY_FORM *Form, PAINTER_LAYOUT *Layout) {
  UINTN HotKeys = 0;
  for (LIST_NODE *Link = GetFirstNode(&Form->HotKeys); !IsListEnd(&Form->HotKeys, Link);
       Link = GetNodeAfter(&Form->HotKeys, Link)) {
    HotKeys++;
  }
  // One more row for each full three hot keys: 0 to 2 keys give 4 rows, 3 to 5 give 5.
  Layout->FooterHeight = HotKeys / 3 + 4;

  UINTN Columns = 0, Rows = 0;
  if (EFI_ERROR(gST->ConOut->QueryMode(gST->ConOut, gST->ConOut->Mode->Mode, &Columns, &Rows))) {
    return EFI_DEVICE_ERROR;
  }
  EFI_SCREEN_DESCRIPTOR Console = {0, Columns, 0, Rows};
  // The console itself must leave room for the options, or the option rows count below zero.
  if (!AreaUsable(Console, Layout->FooterHeight)) {
    return EFI_INVALID_PARAMETER;
  }
  Layout->Screen = Console;
  if (Form->ScreenDimensions != nullptr) {
    const EFI_SCREEN_DESCRIPTOR &Given = *Form->ScreenDimensions;
    if (Given.RightColumn > Columns || Given.BottomRow > Rows || !AreaUsable(Given, Layout->FooterHeight)) {
      return EFI_INVALID_PARAMETER;
    }
    Layout->Screen = Given;
  }

  // Scanned only once the area is accepted, so a refused form leaves the banner table alone; the
  // top row below depends on the class.
  Layout->FormClass = ScanFormClass(Form);
  Layout->Statements.LeftColumn = Layout->Screen.LeftColumn;
  Layout->Statements.RightColumn = Layout->Screen.RightColumn;
  Layout->Statements.TopRow = Layout->Screen.TopRow + (Layout->FormClass == kFormClassFrontPage ? 6 : 3);
  // On an 80 x 25 console without hot keys an ordinary form gets rows 3 up to 25 - 1 - 4 = 20.
  Layout->Statements.BottomRow = Layout->Screen.BottomRow - 1 - Layout->FooterHeight;

  UINTN Width = Layout->Statements.RightColumn - Layout->Statements.LeftColumn;
  // For a width of 80, a third is 26: options get 27 columns, help 23 and prompts 80 - 1 - 52 =
  // 27.
  Layout->OptionWidth = Width / 3 + 1;
  // AreaUsable admits widths from 3 up, where a third is less than 3, hence the saturating
  // subtraction.
  Layout->HelpWidth = Saturating(Width / 3, 3);
  Layout->PromptWidth = Width - 1 - 2 * (Width / 3);
  Layout->ModalSkipColumn = (UINT16)(Width / 6);
  return EFI_SUCCESS;
}
