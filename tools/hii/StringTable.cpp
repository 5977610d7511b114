/*
 * Parses the readable string-table format into a StringTable, line by line, and stops at the first
 * error. ParseStringTable resets the outputs and runs a TableParser, whose Parse hands each
 * meaningful line to Statement. Order matters: languages are declared before the strings, and a
 * text line belongs to the string statement most recently read. Every failure goes through Fail,
 * which adds the source name and the current line to the message.
 */
#include "tools/hii/StringTable.h"

#include <cctype>
#include <set>
#include <sstream>

#include "tools/common/ToolSupport.h"

namespace kapu::tools {

// Gives 0 for a table with no strings and no reserved range. String ids stop at 0xFFFE, so the id
// one above the result, which the language name takes, still fits in 16 bits.
uint16_t StringTable::MaxId() const {
  uint16_t Max = ReservedTo;
  for (const StringEntry &Entry : Strings) {
    Max = std::max(Max, Entry.Id);
  }
  return Max;
}

namespace {

class TableParser {
 public:
  TableParser(const std::string &SourceName, StringTable &Out, std::string &Error)
      : mSource(SourceName), mOut(Out), mError(Error) {}

  bool Parse(const std::string &Text) {
    for (const std::string &Line : SplitLines(Text)) {
      // Counted before blank and comment lines are skipped, so that messages give the line as an
      // editor shows it.
      mLine++;
      size_t First = Line.find_first_not_of(" \t\r\v\f");
      if (First == std::string::npos || Line[First] == '#') {
        continue;
      }
      // Leading blanks are cut here, so indentation has no meaning and Statement finds the keyword
      // or tag at index 0.
      if (!Statement(Line.substr(First))) {
        return false;
      }
    }
    if (mOut.Languages.empty()) {
      mLine = 0;
      return Fail("no language statement");
    }
    return true;
  }

 private:
  // Returns false so that callers can report and leave in one statement.
  bool Fail(const std::string &Message) {
    mError = mSource + ":" + std::to_string(mLine) + ": " + Message;
    return false;
  }

  // Reads a quoted text at Position (UTF-8 with escapes) and appends its UCS-2 form.
  bool QuotedText(const std::string &Line, size_t &Position, std::u16string &Out) {
    if (Position >= Line.size() || Line[Position] != '"') {
      return Fail("expected a quoted text");
    }
    Position++;
    while (true) {
      if (Position >= Line.size()) {
        return Fail("text without its closing quote");
      }
      unsigned char Byte = static_cast<unsigned char>(Line[Position]);
      if (Byte == '"') {
        Position++;
        return true;
      }
      if (Byte == '\\') {
        if (Position + 1 >= Line.size()) {
          return Fail("backslash at the end of the line");
        }
        char Escaped = Line[Position + 1];
        char16_t Value = Escaped == 'r'    ? u'\r'
                         : Escaped == 'n'  ? u'\n'
                         : Escaped == 't'  ? u'\t'
                         : Escaped == '"'  ? u'"'
                         : Escaped == '\\' ? u'\\'
                                           : 0;
        // No valid escape stands for 0, so 0 can mark an unknown one.
        if (Value == 0) {
          return Fail(std::string("malformed escape '\\") + Escaped + "' (use \\r \\n \\t \\\" or \\\\)");
        }
        Out += Value;
        Position += 2;
        continue;
      }
      uint32_t CodePoint;
      if (!DecodeUtf8(Line, Position, CodePoint)) {
        return false;
      }
      if (CodePoint > 0xFFFF) {
        std::ostringstream Text;
        Text << "U+" << std::hex << std::uppercase << CodePoint
             << " lies outside the basic multilingual plane (UCS-2 strings only)";
        return Fail(Text.str());
      }
      // Texts are NUL-terminated in the package, so one inside would end the string early.
      if (CodePoint == 0) {
        return Fail("NUL character inside a text");
      }
      Out += char16_t(CodePoint);
    }
  }

