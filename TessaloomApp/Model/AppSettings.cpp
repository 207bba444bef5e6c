#include "TessaloomApp/Model/AppSettings.hpp"

#include "TessaloomCollectors/PrivacyFilter.hpp"
#include "TessaloomCore/LLM/Codex/CodexResponsesClient.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Platform/UserDirs.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>
#include <utility>
#include <nlohmann/json.hpp>

namespace tessaloom {
using nlohmann::json;

const std::string AppSettings::zulSite = "https://velquist.ai";

AppSettings::AppSettings()
    : codexModel(CodexResponsesClient::defaultModel),
      chatCodexModel(CodexResponsesClient::defaultModel),
      judgeCodexModel(CodexResponsesClient::defaultModel) {
    const auto& defaults = PrivacyFilter::defaultExcludedBundles();
    excludedBundles.assign(defaults.begin(), defaults.end());  // a std::set: already in code-point order
    auto home = Paths::home().lexically_normal().string();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    for (const auto& [key, name] : {std::pair{"DESKTOP", "Desktop"}, std::pair{"DOCUMENTS", "Documents"}}) {
        const auto folder = UserDirs::folder(key).value_or(std::filesystem::path(home) / name).string();
        folderRoots.push_back(folder.starts_with(home + "/") ? "~" + folder.substr(home.size()) : folder);
    }
}

namespace {

// Reads one key of the stored object. Null or absent gives none; a value of
// another type gives none and is reported, so that one bad value costs only
// its own field.
class Reader {
public:
    Reader(const json& object, std::vector<std::string>* badKeys) : object_(object), badKeys_(badKeys) {}

    std::optional<std::string> string(const char* key) { return take<std::string>(key, &json::is_string); }
    std::optional<bool> boolean(const char* key) { return take<bool>(key, &json::is_boolean); }
    std::optional<std::int64_t> integer(const char* key) { return take<std::int64_t>(key, &json::is_number_integer); }
    std::optional<std::vector<std::string>> strings(const char* key) {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return std::nullopt;
        if (!it->is_array()) {
            bad(key);
            return std::nullopt;
        }
        std::vector<std::string> out;
        bool dropped = false;
        for (const auto& element : *it) {
            if (element.is_string())
                out.push_back(element.get<std::string>());
            else
                dropped = true;
        }
        if (dropped) bad(key);
        return out;
    }

private:
    template <class T>
    std::optional<T> take(const char* key, bool (json::*is)() const noexcept) {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return std::nullopt;
        if (!((*it).*is)()) {
            bad(key);
            return std::nullopt;
        }
        return it->get<T>();
    }
    void bad(const char* key) {
        if (badKeys_) badKeys_->push_back(key);
    }

