// The component name protocols of installed drivers, read back through the protocol database:
// languages per protocol kind, refusals, and controller names only for what the driver manages.
#include <string>

#include "library/driver-model/DriverModelTestBed.h"

namespace drivermodeltest {
namespace {

// Checks driver and controller names by calling the installed protocols as a client would, with
// the test driver installed afresh for each test. A table of language codes covers driver names,
// and further tests connect controllers and create children to see when a controller name is given
// or refused. Some tests install a second driver beside the first to show that each instance
// answers from its own tables. Text turns a missing name into a printable marker, so found and
// refused names compare the same way.
std::u16string Text(const CHAR16 *Name) { return Name == nullptr ? u"(none)" : std::u16string(Name); }

class ComponentNamesTest : public DriverModelBed {
 protected:
  void SetUp() override {
    DriverModelBed::SetUp();
    ASSERT_EQ(InstallTestDriver(), EFI_SUCCESS);
    Name = static_cast<EFI_COMPONENT_NAME_PROTOCOL *>(InterfaceOf(ImageHandle, &gEfiComponentNameProtocolGuid));
    Name2 = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(InterfaceOf(ImageHandle, &gEfiComponentName2ProtocolGuid));
    ASSERT_NE(Name, nullptr);
    ASSERT_NE(Name2, nullptr);
  }
  // Lets one loop drive both protocols through a single pointer type, which works only while the
  // two protocol types are interchangeable.
  EFI_COMPONENT_NAME2_PROTOCOL *Protocol(bool Iso639) { return Iso639 ? Name : Name2; }

