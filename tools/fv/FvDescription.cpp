// Parser of the packer's description files; the format is described in FvDescription.h.
#include "tools/fv/FvDescription.h"

#include <algorithm>
#include <cctype>

#include "Pi/PiDependency.h"

namespace kapu::tools {

// Compares names exactly and returns nullptr when none matches. The pointer leads into Volumes, so
// adding a volume may leave it dangling.
const FvVolumeSpec *FvDescription::FindVolume(const std::string &Name) const {
  for (const FvVolumeSpec &Volume : Volumes) {
    if (Volume.Name == Name) {
      return &Volume;
    }
  }
  return nullptr;
}

namespace {

// Reads a description in one pass, line by line, and stops at the first error. Its state is the
// current volume (the last in mOut), the last file in that volume, and the two mode flags. mError
// doubles as the failure flag for file statements, so it must be empty when parsing begins.
class DescriptionParser {
 public:
  DescriptionParser(const std::string &SourceName, const std::string &BaseFolder, const Defines &Values,
                    FvDescription &Out, std::string &Error)
      : mSource(SourceName), mBase(BaseFolder), mValues(Values), mOut(Out), mError(Error) {}

  // Comments are cut before ${NAME} is expanded: a '#' inside a --define value is kept, and an
  // undefined name inside a comment is no error. Words are split last, so a value with spaces
  // turns into several words.
  bool Parse(const std::string &Text) {
    for (const std::string &Line : SplitLines(Text)) {
      mLine++;
      std::string Expanded;
      if (!Expand(WithoutComment(Line), Expanded)) {
        return false;
      }
      std::vector<std::string> Words = SplitWords(Expanded);
      if (Words.empty()) {
        continue;
      }
      if (!Statement(Words, Expanded)) {
        return false;
      }
    }
    return Finish();
  }

 private:
  std::string Where() const { return mSource + ":" + std::to_string(mLine); }
  bool Fail(const std::string &Message) {
    mError = Where() + ": " + Message;
    return false;
  }

  // A '#' at the start of a word, outside quotes, starts a comment.
  static std::string WithoutComment(const std::string &Line) {
    bool Quoted = false;
    for (size_t Position = 0; Position < Line.size(); Position++) {
      char Character = Line[Position];
      // An escaped character inside quotes is stepped over, so \" does not end the quoted text and
      // a '#' after it still belongs to the text. Outside quotes a '#' needs white space before
      // it: 'a#b' stays whole, 'a #b' is cut to 'a '.
      if (Quoted && Character == '\\') {
        Position++;
      } else if (Character == '"') {
        Quoted = !Quoted;
      } else if (!Quoted && Character == '#' &&
                 (Position == 0 || std::isspace(static_cast<unsigned char>(Line[Position - 1])))) {
        return Line.substr(0, Position);
      }
    }
    return Line;
  }

  // Copies the line and puts values in as they are; a value is not scanned again, so a '${' within
  // it stays literal. Quoted text is expanded too. In 'volume ${WHICH}' the '$' is at 7 and the
  // '}' at 14, so the name is the 14 - 7 - 2 = 5 characters from 9 on.
  bool Expand(const std::string &Line, std::string &Out) {
    Out.clear();
    for (size_t Position = 0; Position < Line.size(); Position++) {
      if (Line.compare(Position, 2, "${") == 0) {
        size_t Close = Line.find('}', Position);
        if (Close == std::string::npos) {
          return Fail("'${' without '}'");
        }
        std::string Name = Line.substr(Position + 2, Close - Position - 2);
        auto Found = mValues.find(Name);
        if (Found == mValues.end()) {
          return Fail("${" + Name + "} is not defined (use --define " + Name + "=...)");
        }
        Out += Found->second;
        Position = Close;
      } else {
        Out += Line[Position];
      }
    }
    return true;
  }

  bool Number(const std::string &Word, uint64_t &Value) {
    if (!ParseNumber(Word, Value)) {
      return Fail("'" + Word + "' is not a number");
    }
    return true;
  }

  // A name from a guid statement wins over reading the word as a GUID literal. Names are known
  // only from their guid statement on, so that line must come before the first use.
  bool Guid(const std::string &Word, EFI_GUID &Value) {
    auto Found = mNames.find(Word);
    if (Found != mNames.end()) {
      Value = Found->second;
      return true;
    }
    if (!ParseGuid(Word, Value)) {
      return Fail("'" + Word + "' is neither a GUID nor a defined GUID name");
    }
    return true;
  }