  // Decodes one character and moves Position past it only on success. For C3 A9 the lead gives
  // Extra 1 and, masked with 0x1F, the value 3; shifting by six and adding 0x29 gives U+00E9.
  bool DecodeUtf8(const std::string &Line, size_t &Position, uint32_t &CodePoint) {
    unsigned char Lead = static_cast<unsigned char>(Line[Position]);
    unsigned Extra = Lead < 0x80             ? 0
                     : (Lead & 0xE0) == 0xC0 ? 1
                     : (Lead & 0xF0) == 0xE0 ? 2
                     : (Lead & 0xF8) == 0xF0 ? 3
                                             : 4;
    // The last continuation byte, at Position + Extra, must lie inside the line. A single-byte
    // character passes because the caller has already checked Position.
    if (Extra == 4 || Position + Extra >= Line.size() + (Extra == 0 ? 1 : 0)) {
      return Fail("invalid UTF-8");
    }
    CodePoint = Extra == 0 ? Lead : Lead & (0x3F >> Extra);
    for (unsigned Index = 1; Index <= Extra; Index++) {
      unsigned char Next = static_cast<unsigned char>(Line[Position + Index]);
      if ((Next & 0xC0) != 0x80) {
        return Fail("invalid UTF-8");
      }
      CodePoint = CodePoint << 6 | (Next & 0x3F);
    }
    // Smallest value that needs each length. It refuses overlong forms such as C0 80, which
    // decodes to 0 although two bytes must give at least 0x80. Surrogates are refused too: ED A0
    // 80 would be 0xD800.
    static constexpr uint32_t Minimum[] = {0, 0x80, 0x800, 0x10000};
    if (CodePoint < Minimum[Extra] || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF) || CodePoint > 0x10FFFF) {
      return Fail("invalid UTF-8");
    }
    Position += Extra + 1;
    return true;
  }

  // Position is just after the closing quote. A trailing CR LF is added to the same text the
  // quotes filled, and this works for language names as well.
  bool Rest(const std::string &Line, size_t Position, std::u16string &Text) {
    size_t Next = Line.find_first_not_of(" \t", Position);
    if (Next == std::string::npos) {
      return true;
    }
    std::vector<std::string> Words = SplitWords(Line.substr(Next));
    if (Words.size() == 2 && Words[0] == "CR" && Words[1] == "LF") {
      Text += u"\r\n";
      return true;
    }
    return Fail("unexpected '" + Line.substr(Next) + "' after the text (only CR LF may follow)");
  }

  bool Statement(const std::string &Line) {
    std::vector<std::string> Words = SplitWords(Line);
    if (Words.empty()) {
      return true;
    }
    const std::string &Key = Words[0];
    if (Key == "language") {
      if (Words.size() < 3) {
        return Fail("language needs a tag and a quoted name");
      }
      for (const StringLanguage &Language : mOut.Languages) {
        if (Language.Tag == Words[1]) {
          return Fail("language " + Words[1] + " is declared twice");
        }
      }
      if (!mOut.Strings.empty()) {
        return Fail("languages come before the strings");
      }
      StringLanguage Language{Words[1], {}};
      size_t Position = Line.find('"');
      if (Position == std::string::npos || !QuotedText(Line, Position, Language.Name) ||
          !Rest(Line, Position, Language.Name)) {
        // Without any quote in the line nothing has been reported yet; otherwise the more exact
        // message from QuotedText or Rest is kept. This relies on the error being empty when
        // parsing starts.
        return mError.empty() ? Fail("language needs a quoted name") : false;
      }
      mOut.Languages.push_back(std::move(Language));
      return true;
    }
    if (Key == "reserve-ids-to") {
      uint64_t Id = 0;
      if (Words.size() != 2 || !ParseNumber(Words[1], Id) || Id == 0 || Id >= 0xFFFE) {
        return Fail("expected 'reserve-ids-to ID' with an id from 1 to 0xFFFD");
      }
      // Only MaxId uses this. NewString does not consult it, so strings may take ids inside the
      // reserved range.
      mOut.ReservedTo = uint16_t(Id);
      return true;
    }
    if (Key == "explicit-ids") {
      // Takes effect from here on; strings already read without an id are not rechecked.
      mExplicit = true;
      return true;
    }
    if (Key == "string") {
      return NewString(Words);
    }
    for (const StringLanguage &Language : mOut.Languages) {
      if (Language.Tag == Key) {
        if (mOut.Strings.empty()) {
          return Fail("text for " + Key + " before any string statement (no id to give it)");
        }
        StringEntry &Entry = mOut.Strings.back();
        if (Entry.Text.count(Key) != 0) {
          return Fail(Entry.Name + " has a second " + Key + " text");
        }
        size_t Position = Line.find_first_not_of(" \t", Key.size());
        std::u16string Text;
        if (Position == std::string::npos) {
          return Fail("expected a quoted text");
        }
        if (!QuotedText(Line, Position, Text) || !Rest(Line, Position, Text)) {
          return false;
        }
        // Stored only once the whole line has parsed. An empty quoted text makes an entry too,
        // unlike a language that was left out.
        Entry.Text[Key] = std::move(Text);
        return true;
      }
    }
    return Fail("unknown statement or undeclared language '" + Key + "'");
  }

