#include "platform/win/registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/win/atomic_file.h"
#include "platform/win/codepage.h"
#include "platform/win/digest.h"
#include "platform/win/prefix.h"
#include "platform/win/registry_import.h"
#include "platform/win/registry_journal.h"
#include "platform/win/shell_folders.h"

namespace fs = std::filesystem;

namespace win::reg {

void Changes::Clear() {
  values.clear();
  createdKeys.clear();
  deletedKeys.clear();
}

void Changes::Merge(Changes& other) {
  values.merge(other.values);
  createdKeys.merge(other.createdKeys);
  deletedKeys.merge(other.deletedKeys);
}

bool Changes::AtOrBelow(const std::u16string& path) const {
  const auto startsHere = [&path](const std::set<std::u16string>& set) {
    auto it = set.lower_bound(path);
    return it != set.end() && it->compare(0, path.size(), path) == 0 &&
           (it->size() == path.size() || (*it)[path.size()] == u'\\' || (*it)[path.size()] == u'\0');
  };
  return startsHere(createdKeys) || startsHere(values);
}

Hive::Hive() = default;
Hive::~Hive() = default;

Key* FindFolded(const Hive& hive, std::u16string_view path) {
  Key* key = hive.root.get();
  for (const auto& part : SplitPath(path)) {
    key = key->FindSubkey(part);
    if (!key) return nullptr;
  }
  return key;
}

void VisitChanges(const Hive& hive, const Changes& changes, const ChangeVisitor& visit) {
  for (const auto& path : changes.deletedKeys) visit.deletedKey(path);
  for (const auto& path : changes.createdKeys)
    if (const Key* key = FindFolded(hive, path)) visit.key(*key);
  // The value sets hold key path, a zero, the folded value name; they come grouped by key.
  const Key* key = nullptr;
  std::u16string_view keyPath;
  bool keyLooked = false;
  for (const auto& id : changes.values) {
    const std::size_t cut = id.find(u'\0');
    const std::u16string_view path = std::u16string_view(id).substr(0, cut);
    const std::u16string_view folded = std::u16string_view(id).substr(cut + 1);
    if (!keyLooked || path != keyPath) {
      keyPath = path;
      keyLooked = true;
      key = FindFolded(hive, path);
      if (key) visit.key(*key);
    }
    if (!key) continue;  // deleted with its key
    const auto value = key->GetValue(folded);
    visit.value(*key, folded, value ? &*value : nullptr);
  }
}

FileStamp StampOf(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? FileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim} : FileStamp{};
}

bool FileStamp::operator==(const FileStamp& o) const {
  if (exists != o.exists) return false;
  return !exists || (device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
                     modified.tv_nsec == o.modified.tv_nsec);
}

HiveState StateOfText(std::string_view text) {
  Sha256 digest;
  digest.Update(text.data(), text.size());
  return {true, text.size(), digest.HexDigest()};
}

namespace {

FileStamp StampOf(const struct stat& st) { return FileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

// The file's text and its stamp from the same open file; nothing when there is no file.
std::optional<std::string> ReadHiveFile(const fs::path& file, FileStamp& stamp) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      stamp = FileStamp{};
      return std::nullopt;
    }
    throw RegistryFileError(file, 0, std::string("cannot read the file: ") + std::strerror(errno));
  }
  struct stat st {};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  const int err = errno;
  ::close(fd);
  if (!ok) throw RegistryFileError(file, 0, std::string("cannot read the file: ") + std::strerror(err));
  stamp = StampOf(st);
  return text;
}

// The key's folded place below its hive's root: "SOFTWARE\X".
std::u16string HivePath(const Key& key) {
  std::vector<const Key*> chain;
  for (const Key* k = &key; k->parent; k = k->parent) chain.push_back(k);
  std::u16string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += u'\\';
    path += Fold((*it)->Name());
  }
  return path;
}

std::u16string Below(const std::u16string& path, const std::u16string& folded) {
  return path.empty() ? folded : path + u'\\' + folded;
}

std::u16string ValueId(const std::u16string& keyPath, const std::u16string& foldedName) {
  return keyPath + u'\0' + foldedName;
}

bool Writable(const Key& key) { return key.hive && !key.isVolatile; }

