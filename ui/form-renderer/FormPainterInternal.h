// FormPainter's own records and the routines its files share: the string cache, the screen
// layout, the painter rows of the form being shown, the text helpers, value texts and editors,
// dialogs and popups. Everything here runs at the caller's task priority in one thread.
#pragma once

#include "Protocol/FormBrowserExtension2.h"
#include "Protocol/FormDisplay.h"
#include "Protocol/HiiPopup.h"
#include "Protocol/SimpleTextOut.h"
#include "Uefi/Uefi.h"

// ---- op-codes this driver reads beyond those of the shared IFR header

inline constexpr UINT8 kOpText = 0x03;
inline constexpr UINT8 kOpSubtitle = 0x02;
inline constexpr UINT8 kOpOneOf = 0x05;
inline constexpr UINT8 kOpCheckBox = 0x06;
inline constexpr UINT8 kOpNumeric = 0x07;
inline constexpr UINT8 kOpPassword = 0x08;
inline constexpr UINT8 kOpAction = 0x0C;
inline constexpr UINT8 kOpResetButton = 0x0D;
inline constexpr UINT8 kOpFormSet = 0x0E;
inline constexpr UINT8 kOpRef = 0x0F;
inline constexpr UINT8 kOpNoSubmitIf = 0x10;
inline constexpr UINT8 kOpInconsistentIf = 0x11;
inline constexpr UINT8 kOpDate = 0x1A;
inline constexpr UINT8 kOpTime = 0x1B;
inline constexpr UINT8 kOpString = 0x1C;
inline constexpr UINT8 kOpOrderedList = 0x23;
inline constexpr UINT8 kOpGuid = 0x5F;
inline constexpr UINT8 kOpWarningIf = 0x63;

inline constexpr UINT8 kNumericSizeMask = 0x03;
inline constexpr UINT8 kNumericDisplayMask = 0x30;
inline constexpr UINT8 kDisplayIntDec = 0x00;
inline constexpr UINT8 kDisplayUintDec = 0x10;
inline constexpr UINT8 kDisplayUintHex = 0x20;

// Value types beyond the numbers, time, date and string of the shared header.
inline constexpr UINT8 kTypeOther = 0x08;
inline constexpr UINT8 kTypeUndefined = 0x09;
inline constexpr UINT8 kTypeAction = 0x0A;
inline constexpr UINT8 kTypeBuffer = 0x0B;
inline constexpr UINT8 kTypeRef = 0x0C;

// Front-page recognition: the front page's form-set GUID and the extension op-codes.
inline constexpr EFI_GUID gBootFrontFormSetGuid = {
    0x9E0C30BC, 0x3F06, 0x4BA6, {0x82, 0x88, 0x09, 0x17, 0x9B, 0x85, 0x5D, 0xBE}};
inline constexpr UINT8 kExtendOpBanner = 1;
inline constexpr UINT8 kExtendOpSubClass = 4;
inline constexpr UINT16 kSubClassFrontPage = 2;
inline constexpr UINTN kBannerRows = 6;
inline constexpr UINTN kBannerAlignments = 3;

// ---- colours

inline constexpr UINTN kAttrNormal = 0x07;
inline constexpr UINTN kAttrErrorMark = 0x0C;
inline constexpr UINTN kAttrChangedMark = 0x0E;
inline constexpr UINTN kAttrPopup = 0x17;
inline constexpr UINTN kAttrFrame = 0x1F;
inline constexpr UINTN kAttrPopupHighlight = 0x3F;
inline constexpr UINTN kAttrField = 0x70;
inline constexpr UINTN kAttrSubtitle = 0x71;
inline constexpr UINTN kAttrGrey = 0x78;
inline constexpr UINTN kAttrArrow = 0x7C;
inline constexpr UINTN kAttrMore = 0x7E;
inline constexpr UINTN kAttrWide = 0x80;

inline constexpr CHAR16 kBoxHorizontal = 0x2500;
inline constexpr CHAR16 kBoxVertical = 0x2502;
inline constexpr CHAR16 kBoxDownRight = 0x250C;
inline constexpr CHAR16 kBoxDownLeft = 0x2510;
inline constexpr CHAR16 kBoxUpRight = 0x2514;
inline constexpr CHAR16 kBoxUpLeft = 0x2518;
inline constexpr CHAR16 kArrowUp = 0x2191;
inline constexpr CHAR16 kArrowDown = 0x2193;
inline constexpr CHAR16 kArrowLeft = 0x2190;
inline constexpr CHAR16 kArrowRight = 0x2192;
inline constexpr CHAR16 kGotoMarker = 0x25BA;
inline constexpr CHAR16 kPopupMoreAbove = 0x25B2;
inline constexpr CHAR16 kPopupMoreBelow = 0x25BC;
inline constexpr CHAR16 kNarrowGlyph = 0xFFF0;
inline constexpr CHAR16 kWideGlyph = 0xFFF1;

