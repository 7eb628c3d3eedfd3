/*
 * Keeps registry changes in an append-only journal beside the hive file and lays them over a
 * hive's tree. A change set becomes a JournalRecord, is framed with a length and checksum, and is
 * appended under an flock; LoadJournal turns the bytes back into records, and ApplyJournalRecord
 * replays them in order. State marks between the records tell which of them the hive file already
 * holds. Journal appends, while Journal::Fold holds the lock for as long as it reads, extends,
 * cuts or removes the file. Both must check after locking that the file was not removed while they
 * waited.
 */
#include "platform/win/registry_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/win/atomic_file.h"

namespace fs = std::filesystem;

namespace win::reg {
namespace {

constexpr std::string_view kMagic = "RJ1";
constexpr std::string_view kStateMagic = "RS1";
constexpr std::string_view kFoldMagic = "RF1";  // written by the previous version only
// The magic, then four bytes of length and four of checksum: 3 + 8 = 11. LoadJournal cuts this
// many magic characters for every kind of frame, so the magics must stay equally long.
constexpr std::size_t kFrame = kMagic.size() + 8;

// ---- The record's bytes ----

void PutU32(std::string& out, std::uint32_t v) {
  // Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
  // Reader::Number puts it together the same way.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutU64(std::string& out, std::uint64_t v) {
  PutU32(out, static_cast<std::uint32_t>(v));
  PutU32(out, static_cast<std::uint32_t>(v >> 32));
}

void PutText(std::string& out, std::u16string_view s) {
  // The length counts UTF-16 units, not bytes, so Reader::Text asks for twice as many bytes.
  PutU32(out, static_cast<std::uint32_t>(s.size()));
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
}

// Reads the record's fields; a field that would pass the end makes it damaged.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  // Loaders check this besides ok(), so that a payload with bytes left over is refused as well as
  // one that is too short.
  bool AtEnd() const { return at_ == bytes_.size(); }