// The hive's place below \Registry; Wine 8 names it with "REGISTRY\" in front.
std::vector<std::u16string> PlaceOf(const HiveText& hive) {
  auto parts = SplitPath(hive.relativeTo);
  if (parts.size() >= 2 && Fold(parts[0]) == u"REGISTRY") parts.erase(parts.begin());
  return parts;
}

std::u16string FoldedPlace(const HiveText& hive) {
  std::u16string place;
  for (const auto& part : PlaceOf(hive)) place += (place.empty() ? u"" : u"\\") + Fold(part);
  return place;
}

void Touch(Key& key) {
  key.modified = NowFileTime();
  key.TextChanged();
  if (Writable(key)) HiveOf(key)->dirty = true;
}

}  // namespace

Faults& TheFaults() {
  static Faults faults;
  return faults;
}

std::u16string FoldedPath(const Key& key) {
  const Key* root = &key;
  while (root->parent) root = root->parent;
  const std::u16string top = root->hive ? FoldedPlace(*root->hive) : Fold(root->Name());
  const std::u16string rest = HivePath(key);
  return rest.empty() ? top : top + u'\\' + rest;
}

bool IsRefusedPath(const std::u16string& folded) {
  for (const auto& r : TheFaults().refused) {
    if (folded.size() >= r.size() && folded.compare(0, r.size(), r) == 0 &&
        (folded.size() == r.size() || folded[r.size()] == u'\\'))
      return true;
  }
  return false;
}

bool IsRefused(const Key& key) { return !TheFaults().refused.empty() && IsRefusedPath(FoldedPath(key)); }

void ValueChanged(Key& key, std::u16string_view name) {
  Touch(key);
  if (!Writable(key)) return;
  std::u16string id = ValueId(HivePath(key), Fold(name));
  HiveOf(key)->seeded.erase(id);
  HiveOf(key)->unjournaled.values.insert(id);
  HiveOf(key)->changes.values.insert(std::move(id));
}

void KeyCreated(Key& key) {
  Touch(key);
  if (key.parent) Touch(*key.parent);
  if (!Writable(key)) return;
  // A key deleted before stays in the deleted set: a hand-over to Wine then deletes what
  // the old key held before it makes the new one.
  std::u16string path = HivePath(key);
  HiveOf(key)->unjournaled.createdKeys.insert(path);
  HiveOf(key)->changes.createdKeys.insert(std::move(path));
}

void KeyDeleted(Key& key) {
  key.deleted = true;
  if (!key.parent || !Writable(key)) return;
  Touch(*key.parent);
  std::u16string path = HivePath(key);
  for (Changes* changes : {&HiveOf(key)->changes, &HiveOf(key)->unjournaled}) {
    changes->createdKeys.erase(path);
    changes->deletedKeys.insert(path);
  }
}

// ---------------------------------------------------------------------------------------
// The store.

namespace {

constexpr char16_t kDefaultUserSid[] = u"S-1-5-21-0-0-0-1000";
// Each hand-over to a running Wine server starts a Wine process.
constexpr std::chrono::seconds kHandOverPeriod{1};

void InitHive(Hive& hive, std::string fileName, std::u16string relativeTo, std::u16string importName) {
  hive.fileName = std::move(fileName);
  hive.importName = std::move(importName);
  hive.relativeTo = std::move(relativeTo);
  hive.root = NewKey(u"", nullptr, &hive);
}

std::uint64_t NewWriterId() {
  std::random_device random;
  return (std::uint64_t{random()} << 32) ^ random();
}

}  // namespace

Store::Store(fs::path root) : root_(std::move(root)), writer_(NewWriterId()) {
  InitHive(machine_, "system.reg", u"Machine", u"HKEY_LOCAL_MACHINE");
  InitHive(user_, "user.reg", std::u16string(u"User\\") + kDefaultUserSid, u"HKEY_CURRENT_USER");
  InitHive(userDefault_, "userdef.reg", u"User\\.Default", u"HKEY_USERS\\.Default");
  InitHive(dynData_, "", u"DynData", u"");
  dynData_.loaded = true;
  for (Hive* h : {&machine_, &user_, &userDefault_})
    h->journal = std::make_unique<Journal>(root_ / (h->fileName + ".journal"));
  users_ = NewKey(u"User", nullptr, nullptr);
  users_->isVirtual = true;
}

Store::~Store() {
  try {
    FlushAll();
  } catch (...) {
    // Nothing can be reported this late; the hive on disk is still the old one.
  }
}

