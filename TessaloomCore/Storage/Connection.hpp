#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tessaloom {

// One prepared statement. Parameters are 1-based like SQLite's; columns are
// 0-based or looked up by name.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, std::nullopt_t);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        if (value) return bind(index, *value);
        return bind(index, std::nullopt);
    }

    // Binds every argument in order, starting at parameter 1.
    template <class... Args>
    Statement& bindAll(const Args&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // Advances to the next row; false when done. Throws DatabaseError.
    bool step();
    // Runs to completion and returns the connection's count of changed rows.
    int run();
    void reset();

    int columnCount() const;
    std::string columnName(int column) const;
    // Index of a result column by name, or -1 when the result has none.
    int columnIndex(std::string_view name) const;

    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    // The text as stored, without a copy: empty for NULL, valid until the
    // next step or reset.
    std::string_view textView(int column) const;
    std::optional<std::int64_t> optInt64(int column) const;
    std::optional<double> optReal(int column) const;
    std::optional<std::string> optText(int column) const;

    // Required fields of a record: the column must be present and hold a
    // value of the field's type, else the read fails with DatabaseError.
    std::int64_t requiredInt64(std::string_view name) const;
    double requiredReal(std::string_view name) const;
    std::string requiredText(std::string_view name) const;
    bool requiredBool(std::string_view name) const { return requiredInt64(name) != 0; }

    // Name-based reads for `SELECT *` rows; a missing column reads as NULL.
    bool isNull(std::string_view name) const;
    std::int64_t int64(std::string_view name) const;
    double real(std::string_view name) const;
    std::string text(std::string_view name) const;
    std::optional<std::int64_t> optInt64(std::string_view name) const;
    std::optional<double> optReal(std::string_view name) const;
    std::optional<std::string> optText(std::string_view name) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    void check(int rc) const;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    mutable std::vector<std::pair<std::string, int>> names_;
};

// A statement kept prepared by its connection, lent for one use: it comes
// reset with no values bound, and is reset again when the loan ends, which
// also ends any read it was still in.
class CachedStatement {
public:
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    ~CachedStatement();

    Statement& operator*() const { return *statement_; }
    Statement* operator->() const { return statement_; }

private:
    friend class Connection;
    CachedStatement(Statement& kept, bool& lent);
    explicit CachedStatement(Statement own);

    std::optional<Statement> own_;
    Statement* statement_ = nullptr;
    bool* lent_ = nullptr;
};

// One SQLite connection. Owned by TLDatabase; stores receive it inside a
// read or write transaction and never keep it.
class Connection {
public:
    enum class Mode { readWrite, readOnly, memory };
    // How long a statement waits for a store that another connection or
    // program holds before it fails busy; set from the moment it opens.
    static constexpr int kBusyTimeoutMs = 5000;

    Connection(const std::string& path, Mode mode);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Statement prepare(std::string_view sql);
    // The statement of a fixed text, prepared on its first use and kept
    // until the connection closes: for statements a write runs many times.
    // A text that is already lent (the same statement needed again while it
    // is in use) gets a statement of its own. Texts built from data belong
    // to `prepare`, or they would pile up here.
    CachedStatement cached(std::string_view sql);
    // Runs one or more statements without results.
    void exec(std::string_view sql);
    // Prepares, binds and runs one statement; returns the changed-row count.
    template <class... Args>
    int run(std::string_view sql, const Args&... args) {
        auto q = prepare(sql);
        q.bindAll(args...);
        return q.run();
    }
    // The first column of the first row, or absent when there is no row or it is NULL.
    template <class... Args>
    std::optional<std::int64_t> scalarInt(std::string_view sql, const Args&... args) {
        auto q = prepare(sql);
        q.bindAll(args...);
        if (!q.step()) return std::nullopt;
        return q.optInt64(0);
    }
    template <class... Args>
    std::optional<double> scalarReal(std::string_view sql, const Args&... args) {
        auto q = prepare(sql);
        q.bindAll(args...);
        if (!q.step()) return std::nullopt;
        return q.optReal(0);
    }

    std::int64_t lastInsertRowid() const;
    int changes() const;
    bool inTransaction() const;
    sqlite3* handle() const { return db_; }

private:
    struct Kept {
        Statement statement;
        bool lent = false;
    };
    sqlite3* db_ = nullptr;
    std::map<std::string, Kept, std::less<>> kept_;
};

// "(1,2,3)": id lists are written into SQL as decimal text rather than bound
// one parameter per id.
std::string sqlIdList(const std::vector<std::int64_t>& ids);

// The same lists for ids in bulk, at most `sliceSize` ids each, in order: a
// statement per slice keeps every statement short whatever the number of ids.
// No ids give no slices.
std::vector<std::string> sqlIdListSlices(const std::vector<std::int64_t>& ids, std::size_t sliceSize = 500);

}  // namespace tessaloom
