// The registry over SQLite (see registry.h).
//
// Schema: keys(id, root, parent, name) with parent 0 for a root's top level,
// and vals(id, key, name, type, data). Row ids only grow (AUTOINCREMENT), so
// "ORDER BY id" is insertion order, and an upsert that rewrites a value keeps
// its row and therefore its place. Names use COLLATE NOCASE (ASCII folding).
// One connection, one recursive lock; a RegistryBatch holds the lock and an
// open transaction for its whole life.
#include "platform/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/files.h"
#include "platform/record_file.h"

namespace platform {

namespace {

const char* kSchema =
    "BEGIN;"
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, root INTEGER NOT NULL, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE, UNIQUE(root, parent, name));"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL,"
    " UNIQUE(key, name));"
    "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, id);"
    "CREATE INDEX IF NOT EXISTS keys_order ON keys(root, parent, id);"
    "COMMIT;";

struct Db {
    std::recursive_mutex lock;
    sqlite3* db = nullptr;
    std::string file;  // the file to (re)open; empty = the default
    uint64_t generation = 1;
    int batchDepth = 0;
    bool batchFailed = false;
    std::string error;  // why the last open failed
    std::unordered_map<const char*, sqlite3_stmt*> stmts;
};

// Never destroyed: a detached thread may still reach the registry while the
// process exits.
Db& g() {
    static Db* db = new Db();
    return *db;
}

// Makes the database's folders; the folder that holds it (the profile) is
// the owner's alone, and so are the database and its log files: they keep
// saved passwords.
void makeParents(const std::string& file) {
    const size_t last = file.rfind('/');
    for (size_t i = 1; i < file.size(); ++i) {
        if (file[i] == '/') mkdir(file.substr(0, i).c_str(), i == last ? 0700 : 0755);
    }
    // Only a folder of the user's own: a shared one (the sticky /tmp, say,
    // where a database may be put by hand or by a test) is left as it is.
    struct stat folder {};
    if (last != std::string::npos && last > 0 && stat(file.substr(0, last).c_str(), &folder) == 0 &&
        S_ISDIR(folder.st_mode) && !(folder.st_mode & S_ISVTX) && folder.st_uid == geteuid())
        chmod(file.substr(0, last).c_str(), 0700);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    // Never through a link: its target is not the profile's to change.
    for (const char* suffix : {"", "-wal", "-shm"})
        if (isPlainFile(file + suffix)) chmod((file + suffix).c_str(), 0600);
}

// Why the database cannot be the profile's, or "": a link or a folder in
// the place of the database or one of its log files would be followed (or
// taken for a missing file, starting an empty profile that keeps nothing).
std::string unusableFile(const std::string& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        bool exists = false;
        if (!isPlainFile(file + suffix, &exists) && exists) return file + suffix + " is a link or not a plain file";
    }
    return std::string();
}

void closeLocked(Db& d) {
    for (auto& [sql, st] : d.stmts) sqlite3_finalize(st);
    d.stmts.clear();
    if (d.db) sqlite3_close_v2(d.db);
    d.db = nullptr;
    d.generation++;
}

