#pragma once
#include "TessaloomApp/Model/AppSettings.hpp"

#include <QPointer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom {

class UserDefaults;

// The API keys the settings name, which the keyring keeps rather than the
// settings file. The keyring may be slow, locked behind a prompt or not
// answering at all, and the window never waits for it: the settings come
// from their file and go back to it at once, while the keys are read and
// written on workers and land on the GUI thread. A key the user typed stays
// in the settings until the keyring has kept it; one the keyring could not
// keep is written again at the next save. GUI thread only.
class SettingsKeys {
public:
    using StartWorker = std::function<std::stop_source(std::function<void(std::stop_token)>)>;

    // The keys are read into and written from `settings`, the program's one
    // record of them.
    SettingsKeys(std::shared_ptr<SecretVault> vault, UserDefaults& defaults, AppSettings& settings);
    // Where the keyring's work runs, and who hears on the GUI thread, while
    // `owner` lives, that what this publishes changed (and whether keys came
    // from the keyring that the clients should take up). A keyring that did
    // not answer, or was not there, is asked again after `retryAfter`. Before
    // any read.
    void attach(QObject* owner, StartWorker startWorker, std::function<void(bool keysArrived)> changed,
                std::chrono::milliseconds retryAfter);

    // Why keys could not be read or kept (a locked, absent or silent
    // keyring), in Korean; none from the moment the keyring answers again.
    std::optional<std::string> problem() const;
    // A key the user gave is on its way to the keyring.
    bool saving() const;
    // The keyring is being read or written.
    bool busy() const { return reading_ || writing_; }
    // The keyring keeps a key under this field's name that has not been read
    // (yet): the field is empty, and a save leaves the kept key alone.
    bool unread(std::string_view name) const;

    // Fills the settings from their file; the keys they name are still to read.
    void load();
    // Reads the keys still to read on a worker, unless a read is under way.
    void read();
    // Writes the settings file now and the keys that changed on a worker,
    // one write at a time: a save while one runs is written after it, as the
    // settings are then. Keys still unread are asked for again.
    void save();
    // The user cleared these keys while they were still unread: the next
    // save erases them, and no read under way brings them back. Whether any was.
    bool forget(const std::vector<std::string>& names);

private:
    using Batch = std::vector<std::pair<std::string, std::string>>;
    void take(const AppSettings& read, const AppSettings::KeyStorage& left, const std::vector<std::string>& asked);
    // The keys whose value differs from what the keyring is known to hold.
    Batch changedKeys() const;
    void write();
    void written(const Batch& batch, std::size_t done, const std::optional<SecretVaultError>& failure);
    // Asks the keyring again later for what it did not read or keep, unless
    // the user has to open it first.
    void retryLater(const SecretVaultError& failure);

    std::shared_ptr<SecretVault> vault_;
    UserDefaults& defaults_;
    AppSettings& settings_;
    QPointer<QObject> owner_;
    StartWorker startWorker_;
    std::function<void(bool)> changed_;
    std::chrono::milliseconds retryAfter_{0};
    bool retrying_ = false;

    std::vector<std::string> unread_;
    // What the keyring is known to hold under each key's name ("" for
    // nothing), as last read or written; a name not in it is unknown.
    std::map<std::string, std::string, std::less<>> kept_;
    std::optional<std::string> readProblem_;
    std::optional<std::string> writeProblem_;
    bool reading_ = false;
    bool writing_ = false;
    bool again_ = false;  // a save came while the write ran
    bool writeFailed_ = false;
};

}  // namespace tessaloom
