#pragma once
#include "TessaloomApp/Model/AppSettings.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QObject;

namespace tessaloom {

class SecretVault;
class UserDefaults;

// The API keys the settings name, which the keyring keeps rather than the
// settings file. The keyring may be slow, locked behind a prompt or not
// answering at all: the settings come from their file at once, the keys
// from a worker later. GUI thread only.
class SettingsKeys {
public:
    using StartWorker = std::function<std::stop_source(std::function<void(std::stop_token)>)>;

    SettingsKeys(std::shared_ptr<SecretVault> vault, UserDefaults& defaults);

    // Why keys could not be read or kept (a locked or absent keyring), in
    // Korean; none when they are.
    const std::optional<std::string>& problem() const { return storage_.problem; }

    // The settings from their file, the keys they name still to read.
    AppSettings load();
    // Reads the keys still to read on a worker. Back on the GUI thread, while
    // `owner` lives, the keys that came fill the fields of `settings` that are
    // still empty, and `done` learns whether any did.
    void read(QObject* owner, const StartWorker& startWorker, AppSettings& settings, std::function<void(bool)> done);
    // Writes `settings` to the settings file and the keyring. Keys the
    // keyring could not give are asked for again first (it may have been
    // unlocked since) unless the first read still waits for them; those
    // still unread are left in the keyring untouched.
    void save(AppSettings& settings);

private:
    bool take(AppSettings& settings, const AppSettings& read, const AppSettings::KeyStorage& left,
              const std::vector<std::string>& asked);

    std::shared_ptr<SecretVault> vault_;
    UserDefaults& defaults_;
    AppSettings::KeyStorage storage_;
    // The first read is under way on a worker: a save meanwhile leaves the
    // unread keys to it instead of asking the keyring on the GUI thread.
    bool reading_ = false;
};

}  // namespace tessaloom