  EFI_COMPONENT_NAME_PROTOCOL *Name = nullptr;
  EFI_COMPONENT_NAME2_PROTOCOL *Name2 = nullptr;
};

TEST_F(ComponentNamesTest, SupportedLanguagesListTheTableInEachProtocolsForm) {
  // The older form runs its three-letter codes together, the newer one separates codes with
  // semicolons. The first lists two languages and the second three, as British English appears
  // only there.
  EXPECT_STREQ(Name->SupportedLanguages, "engfra");
  EXPECT_STREQ(Name2->SupportedLanguages, "en;fr;en-GB");
}

struct LanguageCase {
  const char *Language;
  bool Iso639;
  EFI_STATUS Expected;
  // Null for refused rows, which Text turns into the same marker as an untouched result.
  const char16_t *Name;
};

const LanguageCase kDriverNameCases[] = {
    {"eng", true, EFI_SUCCESS, u"Test Driver"},
    {"fra", true, EFI_SUCCESS, u"Pilote de test"},
    {"fraeng", true, EFI_SUCCESS, u"Pilote de test"},  // a pointer into a run-on list
    {"en", false, EFI_SUCCESS, u"Test Driver"},
    {"fr", false, EFI_SUCCESS, u"Pilote de test"},
    {"en-GB", false, EFI_SUCCESS, u"Test Driver (GB)"},
    {"en", true, EFI_UNSUPPORTED, nullptr},    // an RFC 4646 code through the older protocol
    {"eng", false, EFI_UNSUPPORTED, nullptr},  // and the other way round
    {"deu", true, EFI_UNSUPPORTED, nullptr},
    {"de", false, EFI_UNSUPPORTED, nullptr},
    {"en-US", false, EFI_UNSUPPORTED, nullptr},  // exact codes only: no fallback to "en"
    {"e", false, EFI_UNSUPPORTED, nullptr},      // nor a prefix of one
    {"en;fr", false, EFI_UNSUPPORTED, nullptr},
    {"", false, EFI_UNSUPPORTED, nullptr},
    {"", true, EFI_UNSUPPORTED, nullptr},
};

TEST_F(ComponentNamesTest, DriverNameAnswersPerLanguageAndRefusesUnknownOnes) {
  for (const LanguageCase &Case : kDriverNameCases) {
    SCOPED_TRACE(std::string(Case.Language) + (Case.Iso639 ? " (component name)" : " (component name 2)"));
    // Reset for each row, so a refused call must leave it null to match. A name written despite an
    // error would fail the comparison below.
    CHAR16 *Found = nullptr;
    EFI_COMPONENT_NAME2_PROTOCOL *Names = Protocol(Case.Iso639);
    EXPECT_EQ(Names->GetDriverName(Names, const_cast<CHAR8 *>(Case.Language), &Found), Case.Expected);
    EXPECT_EQ(Text(Found), Text(Case.Name));
  }
  CHAR16 *Found = nullptr;
  EXPECT_EQ(Name2->GetDriverName(Name2, nullptr, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Name2->GetDriverName(Name2, const_cast<CHAR8 *>("en"), nullptr), EFI_INVALID_PARAMETER);
}

// Both drivers run the same entry points, so only the protocol pointer passed in decides whose
// names come back. The first driver is asked again after the second to show that its answer has
// not changed.
TEST_F(ComponentNamesTest, EachDriverAnswersWithItsOwnNames) {
  EFI_DRIVER_INSTANCE Other{};
  ASSERT_EQ(DriverModelInstall(&Other, &gOtherDriverDescription, ImageHandle, nullptr), EFI_SUCCESS);
  auto *OtherNames = static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(
      InterfaceOf(Other.DriverBinding.DriverBindingHandle, &gEfiComponentName2ProtocolGuid));
  ASSERT_NE(OtherNames, nullptr);
  CHAR16 *Found = nullptr;
  ASSERT_EQ(OtherNames->GetDriverName(OtherNames, const_cast<CHAR8 *>("en"), &Found), EFI_SUCCESS);
  EXPECT_EQ(Text(Found), u"Other Driver");
  EXPECT_EQ(OtherNames->GetDriverName(OtherNames, const_cast<CHAR8 *>("fr"), &Found), EFI_UNSUPPORTED);
  EXPECT_STREQ(OtherNames->SupportedLanguages, "en");
  ASSERT_EQ(Name2->GetDriverName(Name2, const_cast<CHAR8 *>("en"), &Found), EFI_SUCCESS);
  EXPECT_EQ(Text(Found), u"Test Driver");
  // Other is a local variable and the installed protocols point into it, so they have to go before
  // it does.
  EXPECT_EQ(DriverModelRemove(&Other), EFI_SUCCESS);
}

TEST_F(ComponentNamesTest, ControllerNamesOnlyForManagedControllersAndTheirChildren) {
  EFI_HANDLE Controller = NewController();
  // Carries the child protocol but was not made by the driver's service, so the refusal below
  // shows that the protocol alone does not make a handle the driver's child.
  EFI_HANDLE Stranger = NewHandle(&gTestChildGuid, nullptr);
  CHAR16 *Found = nullptr;
  CHAR8 *English = const_cast<CHAR8 *>("en");
  // The handle is valid but not yet managed, hence EFI_UNSUPPORTED rather than
  // EFI_INVALID_PARAMETER.
  EXPECT_EQ(Name2->GetControllerName(Name2, Controller, nullptr, English, &Found), EFI_UNSUPPORTED);

  ASSERT_EQ(Bs->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  ASSERT_EQ(Name2->GetControllerName(Name2, Controller, nullptr, English, &Found), EFI_SUCCESS);
  EXPECT_EQ(Text(Found), u"Test Controller");
  ASSERT_EQ(Name->GetControllerName(Name, Controller, nullptr, const_cast<CHAR8 *>("fra"), &Found), EFI_SUCCESS);
  EXPECT_EQ(Text(Found), u"Controleur de test");
  // The driver names its controllers in English and French, but not in British English.
  EXPECT_EQ(Name2->GetControllerName(Name2, Controller, nullptr, const_cast<CHAR8 *>("en-GB"), &Found),
            EFI_UNSUPPORTED);

  auto *Service = static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(InterfaceOf(Controller, &gTestServiceBindingGuid));
  ASSERT_NE(Service, nullptr);
  EFI_HANDLE Child = nullptr;
  ASSERT_EQ(Service->CreateChild(Service, &Child), EFI_SUCCESS);
  ASSERT_EQ(Name2->GetControllerName(Name2, Controller, Child, English, &Found), EFI_SUCCESS);
  EXPECT_EQ(Text(Found), u"Test Child");
  // French works for the controller above but not for its child: the child's names come from a
  // separate table, with no fallback to the controller's.
  EXPECT_EQ(Name2->GetControllerName(Name2, Controller, Child, const_cast<CHAR8 *>("fr"), &Found), EFI_UNSUPPORTED);
  EXPECT_EQ(Name2->GetControllerName(Name2, Controller, Stranger, English, &Found), EFI_UNSUPPORTED);
  // The driver made this child but does not manage it as a controller, so passing it in the
  // controller's place is refused.
  EXPECT_EQ(Name2->GetControllerName(Name2, Child, nullptr, English, &Found), EFI_UNSUPPORTED);

  EXPECT_EQ(Name2->GetControllerName(Name2, nullptr, nullptr, English, &Found), EFI_INVALID_PARAMETER);
  // A non-null address that is not a handle is caught by the handle check, before any question of
  // who made the child.
  EXPECT_EQ(Name2->GetControllerName(Name2, Controller, &mIo, English, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Name2->GetControllerName(Name2, Controller, nullptr, nullptr, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Name2->GetControllerName(Name2, Controller, nullptr, English, nullptr), EFI_INVALID_PARAMETER);

  ASSERT_EQ(Bs->DisconnectController(Controller, nullptr, nullptr), EFI_SUCCESS);
  // The same call succeeded before the disconnect. The handle is still valid, so the answer is
  // EFI_UNSUPPORTED again.
  EXPECT_EQ(Name2->GetControllerName(Name2, Controller, nullptr, English, &Found), EFI_UNSUPPORTED);
}

TEST_F(ComponentNamesTest, OneControllerTableServesControllersAndChildrenWithoutACallback) {
  EFI_DRIVER_INSTANCE Other{};
  ASSERT_EQ(DriverModelInstall(&Other, &gOtherDriverDescription, ImageHandle, nullptr), EFI_SUCCESS);
  EFI_HANDLE OtherHandle = Other.DriverBinding.DriverBindingHandle;
  auto *OtherNames =
      static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(InterfaceOf(OtherHandle, &gEfiComponentName2ProtocolGuid));
  EFI_HANDLE Controller = NewController();
  // ConnectController tries the drivers in this NULL-terminated list first, so Other gets the
  // controller before the test driver, which could manage it too.
  EFI_HANDLE Preferred[] = {OtherHandle, nullptr};
  ASSERT_EQ(Bs->ConnectController(Controller, Preferred, nullptr, FALSE), EFI_SUCCESS);
  auto *Service = static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(InterfaceOf(Controller, &gTestServiceBindingGuid));
  ASSERT_NE(Service, nullptr);
  EFI_HANDLE Child = nullptr;
  ASSERT_EQ(Service->CreateChild(Service, &Child), EFI_SUCCESS);

  CHAR16 *Found = nullptr;
  // Other's driver name has no French and its SupportedLanguages is just "en", yet French works
  // here because the lookup reads only the controller name table.
  CHAR8 *French = const_cast<CHAR8 *>("fr");
  ASSERT_EQ(OtherNames->GetControllerName(OtherNames, Controller, nullptr, French, &Found), EFI_SUCCESS);
  EXPECT_EQ(Text(Found), u"Controleur de test");
  // With a single table the child gets the controller's name, unlike the test driver, whose
  // children have a name of their own.
  ASSERT_EQ(OtherNames->GetControllerName(OtherNames, Controller, Child, French, &Found), EFI_SUCCESS);
  EXPECT_EQ(Text(Found), u"Controleur de test");
  // The first driver manages nothing here.
  EXPECT_EQ(Name2->GetControllerName(Name2, Controller, nullptr, French, &Found), EFI_UNSUPPORTED);

  ASSERT_EQ(Bs->DisconnectController(Controller, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(DriverModelRemove(&Other), EFI_SUCCESS);
}

}  // namespace
}  // namespace drivermodeltest