void Store::Recover() {
  for (Hive* hive : {&machine_, &user_, &userDefault_}) Loaded(*hive);
  RemoveDeadTemps(root_);
}

Hive& Store::Loaded(Hive& hive) {
  if (hive.error) throw *hive.error;
  if (!hive.loaded) Load(hive);
  return hive;
}

std::shared_ptr<Key> Store::PredefinedKey(HKEY key) {
  switch (key) {
    case HKEY_LOCAL_MACHINE:
      return Loaded(machine_).root;
    case HKEY_CURRENT_USER:
      return Loaded(user_).root;
    case HKEY_CLASSES_ROOT:
      return Below(Loaded(machine_).root, {u"Software", u"Classes"});
    case HKEY_CURRENT_CONFIG:
      return Below(Loaded(machine_).root, {u"System", u"CurrentControlSet", u"Hardware Profiles", u"Current"});
    case HKEY_USERS:
      return Users();
    case HKEY_DYN_DATA:
      return dynData_.root;
    default:
      return nullptr;
  }
}

std::shared_ptr<Key> Store::ResolveRegistryPath(std::u16string_view path, std::vector<std::u16string>& rest) {
  auto parts = SplitPath(path);
  if (parts.size() >= 2 && Fold(parts[0]) == u"REGISTRY") parts.erase(parts.begin());
  Loaded(user_);  // its SID comes from the file
  for (Hive* h : {&machine_, &user_, &userDefault_}) {
    const auto hiveParts = PlaceOf(*h);
    if (parts.size() < hiveParts.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < hiveParts.size() && match; ++i) match = Fold(parts[i]) == Fold(hiveParts[i]);
    if (!match) continue;
    rest.assign(parts.begin() + static_cast<std::ptrdiff_t>(hiveParts.size()), parts.end());
    return Loaded(*h).root;
  }
  return nullptr;
}

void Store::FlushHive(Hive& hive) {
  if (hive.fileName.empty() || !hive.loaded || !hive.dirty) return;
  if (WineServerRunning(root_)) {
    watchWine_ = true;
    if (handing_ && handing_->process && !handing_->process->Ended()) return;
    FinishHandOver();
    if (std::chrono::steady_clock::now() - lastHandOver_ >= kHandOverPeriod) StartHandOver();
    return;
  }
  FinishHandOver();
  AppendJournal(hive);
}

void Store::AppendJournal(Hive& hive) {
  if (hive.unjournaled.Empty()) return;
  std::error_code ec;
  fs::create_directories(root_, ec);
  hive.journal->Append(JournalRecord::Of(hive, hive.unjournaled, writer_).Store(),
                       [&] { return StateMark(DiskState(hive)); });
  hive.unjournaled.Clear();
}

HiveState Store::DiskState(Hive& hive) {
  const fs::path file = root_ / hive.fileName;
  if (hive.knownState && hive.knownState->first == StampOf(file)) return hive.knownState->second;
  FileStamp stamp;
  const auto text = ReadHiveFile(file, stamp);
  hive.knownState.emplace(stamp, text ? StateOfText(*text) : HiveState{});
  return hive.knownState->second;
}

namespace {

// Why a journal is set aside, for the line that tells it.
std::string StaleWhy(const Hive& hive) {
  return "started over another state of " + hive.fileName +
         " than the one on disk (folded in already, or the file was written anew since)";
}

// Writes the hive file, which then holds what the journal (locked by the caller) does, and
// removes the journal.
void FoldInto(Hive& hive, const fs::path& target, Journal::Fold& journal) {
  const std::string& text = WriteHiveText(hive);
  const HiveState state = StateOfText(text);
  // A kill between the new file's rename and the journal's removal must not lay the journal
  // again over the new file.
  if (!journal.Bytes().empty()) journal.Append(StateMark(state));
  if (const int err = WriteFileAtomically(target, text, TheFaults().hiveWriteError))
    throw RegistryFileError(target, 0, std::string("cannot write the registry file: ") + std::strerror(err));
  hive.stamp = reg::StampOf(target);
  hive.knownState.emplace(hive.stamp, state);
  if (TheFaults().folded) TheFaults().folded();
  if (!journal.Bytes().empty()) {
    // A power loss must find the journal's changes in one of the two.
    if (const int err = SyncFileAndFolder(target))
      throw RegistryFileError(target, 0, std::string("cannot write the registry file: ") + std::strerror(err));
    journal.Remove();
  }
  hive.taken = {};
  hive.dirty = false;
  hive.existedOnDisk = true;
  hive.changes.Clear();
  hive.unjournaled.Clear();
  hive.seeded.clear();
}

}  // namespace

