// The kapu-host command line and the load options it gives the image.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/main/CommandLine.h"

namespace kapuhost {
namespace {

// Several tests pass one HostOptions and one Error through call after call, so they also rely on a
// parse starting from the defaults: a list or flag left over from the call before would fail the
// next expectation.
bool Parse(const std::vector<std::string> &Arguments, HostOptions &Options, std::string &Error) {
  return ParseCommandLine(Arguments, Options, Error);
}

TEST(HostCommandLine, ReadsEveryOptionAndKeepsImageArguments) {
  HostOptions Options;
  std::string Error;
  // Values are given both ways, as the next argument and after '='. The second --fs stands after
  // App.efi on purpose: the parser must stop reading options at the image, or "c" would turn up as
  // a third folder.
  ASSERT_TRUE(Parse({"--fs",
                     "a",
                     "--fs=b",
                     "--disk",
                     "d.img",
                     "--driver",
                     "x.efi",
                     "--driver",
                     "y.efi",
                     "--keys",
                     "k.txt",
                     "--vars=v.bin",
                     "--screen",
                     "s.txt",
                     "--log",
                     "l.txt",
                     "--virtual-clock",
                     "--no-debug-console",
                     "--open-bus",
                     "--timeout",
                     "30",
                     "App.efi",
                     "-v",
                     "--fs",
                     "c",
                     "two words"},
                    Options, Error))
      << Error;
  // The two spellings of --fs land in one list, in command-line order. The empty second field
  // means no '@' path was given.
  EXPECT_EQ(Options.Folders, (std::vector<FolderOption>{{"a", ""}, {"b", ""}}));
  EXPECT_EQ(Options.Disks, (std::vector<DiskOption>{{"d.img", "", false, false}}));
  EXPECT_EQ(Options.Drivers, (std::vector<std::string>{"x.efi", "y.efi"}));
  EXPECT_EQ(Options.KeysPath, "k.txt");
  EXPECT_EQ(Options.VariablesPath, "v.bin");
  EXPECT_EQ(Options.ScreenPath, "s.txt");
  EXPECT_EQ(Options.LogPath, "l.txt");
  EXPECT_TRUE(Options.VirtualClock);
  EXPECT_FALSE(Options.DebugConsole);
  EXPECT_TRUE(Options.OpenBus);
  EXPECT_EQ(Options.TimeoutSeconds, 30u);
  EXPECT_EQ(Options.ImagePath, "App.efi");
  // Options after the image belong to the image.
  EXPECT_EQ(Options.ImageArguments, (std::vector<std::string>{"-v", "--fs", "c", "two words"}));

  // "--" lets an image whose name starts with dashes through; without it this name would be read
  // as an option.
  ASSERT_TRUE(Parse({"--", "--odd-name.efi", "x"}, Options, Error));
  EXPECT_EQ(Options.ImagePath, "--odd-name.efi");
  // The first command line had cleared DebugConsole, set OpenBus and given a timeout of 30, so
  // these three show that the reused Options went back to its defaults.
  EXPECT_TRUE(Options.DebugConsole);
  EXPECT_FALSE(Options.OpenBus);
  EXPECT_EQ(Options.TimeoutSeconds, 0u);

  EXPECT_TRUE(Options.Tables.Smbios);
  EXPECT_EQ(Options.Tables.Entry, SmbiosEntryPoints::Both);
  EXPECT_EQ(Options.Tables.AcpiDirectory, "");

  // --help is accepted without an image; main looks at Help only after a successful parse, so a
  // refusal here would hide the usage text.
  ASSERT_TRUE(Parse({"--help"}, Options, Error));
  EXPECT_TRUE(Options.Help);

  // No image: kapu-host boots the boot options, the volumes as given.
  ASSERT_TRUE(Parse({"--fv", "a.fv", "--vars", "v.bin"}, Options, Error)) << Error;
  EXPECT_EQ(Options.ImagePath, "");
  EXPECT_EQ(Options.FvFiles, (std::vector<std::string>{"a.fv"}));
  // An empty command line is valid too. FvFiles stays empty because the default volume is not the
  // parser's business: RunImage adds HostDxe.fv when there is neither an image, a form set nor a
  // volume.
  ASSERT_TRUE(Parse({}, Options, Error)) << Error;
  EXPECT_EQ(Options.ImagePath, "");
  EXPECT_TRUE(Options.FvFiles.empty());
}

TEST(HostCommandLine, ReadsTheTableOptions) {
  HostOptions Options;
  std::string Error;
  ASSERT_TRUE(Parse({"--smbios", "t.bin", "--smbios-entry", "3", "--acpi-dir", "acpi", "App.efi"}, Options, Error))
      << Error;
  EXPECT_TRUE(Options.Tables.Smbios);
  EXPECT_EQ(Options.Tables.SmbiosDumpPath, "t.bin");
  EXPECT_EQ(Options.Tables.Entry, SmbiosEntryPoints::Only3);
  EXPECT_EQ(Options.Tables.AcpiDirectory, "acpi");
  // --smbios-entry and --no-smbios may stand together; it is --smbios with a dump file that
  // conflicts with --no-smbios, as the refusals in the next test show.
  ASSERT_TRUE(Parse({"--smbios-entry=2", "--no-smbios", "App.efi"}, Options, Error)) << Error;
  EXPECT_EQ(Options.Tables.Entry, SmbiosEntryPoints::Only2);
  EXPECT_FALSE(Options.Tables.Smbios);
  ASSERT_TRUE(Parse({"--smbios-entry", "both", "App.efi"}, Options, Error)) << Error;
  EXPECT_EQ(Options.Tables.Entry, SmbiosEntryPoints::Both);
}

TEST(HostCommandLine, RefusesBadCommandLines) {
  struct Case {
    std::vector<std::string> Arguments;
    const char *ErrorPart;
  };
  // An empty value counts as a missing one, whether written "--fs=" or as an empty argument. A
  // timeout of 0 is refused although 0 is the stored "none": leaving the option out is how to ask
  // for that. "12s" fails on its trailing letter, and 99999999999 is beyond the 4294967295 a
  // 32-bit unsigned holds. In the second --smbios-entry case the option takes App.efi as its
  // value, so the message names the image.
  const Case Cases[] = {
      {{"--fs"}, "needs a value"},
      {{"--fs="}, "needs a value"},
      {{"--bogus", "App.efi"}, "unknown option --bogus"},
      {{"--timeout", "0", "App.efi"}, "--timeout"},
      {{"--timeout", "-3", "App.efi"}, "--timeout"},
      {{"--timeout", "12s", "App.efi"}, "--timeout"},
      {{"--timeout", "99999999999", "App.efi"}, "--timeout"},
      {{"--virtual-clock=yes", "App.efi"}, "takes no value"},
      {{"--fs", "@PciRoot(0x0)", "App.efi"}, "needs a folder before '@'"},
      {{"--smbios-entry", "4", "App.efi"}, "--smbios-entry takes 2, 3 or both, not 4"},
      {{"--smbios-entry", "App.efi"}, "--smbios-entry takes 2, 3 or both, not App.efi"},
      {{"--no-smbios", "--smbios", "t.bin", "App.efi"}, "--smbios and --no-smbios exclude each other"},
      {{"--no-smbios=1", "App.efi"}, "takes no value"},
      {{"--acpi-dir", "", "App.efi"}, "needs a value"},
  };
  // Each case gets fresh Options and a fresh Error, and only a part of the message is compared, so
  // the wording around that part may change.
  for (const Case &Each : Cases) {
    HostOptions Options;
    std::string Error;
    EXPECT_FALSE(Parse(Each.Arguments, Options, Error)) << Each.ErrorPart;
    EXPECT_NE(Error.find(Each.ErrorPart), std::string::npos) << Error;
  }
}

TEST(HostCommandLine, ConsoleAndSerialOptions) {
  HostOptions Options;
  std::string Error;
  // "pty" may be repeated because each one asks for a new terminal, giving three ports here; the
  // order matters, as it sets the UIDs 0, 1 and 2.
  ASSERT_TRUE(Parse({"--columns", "40", "--rows=12", "--screen-attributes", "--mouse", "--serial", "pty", "--serial",
                     "/tmp/log.txt", "--serial=pty", "App.efi"},
                    Options, Error))
      << Error;
  EXPECT_EQ(Options.Columns, 40u);
  EXPECT_EQ(Options.Rows, 12u);
  EXPECT_TRUE(Options.ScreenAttributes);
  EXPECT_TRUE(Options.Mouse);
  EXPECT_EQ(Options.SerialPorts, (std::vector<std::string>{"pty", "/tmp/log.txt", "pty"}));
  ASSERT_TRUE(Parse({"App.efi"}, Options, Error));
  EXPECT_EQ(Options.Columns, 0u);  // the console's own 80 by 25
  EXPECT_FALSE(Options.Mouse || Options.ScreenAttributes);
  // These messages are compared whole, unlike those of the test above. 19 and 1001 lie just
  // outside the range for columns and 4 just below that for rows. A file named twice for --serial
  // is refused, while "pty" is not.
  struct Case {
    std::vector<std::string> Arguments;
    const char *Error;
  } Cases[] = {
      {{"--columns", "19", "App.efi"}, "--columns needs a whole number from 20 to 1000"},
      {{"--columns", "1001", "App.efi"}, "--columns needs a whole number from 20 to 1000"},
      {{"--columns", "80x", "App.efi"}, "--columns needs a whole number from 20 to 1000"},
      {{"--rows", "4", "App.efi"}, "--rows needs a whole number from 5 to 1000"},
      {{"--rows", "-25", "App.efi"}, "--rows needs a whole number from 5 to 1000"},
      {{"--rows"}, "option --rows needs a value"},
      {{"--mouse=yes", "App.efi"}, "option --mouse takes no value"},
      {{"--screen-attributes=1", "App.efi"}, "option --screen-attributes takes no value"},
      {{"--serial", "a.log", "--serial", "a.log", "App.efi"}, "--serial a.log is named twice"},
      {{"--serial=", "App.efi"}, "option --serial needs a value"},
  };
  // Options and Error are shared by all the cases, so the exact comparison also shows that a
  // failure replaces the previous message instead of adding to it.
  for (const Case &Each : Cases) {
    EXPECT_FALSE(Parse(Each.Arguments, Options, Error)) << Each.Error;
    EXPECT_EQ(Error, Each.Error);
  }
  // The usage text must explain more than option names: the device path of serial ports and the
  // forms in braces are looked up as well.
  for (const char *Listed : {"--columns N", "--rows N", "--screen-attributes", "--mouse", "--serial PATH",
                             "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(UID)/", "{CTRL-X}", "{U+XXXX}", "{DUMP FILE}",
                             "{MOUSE dx,dy}", "{MOUSE-DOWN dx,dy}", "{MOUSE-UP dx,dy}", "{WAIT n}"}) {
    EXPECT_NE(UsageText().find(Listed), std::string::npos) << Listed;
  }
}

TEST(HostCommandLine, PciSourcesInOrderEachOnce) {
  HostOptions Options;
  std::string Error;
  ASSERT_TRUE(Parse({"--pci", "fixtures", "--pci=host", "App.efi"}, Options, Error)) << Error;
  EXPECT_EQ(Options.Pci.Sources, (std::vector<std::string>{"fixtures", "host"}));
  // A repeated source is refused, not silently dropped.
  EXPECT_FALSE(Parse({"--pci", "host", "--pci", "host", "App.efi"}, Options, Error));
  EXPECT_EQ(Error, "--pci host is named twice");
  EXPECT_FALSE(Parse({"--pci"}, Options, Error));
  EXPECT_EQ(Error, "option --pci needs a value");
  EXPECT_NE(UsageText().find("--pci DIR|host"), std::string::npos);
  ASSERT_TRUE(Parse({"--ram", "a@b.bin@0x80000000", "--ram=c@FEE00", "App.efi"}, Options, Error)) << Error;
  EXPECT_EQ(Options.Pci.RamWindows, (std::vector<RamWindow>{{"a@b.bin", 0x80000000ull}, {"c", 0xFEE00ull}}));
  // In turn: no '@', no address, no file, an address one past the 32-bit range, and a digit that
  // is not hexadecimal.
  for (const char *Bad : {"file", "file@", "@0x1000", "file@0x100000000", "file@12g"}) {
    EXPECT_FALSE(Parse({"--ram", Bad, "App.efi"}, Options, Error)) << Bad;
    EXPECT_NE(Error.find("--ram takes FILE@ADDRESS"), std::string::npos) << Error;
  }
  EXPECT_NE(UsageText().find("--ram FILE@ADDRESS"), std::string::npos);
}

TEST(HostCommandLine, FolderVolumesMayNameTheirDevicePath) {
  struct Case {
    const char *Value;
    FolderOption Expected;
  } Cases[] = {
      {"vol", {"vol", ""}},
      {"vol@PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x1,0x800,0x8000)",
       {"vol", "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x1,0x800,0x8000)"}},
      // An '@' that is not followed by a node belongs to the folder's name.
      {"/run/user@1000/vol", {"/run/user@1000/vol", ""}},
      {"a@b/c@USB(0x1,0x0)", {"a@b/c", "USB(0x1,0x0)"}},
      {"a@(x)", {"a@(x)", ""}},
      {"trailing@", {"trailing@", ""}},
      {"odd@Name", {"odd@Name", ""}},
      // Only the first node-like '@' splits: the path text may hold '@' of its own.
      {"v@Uri(http://u@h/)", {"v", "Uri(http://u@h/)"}},
  };
  // For "a@b/c@USB(0x1,0x0)" the first '@' is followed by "b/", a name without '(', so the search
  // goes on and splits at the second. "a@(x)" stays whole because the name before '(' may not be
  // empty.
  for (const Case &Each : Cases) {
    EXPECT_EQ(SplitFolderOption(Each.Value), Each.Expected) << Each.Value;
  }
  HostOptions Options;
  std::string Error;
  // An empty path text is what makes RunImage call AddFolderVolume rather than AddFolderVolumeAt,
  // so "b" must not pick up the path of "a".
  ASSERT_TRUE(Parse({"--fs=a@PciRoot(0x0)", "--fs", "b", "App.efi"}, Options, Error)) << Error;
  EXPECT_EQ(Options.Folders, (std::vector<FolderOption>{{"a", "PciRoot(0x0)"}, {"b", ""}}));
}

TEST(HostCommandLine, MemoryAndHobListOptions) {
  HostOptions Options;
  std::string Error;
  ASSERT_TRUE(Parse({"App.efi"}, Options, Error)) << Error;
  EXPECT_EQ(Options.MemoryBytes, 1ULL << 30);
  EXPECT_EQ(Options.BootMode, 0U);
  // The suffix may be in lower case, and 1m is the smallest size accepted. The boot mode may be
  // hexadecimal: 0x11 is 17.
  ASSERT_TRUE(Parse({"--memory", "1m", "--memory-map", "m.txt", "--memory-map=host", "--boot-mode", "0x11", "App.efi"},
                    Options, Error))
      << Error;
  EXPECT_EQ(Options.MemoryBytes, 1ULL << 20);
  EXPECT_EQ(Options.MemoryMaps, (std::vector<std::string>{"m.txt", "host"}));
  EXPECT_EQ(Options.BootMode, 0x11U);
  ASSERT_TRUE(Parse({"--hob-list", "h.bin", "App.efi"}, Options, Error)) << Error;
  EXPECT_EQ(Options.HobListPath, "h.bin");

  struct Size {
    const char *Text;
    uint64_t Bytes;  // 0: refused
  };
  // Sizes are rounded up to whole 4096-byte pages: 1048577 becomes 1052672. The lower limit is
  // checked on the size as given, since 1048575 is refused although rounding would bring it to 1M.
  // The last entry would overflow 64 bits when multiplied by 2^30 and must be refused, not wrapped
  // to a smaller size.
  for (const Size &Each : std::vector<Size>{{"1048577", (1ULL << 20) + 4096},
                                            {"4096K", 4ULL << 20},
                                            {"3G", 3ULL << 30},
                                            {"1T", 1ULL << 40},
                                            {"1048575", 0},
                                            {"1023K", 0},
                                            {"2T", 0},
                                            {"0", 0},
                                            {"1.5G", 0},
                                            {"G", 0},
                                            {"1GB", 0},
                                            {"99999999999999G", 0}}) {
    const bool Accepted = Parse({"--memory", Each.Text, "App.efi"}, Options, Error);
    EXPECT_EQ(Accepted, Each.Bytes != 0) << Each.Text;
    if (Accepted) {
      EXPECT_EQ(Options.MemoryBytes, Each.Bytes) << Each.Text;
    } else {
      EXPECT_EQ(Error, std::string("--memory needs a size from 1M to 1T (bytes, or a number with K, M, G or T), not ") +
                           Each.Text);
    }
  }
  // The first two are both 2^32, one more than fits; "0x" has a prefix but no digits. The line
  // after the loop accepts 4294967295, the largest value.
  for (const char *Mode : {"4294967296", "0x100000000", "-1", "s3", "0x"}) {
    EXPECT_FALSE(Parse({"--boot-mode", Mode, "App.efi"}, Options, Error)) << Mode;
    EXPECT_EQ(Error, std::string("--boot-mode needs a 32-bit number, not ") + Mode);
  }
  EXPECT_TRUE(Parse({"--boot-mode", "4294967295", "App.efi"}, Options, Error));
  EXPECT_FALSE(Parse({"--memory-map", "m.txt", "--memory-map", "m.txt", "App.efi"}, Options, Error));
  EXPECT_EQ(Error, "--memory-map m.txt is named twice");
  // The mode given here is 0, equal to the default, so the value alone cannot reveal the conflict;
  // that takes a record of the option having been given, as in BootModeGiven.
  EXPECT_FALSE(Parse({"--boot-mode", "0", "--hob-list", "h.bin", "App.efi"}, Options, Error));
  EXPECT_NE(Error.find("--boot-mode and --hob-list exclude each other"), std::string::npos);
}

TEST(HostCommandLine, DisksMayNameTheirPlaceAndMedia) {
  HostOptions Options;
  std::string Error;
  ASSERT_TRUE(Parse({"--disk", "a.img@PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", "--disk-ro=b@x.img",
                     "--removable-disk", "c.img@USB(0x1,0x0)", "App.efi"},
                    Options, Error))
      << Error;
  EXPECT_EQ(Options.Disks,
            (std::vector<DiskOption>{{"a.img", "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", false, false},
                                     {"b@x.img", "", true, false},
                                     {"c.img", "USB(0x1,0x0)", false, true}}));
  HostOptions Bad;
  // A path with no file before the '@' is refused, and the message names the option actually used,
  // not just --disk.
  EXPECT_FALSE(Parse({"--disk-ro", "@PciRoot(0x0)", "App.efi"}, Bad, Error));
  EXPECT_NE(Error.find("--disk-ro"), std::string::npos) << Error;
}

TEST(HostCommandLine, LoadOptionsStartWithTheImageName) {
  EXPECT_EQ(BuildLoadOptions("Shell.efi", {}), u"Shell.efi");
  // Only arguments with blanks and empty ones are quoted; an empty one without quotes would vanish
  // between two blanks.
  EXPECT_EQ(BuildLoadOptions("Shell.efi", {"-nostartup", "echo hi", ""}), u"Shell.efi -nostartup \"echo hi\" \"\"");
  // Two, three and four byte sequences in turn, then a byte that can never occur in UTF-8. U+1F600
  // takes two UTF-16 units, a surrogate pair.
  EXPECT_EQ(BuildLoadOptions("A.efi", {"caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF"}),
            u"A.efi caf\u00E9 \u20AC \U0001F600 \uFFFD");
  EXPECT_EQ(BuildLoadOptions("A.efi", {"\xC3"}), u"A.efi \uFFFD");  // truncated sequence
  // Beyond U+10FFFF: every byte of the sequence is replaced.
  EXPECT_EQ(Utf8ToUtf16("\xF7\xBF\xBF\xBFz"), u"\uFFFD\uFFFD\uFFFD\uFFFDz");
}

TEST(HostCommandLine, UsageNamesEveryOption) {
  const std::string Usage = UsageText();
  for (const char *Option : {"--fs", "--disk", "--disk-ro", "--removable-disk", "--driver", "--keys", "--vars",
                             "--screen", "--log", "--virtual-clock", "--no-debug-console", "--open-bus", "--timeout",
                             "--memory", "--memory-map", "--hob-list", "--boot-mode", "--help"}) {
    EXPECT_NE(Usage.find(Option), std::string::npos) << Option;
  }
}

TEST(HostCommandLine, FirmwareVolumesKeepTheirOrder) {
  HostOptions Options;
  std::string Error;
  // The names are out of alphabetical order to show that nothing sorts them. The order has
  // effects: the volumes are served in it, and with no image RunImage takes the Shell from the
  // folder of the first.
  ASSERT_TRUE(Parse({"--fv", "b.fv", "--fv=a.fv", "App.efi"}, Options, Error)) << Error;
  EXPECT_EQ(Options.FvFiles, (std::vector<std::string>{"b.fv", "a.fv"}));
  EXPECT_FALSE(Parse({"--fv"}, Options, Error));
  EXPECT_NE(UsageText().find("--fv FILE"), std::string::npos);
}

TEST(HostCommandLine, AFormSetInPlaceOfAnImage) {
  HostOptions Options;
  std::string Error;
  // Hexadecimal digits of either case are accepted. ImagePath stays empty, so FormGiven is what
  // keeps RunImage from booting the boot options instead.
  ASSERT_TRUE(Parse({"--driver", "D.efi", "--form", "32fe04d2-E9F2-4F41-AEBE-17BBED26EAB6"}, Options, Error)) << Error;
  EXPECT_TRUE(Options.FormGiven);
  EXPECT_TRUE(Options.ImagePath.empty());
  EXPECT_EQ(Options.FormSet.Data1, 0x32FE04D2u);
  EXPECT_EQ(Options.FormSet.Data2, 0xE9F2);
  EXPECT_EQ(Options.FormSet.Data3, 0x4F41);
  // The first three groups are read as numbers, but the last two are kept as bytes in the order
  // written, so they are compared byte by byte.
  const UINT8 Tail[8] = {0xAE, 0xBE, 0x17, 0xBB, 0xED, 0x26, 0xEA, 0xB6};
  EXPECT_EQ(std::memcmp(Options.FormSet.Data4, Tail, 8), 0);
  // In turn: no hyphens, one digit short, letters that are not hexadecimal, and an underscore
  // where a hyphen belongs.
  for (const char *Bad : {"32FE04D2E9F24F41AEBE17BBED26EAB6", "32FE04D2-E9F2-4F41-AEBE-17BBED26EAB",
                          "XXFE04D2-E9F2-4F41-AEBE-17BBED26EAB6", "32FE04D2-E9F2-4F41-AEBE_17BBED26EAB6"}) {
    HostOptions Refused;
    EXPECT_FALSE(Parse({"--form", Bad}, Refused, Error)) << Bad;
    EXPECT_NE(Error.find("--form takes a GUID"), std::string::npos) << Error;
  }
  HostOptions Both;
  EXPECT_FALSE(Parse({"--form", "32FE04D2-E9F2-4F41-AEBE-17BBED26EAB6", "App.efi"}, Both, Error));
  EXPECT_NE(Error.find("in place of an image"), std::string::npos) << Error;
  EXPECT_NE(UsageText().find("--form GUID"), std::string::npos);
}

}  // namespace
}  // namespace kapuhost
