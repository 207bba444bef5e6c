#include "TessaloomCore/Platform/UserDefaults.hpp"

#include "TessaloomCore/Platform/AtomicFile.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/BoundedJSON.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace tessaloom {
namespace fs = std::filesystem;
using nlohmann::json;

struct UserDefaults::Store {
    json object = json::object();
};

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)), store_(std::make_unique<Store>()) { reload(); }
UserDefaults::~UserDefaults() = default;

fs::path UserDefaults::defaultFile() { return Paths::configHome() / "Tessaloom" / "defaults.json"; }

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(defaultFile());
    return defaults;
}

void UserDefaults::reload() {
    std::lock_guard lock(mutex_);
    store_->object = json::object();
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    std::stringstream bytes;
    bytes << in.rdbuf();
    json parsed = BoundedJSON::parse(bytes.str());
    if (parsed.is_object()) {
        store_->object = std::move(parsed);
    } else {
        // Kept on disk until the next change replaces it, so a hand edit gone
        // wrong can still be mended by hand.
        AppLog::write("설정 파일을 읽을 수 없어 기본값으로 시작: " + file_.string());
    }
}

bool UserDefaults::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return store_->object.contains(key);
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = store_->object.find(key);
    if (it == store_->object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<double> UserDefaults::doubleValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = store_->object.find(key);
    if (it == store_->object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = store_->object.find(key);
    if (it == store_->object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> UserDefaults::jsonValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = store_->object.find(key);
    if (it == store_->object.end()) return std::nullopt;
    return it->dump();
}

void UserDefaults::setBool(const std::string& key, bool value) {
    std::lock_guard lock(mutex_);
    store_->object[key] = value;
    persist();
}

void UserDefaults::setDouble(const std::string& key, double value) {
    std::lock_guard lock(mutex_);
    store_->object[key] = value;
    persist();
}

void UserDefaults::setString(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    store_->object[key] = value;
    persist();
}

void UserDefaults::setJSON(const std::string& key, const std::string& text) {
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) throw std::invalid_argument("not JSON");
    std::lock_guard lock(mutex_);
    store_->object[key] = std::move(parsed);
    persist();
}

void UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (store_->object.erase(key) > 0) persist();
}

void UserDefaults::persist() {
    try {
        AtomicFile::write(file_, store_->object.dump(2) + "\n");
    } catch (const std::exception& e) {
        // The value stays in memory for this run; the next change tries again.
        AppLog::write(std::string("설정을 저장하지 못함: ") + e.what());
    }
}

}  // namespace tessaloom