    const json& object_;
    std::vector<std::string>* badKeys_;
};

bool isProvider(const std::string& p) { return p == "codex" || p == "openai"; }

AppSettings decodeObject(const json& object, std::vector<std::string>* badKeys) {
    AppSettings s;
    if (!object.is_object()) {
        if (badKeys) badKeys->push_back(std::string(AppSettings::kStorageKey));
        return s;
    }
    Reader r(object, badKeys);
    if (auto v = r.string("llmProvider")) s.llmProvider = *v;
    if (auto v = r.string("codexModel")) s.codexModel = *v;
    if (auto v = r.string("llmBaseURL")) s.llmBaseURL = *v;
    if (auto v = r.string("llmModel")) s.llmModel = *v;
    if (auto v = r.string("llmAPIKey")) s.llmAPIKey = *v;

    s.chatProvider = r.string("chatProvider").value_or(s.llmProvider);
    s.chatCodexModel = r.string("chatCodexModel").value_or(s.codexModel);
    s.chatBaseURL = r.string("chatBaseURL").value_or(s.llmBaseURL);
    s.chatModel = r.string("chatModel").value_or(s.llmModel);
    s.chatAPIKey = r.string("chatAPIKey").value_or(s.llmAPIKey);

    s.judgeProvider = r.string("judgeProvider").value_or("gpt");
    if (s.judgeProvider != "zul") s.judgeProvider = "gpt";
    s.judgeGPTProvider = r.string("judgeGPTProvider").value_or(s.llmProvider);
    s.judgeCodexModel = r.string("judgeCodexModel").value_or(s.codexModel);
    s.judgeBaseURL = r.string("judgeBaseURL").value_or(s.llmBaseURL);
    s.judgeAPIModel = r.string("judgeAPIModel").value_or(s.llmModel);
    s.judgeAPIKey = r.string("judgeAPIKey").value_or(s.llmAPIKey);
    if (auto v = r.string("zulAPIKey")) s.zulAPIKey = *v;

    // Compared before the providers are mended, on purpose: a stored
    // provider this version does not know still counts as what was chosen.
    s.chatSameAsOrganize = r.boolean("chatSameAsOrganize")
                               .value_or(s.chatProvider == s.llmProvider && s.chatCodexModel == s.codexModel &&
                                         s.chatModel == s.llmModel);
    for (std::string* p : {&s.llmProvider, &s.chatProvider, &s.judgeGPTProvider})
        if (!isProvider(*p)) *p = "codex";

    if (auto v = r.boolean("batchEnabled")) s.batchEnabled = *v;
    if (auto v = r.boolean("captureText")) s.captureText = *v;
    if (auto v = r.boolean("captureScreenshots")) s.captureScreenshots = *v;
    if (auto v = r.boolean("watchDownloads")) s.watchDownloads = *v;
    if (auto v = r.boolean("readChatLogs")) s.readChatLogs = *v;
    if (auto v = r.integer("retentionDays"))
        s.retentionDays = std::clamp<std::int64_t>(*v, 0, AppSettings::kMaxRetentionDays);
    if (auto v = r.boolean("showDockIcon")) s.showDockIcon = *v;
    // Lists written by earlier versions hold the Mac's ids and one
    // application under several ids; what is read is kept tidy.
    if (auto v = r.strings("excludedBundles")) s.excludedBundles = PrivacyFilter::tidiedList(*v);
    if (auto v = r.boolean("suggestFolders")) s.suggestFolders = *v;
    if (auto v = r.boolean("screenCards")) s.screenCards = *v;
    if (auto v = r.strings("folderRoots")) s.folderRoots = *v;
    return s;
}

}  // namespace

AppSettings AppSettings::decode(std::string_view text, std::vector<std::string>* badKeys) {
    return decodeObject(json::parse(text, nullptr, false), badKeys);
}

namespace {
bool listed(const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}
}  // namespace

std::string AppSettings::encode(const std::vector<std::string>& unread) const {
    json keysSet = json::array();
    for (auto name : kKeyFields)
        if (!keyField(name)->empty() || listed(unread, name)) keysSet.push_back(name);
    json o = {
        {"llmProvider", llmProvider}, {"codexModel", codexModel}, {"llmBaseURL", llmBaseURL},
        {"llmModel", llmModel}, {"llmAPIKey", ""}, {"chatProvider", chatProvider},
        {"chatCodexModel", chatCodexModel}, {"chatBaseURL", chatBaseURL}, {"chatModel", chatModel},
        {"chatAPIKey", ""}, {"judgeProvider", judgeProvider}, {"judgeGPTProvider", judgeGPTProvider},
        {"judgeCodexModel", judgeCodexModel}, {"judgeBaseURL", judgeBaseURL}, {"judgeAPIModel", judgeAPIModel},
        {"judgeAPIKey", ""}, {"zulAPIKey", ""}, {"chatSameAsOrganize", chatSameAsOrganize},
        {"batchEnabled", batchEnabled}, {"captureText", captureText}, {"captureScreenshots", captureScreenshots},
        {"watchDownloads", watchDownloads}, {"readChatLogs", readChatLogs},
        {"retentionDays", std::clamp<std::int64_t>(retentionDays, 0, kMaxRetentionDays)},
        {"showDockIcon", showDockIcon}, {"excludedBundles", excludedBundles}, {"suggestFolders", suggestFolders},
        {"screenCards", screenCards}, {"folderRoots", folderRoots}, {"apiKeysSet", keysSet},
    };
    return o.dump();
}

std::string* AppSettings::keyField(std::string_view name) {
    return const_cast<std::string*>(static_cast<const AppSettings*>(this)->keyField(name));
}

const std::string* AppSettings::keyField(std::string_view name) const {
    if (name == "llmAPIKey") return &llmAPIKey;
    if (name == "chatAPIKey") return &chatAPIKey;
    if (name == "judgeAPIKey") return &judgeAPIKey;
    if (name == "zulAPIKey") return &zulAPIKey;
    return nullptr;
}

namespace {
// Why the keyring did not serve, as the screens' sentences begin.
std::string keyringReason(const SecretVaultError& failure) {
    switch (failure.kind()) {
        case SecretVaultError::Kind::locked: return "키링이 잠겨 있어";
        case SecretVaultError::Kind::notAnswering: return "키링이 응답하지 않아";
        case SecretVaultError::Kind::unavailable: break;
    }
    return "키링을 쓸 수 없어";
}
}  // namespace

std::string AppSettings::keyNotKept(const SecretVaultError& failure) {
    return keyringReason(failure) + " 이번 실행 동안만 API 키를 씁니다.";
}

std::string AppSettings::keyNotRead(const SecretVaultError& failure) {
    return keyringReason(failure) + " 저장해 둔 API 키를 아직 읽지 못했습니다.";
}

namespace {
// Reads the key `name` into its field; a vault that cannot answer leaves the
// field empty, lists the name as unread and says why.
void readKey(AppSettings& s, std::string_view name, SecretVault* vault, AppSettings::KeyStorage* keyStorage) {
    std::string* field = s.keyField(name);
    const auto unread = [&](const SecretVaultError& failure) {
        if (!keyStorage) return;
        keyStorage->problem = AppSettings::keyNotRead(failure);
        keyStorage->failure = failure;
        if (!listed(keyStorage->unread, name)) keyStorage->unread.emplace_back(name);
    };
    if (!vault) return unread(SecretVaultError("없음"));
    try {
        if (auto secret = vault->read(std::string(name))) *field = *secret;
    } catch (const SecretVaultError& e) {
        unread(e);
    }
}
}  // namespace

AppSettings AppSettings::load(UserDefaults& defaults, SecretVault* vault, KeyStorage* keyStorage) {
    const auto stored = defaults.jsonValue(std::string(kStorageKey));
    if (!stored) return AppSettings();
    const json object = json::parse(*stored, nullptr, false);
    std::vector<std::string> badKeys;
    AppSettings s = decodeObject(object, &badKeys);
    for (const auto& key : badKeys) AppLog::write("설정 값의 형식이 맞지 않아 기본값을 씀: " + key);

    // Keys live in the vault; a key still written in the file (by hand, or by
    // an older version) is taken and moves to the vault at the next save.
    if (auto it = object.find("apiKeysSet"); it != object.end() && it->is_array())
        for (const auto& k : *it)
            if (k.is_string())
                if (const std::string* field = s.keyField(k.get<std::string>()); field && field->empty())
                    readKey(s, k.get<std::string>(), vault, keyStorage);
    return s;
}

AppSettings AppSettings::loadKeysLater(UserDefaults& defaults, KeyStorage& pending) {
    pending = {};
    AppSettings s = load(defaults, nullptr, &pending);
    pending.problem.reset();  // not asked yet is no fault of the vault
    pending.failure.reset();
    return s;
}

void AppSettings::readUnreadKeys(SecretVault* vault, KeyStorage& keyStorage) {
    const auto names = std::exchange(keyStorage.unread, {});
    keyStorage.problem.reset();
    keyStorage.failure.reset();
    for (const auto& name : names)
        if (const std::string* field = keyField(name); field && field->empty()) readKey(*this, name, vault, &keyStorage);
}

AppSettings::KeyStorage AppSettings::save(UserDefaults& defaults, SecretVault* vault,
                                          const std::vector<std::string>& unread) const {
    KeyStorage result;
    for (auto name : kKeyFields) {
        const std::string& key = *keyField(name);
        // What could not be read is not known to be absent: left as it is.
        if (key.empty() && listed(unread, name)) {
            result.unread.emplace_back(name);
            continue;
        }
        if (!vault) {
            if (!key.empty()) result.problem = keyNotKept(SecretVaultError("없음"));
            continue;
        }
        try {
            if (key.empty())
                vault->erase(std::string(name));
            else
                vault->store(std::string(name), key);
        } catch (const SecretVaultError& e) {
            result.failure = e;
            if (!key.empty()) result.problem = keyNotKept(e);
        }
    }
    defaults.setJSON(std::string(kStorageKey), encode(result.unread));
    return result;
}

std::optional<ZulEndpoint> AppSettings::judgeEndpoint() const {
    // A key of blanks is no key: no request could carry it.
    if (judgeProvider != "zul" || Text::trimmed(zulAPIKey).empty()) return std::nullopt;
    return ZulEndpoint{std::string(ZulEndpoint::velquistURL), std::string(ZulEndpoint::defaultModel), zulAPIKey};
}

}  // namespace tessaloom