inline constexpr UINTN kSpaceBufferColumns = 1000;

// ---- the private record (one static instance) and the string cache

struct FORM_DISPLAY_DRIVER_PRIVATE {
  UINTN Signature;  // "FDDV"
  EFI_HANDLE Handle;
  FORM_DISPLAY_PROTOCOL DisplayInterface;
  EFI_HII_POPUP_PROTOCOL PopupInterface;
};
inline constexpr UINTN FORM_DISPLAY_DRIVER_SIGNATURE = FormDisplaySignature('F', 'D', 'D', 'V');

extern FORM_DISPLAY_DRIVER_PRIVATE mPrivateData;
extern EFI_HII_HANDLE gHiiHandle;            // the form painter's strings
extern EFI_HII_HANDLE mCDLStringPackHandle;  // the display library's strings
extern CHAR16 *mSpaceBuffer;                 // kSpaceBufferColumns blanks and a NUL
// Calls into ShowForm and CreatePopup now running (unload is refused meanwhile).
extern UINTN mDisplayBusy;

// Cached strings by id; never nullptr once the caches are filled (a missing string reads "!").
inline constexpr UINTN kDisplayStringCount = 20;  // ids 0..19
inline constexpr UINTN kPainterStringCount = 58;  // ids 0..57
extern CHAR16 *gDisplayStrings[kDisplayStringCount];
extern CHAR16 *gPainterStrings[kPainterStringCount];

// Allocated copy of a string of the package in the best language, or of the fallback "!" when it
// is missing (one routine per package, as the fallback differs).
CHAR16 *LibGetToken(EFI_STRING_ID Token, EFI_HII_HANDLE HiiHandle);
CHAR16 *GetToken(EFI_STRING_ID Token, EFI_HII_HANDLE HiiHandle);
// Fills and frees the two caches.
VOID DisplayStringsCache();
VOID DisplayStringsRelease();
VOID PainterStringsCache();
VOID PainterStringsRelease();
const CHAR16 *DisplayString(EFI_STRING_ID Id);
const CHAR16 *PainterString(EFI_STRING_ID Id);

// Installs the interfaces, registers the hot keys; the reverse, refused while a call runs.
EFI_STATUS FormPainterStart(EFI_HANDLE ImageHandle);
EFI_STATUS EFIAPI FormPainterStringsRelease(EFI_HANDLE ImageHandle);

// ---- the screen and the rows of the form being shown

inline constexpr UINTN PAINTER_ROW_SIGNATURE = FormDisplaySignature('u', 'i', 'm', 'm');

struct PAINTER_ROW {
  UINTN Signature;
  LIST_NODE Link;
  EFI_HII_HANDLE Handle;
  FORM_DISPLAY_STATEMENT *Statement;
  UINT16 Ordinal;
  UINTN Row;
  UINTN Col;
  UINTN ValueCol;
  CHAR16 *Description;
  UINTN Height;
  UINTN Sequence;
  BOOLEAN Greyed;
  BOOLEAN ReadOnly;
  BOOLEAN HoldsQuestion;
  BOOLEAN Nested;
  // Beyond the row record proper: fixed while one ShowForm call runs.
  BOOLEAN Selectable;
  UINTN VirtualRow;  // first row of the option counted from the first option's first row
};

PAINTER_ROW *PainterRowOf(LIST_NODE *Link);
FORM_DISPLAY_STATEMENT *StatementOf(LIST_NODE *Link);
FORM_DISPLAY_OPTION *OptionOf(LIST_NODE *Link);
FORM_DISPLAY_HOTKEY *HotKeyOf(LIST_NODE *Link);
FORM_DISPLAY_OPCODE *OutsideOpCodeOf(LIST_NODE *Link);

enum PAINTER_FORM_CLASS : UINTN {
  kFormClassOrdinary = 1,
  kFormClassFrontPage = 2
};

// What ShowForm works with during one call.
struct PAINTER_LAYOUT {
  EFI_SCREEN_DESCRIPTOR Screen;      // the whole area in use
  UINTN FooterHeight;                // rows of key help
  EFI_SCREEN_DESCRIPTOR Statements;  // the statement area
  UINTN FormClass;
  UINTN OptionWidth;
  UINTN HelpWidth;
  UINTN PromptWidth;
  UINT16 ModalSkipColumn;
};

