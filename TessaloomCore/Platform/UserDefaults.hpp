#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace tessaloom {

// The program's own small preferences: one JSON object in one file (mode
// 0600, replaced atomically on every change), keys as the program names them.
// A value of another type than the one asked for reads as absent, and the
// caller decides what that means. Thread-safe.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // $XDG_CONFIG_HOME/Tessaloom/defaults.json.
    static std::filesystem::path defaultFile();
    // The process's one instance over defaultFile(), made on first use.
    static UserDefaults& standard();

    const std::filesystem::path& file() const { return file_; }

    bool has(const std::string& key) const;
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    // The stored value as compact JSON text, whatever its type.
    std::optional<std::string> jsonValue(const std::string& key) const;

    void setBool(const std::string& key, bool value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    // Stores parsed JSON text; throws std::invalid_argument when it is no JSON.
    void setJSON(const std::string& key, const std::string& json);
    void remove(const std::string& key);

    // Reads the file again (another process may have changed it).
    void reload();

private:
    struct Store;
    void persist();  // mutex_ held

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::unique_ptr<Store> store_;
};

}  // namespace tessaloom