void Store::WriteHive(Hive& hive) {
  if (hive.fileName.empty() || !hive.loaded || !hive.dirty) return;
  std::error_code ec;
  fs::create_directories(root_, ec);
  // Other writers' appends wait until the hive holds what the journal does.
  Journal::Fold journal(hive.journal->File());
  CatchUp(hive);
  // What this process took over from the journal is its own change already.
  const std::string_view bytes = journal.Bytes();
  JournalRefusals refused;
  const auto contents =
      bytes.empty() ? JournalContents{}
                    : LoadJournal(bytes.substr(TakenPart(bytes, hive.taken)), DiskState(hive), hive.stamp, &refused);
  const auto theirs = [this](const JournalRecord& record) { return record.writer != writer_; };
  if (contents.stale && std::any_of(contents.records.begin(), contents.records.end(), theirs)) {
    journal.SetAside(StaleWhy(hive));
  } else if (!contents.stale) {
    for (const auto& record : contents.records)
      if (theirs(record)) ApplyJournalRecord(hive, record, false, refused);
    refused.Report(hive.journal->File());
  }
  FoldInto(hive, root_ / hive.fileName, journal);
}

void Store::CatchUp(Hive& hive) {
  const fs::path target = root_ / hive.fileName;
  if (!(StampOf(target) == hive.stamp)) MergeChangedFile(hive, target);
}

bool Store::AnyDirty() const {
  for (const Hive* h : {&machine_, &user_, &userDefault_})
    if (h->loaded && h->dirty) return true;
  return false;
}

void Store::FlushAll() {
  FinishHandOver();
  if (AnyDirty() && WineServerRunning(root_)) {
    watchWine_ = true;
    // Wine at times fails to start its own reg.exe on a loaded machine; an import sets what
    // it names whole, so a failed one is simply made again, once.
    for (int attempt = 0; attempt < 2 && AnyDirty(); ++attempt) {
      StartHandOver();
      FinishHandOver();
    }
    if (AnyDirty())
      throw RegistryFileError(root_, 0,
                              "cannot hand the registry changes to the running Wine server: " + handOverError_);
    return;
  }
  std::optional<RegistryFileError> first;
  for (Hive* h : {&machine_, &user_, &userDefault_}) {
    try {
      WriteHive(*h);
    } catch (const RegistryFileError& e) {
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

// ---------------------------------------------------------------------------------------
// Beside a running Wine server: the changes go to it as a .reg import, which Wine's own
// "reg import" reads into the server; the hive files are the server's until it ends.

namespace {

// How Wine reaches a file below the prefix's drive_c: through C: where the prefix maps
// it there, else through Z:, which Wine maps to the root folder.
std::string ImportPath(const fs::path& root, const fs::path& file) {
  const fs::path driveC = root / "drive_c";
  std::error_code ec;
  const auto c = Prefix(root).DriveRoot('c');
  fs::path rest = file.lexically_relative(driveC);
  std::string out = "C:";
  if (!c || !fs::equivalent(*c, driveC, ec)) {
    rest = fs::absolute(file, ec).relative_path();
    out = "Z:";
  }
  for (const auto& part : rest) out += "\\" + part.string();
  return out;
}

}  // namespace

void Store::StartHandOver() {
  Handing handing;
  std::u16string body;
  for (Hive* h : {&machine_, &user_, &userDefault_}) {
    if (!h->loaded || !h->dirty) continue;
    body += ChangesAsRegText(*h, h->changes, h->importName);
    handing.taken.push_back({h, std::move(h->changes)});
    h->changes.Clear();
    h->unjournaled.Clear();
    h->seeded.clear();
    h->dirty = false;
  }
  if (body.empty()) return;
  lastHandOver_ = std::chrono::steady_clock::now();
  const std::string bytes = RegImportFile(body);
  if (const auto& importer = TheFaults().importer) {
    if (!importer(bytes)) GiveBack(handing, "the import failed");
    return;
  }
  // The file lies inside the prefix, where Wine's C: drive reaches it.
  const fs::path folder = root_ / "drive_c" / "windows" / "temp";
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string name = (folder / "registry-XXXXXX.reg").string();
  const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return GiveBack(handing, std::string("cannot write ") + name + ": " + std::strerror(errno));
  handing.file = name;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!written) return GiveBack(handing, "cannot write " + name);
  handing.process = WineProcess::Start(root_, {"reg", "import", ImportPath(root_, handing.file)}, {{}, true});
  if (!handing.process) return GiveBack(handing, "wine cannot be started");
  handing_ = std::move(handing);
}

void Store::FinishHandOver() {
  if (!handing_) return;
  Handing handing = std::move(*handing_);
  handing_.reset();
  const int code = handing.process ? handing.process->Wait() : 0;
  if (code != 0) return GiveBack(handing, "\"wine reg import\" ended with " + std::to_string(code));
  std::error_code ec;
  fs::remove(handing.file, ec);
  handOverError_.clear();
  // The server writes those changes into the hives when it ends; a journal laid over
  // them later would undo what Wine's programs changed since.
  for (auto& t : handing.taken) {
    Journal::Fold(t.hive->journal->File()).Remove();
    t.hive->taken = {};
  }
}

void Store::GiveBack(Handing& handing, const std::string& why) {
  handOverError_ = why;
  if (!handing.file.empty()) {
    std::error_code ec;
    fs::remove(handing.file, ec);
  }
  for (auto& t : handing.taken) {
    Changes again = t.changes;
    t.hive->unjournaled.Merge(again);
    t.hive->changes.Merge(t.changes);
    t.hive->dirty = true;
  }
}

void Store::LookForWineEnd() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastWineLook_ < kHandOverPeriod) return;
  lastWineLook_ = now;
  if (handing_ && handing_->process && !handing_->process->Ended()) return;
  if (WineServerRunning(root_)) return;
  FinishHandOver();
  watchWine_ = false;
  Reload();
}

