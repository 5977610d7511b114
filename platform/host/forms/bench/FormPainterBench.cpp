// bench-form-painter: the cost of one Down key through the form browser and FormPainter on the
// sample's form 1 (1000 keys typed at once), beside the floor of kapu-host's console writing one
// whole 80 x 25 screen as 25 OutputString calls, and the console-output calls each key makes.
// Everything runs in-process on kapu-host's services (the same code as the images).
#include <chrono>
#include <cstdio>
#include <string>

#include "Protocol/SimpleTextOut.h"
#include "library/globals/UefiGlobals.h"
#include "platform/host/forms/HostForms.h"
#include "platform/host/testing/HostTesting.h"
#include "ui/form-renderer/FormPainterInternal.h"
#include "ui/form-renderer/sample/FormSampleDriver.h"
#include "ui/form-renderer/sample/FormSampleForms.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts every call of the console output's drawing members.
struct Counting {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Original;
  uint64_t Calls = 0;
} mCount;

EFI_STATUS EFIAPI CountedOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *Text) {
  mCount.Calls++;
  return mCount.Original.OutputString(This, Text);
}
EFI_STATUS EFIAPI CountedAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  mCount.Calls++;
  return mCount.Original.SetAttribute(This, Attribute);
}
EFI_STATUS EFIAPI CountedPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  mCount.Calls++;
  return mCount.Original.SetCursorPosition(This, Column, Row);
}
EFI_STATUS EFIAPI CountedClear(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  mCount.Calls++;
  return mCount.Original.ClearScreen(This);
}
EFI_STATUS EFIAPI CountedCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  mCount.Calls++;
  return mCount.Original.EnableCursor(This, Visible);
}

void Count(bool On) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (On) {
    mCount.Original = *Out;
    Out->OutputString = CountedOutput;
    Out->SetAttribute = CountedAttribute;
    Out->SetCursorPosition = CountedPosition;
    Out->ClearScreen = CountedClear;
    Out->EnableCursor = CountedCursor;
  } else {
    *Out = mCount.Original;
  }
}

// Microseconds for Keys through the browser and FormPainter, and the output calls they made.
double ShowSample(unsigned Keys, uint64_t &Calls) {
  std::string Script;
  for (unsigned Index = 0; Index < Keys; Index++) Script += "{DOWN}";
  Script += "{ESC}";
  kapuhost::testing::TypeKeys(Script);
  mCount.Calls = 0;
  const Clock::time_point Start = Clock::now();
  const EFI_STATUS Status = kapuhost::FormsShow(gFormSampleFormSetGuid);
  const double Us = std::chrono::duration<double, std::micro>(Clock::now() - Start).count();
  Calls = mCount.Calls;
  if (Status != EFI_SUCCESS)
    std::fprintf(stderr, "bench-form-painter: the form browser returned %llx\n",
                 static_cast<unsigned long long>(Status));
  return Us;
}

// Microseconds for one whole screen written as 25 rows of 80 characters.
double ConsoleFloor() {
  std::u16string Row(80, u'x');
  constexpr int kScreens = 200;
  const Clock::time_point Start = Clock::now();
  for (int Screen = 0; Screen < kScreens; Screen++) {
    for (UINTN Line = 0; Line < 25; Line++) {
      gST->ConOut->SetCursorPosition(gST->ConOut, 0, Line);
      gST->ConOut->OutputString(gST->ConOut, Row.data());
    }
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - Start).count() / kScreens;
}

}  // namespace

int main() {
  kapuhost::testing::HostBed Bed({.Console = true, .Columns = 80, .Rows = 25});
  kapuhost::FormsInstall();
  if (FormPainterStart(Bed.ImageHandle) != EFI_SUCCESS || FormSampleStart(Bed.ImageHandle) != EFI_SUCCESS) {
    std::fprintf(stderr, "bench-form-painter: FormPainter or the sample did not start\n");
    return 1;
  }
  Count(true);
  uint64_t BaseCalls = 0, Calls = 0;
  const double Base = ShowSample(0, BaseCalls);  // the first paint and Esc alone
  const double All = ShowSample(1000, Calls);
  Count(false);
  const double PerKey = (All - Base) / 1000;
  const double Floor = ConsoleFloor();
  std::printf("form-painter: Down key on form 1 through the browser and FormPainter: %.1f us per key (1000 keys)\n",
              PerKey);
  std::printf("form-painter: floor, one 80 x 25 screen as 25 OutputString calls: %.1f us\n", Floor);
  std::printf("form-painter: ratio per key / floor: %.2f\n", Floor > 0 ? PerKey / Floor : 0.0);
  std::printf("form-painter: console-output calls per key: %.1f\n", double(Calls - BaseCalls) / 1000);
  FormSampleStop();
  return 0;
}