  bool Quoted(const std::string &Word, std::string &Text) {
    if (Word.size() < 2 || Word.front() != '"' || Word.back() != '"') {
      return Fail("expected quoted text, found " + Word);
    }
    Text.clear();
    for (size_t Position = 1; Position + 1 < Word.size(); Position++) {
      if (Word[Position] == '\\') {
        Position++;
        // The escaped character must lie before the closing quote. In the four characters "a\" the
        // backslash is at 2 and Position moves to 3, the last character, so the text is refused:
        // its only closing quote is escaped.
        if (Position + 1 >= Word.size() || (Word[Position] != '"' && Word[Position] != '\\')) {
          return Fail("only \\\" and \\\\ may follow a backslash in " + Word);
        }
      }
      Text += Word[Position];
    }
    return true;
  }

  bool Load(const std::string &Path, Bytes &Data) {
    std::string Full = !Path.empty() && Path[0] == '/' ? Path : mBase + "/" + Path;
    std::string LoadError;
    if (!ReadFileBytes(Full, Data, LoadError)) {
      return Fail(LoadError);
    }
    return true;
  }

  bool Count(const std::vector<std::string> &Words, size_t Minimum, size_t Maximum) {
    if (Words.size() < Minimum || Words.size() > Maximum) {
      return Fail("wrong number of words for '" + Words[0] + "'");
    }
    return true;
  }

  // Statements apply to the last volume started; after a flash statement there is none until the
  // next volume statement. The pointer holds only until Volumes grows.
  FvVolumeSpec *Volume() { return mOut.Volumes.empty() || mInFlash ? nullptr : &mOut.Volumes.back(); }

  FvFileSpec *File() {
    FvVolumeSpec *Current = Volume();
    return Current == nullptr || !mInFile || Current->Files.empty() ? nullptr : &Current->Files.back();
  }

  // guid, volume and flash are accepted in any mode, and the latter two switch it; other words go
  // to the flash, file or volume handler. File keywords are tried before volume keywords, which
  // stay usable after a file statement and still change the volume.
  bool Statement(const std::vector<std::string> &Words, const std::string &Line) {
    const std::string &Key = Words[0];
    if (Key == "guid") {
      EFI_GUID Value;
      if (!Count(Words, 3, 3) || !Guid(Words[2], Value)) {
        return false;
      }
      if (!mNames.emplace(Words[1], Value).second) {
        return Fail("GUID name " + Words[1] + " is defined twice");
      }
      return true;
    }
    if (Key == "volume") {
      if (!Count(Words, 2, 2)) {
        return false;
      }
      if (mOut.FindVolume(Words[1]) != nullptr) {
        return Fail("volume " + Words[1] + " is defined twice");
      }
      // Leaves flash mode; ui, align and the like are refused until this volume has a file.
      mInFlash = false;
      mInFile = false;
      mOut.Volumes.emplace_back();
      mOut.Volumes.back().Name = Words[1];
      mOut.Volumes.back().Origin = Where();
      return true;
    }
    if (Key == "flash") {
      uint64_t Size;
      if (!Count(Words, 2, 2) || !Number(Words[1], Size)) {
        return false;
      }
      if (mOut.Flash) {
        return Fail("only one flash image per description");
      }
      mOut.Flash = FlashSpec{Where(), Size, {}};
      mInFlash = true;
      return true;
    }
    if (mInFlash) {
      return FlashStatement(Words);
    }
    if (Volume() == nullptr) {
      return Fail("'" + Key + "' outside a volume");
    }
    if (FileStatement(Words, Line)) {
      return mError.empty();
    }
    if (!mError.empty()) {
      return false;
    }
    return VolumeStatement(Words);
  }