  bool NewString(const std::vector<std::string> &Words) {
    if (Words.size() != 2 && !(Words.size() == 4 && Words[2] == "=")) {
      return Fail("expected 'string NAME' or 'string NAME = ID'");
    }
    const std::string &Name = Words[1];
    // The cast matters because isalpha is undefined for negative char values, which bytes above
    // 0x7F may be.
    if (!(std::isalpha(static_cast<unsigned char>(Name[0])) || Name[0] == '_') ||
        Name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
            std::string::npos) {
      return Fail("string name '" + Name + "' is not a C++ identifier");
    }
    if (!mNames.insert(Name).second) {
      return Fail("string " + Name + " is defined twice");
    }
    StringEntry Entry;
    Entry.Name = Name;
    Entry.Line = mLine;
    if (Words.size() == 4) {
      uint64_t Id;
      // Id 0 is refused because ids start at 1, and 0xFFFF stays free for a language name that
      // follows 0xFFFE.
      if (!ParseNumber(Words[3], Id) || Id == 0 || Id >= 0xFFFF) {
        return Fail("string id '" + Words[3] + "' is not a number from 1 to 0xFFFE");
      }
      Entry.Id = uint16_t(Id);
    } else if (mExplicit) {
      return Fail("string " + Name + " has no id (this table gives every id explicitly)");
    } else {
      if (mLastId >= 0xFFFE) {
        return Fail("no string id left after 0xFFFE");
      }
      // One above the previous string in source order, not above the highest id. After ids 5 and 4
      // the next string gets 5 again and is refused as taken.
      Entry.Id = uint16_t(mLastId + 1);
    }
    // On a clash emplace leaves the map alone and returns the existing entry, which names the
    // first owner in the message.
    auto [Other, Inserted] = mIds.emplace(Entry.Id, Name);
    if (!Inserted) {
      return Fail("string id " + Hex(Entry.Id, 4) + " of " + Name + " is already taken by " + Other->second);
    }
    mLastId = Entry.Id;
    mOut.Strings.push_back(std::move(Entry));
    return true;
  }

  std::string mSource;
  // The caller's objects, filled in place; they must outlive the parser.
  StringTable &mOut;
  std::string &mError;
  unsigned mLine = 0;
  bool mExplicit = false;
  // Starts at 0 so that the first string without an explicit id gets 1.
  uint16_t mLastId = 0;
  std::set<std::string> mNames;
  std::map<uint16_t, std::string> mIds;
};

}  // namespace

bool ParseStringTable(const std::string &Text, const std::string &SourceName, StringTable &Out, std::string &Error) {
  // Results of an earlier parse are dropped, so a table can be reused. After a failure Out keeps
  // whatever was read before the bad line.
  Out = StringTable();
  Error.clear();
  TableParser Parser(SourceName, Out, Error);
  return Parser.Parse(Text);
}

}  // namespace kapu::tools