void Store::Reload() {
  for (Hive* h : {&machine_, &user_, &userDefault_}) {
    if (h->fileName.empty() || !h->loaded) continue;
    const fs::path file = root_ / h->fileName;
    if (!(StampOf(file) == h->stamp)) MergeChangedFile(*h, file);
  }
}

HKEY Store::AddHandle(std::shared_ptr<Key> key, std::uint32_t access) {
  const HKEY h = nextHandle_;
  nextHandle_ += 4;
  handles_.emplace(h, Handle{std::move(key), access});
  return h;
}

bool Store::CloseHandle(HKEY h) { return handles_.erase(h) > 0; }

std::optional<Store::Handle> Store::Lookup(HKEY h) {
  if (watchWine_) LookForWineEnd();
  if (auto it = handles_.find(h); it != handles_.end()) return it->second;
  if (auto key = PredefinedKey(h)) return Handle{std::move(key), KEY_ALL_ACCESS};
  return std::nullopt;
}

// Follows a link key to its target; null when the target does not exist.
std::shared_ptr<Key> Store::FollowLink(const std::shared_ptr<Key>& link, bool create, int depth) {
  if (depth > 16) return nullptr;
  const auto target = link->GetValue(u"SymbolicLinkValue");
  if (!target || target->type != REG_LINK) return nullptr;
  std::vector<std::u16string> rest;
  auto start = ResolveRegistryPath(BytesUtf16(target->data), rest);
  if (!start) return nullptr;
  std::shared_ptr<Key> result;
  return Walk(start, rest, create, false, depth + 1, result) == ERROR_SUCCESS ? result : nullptr;
}

LSTATUS Store::Walk(std::shared_ptr<Key> start, const std::vector<std::u16string>& parts, bool create, bool openLink,
                    int depth, std::shared_ptr<Key>& result, bool* created) {
  if (created) *created = false;
  std::shared_ptr<Key> key = std::move(start);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (key->isLink) {
      key = FollowLink(key, create, depth);
      if (!key) return ERROR_FILE_NOT_FOUND;
    }
    if (key->isVirtual) {
      key = UsersChild(parts[i]);
    } else {
      if (auto sub = key->SubkeyPtr(parts[i])) {
        key = std::move(sub);
      } else {
        if (!create) return ERROR_FILE_NOT_FOUND;
        if (parts[i].size() > 255) return ERROR_INVALID_PARAMETER;
        // A hive deeper than Windows allows could never be read again.
        if (key->Depth() + 1 > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
        if (!TheFaults().refused.empty() && IsRefusedPath(FoldedPath(*key) + u'\\' + Fold(parts[i])))
          return ERROR_ACCESS_DENIED;
        KeyCreated(*AddSubkey(*key, parts[i]));
        key = key->SubkeyPtr(parts[i]);
        if (created) *created = i + 1 == parts.size();
        continue;
      }
    }
    if (!key) return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  }
  if (key->isLink && !openLink && !parts.empty()) {
    key = FollowLink(key, create, depth);
    if (!key) return ERROR_FILE_NOT_FOUND;
  }
  result = std::move(key);
  return ERROR_SUCCESS;
}

