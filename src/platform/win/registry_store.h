// The registry store: the prefix's hives loaded once per process, open handles, the
// faults tests can set, and the hives written back (merged with what another writer
// changed meanwhile).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win/registry.h"
#include "platform/win/registry_text.h"
#include "platform/win/wine_server.h"

namespace win::reg {

// Which file a hive was read from or written to, to see another writer's change.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::timespec modified{};
  bool operator==(const FileStamp& o) const;
};
// The file as it is now; not existing when it cannot be looked at.
FileStamp StampOf(const std::filesystem::path& file);

// What a hive file holds, by its bytes: a journal names the one it was started over, and
// is laid over that one only. Unlike a stamp it stays when the prefix is copied.
struct HiveState {
  bool exists = false;
  std::uint64_t size = 0;
  std::string digest;  // SHA-256 of the bytes
  bool operator==(const HiveState& o) const = default;
};
HiveState StateOfText(std::string_view text);

// What changed, by folded path below the hive's root.
struct Changes {
  std::set<std::u16string> values;  // key path, u'\0', value name
  std::set<std::u16string> createdKeys;
  std::set<std::u16string> deletedKeys;
  bool Empty() const { return values.empty() && createdKeys.empty() && deletedKeys.empty(); }
  void Clear();
  void Merge(Changes& other);
  // Whether anything at or below the key was set or created.
  bool AtOrBelow(const std::u16string& path) const;
};

class Journal;

// The start of a journal this process took over as its own changes while the journal
// stayed (beside a running Wine, or when the fold failed): it is not laid over the hive
// again.
struct TakenJournal {
  std::size_t length = 0;
  std::uint32_t checksum = 0;
};

struct Hive : HiveText {
  Hive();
  ~Hive();
  std::string fileName;       // empty: kept in memory only
  std::u16string importName;  // how a .reg import file names the hive's root
  bool loaded = false;
  bool existedOnDisk = false;
  bool dirty = false;
  std::optional<RegistryFileError> error;
  FileStamp stamp;  // the file as it was when last read or written
  // The file's state once it was needed, and the stamp the file had then.
  std::optional<std::pair<FileStamp, HiveState>> knownState;
  // What this process changed since then, laid over the file when another writer
  // changed it; and what of it the journal does not hold yet.
  Changes changes;
  Changes unjournaled;
  // Values only the seed of a fresh prefix set (ids as in Changes): defaults that yield to
  // what another writer puts in the file meanwhile.
  std::set<std::u16string> seeded;
  std::unique_ptr<Journal> journal;  // null for a hive kept in memory only
  TakenJournal taken;
};

// The hive a key of the store belongs to; null for HKEY_USERS itself. (Only a tree read
// aside from another writer's file has a bare HiveText, and it never gets here.)
inline Hive* HiveOf(const Key& key) { return static_cast<Hive*>(key.hive); }

// The key at a folded path below the hive's root; null when there is none.
Key* FindFolded(const Hive& hive, std::u16string_view path);

// What the change sets name, as the tree holds it now: deleted keys (folded paths) first,
// then created keys, then changed values grouped by key, each group after its key (a
// null value: deleted; the values of a deleted key go with it).
struct ChangeVisitor {
  std::function<void(const std::u16string& foldedPath)> deletedKey;
  std::function<void(const Key& key)> key;
  std::function<void(const Key& key, std::u16string_view foldedName, const Value* value)> value;  // read from the tree
};
void VisitChanges(const Hive& hive, const Changes& changes, const ChangeVisitor& visit);

struct Faults {
  std::vector<std::u16string> refused;  // folded absolute paths below \Registry
  int hiveWriteError = 0;  // the errno every hive and journal write fails with; 0: none
  // Runs once a fold's hive file has taken its place, before the journal goes.
  std::function<void()> folded;
  // Takes the bytes of a .reg import file instead of Wine; false: the import failed.
  std::function<bool(const std::string&)> importer;
};
Faults& TheFaults();

// The key's place below \Registry, folded: "MACHINE\SOFTWARE\X".
std::u16string FoldedPath(const Key& key);
bool IsRefusedPath(const std::u16string& folded);
bool IsRefused(const Key& key);

// Every change goes through these, so that the hive is written and the change is laid
// over what another writer did.
void ValueChanged(Key& key, std::u16string_view name);
void KeyCreated(Key& key);
void KeyDeleted(Key& key);