  std::uint64_t Number(int size) {
    if (!Has(static_cast<std::size_t>(size))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i) v |= std::uint64_t{static_cast<unsigned char>(bytes_[at_++])} << (8 * i);
    return v;
  }
  std::u16string Text() {
    const auto n = static_cast<std::size_t>(Number(4));
    // Checked before the string is made, so a damaged length cannot ask for more memory than the
    // payload accounts for.
    if (!Has(2 * n)) return {};
    std::u16string s(n, u'\0');
    for (auto& c : s) c = static_cast<char16_t>(Number(2));
    return s;
  }
  std::vector<std::uint8_t> Data() {
    const auto n = static_cast<std::size_t>(Number(4));
    if (!Has(n)) return {};
    std::vector<std::uint8_t> d(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                                bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return d;
  }

 private:
  // Once a read fails, every later one fails too and gives zero or an empty result. Callers can
  // therefore read a whole run of fields and test ok() once at the end. at_ never passes the end,
  // so the subtraction cannot wrap.
  bool Has(std::size_t n) {
    if (ok_ && bytes_.size() - at_ >= n) return true;
    ok_ = false;
    return false;
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

std::uint32_t Checksum(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A record or a mark as it stands on disk: its magic, the payload's length and checksum,
// the payload.
std::string Framed(std::string_view magic, const std::string& payload) {
  std::string out(magic);
  PutU32(out, static_cast<std::uint32_t>(payload.size()));
  PutU32(out, Checksum(payload));
  return out + payload;
}

// The path below the root, whose own name is not part of it; the root itself gives an empty path.
// A key B under A under the root gives A\B.
std::u16string KeyPath(const Key& key) {
  std::vector<const Key*> chain;
  for (const Key* k = &key; k->parent; k = k->parent) chain.push_back(k);
  std::u16string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += u'\\';
    path += (*it)->Name();
  }
  return path;
}

// Mirrors JournalRecord::Store field by field: a change to one needs the same change in the other,
// or journals already on disk stop loading.
std::optional<JournalRecord> LoadPayload(std::string_view payload) {
  Reader in(payload);
  JournalRecord record;
  record.writer = in.Number(8);
  const auto count = in.Number(4);
  // The test of ok() ends the loop at the first field that runs out, so a wrong count does not
  // keep it adding empty changes.
  for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
    JournalOp op;
    op.kind = static_cast<JournalOp::Kind>(in.Number(1));
    op.path = in.Text();
    switch (op.kind) {
      case JournalOp::kDeleteKey:
        break;
      case JournalOp::kKey:
        op.modified = in.Number(8);
        break;
      case JournalOp::kSetValue:
        op.name = in.Text();
        op.type = static_cast<std::uint32_t>(in.Number(4));
        op.data = in.Data();
        break;
      case JournalOp::kDeleteValue:
        op.name = in.Text();
        break;
      default:
        // The fields depend on the kind, so after an unknown one there is no telling where the
        // next change starts.
        return std::nullopt;
    }
    record.ops.push_back(std::move(op));
  }
  if (!in.ok() || !in.AtEnd()) return std::nullopt;
  return record;
}

}  // namespace

// Takes copies of names and data, so the record stays valid when the tree changes later. The order
// of VisitChanges is kept, and ApplyJournalRecord relies on it: values have to follow their key.
JournalRecord JournalRecord::Of(const Hive& hive, const Changes& changes, std::uint64_t writer) {
  JournalRecord record;
  record.writer = writer;
  VisitChanges(hive, changes,
               {[&](const std::u16string& path) { record.ops.push_back({JournalOp::kDeleteKey, path, {}, 0, 0, {}}); },
                [&](const Key& key) { record.ops.push_back({JournalOp::kKey, KeyPath(key), {}, 0, key.modified, {}}); },
                [&](const Key& key, std::u16string_view folded, const Value* value) {
                  if (value)
                    record.ops.push_back({JournalOp::kSetValue, KeyPath(key), value->name, value->type, 0, value->data});
                  else
                    record.ops.push_back({JournalOp::kDeleteValue, KeyPath(key), std::u16string(folded), 0, 0, {}});
                }});
  return record;
}

// Every change starts with its kind and path. After that come only the fields its kind uses: the
// time for a key, the name for both value kinds, and type, length and bytes for a value that is
// set.
std::string JournalRecord::Store() const {
  std::string payload;
  PutU64(payload, writer);
  PutU32(payload, static_cast<std::uint32_t>(ops.size()));
  for (const auto& op : ops) {
    payload += static_cast<char>(op.kind);
    PutText(payload, op.path);
    if (op.kind == JournalOp::kKey) PutU64(payload, op.modified);
    if (op.kind == JournalOp::kSetValue || op.kind == JournalOp::kDeleteValue) PutText(payload, op.name);
    if (op.kind == JournalOp::kSetValue) {
      PutU32(payload, op.type);
      PutU32(payload, static_cast<std::uint32_t>(op.data.size()));
      payload.append(op.data.begin(), op.data.end());
    }
  }
  return Framed(kMagic, payload);
}

// Describes the hive file that the journal's records belong to. Append puts one at the start of an
// empty journal, and LoadJournal compares it with the present state of the file.
std::string StateMark(const HiveState& state) {
  std::string payload;
  payload += static_cast<char>(state.exists);
  PutU64(payload, state.size);
  PutU32(payload, static_cast<std::uint32_t>(state.digest.size()));
  payload += state.digest;
  return Framed(kStateMagic, payload);
}

namespace {

std::optional<HiveState> LoadStateMark(std::string_view payload) {
  Reader in(payload);
  HiveState state;
  state.exists = in.Number(1) != 0;
  state.size = in.Number(8);
  const auto digest = in.Data();
  state.digest.assign(digest.begin(), digest.end());
  if (!in.ok() || !in.AtEnd()) return std::nullopt;
  return state;
}

// The previous version's mark: the stamp of the hive file its fold replaced.
std::optional<FileStamp> LoadFoldMark(std::string_view payload) {
  Reader in(payload);
  FileStamp stamp;
  stamp.exists = in.Number(1) != 0;
  stamp.device = static_cast<dev_t>(in.Number(8));
  stamp.inode = static_cast<ino_t>(in.Number(8));
  stamp.size = static_cast<off_t>(in.Number(8));
  stamp.modified.tv_sec = static_cast<time_t>(in.Number(8));
  stamp.modified.tv_nsec = static_cast<long>(in.Number(8));
  if (!in.ok() || !in.AtEnd()) return std::nullopt;
  return stamp;
}

}  // namespace

// Counts every refusal but keeps only the first reason, so a badly damaged journal gives one line
// of report.
void JournalRefusals::Add(std::string why) {
  if (count++ == 0) first = std::move(why);
}

void JournalRefusals::Report(const fs::path& journal) const {
  if (count == 0) return;
  std::fprintf(stderr, "registry: %s: %zu change%s refused that no writer makes; the first: %s\n", journal.c_str(),
               count, count == 1 ? "" : "s", first.c_str());
}

// Reads frames until the bytes end or a frame is torn or damaged. out.end is then the length of
// the intact part, and what follows it is not looked at. With 300 good bytes and a torn record of
// 40, end is 300.
JournalContents LoadJournal(std::string_view bytes, const HiveState& current, const FileStamp& stamp,
                            JournalRefusals* refused) {
  JournalContents out;
  std::size_t& end = out.end;
  // end never passes the size of bytes, since a frame is counted only once its whole payload is
  // known to be there. That keeps the subtractions here and below from wrapping.
  while (bytes.size() - end >= kFrame) {
    const std::string_view magic = bytes.substr(end, kMagic.size());
    if (magic != kMagic && magic != kStateMagic && magic != kFoldMagic) break;
    Reader frame(bytes.substr(end + kMagic.size(), 8));
    const auto length = static_cast<std::size_t>(frame.Number(4));
    const auto checksum = static_cast<std::uint32_t>(frame.Number(4));
    if (bytes.size() - end - kFrame < length) break;
    const std::string_view payload = bytes.substr(end + kFrame, length);
    // Nothing after a bad checksum can be relied on, not even the length that would lead to the
    // next frame.
    if (Checksum(payload) != checksum) break;
    bool folded = false;  // the records so far are in the hive file
    if (magic == kStateMagic) {
      const auto state = LoadStateMark(payload);
      if (!state) break;
      // The hive file is just as this mark describes it, so it already holds what came before the
      // mark. This also takes back a stale verdict from the first mark.
      if (*state == current) {
        folded = true;
        out.stale = false;
      } else if (end == 0) {
        // Only a mark at the very start can make the journal stale: its records were then written
        // over another hive file than the present one. A later mark that does not match changes
        // nothing, and the records before it are still kept.
        out.stale = true;
      }
    } else if (magic == kFoldMagic) {
      const auto before = LoadFoldMark(payload);
      if (!before) break;
      // A stamp that differs means the hive file was replaced after the mark was written, so the
      // fold went through. An equal stamp means the old file is still there and the records are
      // still needed.
      folded = !(*before == stamp);
    } else if (auto record = LoadPayload(payload)) {
      out.records.push_back(std::move(*record));
    } else if (refused) {
      // Whole, so the records after it are whole too.
      refused->Add("a record that cannot be read at byte " + std::to_string(end));
    }
    if (folded) {
      // Applying these again could undo later changes that are in the hive file. Refusals noted
      // among them no longer matter either.
      out.records.clear();
      if (refused) *refused = {};
    }
    end += kFrame + length;
  }
  return out;
}

// ---- Laying a record over the tree ----

namespace {

std::u16string FoldedPathOf(const std::vector<std::u16string>& parts) {
  std::u16string folded;
  for (const auto& part : parts) folded += (folded.empty() ? u"" : u"\\") + Fold(part);
  return folded;
}

// The form in which hive.changes.values names a value. The zero character keeps the key's path and
// the value's name apart.
std::u16string ValueIdOf(const std::u16string& keyPath, std::u16string_view name) {
  return keyPath + u'\0' + Fold(name);
}

// The key at the path, made where missing unless this process deleted it; null then.
// made: whether a key was added.
Key* MakeKey(Hive& hive, std::vector<std::u16string>& parts, bool adopt, bool& made) {
  // With adopt, the record's changes are also noted as this process's own. Without it they come
  // from elsewhere, and this process's own unsaved changes win over them.
  Key* key = hive.root.get();
  std::u16string folded;
  for (auto& part : parts) {
    // The folded path has to grow before AddSubkey below, which may take the text out of part.
    folded += (folded.empty() ? u"" : u"\\") + Fold(part);
    Key* next = key->FindSubkey(part);
    if (!next) {
      if (!adopt && hive.changes.deletedKeys.count(folded)) return nullptr;
      next = AddSubkey(*key, std::move(part));
      made = true;
      if (adopt) KeyCreated(*next);
    }
    key = next;
  }
  return key;
}

// Tells whether a key was added; a new time alone does not count. Without adopt, the time is left
// as it is when this process has changes at or below the key.
bool LayKey(Hive& hive, std::vector<std::u16string>& parts, const std::u16string& folded, std::uint64_t modified,
            bool adopt) {
  bool made = false;
  if (Key* key = MakeKey(hive, parts, adopt, made); key && (adopt || !hive.changes.AtOrBelow(folded)))
    key->modified = modified;
  return made;
}

bool DeleteKey(Hive& hive, const std::u16string& folded, bool adopt) {
  Key* key = FindFolded(hive, folded);
  // The root has no parent and is never deleted. Without adopt, a branch in which this process has
  // changes of its own stays, so that they are not lost with it.
  if (!key || !key->parent || (!adopt && hive.changes.AtOrBelow(folded))) return false;
  Key& parent = *key->parent;
  // Both notes need the key while it still hangs in the tree, so the removal comes last.
  if (adopt) KeyDeleted(*key);
  MarkBranchDeleted(*key);
  parent.RemoveSubkey(*key);
  return true;
}

// Never makes a key: the kKey change before it has done so, unless this process deleted the key,
// and then the value is dropped here. A value this process changed itself is left alone too.
bool LayValue(Hive& hive, const std::u16string& folded, const JournalOp& op, bool adopt) {
  Key* key = FindFolded(hive, folded);
  if (!key || (!adopt && hive.changes.values.count(ValueIdOf(folded, op.name)))) return false;
  if (op.kind == JournalOp::kSetValue) {
    SetValue(*key, op.name, op.type, op.data);
  } else if (!key->DeleteValue(op.name)) {
    return false;
  }
  if (adopt) {
    // The time is put back after ValueChanged, so that noting the change does not itself alter the
    // time the key has.
    const auto modified = key->modified;
    ValueChanged(*key, op.name);
    key->modified = modified;
  }
  return true;
}

}  // namespace

// Carries out the changes in the order they were written. A refused change is counted and skipped,
// and the rest of the record still applies. The result tells whether the tree changed.
bool ApplyJournalRecord(Hive& hive, const JournalRecord& record, bool adopt, JournalRefusals& refused) {
  bool changed = false;
  // A writer puts each key's changed values right after the key; a value anywhere else
  // could land on a key its writer never had.
  std::optional<std::u16string> group;
  for (const auto& op : record.ops) {
    auto parts = SplitPath(op.path);
    // The reader refuses a hive with such a key: the program could not start again.
    if (parts.size() > kMaxKeyDepth) {
      refused.Add("key deeper than " + std::to_string(kMaxKeyDepth) + " levels");
      // Without this, the refused key's values would be checked against the key before it.
      group.reset();
      continue;
    }
    // Has to come before LayKey, which may empty the parts while it makes keys.
    const std::u16string folded = FoldedPathOf(parts);
    switch (op.kind) {
      case JournalOp::kDeleteKey:
        group.reset();
        // The call stands before the || on purpose: the other way round, it would be skipped as
        // soon as one change had succeeded.
        changed = DeleteKey(hive, folded, adopt) || changed;
        break;
      case JournalOp::kKey:
        group = folded;
        changed = LayKey(hive, parts, folded, op.modified, adopt) || changed;
        break;
      case JournalOp::kSetValue:
      case JournalOp::kDeleteValue:
        if (group == folded)
          changed = LayValue(hive, folded, op, adopt) || changed;
        else
          refused.Add("a value that does not follow its key");
        break;
      default:
        refused.Add("a change of an unknown kind");
    }
  }
  hive.dirty = hive.dirty || changed;
  return changed;
}

// Remembers how much of a journal was taken in, so that TakenPart can later tell whether a longer
// one is its continuation.
TakenJournal TakenOf(std::string_view bytes) { return {bytes.size(), Checksum(bytes)}; }

// How many leading bytes were taken in before, or 0 if the journal does not begin with them. After
// 300 bytes taken, a journal of 420 with the same first 300 gives 300, leaving 120 to read.
// Without the checksum, a new journal that had grown past the old length would pass for the old
// one.
std::size_t TakenPart(std::string_view bytes, const TakenJournal& taken) {
  const bool holds =
      taken.length > 0 && bytes.size() >= taken.length && Checksum(bytes.substr(0, taken.length)) == taken.checksum;
  return holds ? taken.length : 0;
}

// ---- The file ----

namespace {

RegistryFileError JournalError(const fs::path& file, const char* what, int err) {
  return RegistryFileError(file, 0, std::string(what) + std::strerror(err));
}

// A single write may take only part of the bytes, so it goes on with the rest. On failure errno
// holds the reason, and a write of nothing counts as a full disk.
bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Whether the open file st describes is still the one named path.
bool IsAt(const struct stat& st, const fs::path& path) {
  struct stat named {};
  return st.st_nlink > 0 && ::stat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
         named.st_ino == st.st_ino;
}

// Holds an flock while it lives.
struct Locked {
  int fd;
  explicit Locked(int f) : fd(f) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // Unlocks without closing, since the journal keeps its descriptor for the next record.
  ~Locked() { ::flock(fd, LOCK_UN); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

}  // namespace

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

void Journal::Open() {
  bool created = true;
  // O_EXCL makes success mean that this call created the file, which decides later whether the
  // folder must be synced too. It also fails with EEXIST on a link, which the second open then
  // meets with O_NOFOLLOW.
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0 && errno == EEXIST) {
    created = false;
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    // A link at the journal's name is none of ours: records never go through it.
    if (fd_ < 0 && errno == ELOOP && ::unlink(file_.c_str()) == 0) return Open();
  }
  if (fd_ < 0) throw JournalError(file_, "cannot write the registry journal: ", errno);
  newFile_ = created;
}

// Opens the journal if needed, locks it, makes sure it is still the file at that path, writes, and
// then syncs. A normal return means the record is on disk, or left to the run's deferred sync;
// failures throw.
void Journal::Append(std::string_view record, const std::function<std::string()>& state) {
  // A fold of another process may remove the file (or set it aside) between the open and
  // the lock: the record then goes into a new one.
  if (const int err = TheFaults().hiveWriteError) throw JournalError(file_, "cannot write the registry journal: ", err);
  for (;;) {
    if (fd_ < 0) Open();
    const Locked lock(fd_);
    struct stat st {};
    // Only a check made under the lock counts: before it, a fold could still take the file away,
    // and the record would go into a file that nobody reads.
    if (::fstat(fd_, &st) == 0 && !IsAt(st, file_)) {
      ::close(fd_);
      fd_ = -1;
      continue;
    }
    // The size was taken under the lock, so just one writer finds the file empty and starts it
    // with the state mark. state() is not called otherwise.
    const std::string started = st.st_size == 0 ? state() + std::string(record) : std::string();
    if (!WriteWhole(fd_, started.empty() ? record : started)) {
      // Saved first, because ftruncate may overwrite errno. The size from before the write is
      // where the file is cut back to.
      const int err = errno;
      // A partial record would hide every later one.
      if (::ftruncate(fd_, st.st_size) != 0) {
      }
      throw JournalError(file_, "cannot write the registry journal: ", err);
    }
    // Leaving the loop also releases the lock, so other processes can append while this one waits
    // for the sync.
    break;
  }
  if (DeferSync(file_.parent_path())) {
    newFile_ = false;  // the run's sync of the file system takes its name along
    return;
  }
  // A new file's name in its folder must outlive a power loss too.
  if (const int err = newFile_ ? SyncFileAndFolder(file_) : SyncData(fd_))
    throw JournalError(file_, "cannot write the registry journal: ", err);
  newFile_ = false;
}

// Takes the lock and reads the whole journal into bytes_. If there is no journal, fd_ stays -1,
// bytes_ stays empty, and the other methods do nothing.
Journal::Fold::Fold(const fs::path& file) : file_(file) {
  for (;;) {
    fd_ = ::open(file_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
      if (errno == ENOENT) return;
      if (errno == ELOOP) {
        // Nothing of ours is behind a link: it is dropped, never read or truncated through.
        ::unlink(file_.c_str());
        return;
      }
      throw JournalError(file_, "cannot read the registry journal: ", errno);
    }
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_nlink > 0) break;
    ::close(fd_);  // folded and removed by another process meanwhile
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The destructor does not run when a constructor throws, so the descriptor is closed by
      // hand. close may change errno, hence the copy.
      const int err = errno;
      ::close(fd_);
      throw JournalError(file_, "cannot read the registry journal: ", err);
    }
    if (n == 0) break;
    bytes_.append(buf, static_cast<std::size_t>(n));
  }
}

Journal::Fold::~Fold() {
  if (fd_ >= 0) ::close(fd_);  // which lets the lock go
}

// Writes right behind the bytes already known, which is the file's end while the lock is held.
// bytes_ grows only after everything is written.
void Journal::Fold::Append(std::string_view bytes) {
  if (fd_ < 0) return;
  const off_t at = static_cast<off_t>(bytes_.size());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw JournalError(file_, "cannot write the registry journal: ", n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  bytes_ += bytes;
}

// Drops the tail from end on, such as a torn record behind the end that LoadJournal found. bytes_
// shrinks only if the file did, because Append takes its write position from it.
void Journal::Fold::CutAt(std::size_t end) {
  if (fd_ >= 0 && end < bytes_.size() && ::ftruncate(fd_, static_cast<off_t>(end)) == 0) bytes_.resize(end);
}

void Journal::Fold::Remove() {
  // The lock is still held here. A writer waiting for it then finds in Append that its file is no
  // longer at the path, and starts a new one.
  if (fd_ >= 0) ::unlink(file_.c_str());
}

// Moves the journal to a free name instead of deleting it: .stale, then .stale.2, .stale.3 and so
// on. Afterwards the object acts as if there were no journal.
void Journal::Fold::SetAside(const std::string& why) {
  if (fd_ < 0) return;
  fs::path aside;
  int rc = -1;
  for (int n = 1; rc != 0; ++n) {
    aside = file_.string() + ".stale" + (n == 1 ? "" : "." + std::to_string(n));
    // RENAME_NOREPLACE fails with EEXIST rather than overwrite a journal set aside earlier; the
    // loop then tries the next number. link refuses a taken name in the same way.
    rc = ::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    // A file system without the flag: a second name, then the first goes.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      rc = ::link(file_.c_str(), aside.c_str());
      if (rc == 0) ::unlink(file_.c_str());
    }
    if (rc != 0 && errno != EEXIST) throw JournalError(file_, "cannot set the registry journal aside: ", errno);
  }
  std::fprintf(stderr, "registry: %s: %s; not applied, set aside as %s\n", file_.c_str(), why.c_str(), aside.c_str());
  ::close(fd_);
  fd_ = -1;
  bytes_.clear();
}

}  // namespace win::reg