  // Needs a current volume, which Statement has checked. A repeated statement overwrites the
  // earlier value, except that attributes add up and a second apriori is refused.
  bool VolumeStatement(const std::vector<std::string> &Words) {
    FvVolumeSpec &Current = *Volume();
    const std::string &Key = Words[0];
    uint64_t Value;
    if (Key == "fv-name") {
      Current.HasFvName = true;
      return Count(Words, 2, 2) && Guid(Words[1], Current.FvName);
    }
    if (Key == "block-size") {
      if (!Count(Words, 2, 2) || !Number(Words[1], Value)) {
        return false;
      }
      if (Value < 8 || Value > 0x1000000 || !IsPowerOfTwo(Value)) {
        return Fail("block size must be a power of two from 8 to 16M");
      }
      Current.BlockSize = uint32_t(Value);
      return true;
    }
    if (Key == "size") {
      return Count(Words, 2, 2) && Number(Words[1], Current.Size);
    }
    if (Key == "erase-polarity") {
      if (!Count(Words, 2, 2) || (Words[1] != "0" && Words[1] != "1")) {
        return Fail("erase-polarity takes 0 or 1");
      }
      Current.ErasePolarity = Words[1] == "1";
      return true;
    }
    if (Key == "alignment") {
      if (!Count(Words, 2, 2) || !Number(Words[1], Value)) {
        return false;
      }
      if (!IsPowerOfTwo(Value) || Value > 0x80000000ULL) {
        return Fail("volume alignment must be a power of two up to 2G");
      }
      Current.Alignment = std::max<uint64_t>(Value, 8);
      return true;
    }
    if (Key == "attributes") {
      if (!Count(Words, 2, 2) || !Number(Words[1], Value)) {
        return false;
      }
      // The first test keeps the cast to 32 bits lossless. The mask holds the bits that the
      // erase-polarity and alignment statements own: 0x30 passes, 0x800 is refused.
      if (Value > 0xFFFFFFFF || (Value & 0x801F0800) != 0) {
        return Fail("attributes must not set erase polarity or alignment bits (use their own statements)");
      }
      Current.ExtraAttributes |= uint32_t(Value);
      return true;
    }
    if (Key == "base") {
      if (!Count(Words, 2, 2) || !Number(Words[1], Value)) {
        return false;
      }
      Current.Base = Value;
      return true;
    }
    if (Key == "apriori") {
      if (Current.HasApriori) {
        return Fail("volume " + Current.Name + " has a second apriori statement");
      }
      // Set even when no names follow, so an empty a-priori list differs from none.
      Current.HasApriori = true;
      for (size_t Index = 1; Index < Words.size(); Index++) {
        EFI_GUID Name;
        if (!Guid(Words[Index], Name)) {
          return false;
        }
        Current.Apriori.push_back(Name);
      }
      return true;
    }
    return Fail("unknown statement '" + Key + "'");
  }

  // Returns true when the statement was a file statement (mError tells whether it failed).
  bool FileStatement(const std::vector<std::string> &Words, const std::string &Line) {
    const std::string &Key = Words[0];
    if (Key == "file") {
      NewFile(Words);
      return true;
    }
    // A key added here needs its own branch below, since the final else takes whatever is left as
    // raw-section.
    static const char *const FileKeys[] = {"ui",    "depex", "requires", "before",
                                           "after", "align", "in-place", "raw-section"};
    if (std::find(std::begin(FileKeys), std::end(FileKeys), Key) == std::end(FileKeys)) {
      return false;
    }
    FvFileSpec *Current = File();
    if (Current == nullptr) {
      Fail("'" + Key + "' before any file statement");
      return true;
    }
    if (Key == "ui") {
      if (Count(Words, 2, 2) && Quoted(Words[1], Current->Ui) && Current->Ui.empty()) {
        Fail("empty user-interface name");
      }
    } else if (Key == "depex" || Key == "requires") {
      if (Current->HasDepex) {
        Fail("file has a second dependency expression");
        return true;
      }
      // The compiler gets the line's text behind the keyword, not the split words. The keyword is
      // the first word, so the first match is the keyword itself: '    requires true' leaves '
      // true'.
      std::string Expression = Line.substr(Line.find(Key) + Key.size());
      std::string DepexError;
      GuidNames Names(mNames.begin(), mNames.end());
      bool Compiled = Key == "depex" ? CompilePostfixDepex(Expression, Names, Current->Depex, DepexError)
                                     : CompileInfixDepex(Expression, Names, Current->Depex, DepexError);
      if (!Compiled) {
        Fail(DepexError);
      }
      Current->HasDepex = true;
    } else if (Key == "before" || Key == "after") {
      // BEFORE and AFTER are opcodes of the DXE dispatcher. They share HasDepex with depex and
      // requires, so a file has either an order or an expression, not both.
      if (Current->Kind != FvFileKind::DxeDriver) {
        Fail("'" + Key + "' orders DXE drivers only");
        return true;
      }
      if (Current->HasDepex) {
        Fail("file has a second dependency expression");
        return true;
      }
      std::string DepexError;
      GuidNames Names(mNames.begin(), mNames.end());
      if (Count(Words, 2, 2) && !CompileOrderDepex(Key == "before" ? EFI_DEP_BEFORE : EFI_DEP_AFTER, Words[1], Names,
                                                   Current->Depex, DepexError)) {
        Fail(DepexError);
      }
      Current->HasDepex = true;
    } else if (Key == "align") {
      uint64_t Value;
      if (Count(Words, 2, 2) && Number(Words[1], Value)) {
        Current->Alignment = Value;
      }
    } else if (Key == "in-place") {
      if (!Count(Words, 2, 2) || (Words[1] != "yes" && Words[1] != "no")) {
        Fail("in-place takes yes or no");
      } else {
        // An explicit no is stored as well, so RunsInPlace can tell it from a missing statement
        // and override the default of pei-core and peim.
        Current->InPlace = Words[1] == "yes";
      }
    } else {
      Bytes Data;
      if (Count(Words, 2, 2) && Load(Words[1], Data)) {
        Current->RawSections.push_back(std::move(Data));
      }
    }
    return true;
  }

