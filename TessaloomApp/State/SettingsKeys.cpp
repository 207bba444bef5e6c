#include "TessaloomApp/State/SettingsKeys.hpp"

#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"

#include <QObject>
#include <QTimer>
#include <algorithm>

namespace tessaloom {
namespace {
bool listed(const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}
}  // namespace

SettingsKeys::SettingsKeys(std::shared_ptr<SecretVault> vault, UserDefaults& defaults, AppSettings& settings)
    : vault_(std::move(vault)), defaults_(defaults), settings_(settings) {}

void SettingsKeys::attach(QObject* owner, StartWorker startWorker, std::function<void(bool)> changed,
                          std::chrono::milliseconds retryAfter) {
    owner_ = owner;
    startWorker_ = std::move(startWorker);
    changed_ = std::move(changed);
    retryAfter_ = retryAfter;
}

std::optional<std::string> SettingsKeys::problem() const { return writeProblem_ ? writeProblem_ : readProblem_; }

bool SettingsKeys::saving() const {
    if (!writing_) return false;
    const Batch changed = changedKeys();
    return std::ranges::any_of(changed, [](const auto& key) { return !key.second.empty(); });
}

bool SettingsKeys::unread(std::string_view name) const { return listed(unread_, name); }

void SettingsKeys::load() {
    AppSettings::KeyStorage pending;
    settings_ = AppSettings::loadKeysLater(defaults_, pending);
    unread_ = std::move(pending.unread);
}

void SettingsKeys::read() {
    if (unread_.empty() || reading_ || !owner_) return;
    reading_ = true;
    const auto asked = unread_;
    startWorker_([this, owner = owner_, vault = vault_, asked](std::stop_token) {
        AppSettings read;
        AppSettings::KeyStorage left{std::nullopt, asked, std::nullopt};
        read.readUnreadKeys(vault.get(), left);
        QMetaObject::invokeMethod(
            owner.data(),
            [this, owner, read = std::move(read), left = std::move(left), asked] {
                if (owner) take(read, left, asked);
            },
            Qt::QueuedConnection);
    });
}

void SettingsKeys::take(const AppSettings& read, const AppSettings::KeyStorage& left,
                        const std::vector<std::string>& asked) {
    reading_ = false;
    bool arrived = false;
    for (const auto& name : asked) {
        // A key the user typed or cleared since is no longer the keyring's to give.
        if (!unread(name) || listed(left.unread, name)) continue;
        std::erase(unread_, name);
        const std::string& key = *read.keyField(name);
        kept_[name] = key;
        std::string& field = *settings_.keyField(name);
        if (field.empty() && !key.empty()) {
            field = key;
            arrived = true;
        }
    }
    // Nothing is saved: the settings file already says what it said.
    readProblem_ = left.problem;
    if (left.failure) {
        AppLog::write("저장된 API 키를 키링에서 읽지 못함: " + std::string(left.failure->what()));
        retryLater(*left.failure);
    } else if (writeFailed_) {
        // The keyring answers again: what it could not keep before goes
        // now, and it no longer says that it cannot.
        writeProblem_.reset();
        write();
    }
    changed_(arrived);
}

void SettingsKeys::retryLater(const SecretVaultError& failure) {
    // A locked keyring is opened by a prompt that each read would raise
    // again: it waits for the user's next change instead.
    if (failure.kind() == SecretVaultError::Kind::locked || retrying_ || !owner_) return;
    retrying_ = true;
    QTimer::singleShot(retryAfter_, owner_, [this] {
        retrying_ = false;
        read();
        if (writeFailed_) write();
    });
}

void SettingsKeys::save() {
    // A key typed where one was still unread replaces it.
    std::erase_if(unread_, [&](const std::string& name) { return !settings_.keyField(name)->empty(); });
    if (unread_.empty()) readProblem_.reset();
    defaults_.setJSON(std::string(AppSettings::kStorageKey), settings_.encode(unread_));
    read();
    write();
}

bool SettingsKeys::forget(const std::vector<std::string>& names) {
    return std::erase_if(unread_, [&](const std::string& name) { return listed(names, name); }) > 0;
}

SettingsKeys::Batch SettingsKeys::changedKeys() const {
    Batch out;
    for (auto name : AppSettings::kKeyFields) {
        if (unread(name)) continue;
        const std::string& key = *settings_.keyField(name);
        const auto it = kept_.find(name);
        if (it == kept_.end() || it->second != key) out.emplace_back(name, key);
    }
    return out;
}

void SettingsKeys::write() {
    if (!owner_) return;
    // The newest settings win: a save meanwhile is written once this ends,
    // as the settings are then.
    if (writing_) {
        again_ = true;
        return;
    }
    Batch batch = changedKeys();
    if (batch.empty()) return;
    writing_ = true;
    startWorker_([this, owner = owner_, vault = vault_, batch = std::move(batch)](std::stop_token) {
        std::size_t done = 0;
        std::optional<SecretVaultError> failure;
        for (const auto& [name, key] : batch) {
            try {
                if (!vault) throw SecretVaultError("없음");
                if (key.empty())
                    vault->erase(name);
                else
                    vault->store(name, key);
            } catch (const SecretVaultError& e) {
                // A keyring that refused one key refuses the rest as well:
                // they wait for the next try rather than for its time-out each.
                failure = e;
                break;
            }
            ++done;
        }
        QMetaObject::invokeMethod(
            owner.data(),
            [this, owner, batch, done, failure] {
                if (owner) written(batch, done, failure);
            },
            Qt::QueuedConnection);
    });
}

void SettingsKeys::written(const Batch& batch, std::size_t done, const std::optional<SecretVaultError>& failure) {
    writing_ = false;
    for (std::size_t i = 0; i < done; ++i) kept_[batch[i].first] = batch[i].second;
    writeFailed_ = failure.has_value();
    writeProblem_.reset();
    if (failure) {
        AppLog::write("API 키를 키링에 쓰지 못함: " + std::string(failure->what()));
        // A key left in the keyring after the user cleared it is tried again
        // quietly; a key the user gave that it did not keep is said.
        if (std::any_of(batch.begin() + std::ptrdiff_t(done), batch.end(), [](const auto& k) { return !k.second.empty(); }))
            writeProblem_ = AppSettings::keyNotKept(*failure);
        retryLater(*failure);
    } else if (readProblem_) {
        // The keyring answers again: the keys it could not give are asked for.
        readProblem_.reset();
        read();
    }
    if (std::exchange(again_, false)) write();
    changed_(false);
}

}  // namespace tessaloom