std::shared_ptr<Key> Store::Below(const std::shared_ptr<Key>& root, std::initializer_list<const char16_t*> path) {
  std::vector<std::u16string> parts(path.begin(), path.end());
  std::shared_ptr<Key> result;
  Walk(root, parts, true, false, 0, result);
  return result;
}

std::shared_ptr<Key> Store::Users() {
  Loaded(user_);
  Loaded(userDefault_);
  if (users_->SubkeyCount() == 0) {
    for (Hive* h : {&userDefault_, &user_}) {
      const auto parts = PlaceOf(*h);
      h->root->SetName(parts.back());
      users_->AttachSubkey(h->root);
    }
  }
  return users_;
}

std::shared_ptr<Key> Store::UsersChild(const std::u16string& name) { return Users()->SubkeyPtr(name); }

void Store::Load(Hive& hive) {
  const fs::path file = root_ / hive.fileName;
  const std::u16string ownPlace = hive.relativeTo;
  try {
    auto content = ReadHiveFile(file, hive.stamp);
    // The journal a first write starts names the file by its bytes: taken from those at hand.
    hive.knownState.emplace(hive.stamp, content ? StateOfText(*content) : HiveState{});
    if (content) {
      // An empty file holds nothing that could be lost; Wine writes one header at least.
      if (!content->empty()) {
        ParseHiveText(hive, std::move(*content), file);
        // A file that names no place keeps the hive where it belongs.
        auto place = SplitPath(hive.relativeTo);
        if (!place.empty() && Fold(place[0]) == u"REGISTRY") place.erase(place.begin());
        if (place.empty()) hive.relativeTo = ownPlace;
      }
      hive.existedOnDisk = true;
    }
  } catch (const RegistryFileError& e) {
    hive.relativeTo = ownPlace;
    hive.options.clear();
    hive.text.clear();
    hive.root = NewKey(u"", nullptr, &hive);
    hive.error = e;
    throw;
  }
  hive.loaded = true;
  // A running server holds a newer registry than its files; they are read again after it.
  const bool wine = WineServerRunning(root_);
  if (wine) watchWine_ = true;
  Seed(hive);
  TakeJournal(hive, wine);
}

// What a writer that is gone left in the journal becomes this process's own change, and
// goes into the hive file at once (to the running Wine server with the next hand-over).
void Store::TakeJournal(Hive& hive, bool wineRuns) {
  Journal::Fold journal(hive.journal->File());
  if (!journal.Exists()) return;
  try {
    CatchUp(hive);
  } catch (const RegistryFileError&) {
    return;  // the journal stays for the next fold, which reports the file
  }
  JournalRefusals refused;
  JournalContents contents;
  try {
    contents = LoadJournal(journal.Bytes(), DiskState(hive), hive.stamp, &refused);
    // Records that belong to another hive file are never laid; a stale journal without
    // any holds nothing to keep.
    if (contents.stale && !contents.records.empty()) return journal.SetAside(StaleWhy(hive));
  } catch (const RegistryFileError& e) {
    // The journal stays, unread, for a start that can read the hive file and set it aside.
    std::fprintf(stderr, "registry: %s\n", e.what());
    return;
  }
  bool changed = false;
  for (const auto& record : contents.records) changed = ApplyJournalRecord(hive, record, true, refused) || changed;
  refused.Report(hive.journal->File());
  const std::size_t end = contents.end;
  journal.CutAt(end);
  if (!changed) {
    // All in the hive file already (a fold killed before it removed the journal), a first
    // record torn by a kill, or nothing in it that changes the hive.
    journal.Remove();
    return;
  }
  hive.unjournaled.Clear();  // the journal holds them
  // Until the hive file (or Wine) has them, the journal keeps them; its records are laid
  // only this once.
  hive.taken = TakenOf(std::string_view(journal.Bytes()).substr(0, end));
  if (wineRuns) return;
  try {
    FoldInto(hive, root_ / hive.fileName, journal);
  } catch (const RegistryFileError&) {
    // The journal still holds the changes; the next flush reports what fails.
  }
}