extern FORM_DISPLAY_FORM *gFormData;
extern FORM_DISPLAY_USER_INPUT *gUserInput;
extern PAINTER_LAYOUT gLayout;
extern LIST_NODE gMenuOption;
extern UINT16 *gBannerData;     // kBannerRows x kBannerAlignments string ids
extern BOOLEAN gRepaintAll;     // set by ClearFormDisplay: the next ShowForm clears the screen
extern BOOLEAN gKeepHighlight;  // the next ShowForm of the same form keeps highlight and scroll
extern UINT16 gPendingAdjust;   // 0, or 3 ('+') / 4 ('-') for the numeric editor

// What was highlighted when ShowForm last returned.
struct HIGHLIGHT_MENU_INFO {
  EFI_HII_HANDLE HiiHandle;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID HLTQuestionId;
  EFI_IFR_OP_HEADER *HLTOpCode;
  UINTN HLTIndex;
  UINTN HLTSequence;
  EFI_QUESTION_ID TOSQuestionId;
  EFI_IFR_OP_HEADER *TOSOpCode;
  UINTN TOSIndex;
  UINTN TOSSkip;
};
extern HIGHLIGHT_MENU_INFO gHighligthMenuInfo;
VOID HighlightRecordRelease();
VOID LastFormForget();

// Layout of one call: EFI_INVALID_PARAMETER when the area (given or the console's) is too small.
EFI_STATUS ComputeLayout(FORM_DISPLAY_FORM *Form, PAINTER_LAYOUT *Layout);
// The front-page scan: class 2 when a marker is met; banner op-codes after it fill gBannerData.
UINTN ScanFormClass(FORM_DISPLAY_FORM *Form);

// Painter rows: built from the form's statements, freed at the end of the call.
EFI_STATUS BuildMenuOptions(FORM_DISPLAY_FORM *Form);
VOID FreeMenuOptions();
BOOLEAN IsSelectable(PAINTER_ROW *Row);
UINTN RowPromptWidth(PAINTER_ROW *Row);
BOOLEAN IsDateOrTime(const PAINTER_ROW *Row);
// Op-code fields read only when the op-code is long enough for them (0 when not).
UINT16 OpCodeField16(const EFI_IFR_OP_HEADER *OpCode, UINTN Offset);
UINT8 OpCodeField8(const EFI_IFR_OP_HEADER *OpCode, UINTN Offset);
EFI_QUESTION_ID QuestionIdOf(const EFI_IFR_OP_HEADER *OpCode);

// ---- text output

VOID ConsoleSetAttribute(UINTN Attribute);
VOID ConsoleSetCursor(UINTN Column, UINTN Row);
VOID ConsoleShowCursor(BOOLEAN Visible);
// Prints Text at (Column, Row) (-1: where the cursor is), glyph markers honoured, padded with
// blanks to Width columns (0: no padding; a longer text is not cut, only the screen's edge cuts
// it); returns the columns printed.
UINTN PrintStringAt(UINTN Width, UINTN Column, UINTN Row, const CHAR16 *Text);
UINTN PrintCharAt(UINTN Column, UINTN Row, CHAR16 Character);
VOID BlankArea(UINTN LeftColumn, UINTN RightColumn, UINTN TopRow, UINTN BottomRow, UINTN Attribute);
// (columns + 1) x 2, glyph markers counting 0, wide characters 2.
UINTN GetStringWidth(const CHAR16 *String);
UINTN DisplayColumns(const CHAR16 *String);
// The next display line of at most Width columns from String + *Index, as a new pool string that
// starts with a glyph marker; nullptr at the end. *Index moves past the line.
CHAR16 *NextLineOfWidth(const CHAR16 *String, UINTN Width, CHAR16 *GlyphWidth, UINTN *Index);
// Line count of String wrapped at Width (empty lines are not counted).
UINTN WrappedLineCount(const CHAR16 *String, UINTN Width);
// Copy of Text cut to Width columns, ending in "..." when cut.
CHAR16 *CutWithEllipsis(const CHAR16 *Text, UINTN Width);

enum STATUS_MARK_AREA : UINTN {
  kMarkInputError = 1,
  kMarkUnsavedChanges = 2
};
VOID SetStatusMark(UINTN Area, BOOLEAN State);

// ---- painting

