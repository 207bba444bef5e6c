#pragma once
#include "TessaloomCore/LLM/ZulClient.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class SecretVault;
class UserDefaults;

// The user's settings of the whole program, stored as one JSON object under
// "tessaloom.settings.v1" in the program's defaults file. The four API keys
// are not written there: they go to the secret vault, and the file only
// records which of them are set.
struct AppSettings {
    std::string llmProvider = "codex";
    std::string codexModel;
    std::string llmBaseURL = "http://localhost:5010/v1";
    std::string llmModel = "gpt-5.4-mini";
    std::string llmAPIKey;
    std::string chatProvider = "codex";
    std::string chatCodexModel;
    std::string chatBaseURL = "http://localhost:5010/v1";
    std::string chatModel = "gpt-5.4-mini";
    std::string chatAPIKey;
    std::string judgeProvider = "gpt";
    std::string judgeGPTProvider = "codex";
    std::string judgeCodexModel;
    std::string judgeBaseURL = "http://localhost:5010/v1";
    std::string judgeAPIModel = "gpt-5.4-mini";
    std::string judgeAPIKey;
    std::string zulAPIKey;
    bool chatSameAsOrganize = true;
    bool batchEnabled = true;
    bool captureText = true;
    bool captureScreenshots = true;
    bool watchDownloads = true;
    bool readChatLogs = true;
    std::int64_t retentionDays = 7;
    bool showDockIcon = true;
    std::vector<std::string> excludedBundles;
    bool suggestFolders = true;
    bool screenCards = true;
    // The desktop and documents folders, as the desktop names them
    // ("~/바탕화면" on a Korean one), else ~/Desktop and ~/Documents.
    std::vector<std::string> folderRoots;

    AppSettings();
    bool operator==(const AppSettings&) const = default;

    static constexpr std::string_view kStorageKey = "tessaloom.settings.v1";
    // Screenshot retention outside this range is brought into it: 0 keeps
    // every capture, and no count can make the collectors delete today's.
    static constexpr std::int64_t kMaxRetentionDays = 3650;
    static constexpr std::array<std::string_view, 4> kKeyFields{"llmAPIKey", "chatAPIKey", "judgeAPIKey", "zulAPIKey"};

    // The stored object, read key by key: a key that is absent, null or of
    // the wrong type takes its fallback, and the names of wrong-typed keys
    // are added to `badKeys`. Text that is no JSON object gives the defaults.
    static AppSettings decode(std::string_view json, std::vector<std::string>* badKeys = nullptr);
    // Every field under its name, API keys blank; "apiKeysSet" lists the
    // key fields that hold a key, and the `unread` ones, whose key the vault
    // could not give and which therefore still count as set.
    std::string encode(const std::vector<std::string>& unread = {}) const;

    // What load and save found wrong with the secret vault, for the settings
    // screen; none when the keys are kept. `unread` names the key fields that
    // are set but could not be read (a locked or absent keyring): they stay
    // empty for this run, and a save neither erases nor forgets them.
    struct KeyStorage {
        std::optional<std::string> problem;
        std::vector<std::string> unread;
        std::optional<SecretVaultError> failure;  // what the vault said, for the log
    };
    static AppSettings load(UserDefaults& defaults, SecretVault* vault, KeyStorage* keyStorage = nullptr);
    // The settings without asking the vault: the key fields it keeps stay
    // empty and are listed in `pending.unread`, to be read with
    // `readUnreadKeys` where a slow keyring holds nothing up.
    static AppSettings loadKeysLater(UserDefaults& defaults, KeyStorage& pending);
    // Reads again the keys `keyStorage` lists as unread (the keyring may have
    // been unlocked since), fills those that come back and drops them from the list.
    void readUnreadKeys(SecretVault* vault, KeyStorage& keyStorage);
    // Writes the settings file and the keys; a key the vault cannot keep
    // stays in this value for this run only and is reported. Key fields in
    // `unread` that are still empty are left in the vault as they are.
    KeyStorage save(UserDefaults& defaults, SecretVault* vault, const std::vector<std::string>& unread = {}) const;
    // What the screens say, in one short sentence, of keys the vault could
    // not keep (what the user typed then serves this run only) or could not
    // give; the vault's own words are for the log.
    static std::string keyNotKept(const SecretVaultError& failure);
    static std::string keyNotRead(const SecretVaultError& failure);

    std::string* keyField(std::string_view name);
    const std::string* keyField(std::string_view name) const;

    std::optional<ZulEndpoint> judgeEndpoint() const;
    static const std::string zulSite;
};

}  // namespace tessaloom
