// Reading and writing the variable store file (layout in VariableStoreFile.h).
#include "platform/host/services/VariableStoreFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace kapuhost::internal {
namespace {

// Converts a StoreContents to one block of bytes and back, and replaces a file with such a block
// in a single rename. The block is the signature, a fixed header, the variable records and a CRC
// over all of that. ParseVariableStore reads fields in the order and widths in which
// SerializeVariableStore puts them, so the two must change together. Failures return false with
// the reason in Why.
constexpr char kMagic[8] = {'K', 'A', 'P', 'U', 'V', 'A', 'R', 'S'};
// Four 32-bit fields and a 16-byte GUID, without the name and data that follow.
constexpr size_t kRecordHeaderSize = 32;
bool mFailBeforeRename = false;

class Reader {
 public:
  Reader(const uint8_t *Bytes, size_t Size) : mBytes(Bytes), mSize(Size) {}
  bool Take(void *Out, size_t Count) {
    // mOffset never exceeds mSize, so the subtraction cannot wrap, whereas mOffset + Count could.
    // A refused read consumes nothing.
    if (Count > mSize - mOffset) {
      return false;
    }
    std::memcpy(Out, mBytes + mOffset, Count);
    mOffset += Count;
    return true;
  }
  size_t Left() const { return mSize - mOffset; }

 private:
  const uint8_t *mBytes;
  size_t mSize;
  size_t mOffset = 0;
};

template <typename T>
void Put(std::vector<uint8_t> &Out, const T &Value) {
  // The value's bytes are copied as they lie in memory, so the format has the host's byte order
  // and T must be free of padding.
  const auto *Bytes = reinterpret_cast<const uint8_t *>(&Value);
  Out.insert(Out.end(), Bytes, Bytes + sizeof(T));
}

// Returns false so that callers can report and leave in one statement. Why must not be null.
bool Fail(std::string *Why, const std::string &Text) {
  *Why = Text;
  return false;
}

// Must be called before anything else that can change errno.
std::string Errno(const std::string &What) { return What + ": " + std::strerror(errno); }

bool WriteAll(int Fd, const uint8_t *Bytes, size_t Size) {
  while (Size > 0) {
    ssize_t Written = write(Fd, Bytes, Size);
    if (Written < 0 && errno == EINTR) {
      continue;
    }
    // Writing 0 bytes counts as failure too; otherwise the loop could spin without progress.
    if (Written <= 0) {
      return false;
    }
    Bytes += Written;
    Size -= static_cast<size_t>(Written);
  }
  return true;
}

}  // namespace

