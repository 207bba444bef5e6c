#include "TessaloomCore/Storage/Connection.hpp"

#include "TessaloomCore/Storage/BigramTokenizer.hpp"
#include "TessaloomCore/Storage/DatabaseError.hpp"

#include <sqlite3.h>

#include <algorithm>

#include <fmt/format.h>

namespace tessaloom {

namespace {
[[noreturn]] void fail(sqlite3* db, int rc, std::string_view sql = {}) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    throw DatabaseError(code, msg ? msg : "unknown error", std::string(sql));
}
}  // namespace

// ---- Statement ----

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        fail(db, rc, sql);
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)), names_(std::move(o.names_)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        sqlite3_finalize(stmt_);
        db_ = std::exchange(o.db_, nullptr);
        stmt_ = std::exchange(o.stmt_, nullptr);
        names_ = std::move(o.names_);
    }
    return *this;
}

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) fail(db_, rc, sqlite3_sql(stmt_) ? sqlite3_sql(stmt_) : "");
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // An empty view may carry no pointer; SQLite would bind that as NULL.
    const char* data = value.data() ? value.data() : "";
    check(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    check(sqlite3_bind_null(stmt_, index));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, rc, sqlite3_sql(stmt_) ? sqlite3_sql(stmt_) : "");
}

int Statement::run() {
    while (step()) {
    }
    return sqlite3_changes(db_);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::columnName(int column) const {
    const char* n = sqlite3_column_name(stmt_, column);
    return n ? n : "";
}

int Statement::columnIndex(std::string_view name) const {
    // A kept statement that SQLite prepared again after a change of schema
    // may have other columns.
    if (names_.empty() || names_.size() != static_cast<std::size_t>(columnCount())) {
        names_.clear();
        const int n = columnCount();
        names_.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) names_.emplace_back(columnName(i), i);
    }
    for (const auto& [n, i] : names_)
        if (n == name) return i;
    return -1;
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text(int column) const { return std::string(textView(column)); }

std::string_view Statement::textView(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::optional<std::int64_t> Statement::optInt64(int column) const {
    if (isNull(column)) return std::nullopt;
    return int64(column);
}
std::optional<double> Statement::optReal(int column) const {
    if (isNull(column)) return std::nullopt;
    return real(column);
}
std::optional<std::string> Statement::optText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

namespace {
[[noreturn]] void missingColumn(std::string_view name, const char* expected) {
    throw DatabaseError(SQLITE_MISMATCH, fmt::format("column {} is missing or does not hold {}", name, expected));
}
}  // namespace

std::int64_t Statement::requiredInt64(std::string_view name) const {
    const int i = columnIndex(name);
    if (i < 0 || sqlite3_column_type(stmt_, i) != SQLITE_INTEGER) missingColumn(name, "an integer");
    return int64(i);
}

double Statement::requiredReal(std::string_view name) const {
    const int i = columnIndex(name);
    if (i < 0) missingColumn(name, "a number");
    const int t = sqlite3_column_type(stmt_, i);
    if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) missingColumn(name, "a number");
    return real(i);
}

std::string Statement::requiredText(std::string_view name) const {
    const int i = columnIndex(name);
    if (i < 0 || sqlite3_column_type(stmt_, i) != SQLITE_TEXT) missingColumn(name, "a text");
    return text(i);
}

bool Statement::isNull(std::string_view name) const {
    const int i = columnIndex(name);
    return i < 0 || isNull(i);
}
std::int64_t Statement::int64(std::string_view name) const {
    const int i = columnIndex(name);
    return i < 0 ? 0 : int64(i);
}
double Statement::real(std::string_view name) const {
    const int i = columnIndex(name);
    return i < 0 ? 0.0 : real(i);
}
std::string Statement::text(std::string_view name) const {
    const int i = columnIndex(name);
    return i < 0 ? std::string() : text(i);
}
std::optional<std::int64_t> Statement::optInt64(std::string_view name) const {
    const int i = columnIndex(name);
    return i < 0 ? std::nullopt : optInt64(i);
}
std::optional<double> Statement::optReal(std::string_view name) const {
    const int i = columnIndex(name);
    return i < 0 ? std::nullopt : optReal(i);
}
std::optional<std::string> Statement::optText(std::string_view name) const {
    const int i = columnIndex(name);
    return i < 0 ? std::nullopt : optText(i);
}

// ---- Connection ----

Connection::Connection(const std::string& path, Mode mode) {
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
        case Mode::readWrite: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
        case Mode::readOnly: flags |= SQLITE_OPEN_READONLY; break;
        case Mode::memory: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY; break;
    }
    const char* name = mode == Mode::memory ? ":memory:" : path.c_str();
    const int rc = sqlite3_open_v2(name, &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        DatabaseError err(db_ ? sqlite3_extended_errcode(db_) : rc,
                          db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw err;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Before the first statement: another program may hold the store, or be
    // rebuilding the log's index after a crash, when this one opens it, and
    // a statement without a busy handler fails at once.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // The short-word search indexes are built on it, and their triggers run
    // on every write of the tables they follow.
    try {
        BigramTokenizer::registerOn(db_);
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Connection::~Connection() {
    kept_.clear();
    sqlite3_close_v2(db_);
}

Statement Connection::prepare(std::string_view sql) { return Statement(db_, sql); }

CachedStatement Connection::cached(std::string_view sql) {
    auto it = kept_.find(sql);
    if (it == kept_.end()) it = kept_.emplace(std::string(sql), Kept{Statement(db_, sql)}).first;
    if (it->second.lent) return CachedStatement(Statement(db_, sql));
    return CachedStatement(it->second.statement, it->second.lent);
}

// ---- CachedStatement ----

CachedStatement::CachedStatement(Statement& kept, bool& lent) : statement_(&kept), lent_(&lent) { lent = true; }

CachedStatement::CachedStatement(Statement own) : own_(std::move(own)), statement_(&*own_) {}

CachedStatement::~CachedStatement() {
    if (!lent_) return;
    statement_->reset();
    *lent_ = false;
}

void Connection::exec(std::string_view sql) {
    std::string s(sql);
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw DatabaseError(sqlite3_extended_errcode(db_), msg, s);
    }
}

std::int64_t Connection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::string sqlIdList(const std::vector<std::int64_t>& ids) {
    std::string out = "(";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(ids[i]);
    }
    out += ')';
    return out;
}

std::vector<std::string> sqlIdListSlices(const std::vector<std::int64_t>& ids, std::size_t sliceSize) {
    if (sliceSize == 0) sliceSize = 1;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < ids.size(); at += sliceSize) {
        const auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + sliceSize));
        out.push_back(sqlIdList(std::vector<std::int64_t>(ids.begin() + static_cast<std::ptrdiff_t>(at), end)));
    }
    return out;
}

}  // namespace tessaloom