class Store {
 public:
  explicit Store(std::filesystem::path root);
  ~Store();  // writes what changed
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& Root() const { return root_; }

  struct Handle {
    std::shared_ptr<Key> key;
    std::uint32_t access;
  };
  HKEY AddHandle(std::shared_ptr<Key> key, std::uint32_t access);
  bool CloseHandle(HKEY h);
  // A handle the caller opened, or a predefined one (full access). Throws
  // RegistryFileError when the hive behind it cannot be read.
  std::optional<Handle> Lookup(HKEY h);
  // The key a predefined handle stands for; null for none.
  std::shared_ptr<Key> PredefinedKey(HKEY key);

  // Goes down from start along parts, following links; creates what is missing when
  // create is set. created tells whether the last key was new.
  LSTATUS Walk(std::shared_ptr<Key> start, const std::vector<std::u16string>& parts, bool create, bool openLink,
               int depth, std::shared_ptr<Key>& result, bool* created = nullptr);

  // Throws RegistryFileError when the file cannot be written (or was changed into one
  // that cannot be read). While the prefix's Wine server runs, it keeps the registry in
  // memory and writes it back when it ends: the changes go to it instead, in batches of
  // at most about one a second, and reach it at the latest at the next FlushAll.
  void FlushHive(Hive& hive);
  // Writes, or hands to the running Wine server, everything that changed; throws
  // RegistryFileError when that fails (the changes stay pending).
  void FlushAll();

  // Programs under Wine may change the registry from now on: once the prefix's server
  // has ended, the hives are read again (looked at about once a second).
  void WatchWine() { watchWine_ = true; }
  // Takes what the hive files hold now, under what this process changed and has not
  // written or handed over yet.
  void Reload();
  // Loads every hive, which takes what a killed writer left in its journal, and removes
  // dead writers' temporary files beside the hives.
  void Recover();

 private:
  // One .reg import on its way to the running Wine server, and the changes in it, given
  // back to their hives when it fails.
  struct Handing {
    struct Taken {
      Hive* hive;
      Changes changes;
    };
    std::optional<WineProcess> process;
    std::filesystem::path file;
    std::vector<Taken> taken;
  };
  bool AnyDirty() const;
  void WriteHive(Hive& hive);
  // Takes what another writer put in the hive file since this process last read it.
  void CatchUp(Hive& hive);
  void AppendJournal(Hive& hive);
  // What the hive file holds now; read again only when it changed since it was last needed.
  HiveState DiskState(Hive& hive);
  void TakeJournal(Hive& hive, bool wineRuns);
  void StartHandOver();
  // Waits for the import on its way; its changes go back to their hives when it failed.
  void FinishHandOver();
  void GiveBack(Handing& handing, const std::string& why);
  void LookForWineEnd();

  Hive& Loaded(Hive& hive);
  void Load(Hive& hive);
  void Seed(Hive& hive);
  void MergeChangedFile(Hive& hive, const std::filesystem::path& file);
  std::shared_ptr<Key> ResolveRegistryPath(std::u16string_view path, std::vector<std::u16string>& rest);
  std::shared_ptr<Key> FollowLink(const std::shared_ptr<Key>& link, bool create, int depth);
  std::shared_ptr<Key> Below(const std::shared_ptr<Key>& root, std::initializer_list<const char16_t*> path);
  std::shared_ptr<Key> Users();
  std::shared_ptr<Key> UsersChild(const std::u16string& name);

  std::filesystem::path root_;
  std::uint64_t writer_;  // tells this store's journal records from other processes'
  Hive machine_, user_, userDefault_, dynData_;
  std::shared_ptr<Key> users_;
  std::unordered_map<HKEY, Handle> handles_;
  HKEY nextHandle_ = 0x100;
  std::optional<Handing> handing_;
  std::string handOverError_;  // why the last hand-over failed; empty when it did not
  std::chrono::steady_clock::time_point lastHandOver_{};
  bool watchWine_ = false;
  std::chrono::steady_clock::time_point lastWineLook_{};
};

// The store of the current prefix, made on first use.
Store& TheStore();
// The store when one is made, else null.
Store* ExistingStore();
// Writes what changed and forgets the store; throws RegistryFileError after forgetting.
void DropStore();
// As DropStore; what cannot be written is told on stderr.
void DropStoreAndReport();

}  // namespace win::reg
