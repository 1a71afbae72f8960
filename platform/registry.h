// The registry: named keys holding typed values, stored in SQLite.
//
// One database file (default <profile>/registry.db, WAL mode) holds every key
// under the two roots HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER. Keys are
// backslash-separated paths ("Software\DU_VUZ\DB"); key paths and value names
// compare without regard to ASCII case, as on the device. A value is (name,
// type, bytes); the empty name is the key's default value. Values and subkeys
// enumerate by index in insertion order (rewriting a value keeps its place;
// deleting one shifts the later indexes down).
//
// Thread-safe: one connection behind a recursive lock. Every write is its own
// SQLite transaction, so a crash never leaves a half-written value; a
// RegistryBatch groups many writes into one transaction and one flush.
// Failures come back as false or -1, never as exceptions.
//
// The database keeps saved passwords, so its folder is made (or tightened)
// to mode 0700 and the database and its log files to 0600, and SQLite's
// secure delete overwrites what a write removes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cstring.h"

namespace platform {

enum class RegRoot { LocalMachine, CurrentUser };

inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

// The longest key element or value name accepted, in characters.
inline constexpr int kRegMaxName = 512;

// Opens the process-wide database at `file` (native path), closing one that
// was open. Without a call, the first use opens <profile>/registry.db.
bool registryOpen(const std::string& file);
// Why the last open failed ("" after a good one): a link or a folder in
// the place of the database or its log files is refused, never followed.
std::string registryOpenError();
// Closes the database (the next use reopens the default or last file). Open
// RegistryKey objects stay valid and reach the reopened database.
void registryClose();
// Copies the database's write-ahead log back into it and empties the log, so
// that pages rewritten since (a cleared record) leave no old copy there.
// Deleted content is overwritten in the database itself (secure delete).
bool registryCheckpoint();

// One open key (a handle: it holds no lock or statement between calls).
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens the key, creating it and every missing parent. False on a bad
    // path (an element longer than kRegMaxName) or a database failure. Any
    // key open before is closed first.
    bool create(RegRoot root, const CString& path);
    // Opens an existing key only.
    bool open(RegRoot root, const CString& path);
    // Opens or creates `sub` below this key into `out`.
    bool createSub(const CString& sub, RegistryKey& out) const;
    void close();
    bool isOpen() const { return id_ != 0; }
    RegRoot root() const { return root_; }
    const CString& path() const { return path_; }

    // Size of a value's data in bytes, -1 when absent. `type` (optional)
    // receives its type.
    int64_t valueSize(const CString& name, uint32_t* type = nullptr) const;
    // Reads a value's type and bytes; false when absent.
    bool queryValue(const CString& name, uint32_t* type, std::vector<uint8_t>* data) const;
    // Windows-style read: `size` holds the buffer's capacity and receives the
    // data size. With a null buffer it only reports the size. False when
    // absent, or when the buffer is too small (size then holds what is needed).
    bool queryValue(const CString& name, uint32_t* type, void* data, uint32_t* size) const;
    // Writes (creates or replaces) a value.
    bool setValue(const CString& name, uint32_t type, const void* data, uint32_t size);
    bool deleteValue(const CString& name);

    // Typed helpers. A REG_SZ value is stored as UTF-16LE with a terminating
    // zero (its size counts it); reading a value of another type fails.
    bool getDword(const CString& name, uint32_t& out) const;
    bool setDword(const CString& name, uint32_t value);
    bool getString(const CString& name, CString& out) const;
    bool setString(const CString& name, const CString& value);

    // The name of value or subkey number `index` (0-based, insertion order);
    // false past the end.
    bool enumValue(int index, CString& name, uint32_t* type = nullptr) const;
    bool enumKey(int index, CString& name) const;
    int valueCount() const;
    int keyCount() const;

private:
    bool bind(RegRoot root, const CString& path, bool create);
    int64_t resolve() const;  // the key's row id, re-found after a reopen
    RegRoot root_ = RegRoot::LocalMachine;
    CString path_;
    // Written under the registry's lock; atomic so isOpen() may look
    // without it while another thread re-finds the key after a reopen.
    mutable std::atomic<int64_t> id_{0};  // 0 closed, -1 open but not found after a reopen
    mutable std::atomic<uint64_t> generation_{0};
};

// Groups every registry write on this thread until destruction into one
// transaction (one flush). Nested batches join the outer one. Other threads
// wait for the batch to end before they touch the registry. commit() ends it
// early; a batch destroyed during stack unwinding still commits what was
// written (each value stays whole either way).
class RegistryBatch {
public:
    RegistryBatch();
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;
    // True when the batch began and committed (or will) cleanly.
    bool commit();

private:
    bool active_ = false;
    bool ok_ = false;
};

}  // namespace platform