// ---------------------------------------------------------------------------------------
// Another writer's change to a hive file, kept under this process's own changes: what
// this process set, created or deleted since it last read or wrote the file stays as it
// has it; everything else is taken from the file.

namespace {

void WithdrawSeeds(Hive& hive) {
  for (const auto& id : hive.seeded) {
    const std::size_t end = id.find(u'\0');
    if (Key* key = FindFolded(hive, std::u16string_view(id).substr(0, end))) key->DeleteValue(id.substr(end + 1));
    hive.changes.values.erase(id);
    hive.unjournaled.values.erase(id);
  }
  hive.seeded.clear();
}

void MergeKey(Hive& hive, Key& ours, Key* theirs, const std::u16string& path) {
  if (ours.isVolatile) return;
  if (theirs) {
    for (std::size_t i = 0; i < theirs->ValueCount(); ++i) {
      Value value = theirs->ValueAt(i);
      if (hive.changes.values.count(ValueId(path, Fold(value.name)))) continue;
      // What did not change stays as its lines.
      const auto mine = ours.GetValue(value.name);
      if (!mine || mine->type != value.type || mine->data != value.data)
        SetValue(ours, value.name, value.type, std::move(value.data));
    }
  }
  std::vector<std::u16string> names;
  for (std::size_t i = 0; i < ours.ValueCount(); ++i) names.push_back(ours.ValueAt(i).name);
  for (const auto& name : names) {
    if ((theirs && theirs->HasValue(name)) || hive.changes.values.count(ValueId(path, Fold(name)))) continue;
    ours.DeleteValue(name);
  }

  if (theirs) {
    for (const auto& sub : theirs->Subkeys()) {
      const std::u16string name = sub->Name();
      const std::u16string subPath = Below(path, Fold(name));
      if (Key* mine = ours.FindSubkey(name)) {
        MergeKey(hive, *mine, sub.get(), subPath);
      } else if (!hive.changes.deletedKeys.count(subPath)) {
        Key* added = AddSubkey(ours, name);
        added->modified = sub->modified;
        added->SetClassName(sub->ClassName());
        added->isLink = sub->isLink;
        for (const auto& line : sub->ExtraLines()) added->AddExtraLine(line);
        MergeKey(hive, *added, sub.get(), subPath);
      }
    }
  }
  const auto mine = ours.Subkeys();  // a copy: keys are taken out while it is walked
  for (const auto& sub : mine) {
    const std::u16string name = sub->Name();
    const std::u16string subPath = Below(path, Fold(name));
    if ((theirs && theirs->FindSubkey(name)) || sub->isVolatile) continue;
    if (hive.changes.AtOrBelow(subPath)) {
      MergeKey(hive, *sub, nullptr, subPath);
    } else {
      MarkBranchDeleted(*sub);
      ours.RemoveSubkey(*sub);
    }
  }
}

}  // namespace

void Store::MergeChangedFile(Hive& hive, const fs::path& file) {
  FileStamp stamp;
  auto content = ReadHiveFile(file, stamp);
  if (!content) return;  // gone: this process's hive is all there is
  hive.knownState.emplace(stamp, StateOfText(*content));
  HiveText theirs;
  ParseHiveText(theirs, std::move(*content), file);
  // The seed was made against the file as it was (none, when Wine had not made the prefix
  // yet): what the writer put there is kept as it wrote it, and only what it lacks is seeded.
  WithdrawSeeds(hive);
  MergeKey(hive, *hive.root, theirs.root.get(), u"");
  hive.stamp = stamp;
  hive.existedOnDisk = true;
  Seed(hive);
}

// ---------------------------------------------------------------------------------------
// What a fresh prefix needs: the shell folders and version values Wine keeps, written
// only where missing so that a prefix made by Wine stays as it is.