bool ParseVariableStore(const uint8_t *Bytes, size_t Size, uint64_t MaxVariableSize, StoreContents *Contents,
                        std::string *Why) {
  *Contents = StoreContents{};
  if (Size < kStoreHeaderSize + sizeof(UINT32)) {
    return Fail(Why, "too short for a header (" + std::to_string(Size) + " bytes)");
  }
  UINT32 StoredCrc = 0;
  std::memcpy(&StoredCrc, Bytes + Size - sizeof(UINT32), sizeof(UINT32));
  if (std::memcmp(Bytes, kMagic, sizeof(kMagic)) != 0) {
    return Fail(Why, "not a variable store (bad signature)");
  }
  // The reader covers what lies between the signature and the CRC, so after the header Left() is
  // exactly the body.
  Reader In(Bytes + sizeof(kMagic), Size - sizeof(kMagic) - sizeof(UINT32));
  UINT32 Version = 0, HeaderSize = 0, Count = 0, Reserved32 = 0;
  UINT64 BodySize = 0;
  UINT8 Reserved8 = 0;
  StoreSettings &Settings = Contents->Settings;
  // The size test above already made sure that a header is there, so these results are not
  // checked.
  In.Take(&Version, 4);
  In.Take(&HeaderSize, 4);
  In.Take(&BodySize, 8);
  In.Take(&Count, 4);
  In.Take(&Settings.HighMonotonicCount, 4);
  In.Take(&Settings.TimeOffsetNs, 8);
  In.Take(&Settings.TimeZone, 2);
  In.Take(&Settings.Daylight, 1);
  In.Take(&Reserved8, 1);
  In.Take(&Reserved32, 4);
  if (Version != kStoreVersion) {
    return Fail(Why, "unknown version " + std::to_string(Version));
  }
  if (HeaderSize != kStoreHeaderSize || Reserved8 != 0 || Reserved32 != 0) {
    return Fail(Why, "bad header");
  }
  // Comes before the CRC test so that a truncated file gets its own message.
  if (BodySize != In.Left()) {
    return Fail(Why, "size mismatch (torn or truncated file)");
  }
  // The sum covers the signature and header too, leaving out only its own four bytes at the end.
  if (Crc32(Bytes, Size - sizeof(UINT32)) != StoredCrc) {
    return Fail(Why, "checksum mismatch");
  }
  // Each record takes at least 32 bytes, so a body of 100 bytes can hold no more than 3.
  if (Count > BodySize / kRecordHeaderSize) {
    return Fail(Why, "variable count larger than the body");
  }
  // The GUID is kept as a string of its bytes because the set needs an ordering.
  std::set<std::pair<std::u16string, std::string>> Seen;
  for (UINT32 Index = 0; Index < Count; ++Index) {
    StoredVariable Variable;
    UINT32 NameBytes = 0, DataSize = 0;
    if (!In.Take(&NameBytes, 4) || !In.Take(&DataSize, 4) || !In.Take(&Variable.Attributes, 4) ||
        !In.Take(&Reserved32, 4) || !In.Take(&Variable.Guid, sizeof(EFI_GUID))) {
      return Fail(Why, "variable " + std::to_string(Index) + " is cut short");
    }
    // Four bytes is the shortest name, one character and its terminator. The sums are made in 64
    // bits so that two large 32-bit sizes cannot wrap, and they are tested before any buffer is
    // resized.
    if (NameBytes < 4 || NameBytes % 2 != 0 || DataSize == 0 || Reserved32 != 0 ||
        static_cast<uint64_t>(NameBytes) + DataSize > MaxVariableSize || NameBytes + uint64_t{DataSize} > In.Left()) {
      return Fail(Why, "variable " + std::to_string(Index) + " has bad sizes");
    }
    UINT32 Attributes = Variable.Attributes;
    // A stored variable must be non-volatile and have boot-service access, with no bits outside
    // kValidAttributes.
    if ((Attributes & ~kValidAttributes) != 0 || (Attributes & EFI_VARIABLE_NON_VOLATILE) == 0 ||
        (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
      return Fail(Why, "variable " + std::to_string(Index) + " has bad attributes");
    }
    Variable.Name.resize(NameBytes / 2);
    In.Take(Variable.Name.data(), NameBytes);
    // The first null must also be the last character, so a name with a null inside is refused.
    if (Variable.Name.back() != 0 || Variable.Name.find(u'\0') != Variable.Name.size() - 1) {
      return Fail(Why, "variable " + std::to_string(Index) + " has a bad name");
    }
    // Names are held without their terminator; SerializeVariableStore adds it again.
    Variable.Name.pop_back();
    Variable.Data.resize(DataSize);
    In.Take(Variable.Data.data(), DataSize);
    std::string GuidBytes(reinterpret_cast<const char *>(&Variable.Guid), sizeof(EFI_GUID));
    // The same name under another GUID is a different variable. On this or any later failure,
    // Contents keeps the variables read so far.
    if (!Seen.insert({Variable.Name, GuidBytes}).second) {
      return Fail(Why, "variable " + std::to_string(Index) + " appears twice");
    }
    Contents->Variables.push_back(std::move(Variable));
  }
  // A Count smaller than the number of records present passes the earlier tests and is caught
  // here.
  if (In.Left() != 0) {
    return Fail(Why, "bytes after the last variable");
  }
  return true;
}

std::vector<uint8_t> SerializeVariableStore(const StoreContents &Contents) {
  // The body is built first because its size goes into the header before it.
  std::vector<uint8_t> Body;
  for (const StoredVariable &Variable : Contents.Variables) {
    // Counts bytes with the terminator: a name of 2 characters gives (2 + 1) * 2 = 6.
    Put(Body, static_cast<UINT32>((Variable.Name.size() + 1) * 2));
    Put(Body, static_cast<UINT32>(Variable.Data.size()));
    Put(Body, Variable.Attributes);
    Put(Body, UINT32{0});
    Put(Body, Variable.Guid);
    const auto *Name = reinterpret_cast<const uint8_t *>(Variable.Name.data());
    Body.insert(Body.end(), Name, Name + Variable.Name.size() * 2);
    Put(Body, CHAR16{0});
    Body.insert(Body.end(), Variable.Data.begin(), Variable.Data.end());
  }
  std::vector<uint8_t> Out(kMagic, kMagic + sizeof(kMagic));
  Put(Out, kStoreVersion);
  Put(Out, kStoreHeaderSize);
  Put(Out, static_cast<UINT64>(Body.size()));
  Put(Out, static_cast<UINT32>(Contents.Variables.size()));
  Put(Out, Contents.Settings.HighMonotonicCount);
  Put(Out, Contents.Settings.TimeOffsetNs);
  Put(Out, Contents.Settings.TimeZone);
  Put(Out, Contents.Settings.Daylight);
  Put(Out, UINT8{0});
  Put(Out, UINT32{0});
  Out.insert(Out.end(), Body.begin(), Body.end());
  // The argument is computed before Put appends, so the CRC covers everything but itself.
  Put(Out, Crc32(Out.data(), Out.size()));
  return Out;
}

bool WriteFileAtomically(const std::string &Path, const std::vector<uint8_t> &Bytes, std::string *Why) {
  // Being in the same folder keeps the rename within one file system, where it replaces the target
  // in one step.
  std::string Temporary = Path + ".tmp";
  int Fd = open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd < 0) {
    return Fail(Why, Errno("cannot create " + Temporary));
  }
  // The data is synced before the rename, so that after a crash Path does not name a file whose
  // contents never reached the disk.
  bool Written = WriteAll(Fd, Bytes.data(), Bytes.size()) && fsync(Fd) == 0;
  // The text is taken now because close and unlink may overwrite errno.
  std::string WriteError = Written ? "" : Errno("cannot write " + Temporary);
  close(Fd);
  if (!Written) {
    unlink(Temporary.c_str());
    return Fail(Why, WriteError);
  }
  if (mFailBeforeRename) {
    // The failure happens once. It leaves the finished temporary file behind and Path untouched,
    // as a crash at this point would; the next write truncates the leftover.
    mFailBeforeRename = false;
    return Fail(Why, "injected failure before the rename");
  }
  if (rename(Temporary.c_str(), Path.c_str()) != 0) {
    std::string Error = Errno("cannot rename " + Temporary);
    unlink(Temporary.c_str());
    return Fail(Why, Error);
  }
  // Make the rename itself durable.
  size_t Slash = Path.find_last_of('/');
  // "vars" gives ".", "/vars" gives "/" and "/a/vars" gives "/a".
  std::string Folder = Slash == std::string::npos ? "." : (Slash == 0 ? "/" : Path.substr(0, Slash));
  int FolderFd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place, so failing to open or sync the folder does not change the
  // result.
  if (FolderFd >= 0) {
    fsync(FolderFd);
    close(FolderFd);
  }
  return true;
}

void FailNextStoreWriteBeforeRename() { mFailBeforeRename = true; }

}  // namespace kapuhost::internal
