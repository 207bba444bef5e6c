#pragma once
// SQLite's file system for a child that is to die in the middle of a change
// to the store: every write, sync, truncation and deletion of a database file
// counts as a step, and so does the start of each transaction and each
// emptying of the log; the step asked for kills the process. Those are the
// points where what is on disk changes, and the starts are the points
// between the change's own steps (its write, the look at what the rows
// still name, the removal of its files, the forgetting of their list, its
// compaction).
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <vector>

namespace tessaloom::testing::KillingFiles {

inline std::atomic<long> steps{0};
inline std::atomic<long> killAt{0};  // 0: never
inline std::mutex startsMutex;
inline std::vector<long> starts;  // the steps that began a transaction or an emptying of the log
inline sqlite3_vfs* real = nullptr;
inline sqlite3_vfs vfs{};
inline sqlite3_io_methods methods{};

inline void step(bool start = false) {
    const long n = ++steps;
    if (start) {
        std::lock_guard lock(startsMutex);
        starts.push_back(n);
    }
    if (n == killAt.load()) ::raise(SIGKILL);
}

inline sqlite3_file* inner(sqlite3_file* f) { return reinterpret_cast<sqlite3_file*>(f + 1); }

inline int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
    const int rc = real->xOpen(real, name, inner(f), flags, out);
    f->pMethods = inner(f)->pMethods ? &methods : nullptr;
    return rc;
}

inline void install() {
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.iVersion = 2;
    vfs.zName = "killing";
    vfs.szOsFile = static_cast<int>(sizeof(sqlite3_file)) + real->szOsFile;
    vfs.pAppData = nullptr;
    vfs.xOpen = open;
    vfs.xDelete = [](sqlite3_vfs*, const char* name, int sync) { step(); return real->xDelete(real, name, sync); };
    vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) { return real->xAccess(real, name, flags, out); };
    vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) { return real->xFullPathname(real, name, n, out); };
    vfs.xDlOpen = [](sqlite3_vfs*, const char* name) { return real->xDlOpen(real, name); };
    vfs.xDlError = [](sqlite3_vfs*, int n, char* out) { real->xDlError(real, n, out); };
    vfs.xDlSym = [](sqlite3_vfs*, void* h, const char* name) { return real->xDlSym(real, h, name); };
    vfs.xDlClose = [](sqlite3_vfs*, void* h) { real->xDlClose(real, h); };
    vfs.xRandomness = [](sqlite3_vfs*, int n, char* out) { return real->xRandomness(real, n, out); };
    vfs.xSleep = [](sqlite3_vfs*, int micro) { return real->xSleep(real, micro); };
    vfs.xCurrentTime = [](sqlite3_vfs*, double* out) { return real->xCurrentTime(real, out); };
    vfs.xGetLastError = [](sqlite3_vfs*, int n, char* out) { return real->xGetLastError(real, n, out); };
    vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) { return real->xCurrentTimeInt64(real, out); };
    vfs.xSetSystemCall = nullptr;
    vfs.xGetSystemCall = nullptr;
    vfs.xNextSystemCall = nullptr;

    methods.iVersion = 3;
    methods.xClose = [](sqlite3_file* f) { return inner(f)->pMethods->xClose(inner(f)); };
    methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return inner(f)->pMethods->xRead(inner(f), b, n, o); };
    methods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
        step();
        return inner(f)->pMethods->xWrite(inner(f), b, n, o);
    };
    methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        step();
        return inner(f)->pMethods->xTruncate(inner(f), size);
    };
    methods.xSync = [](sqlite3_file* f, int flags) {
        step();
        return inner(f)->pMethods->xSync(inner(f), flags);
    };
    methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* out) { return inner(f)->pMethods->xFileSize(inner(f), out); };
    methods.xLock = [](sqlite3_file* f, int level) { return inner(f)->pMethods->xLock(inner(f), level); };
    methods.xUnlock = [](sqlite3_file* f, int level) { return inner(f)->pMethods->xUnlock(inner(f), level); };
    methods.xCheckReservedLock = [](sqlite3_file* f, int* out) { return inner(f)->pMethods->xCheckReservedLock(inner(f), out); };
    methods.xFileControl = [](sqlite3_file* f, int op, void* arg) { return inner(f)->pMethods->xFileControl(inner(f), op, arg); };
    methods.xSectorSize = [](sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); };
    methods.xDeviceCharacteristics = [](sqlite3_file* f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); };
    methods.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return inner(f)->pMethods->xShmMap(inner(f), page, size, extend, out);
    };
    methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        // Slot 0 is the log's write lock, slot 1 its checkpoint lock, slots 3
        // and up its readers' marks, one of which every transaction takes.
        if ((flags & SQLITE_SHM_LOCK) && (((flags & SQLITE_SHM_EXCLUSIVE) && offset <= 1) ||
                                          ((flags & SQLITE_SHM_SHARED) && offset >= 3)))
            step(true);
        return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags);
    };
    methods.xShmBarrier = [](sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); };
    methods.xShmUnmap = [](sqlite3_file* f, int drop) { return inner(f)->pMethods->xShmUnmap(inner(f), drop); };
    methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return inner(f)->pMethods->xFetch(inner(f), o, n, out); };
    methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return inner(f)->pMethods->xUnfetch(inner(f), o, p); };
    sqlite3_vfs_register(&vfs, 1);
}

}  // namespace tessaloom::testing::KillingFiles