bool openLocked(Db& d) {
    if (d.db) return true;
    std::string file = d.file.empty() ? profileFolder() + "/registry.db" : d.file;
    makeParents(file);
    d.error = unusableFile(file);
    if (!d.error.empty()) return false;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    if (rc != SQLITE_OK) {
        d.error = file + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        if (db) sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    // The write-ahead log with normal syncs: a power loss may take the last
    // commits back but never spoils the file. The level is set before the
    // switch to the log, and the tables go in as one transaction, so that a
    // new profile's first open costs one round of syncs, not one a table.
    if (sqlite3_exec(db, "PRAGMA synchronous=NORMAL; PRAGMA journal_mode=WAL; PRAGMA secure_delete=ON;", nullptr,
                     nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        d.error = file + ": " + sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        return false;
    }
    d.db = db;
    return true;
}

// A cached prepared statement, reset and cleared for reuse. `sql` must be a
// string literal (its address is the cache key).
sqlite3_stmt* stmt(Db& d, const char* sql) {
    if (!openLocked(d)) return nullptr;
    auto it = d.stmts.find(sql);
    if (it != d.stmts.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(d.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) return nullptr;
    d.stmts.emplace(sql, st);
    return st;
}

// Splits a key path on backslashes, dropping empty elements.
bool splitPath(const CString& path, std::vector<std::string>& out) {
    out.clear();
    std::u16string_view p = path.view();
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find(u'\\', i);
        if (j == std::u16string_view::npos) j = p.size();
        if (j > i) {
            if (j - i > size_t(kRegMaxName)) return false;
            out.push_back(utf16ToUtf8(p.substr(i, j - i)));
        }
        i = j + 1;
    }
    return true;
}

bool nameOk(const CString& name) { return name.GetLength() <= kRegMaxName; }

// The key row id for root/path; creates missing keys when `create`. 0 when
// absent or on failure.
int64_t findKey(Db& d, RegRoot root, const CString& path, bool create) {
    std::vector<std::string> parts;
    if (!splitPath(path, parts)) return 0;
    int r = root == RegRoot::LocalMachine ? 0 : 1;
    int64_t parent = 0;
    // The root itself is a key row too, so a root can hold values.
    parts.insert(parts.begin(), r == 0 ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
    for (const std::string& part : parts) {
        sqlite3_stmt* q = stmt(d, "SELECT id FROM keys WHERE root=?1 AND parent=?2 AND name=?3");
        if (!q) return 0;
        sqlite3_bind_int(q, 1, r);
        sqlite3_bind_int64(q, 2, parent);
        sqlite3_bind_text(q, 3, part.data(), int(part.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(q);
        if (rc == SQLITE_ROW) {
            parent = sqlite3_column_int64(q, 0);
            sqlite3_reset(q);
            continue;
        }
        sqlite3_reset(q);
        if (rc != SQLITE_DONE || !create) return 0;
        sqlite3_stmt* ins = stmt(d, "INSERT INTO keys(root, parent, name) VALUES(?1, ?2, ?3)");
        if (!ins) return 0;
        sqlite3_bind_int(ins, 1, r);
        sqlite3_bind_int64(ins, 2, parent);
        sqlite3_bind_text(ins, 3, part.data(), int(part.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(ins);
        sqlite3_reset(ins);
        if (rc != SQLITE_DONE) return 0;
        parent = sqlite3_last_insert_rowid(d.db);
    }
    return parent;
}

}  // namespace

bool registryOpen(const std::string& file) {
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    if (d.batchDepth > 0) return false;
    closeLocked(d);
    d.file = file;
    return openLocked(d);
}

std::string registryOpenError() {
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    return d.error;
}

void registryClose() {
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    if (d.batchDepth > 0) return;
    closeLocked(d);
}

bool registryCheckpoint() {
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    if (!openLocked(d)) return false;
    return sqlite3_exec(d.db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// --- RegistryKey --------------------------------------------------------------

int64_t RegistryKey::resolve() const {
    if (id_ == 0) return 0;
    Db& d = g();
    if (!openLocked(d)) return 0;
    if (id_ < 0 || generation_ != d.generation) {
        int64_t id = findKey(d, root_, path_, true);
        if (id <= 0) {
            id_ = -1;  // stays "open" so a later call can retry
            return 0;
        }
        id_ = id;
        generation_ = d.generation;
    }
    return id_;
}

bool RegistryKey::bind(RegRoot root, const CString& path, bool create) {
    close();
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    if (!openLocked(d)) return false;
    int64_t id = findKey(d, root, path, false);
    if (id <= 0 && create) {
        // The missing levels go in as one transaction, not one each.
        RegistryBatch batch;
        id = findKey(d, root, path, true);
        if (!batch.commit()) id = 0;
    }
    if (id <= 0) return false;
    root_ = root;
    path_ = path;
    id_ = id;
    generation_ = d.generation;
    return true;
}

bool RegistryKey::create(RegRoot root, const CString& path) { return bind(root, path, true); }

bool RegistryKey::open(RegRoot root, const CString& path) { return bind(root, path, false); }

bool RegistryKey::createSub(const CString& sub, RegistryKey& out) const {
    if (!isOpen()) return false;
    CString full = path_;
    if (!full.IsEmpty() && full[full.GetLength() - 1] != u'\\') full += u'\\';
    full += sub;
    return out.create(root_, full);
}

void RegistryKey::close() {
    id_ = 0;
    path_.Empty();
}

int64_t RegistryKey::valueSize(const CString& name, uint32_t* type) const {
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    int64_t key = resolve();
    if (key <= 0 || !nameOk(name)) return -1;
    sqlite3_stmt* q = stmt(d, "SELECT type, length(data) FROM vals WHERE key=?1 AND name=?2");
    if (!q) return -1;
    std::string n = name.toUtf8();
    sqlite3_bind_int64(q, 1, key);
    sqlite3_bind_text(q, 2, n.data(), int(n.size()), SQLITE_TRANSIENT);
    int64_t r = -1;
    if (sqlite3_step(q) == SQLITE_ROW) {
        if (type) *type = uint32_t(sqlite3_column_int64(q, 0));
        r = sqlite3_column_int64(q, 1);
    }
    sqlite3_reset(q);
    return r;
}

bool RegistryKey::queryValue(const CString& name, uint32_t* type, std::vector<uint8_t>* data) const {
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    int64_t key = resolve();
    if (key <= 0 || !nameOk(name)) return false;
    sqlite3_stmt* q = stmt(d, "SELECT type, data FROM vals WHERE key=?1 AND name=?2");
    if (!q) return false;
    std::string n = name.toUtf8();
    sqlite3_bind_int64(q, 1, key);
    sqlite3_bind_text(q, 2, n.data(), int(n.size()), SQLITE_TRANSIENT);
    bool found = false;
    if (sqlite3_step(q) == SQLITE_ROW) {
        found = true;
        if (type) *type = uint32_t(sqlite3_column_int64(q, 0));
        if (data) {
            const void* b = sqlite3_column_blob(q, 1);
            int len = sqlite3_column_bytes(q, 1);
            data->assign(static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + (b ? len : 0));
        }
    }
    sqlite3_reset(q);
    return found;
}

bool RegistryKey::queryValue(const CString& name, uint32_t* type, void* data, uint32_t* size) const {
    std::vector<uint8_t> bytes;
    if (!queryValue(name, type, &bytes)) return false;
    const uint32_t len = uint32_t(bytes.size());
    bool ok = true;
    if (data) {
        ok = size && *size >= len;
        if (ok && len) memcpy(data, bytes.data(), len);
    }
    if (size) *size = len;
    return ok;
}

bool RegistryKey::setValue(const CString& name, uint32_t type, const void* data, uint32_t size) {
    if (!nameOk(name) || (!data && size > 0) || size > uint32_t(INT32_MAX)) return false;
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    int64_t key = resolve();
    if (key <= 0) return false;
    sqlite3_stmt* q = stmt(d,
                           "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
                           " ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, data=excluded.data");
    if (!q) return false;
    std::string n = name.toUtf8();
    sqlite3_bind_int64(q, 1, key);
    sqlite3_bind_text(q, 2, n.data(), int(n.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(q, 3, type);
    sqlite3_bind_blob(q, 4, size ? data : "", int(size), SQLITE_STATIC);
    int rc = sqlite3_step(q);
    sqlite3_reset(q);
    sqlite3_clear_bindings(q);
    if (rc != SQLITE_DONE && d.batchDepth > 0) d.batchFailed = true;
    return rc == SQLITE_DONE;
}

bool RegistryKey::deleteValue(const CString& name) {
    if (!nameOk(name)) return false;
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    int64_t key = resolve();
    if (key <= 0) return false;
    sqlite3_stmt* q = stmt(d, "DELETE FROM vals WHERE key=?1 AND name=?2");
    if (!q) return false;
    std::string n = name.toUtf8();
    sqlite3_bind_int64(q, 1, key);
    sqlite3_bind_text(q, 2, n.data(), int(n.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(q);
    sqlite3_reset(q);
    return rc == SQLITE_DONE && sqlite3_changes(d.db) > 0;
}

bool RegistryKey::getDword(const CString& name, uint32_t& out) const {
    uint8_t b[4];
    uint32_t type = 0, size = 4;
    if (!queryValue(name, &type, b, &size) || type != kRegDword || size != 4) return false;
    out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool RegistryKey::setDword(const CString& name, uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return setValue(name, kRegDword, b, 4);
}

bool RegistryKey::getString(const CString& name, CString& out) const {
    std::vector<uint8_t> data;
    uint32_t type = 0;
    if (!queryValue(name, &type, &data) || type != kRegSz) return false;
    std::u16string s;
    s.reserve(data.size() / 2);
    for (size_t i = 0; i + 1 < data.size(); i += 2) s.push_back(char16_t(data[i] | data[i + 1] << 8));
    // Stop at the first terminator (the stored size counts one).
    size_t z = s.find(u'\0');
    if (z != std::u16string::npos) s.resize(z);
    out = CString(std::move(s));
    return true;
}

bool RegistryKey::setString(const CString& name, const CString& value) {
    std::vector<uint8_t> data;
    data.reserve(size_t(value.GetLength() + 1) * 2);
    for (char16_t c : value.view()) {
        data.push_back(uint8_t(c));
        data.push_back(uint8_t(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return setValue(name, kRegSz, data.data(), uint32_t(data.size()));
}

bool RegistryKey::enumValue(int index, CString& name, uint32_t* type) const {
    if (index < 0) return false;
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    int64_t key = resolve();
    if (key <= 0) return false;
    sqlite3_stmt* q = stmt(d, "SELECT name, type FROM vals WHERE key=?1 ORDER BY id LIMIT 1 OFFSET ?2");
    if (!q) return false;
    sqlite3_bind_int64(q, 1, key);
    sqlite3_bind_int(q, 2, index);
    bool ok = false;
    if (sqlite3_step(q) == SQLITE_ROW) {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        name = CString::fromUtf8(t ? t : "");
        if (type) *type = uint32_t(sqlite3_column_int64(q, 1));
        ok = true;
    }
    sqlite3_reset(q);
    return ok;
}

bool RegistryKey::enumKey(int index, CString& name) const {
    if (index < 0) return false;
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    int64_t key = resolve();
    if (key <= 0) return false;
    sqlite3_stmt* q = stmt(d, "SELECT name FROM keys WHERE root=?1 AND parent=?2 ORDER BY id LIMIT 1 OFFSET ?3");
    if (!q) return false;
    sqlite3_bind_int(q, 1, root_ == RegRoot::LocalMachine ? 0 : 1);
    sqlite3_bind_int64(q, 2, key);
    sqlite3_bind_int(q, 3, index);
    bool ok = false;
    if (sqlite3_step(q) == SQLITE_ROW) {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        name = CString::fromUtf8(t ? t : "");
        ok = true;
    }
    sqlite3_reset(q);
    return ok;
}

int RegistryKey::valueCount() const {
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    int64_t key = resolve();
    if (key <= 0) return -1;
    sqlite3_stmt* q = stmt(d, "SELECT count(*) FROM vals WHERE key=?1");
    if (!q) return -1;
    sqlite3_bind_int64(q, 1, key);
    int n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
    sqlite3_reset(q);
    return n;
}

int RegistryKey::keyCount() const {
    Db& d = g();
    std::lock_guard<std::recursive_mutex> l(d.lock);
    int64_t key = resolve();
    if (key <= 0) return -1;
    sqlite3_stmt* q = stmt(d, "SELECT count(*) FROM keys WHERE root=?1 AND parent=?2");
    if (!q) return -1;
    sqlite3_bind_int(q, 1, root_ == RegRoot::LocalMachine ? 0 : 1);
    sqlite3_bind_int64(q, 2, key);
    int n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
    sqlite3_reset(q);
    return n;
}

// --- RegistryBatch -------------------------------------------------------------

RegistryBatch::RegistryBatch() {
    Db& d = g();
    d.lock.lock();
    active_ = true;
    if (d.batchDepth++ == 0) {
        d.batchFailed = false;
        ok_ = openLocked(d) && sqlite3_exec(d.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok_) d.batchFailed = true;
    } else {
        ok_ = true;
    }
}

bool RegistryBatch::commit() {
    if (!active_) return ok_;
    Db& d = g();
    active_ = false;
    if (--d.batchDepth == 0) {
        bool began = ok_;
        if (began && d.db && sqlite3_exec(d.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(d.db, "ROLLBACK", nullptr, nullptr, nullptr);
            ok_ = false;
        }
        if (d.batchFailed) ok_ = false;
    }
    d.lock.unlock();
    return ok_;
}

RegistryBatch::~RegistryBatch() { commit(); }

}  // namespace platform