namespace {

Key& KeyAt(Key& root, std::u16string_view path) {
  Key* key = &root;
  for (auto& part : SplitPath(path)) {
    Key* next = key->FindSubkey(part);
    if (!next) {
      next = AddSubkey(*key, std::move(part));
      KeyCreated(*next);
    }
    key = next;
  }
  return *key;
}

void SetIfMissing(Key& root, std::u16string_view path, const char16_t* name, std::uint32_t type,
                  std::vector<std::uint8_t> data) {
  Key& key = KeyAt(root, path);
  if (key.HasValue(name)) return;
  SetValue(key, name, type, std::move(data));
  ValueChanged(key, name);
  HiveOf(key)->seeded.insert(ValueId(HivePath(key), Fold(name)));
}

void SetTextIfMissing(Key& root, std::u16string_view path, const char16_t* name, const std::u16string& text) {
  SetIfMissing(root, path, name, REG_SZ, Utf16Bytes(text + u'\0'));
}

bool HasValue(Key& root, std::u16string_view path, const char16_t* name) {
  Key* key = &root;
  for (const auto& part : SplitPath(path)) {
    key = key->FindSubkey(part);
    if (!key) return false;
  }
  return key->HasValue(name);
}

bool HasOption(const Hive& hive, std::string_view prefix) {
  return std::any_of(hive.options.begin(), hive.options.end(),
                     [prefix](const std::string& o) { return o.compare(0, prefix.size(), prefix) == 0; });
}

}  // namespace

void Store::Seed(Hive& hive) {
  // Wine refuses a prefix whose architecture is not its own, and takes a file without
  // the line for a 32-bit one.
  if (!HasOption(hive, "#arch=")) hive.options.insert(hive.options.begin(), "#arch=" + WineArchitecture());
  Key& root = *hive.root;
  const bool isUser = &hive == &user_;
  if (&hive != &machine_ && !isUser) return;
  for (const auto& folder : DefaultShellFolders(Prefix::UserName())) {
    if (folder.perUser != isUser) continue;
    const std::u16string value = Utf8ToUtf16(folder.value);
    SetTextIfMissing(root, Utf8ToUtf16(folder.key), value.c_str(), Utf8ToUtf16(folder.path));
  }
  if (!isUser) {
    const std::u16string ntVersion = u"Software\\Microsoft\\Windows NT\\CurrentVersion";
    // A Windows 95-family prefix has no NT key; it must stay one.
    if (!HasValue(root, ntVersion, u"CurrentVersion") &&
        !HasValue(root, Utf8ToUtf16(kCurrentVersionKey), u"VersionNumber")) {
      SetTextIfMissing(root, ntVersion, u"CurrentVersion", u"6.3");
      SetIfMissing(root, ntVersion, u"CurrentMajorVersionNumber", REG_DWORD, {10, 0, 0, 0});
      SetIfMissing(root, ntVersion, u"CurrentMinorVersionNumber", REG_DWORD, {0, 0, 0, 0});
      SetTextIfMissing(root, ntVersion, u"CurrentBuildNumber", u"19045");
      SetTextIfMissing(root, ntVersion, u"CurrentBuild", u"19045");
      SetTextIfMissing(root, ntVersion, u"ProductName", u"Windows 10 Pro");
    }
  } else if (!hive.existedOnDisk) {
    // Wine reads this before anything else; only a prefix made here gets it.
    SetTextIfMissing(root, u"Software\\Wine", u"Version", u"win10");
  }
}

// ---------------------------------------------------------------------------------------
// The process-wide store, tied to one prefix.

namespace {

std::unique_ptr<Store>& StoreSlot() {
  // What the store's last write at exit needs is made first, so that it is still there then.
  [[maybe_unused]] static const bool outlived = [] {
    TheFaults();
    PrepareDigestsUntilExit();
    return true;
  }();
  static std::unique_ptr<Store> store;
  return store;
}

}  // namespace

Store& TheStore() {
  auto& slot = StoreSlot();
  const fs::path& root = CurrentPrefix().Root();
  if (slot && slot->Root() != root) DropStoreAndReport();
  if (!slot) {
    SetPrefixLeaveHook(&DropStoreAndReport);
    slot = std::make_unique<Store>(root);
  }
  return *slot;
}

Store* ExistingStore() { return StoreSlot().get(); }

void DropStore() {
  std::unique_ptr<Store> old = std::move(StoreSlot());
  if (old) old->FlushAll();  // may throw; the store is gone either way
}

void DropStoreAndReport() {
  try {
    DropStore();
  } catch (const RegistryFileError& e) {
    std::fprintf(stderr, "registry: %s\n", e.what());
  }
}

}  // namespace win::reg