  // Fills a local spec and appends it only when its checks have passed. Failure shows in mError
  // alone, which Statement reads afterwards.
  void NewFile(const std::vector<std::string> &Words) {
    static const std::pair<const char *, FvFileKind> Kinds[] = {
        {"pei-core", FvFileKind::PeiCore},        {"peim", FvFileKind::Peim}, {"dxe-driver", FvFileKind::DxeDriver},
        {"application", FvFileKind::Application}, {"raw", FvFileKind::Raw},   {"freeform", FvFileKind::Freeform},
        {"fv-image", FvFileKind::FvImage}};
    if (!Count(Words, 3, 4)) {
      return;
    }
    FvFileSpec File;
    File.Origin = Where();
    bool Known = false;
    for (const auto &[Word, Kind] : Kinds) {
      if (Words[1] == Word) {
        File.Kind = Kind;
        Known = true;
      }
    }
    if (!Known) {
      Fail("unknown file type '" + Words[1] + "'");
      return;
    }
    if (!Guid(Words[2], File.Name)) {
      return;
    }
    bool NeedsPath = File.Kind != FvFileKind::Freeform;
    // Count left 3 or 4 words, so this one test refuses both a path on a freeform file and a
    // missing path on the other types.
    if (NeedsPath != (Words.size() == 4)) {
      Fail(NeedsPath ? "file of type " + Words[1] + " needs a path" : "a freeform file takes no path");
      return;
    }
    if (NeedsPath) {
      const std::string &Path = Words[3];
      // 'volume:MAIN' gives NestedVolume 'MAIN' and loads nothing. The name is not looked up here,
      // so the parser accepts a volume described further down. Other file types take the same text
      // as a path.
      if (File.Kind == FvFileKind::FvImage && Path.rfind("volume:", 0) == 0) {
        File.NestedVolume = Path.substr(7);
      } else if (!Load(Path, File.Content)) {
        return;
      }
      File.Path = Path;
    }
    Volume()->Files.push_back(std::move(File));
    mInFile = true;
  }

  // Runs only while mInFlash is set, which implies that mOut.Flash has a value. A place item
  // carries a volume name and no Data; a block item leaves Volume empty, which is how the two are
  // told apart.
  bool FlashStatement(const std::vector<std::string> &Words) {
    FlashItem Item;
    Item.Origin = Where();
    if (Words[0] == "place") {
      if (!Count(Words, 3, 3) || !Number(Words[2], Item.Offset)) {
        return false;
      }
      Item.Volume = Words[1];
    } else if (Words[0] == "block") {
      if (!Count(Words, 3, 3) || !Load(Words[1], Item.Data)) {
        return false;
      }
      if (Words[2] == "end") {
        Item.AtEnd = true;
      } else if (!Number(Words[2], Item.Offset)) {
        return false;
      }
    } else {
      return Fail("unknown flash statement '" + Words[0] + "' (place or block)");
    }
    mOut.Flash->Items.push_back(std::move(Item));
    return true;
  }

  // Runs after the last line because fv-name may come anywhere in its volume. The message is put
  // together by hand since Fail would name the last line, not the line of the volume.
  bool Finish() {
    for (const FvVolumeSpec &Current : mOut.Volumes) {
      if (!Current.HasFvName) {
        mError = Current.Origin + ": volume " + Current.Name + " has no fv-name";
        return false;
      }
    }
    return true;
  }

  std::string mSource;
  std::string mBase;
  const Defines &mValues;
  FvDescription &mOut;
  std::string &mError;
  std::map<std::string, EFI_GUID> mNames;
  unsigned mLine = 0;
  bool mInFlash = false;
  bool mInFile = false;
};

}  // namespace

// Clears Out and Error first, because Statement takes a leftover message for a failure. After an
// error Out keeps what was read up to that line.
bool ParseFvDescription(const std::string &Text, const std::string &SourceName, const std::string &BaseFolder,
                        const Defines &Values, FvDescription &Out, std::string &Error) {
  Out = FvDescription();
  Error.clear();
  DescriptionParser Parser(SourceName, BaseFolder, Values, Out, Error);
  return Parser.Parse(Text);
}

bool LoadFvDescription(const std::string &Path, const Defines &Values, FvDescription &Out, std::string &Error) {
  std::string Text;
  if (!ReadFileText(Path, Text, Error)) {
    return false;
  }
  size_t Slash = Path.rfind('/');
  // 'a/b.fvd' gives 'a' and 'b.fvd' gives '.'. For '/b.fvd' the slash is at 0 and the folder is
  // empty, which the call below turns into '/'.
  std::string Folder = Slash == std::string::npos ? "." : Path.substr(0, Slash);
  return ParseFvDescription(Text, Path, Folder.empty() ? "/" : Folder, Values, Out, Error);
}

}  // namespace kapu::tools