VOID PaintFrame(FORM_DISPLAY_FORM *Form);
VOID PaintBanner(FORM_DISPLAY_FORM *Form);
// Paints Row from its line Skip on, at screen row Row->Row; returns the rows used, or an error of
// its value text (Part of the value correction: EFI_NOT_FOUND).
EFI_STATUS PaintOption(PAINTER_ROW *Row, BOOLEAN Highlight, UINTN Skip, UINTN *RowsUsed);
VOID PaintHelp(PAINTER_ROW *Row);
VOID HelpPage(INTN Delta);
VOID FreeHelp();
VOID DisplayKeyHelpBar(FORM_DISPLAY_FORM *Form, FORM_DISPLAY_STATEMENT *Statement, BOOLEAN Selected);
VOID ShowHotKeyHelp(FORM_DISPLAY_FORM *Form, BOOLEAN Set);
// A date, a time or a numeric with a non-zero step: '+' and '-' adjust it.
BOOLEAN StatementAdjustable(const FORM_DISPLAY_STATEMENT *Statement);
UINT64 NumericStepOf(const EFI_IFR_OP_HEADER *OpCode);

// ---- values

// With Selected FALSE: the value text (caller frees); with TRUE: the editor. EFI_NOT_FOUND: a value
// correction was reported in gUserInput.
EFI_STATUS BuildOptionString(PAINTER_ROW *MenuOption, BOOLEAN Selected, CHAR16 **OptionString, BOOLEAN SkipErrorValue);
EFI_STATUS CompareValues(const QUESTION_VALUE *Value1, const QUESTION_VALUE *Value2, INTN *Result,
                         EFI_HII_HANDLE HiiHandle);
FORM_DISPLAY_OPTION *OptionOfValue(FORM_DISPLAY_STATEMENT *Statement, const QUESTION_VALUE *Value);
VOID OptionValue(const EFI_IFR_ONE_OF_OPTION_HEADER *Option, QUESTION_VALUE *Value);
// The option's value type (0 for an op-code too short to carry one).
UINT8 OptionTypeOf(const EFI_IFR_ONE_OF_OPTION_HEADER *Option);
UINT64 OrderedListElement(const UINT8 *Buffer, UINTN BufferLen, UINT8 Type, UINTN Index, BOOLEAN *Inside);
BOOLEAN OrderedListSetElement(UINT8 *Buffer, UINTN BufferLen, UINT8 Type, UINTN Index, UINT64 Value);
UINTN ValueWidthOfType(UINT8 Type);
// "[...]" text of a numeric statement's current value.
VOID NumberText(FORM_DISPLAY_STATEMENT *Statement, CHAR16 *Buffer, UINTN BufferCharacters);

EFI_STATUS ReadNumericInput(PAINTER_ROW *MenuOption);
EFI_STATUS ReadStringInput(PAINTER_ROW *MenuOption, const CHAR16 *Prompt, CHAR16 *StringPtr, UINTN BufferCharacters);
EFI_STATUS PasswordProcess(PAINTER_ROW *MenuOption);
// Overwrites a password handed over by the last ShowForm in every language of its package.
VOID ClearPendingSecret();
EFI_STATUS SelectOptionPopup(PAINTER_ROW *MenuOption);

// Reads one key, waiting on the console input; EFI_DEVICE_ERROR after repeated input errors.
EFI_STATUS WaitForKeyStroke(EFI_INPUT_KEY *Key);

// ---- dialogs and popups

// Draws a box around the lines (nullptr-terminated); with Key, waits for a key and returns it.
VOID ShowKeyDialog(EFI_INPUT_KEY *Key, const CHAR16 *const *Lines);
VOID ShowDialogUntilEnter(const CHAR16 *Text);
UINTN EFIAPI ConfirmDataChanges();
VOID ProcessBrowserStatus(FORM_DISPLAY_FORM *Form);
// The hot key's confirmation; TRUE when confirmed.
BOOLEAN ConfirmHotKeyAction(UINT32 Action);
EFI_STATUS EFIAPI CreatePopup(EFI_HII_POPUP_PROTOCOL *This, EFI_HII_POPUP_STYLE PopupStyle,
                              EFI_HII_POPUP_TYPE PopupType, EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Message,
                              EFI_HII_POPUP_SELECTION *UserSelection);

EFI_STATUS EFIAPI ShowForm(FORM_DISPLAY_FORM *FormData, FORM_DISPLAY_USER_INPUT *UserInputData);
VOID EFIAPI ClearFormDisplay();