namespace win::testing {

// Gives the hive text as it reads with the journal laid over it, and writes neither file. With no
// hive text and no journal the result is empty.
std::string HiveFileWithJournal(const std::filesystem::path& hiveFile) {
  reg::Hive hive;
  std::string text;
  std::error_code ec;
  reg::HiveState state;
  if (fs::exists(hiveFile, ec)) {
    std::ifstream in(hiveFile, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
    // Has to be worked out before ParseHiveText below, which takes the text away.
    state = reg::StateOfText(text);
  }
  const fs::path journalFile = hiveFile.string() + ".journal";
  if (text.empty() && !fs::exists(journalFile, ec)) return {};
  // A journal can exist before its hive file does; the bare header then gives an empty hive to lay
  // the records over.
  reg::ParseHiveText(hive, text.empty() ? "WINE REGISTRY Version 2\n" : std::move(text), hiveFile);
  std::ifstream in(journalFile, std::ios::binary);
  const std::string journal(std::istreambuf_iterator<char>(in), {});
  reg::JournalRefusals refused;
  const auto contents = reg::LoadJournal(journal, state, reg::StampOf(hiveFile), &refused);
  // A stale journal belongs to another state of the hive file, so none of its records are applied.
  if (!contents.stale)
    for (const auto& record : contents.records) reg::ApplyJournalRecord(hive, record, false, refused);
  return reg::WriteHiveText(hive);
}

}  // namespace win::testing
