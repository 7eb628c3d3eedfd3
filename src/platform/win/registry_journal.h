// The journal beside a hive file ("system.reg.journal"): a flush appends what changed since
// the last one, so that a write costs what changed, not the hive; the store folds it into
// the hive file at its checkpoints, before Wine reads the hive, at exit and at the next
// load after a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/registry_store.h"

namespace win::reg {

// One change as a record holds it; paths name keys as written, below the hive's root.
struct JournalOp {
  enum Kind : std::uint8_t { kDeleteKey = 1, kKey = 2, kSetValue = 3, kDeleteValue = 4 };
  Kind kind = kKey;
  std::u16string path;
  std::u16string name;
  std::uint32_t type = 0;
  std::uint64_t modified = 0;
  std::vector<std::uint8_t> data;
};

// What one flush appended. On disk: "RJ1", the payload's length and CRC-32 (32 bits,
// little-endian each), then the payload, so that a torn or damaged record is seen.
struct JournalRecord {
  std::uint64_t writer = 0;  // the store that wrote it
  std::vector<JournalOp> ops;

  static JournalRecord Of(const Hive& hive, const Changes& changes, std::uint64_t writer);
  std::string Store() const;
};

// The state of the hive file the records after it are laid over: a journal starts with
// one (the file it was started over), and a fold writes one (the file it is about to put
// in place) before the hive file takes the journal's changes. On disk as a record is,
// with "RS1" for "RJ1".
std::string StateMark(const HiveState& state);

// What a journal asks that no writer makes (a record that cannot be read, a key deeper
// than the reader takes, a value outside its key's group): left out, and told once.
struct JournalRefusals {
  std::size_t count = 0;
  std::string first;  // why the first one was refused
  void Add(std::string why);
  // On stderr, naming the journal; nothing when none was refused.
  void Report(const std::filesystem::path& journal) const;
};

struct JournalContents {
  // The whole records that the hive file does not hold yet: a torn or damaged one ends
  // them; one whole but unreadable is refused.
  std::vector<JournalRecord> records;
  std::size_t end = 0;  // where the whole records and marks end
  // Started over another state of the hive file than the one on disk, which no fold of
  // it put in place: the records belong to an older hive (a journal put back) or Wine
  // wrote the file from one without them. Either way laying them would undo what
  // happened since; records holds them, for the caller to set aside.
  bool stale = false;
};

// Bytes that do not start with a state apply onto the hive file as it is (what follows the
// part of a journal this process took over, or a journal of the previous version), except
// those before a mark of a fold that put current in place. stamp: the file's stamp, for the
// previous version's marks ("RF1"), which named the file a fold replaced.
JournalContents LoadJournal(std::string_view bytes, const HiveState& current, const FileStamp& stamp,
                            JournalRefusals* refused = nullptr);

// Lays a record over the hive as another writer's change: what this process changed
// itself (hive.changes) stays. adopt: the changes become this process's own, to be written
// and handed on (the journal of a writer that is gone). Changes no writer makes go to
// refused. Answers whether the tree changed.
bool ApplyJournalRecord(Hive& hive, const JournalRecord& record, bool adopt, JournalRefusals& refused);

// The start of a journal taken over while it stays, and how much of bytes it is: all of
// it when bytes still start with it, else nothing.
TakenJournal TakenOf(std::string_view bytes);
std::size_t TakenPart(std::string_view bytes, const TakenJournal& taken);

class Journal {
 public:
  explicit Journal(std::filesystem::path file) : file_(std::move(file)) {}
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const std::filesystem::path& File() const { return file_; }
  // One write, which survives a killed process; the disk is waited for now, unless an
  // open TDeferredSync waits for it at its end. A new journal starts with state(), asked
  // for under the journal's lock. Throws RegistryFileError.
  void Append(std::string_view record, const std::function<std::string()>& state);

  // The journal locked against other processes' appends and folds while it is read and
  // folded into the hive; nothing is held when there is no journal.
  class Fold {
   public:
    explicit Fold(const std::filesystem::path& file);
    ~Fold();
    Fold(const Fold&) = delete;
    Fold& operator=(const Fold&) = delete;
    const std::string& Bytes() const { return bytes_; }
    // Appends bytes (a fold mark); throws RegistryFileError.
    void Append(std::string_view bytes);
    // Cuts a torn last record off, so that the next append can be read again.
    void CutAt(std::size_t end);
    // Once the hive file holds it all (and is on the disk).
    void Remove();
    // Renamed beside the hive as "<journal>.stale" (".stale.2" ... when taken), never
    // over another file, and told on stderr with why; nothing of it is read or
    // written here afterwards. Throws RegistryFileError.
    void SetAside(const std::string& why);
    bool Exists() const { return fd_ >= 0; }

   private:
    std::filesystem::path file_;
    int fd_ = -1;
    std::string bytes_;
  };

 private:
  void Open();
  std::filesystem::path file_;
  int fd_ = -1;
  bool newFile_ = false;  // made by this process and not yet synced with its folder
};

}  // namespace win::reg
