#include "TessaloomApp/State/SettingsKeys.hpp"

#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"

#include <QObject>
#include <QPointer>
#include <algorithm>

namespace tessaloom {

SettingsKeys::SettingsKeys(std::shared_ptr<SecretVault> vault, UserDefaults& defaults)
    : vault_(std::move(vault)), defaults_(defaults) {}

AppSettings SettingsKeys::load() { return AppSettings::loadKeysLater(defaults_, storage_); }

void SettingsKeys::read(QObject* owner, const StartWorker& startWorker, AppSettings& settings,
                        std::function<void(bool)> done) {
    if (storage_.unread.empty()) return;
    const auto asked = storage_.unread;
    reading_ = true;
    QPointer<QObject> context(owner);
    startWorker([this, context, vault = vault_, asked, &settings, done = std::move(done)](std::stop_token) {
        AppSettings read;
        AppSettings::KeyStorage left{std::nullopt, asked};
        read.readUnreadKeys(vault.get(), left);
        QMetaObject::invokeMethod(
            context.data(),
            [this, context, &settings, read = std::move(read), left = std::move(left), asked, done] {
                if (context) done(take(settings, read, left, asked));
            },
            Qt::QueuedConnection);
    });
}

bool SettingsKeys::take(AppSettings& settings, const AppSettings& read, const AppSettings::KeyStorage& left,
                        const std::vector<std::string>& asked) {
    reading_ = false;
    bool arrived = false;
    for (const auto& name : asked) {
        // A save since the start asked the keyring itself and took what it gave.
        if (std::ranges::find(storage_.unread, name) == storage_.unread.end()) continue;
        if (std::ranges::find(left.unread, name) != left.unread.end()) continue;
        std::erase(storage_.unread, name);
        std::string* field = settings.keyField(name);
        const std::string* key = read.keyField(name);
        if (field && key && field->empty() && !key->empty()) {
            *field = *key;
            arrived = true;
        }
    }
    // Nothing is saved: the settings file already says what it said.
    storage_.problem = left.problem;
    return arrived;
}

void SettingsKeys::save(AppSettings& settings) {
    if (!storage_.unread.empty() && !reading_) settings.readUnreadKeys(vault_.get(), storage_);
    const auto saved = settings.save(defaults_, vault_.get(), storage_.unread);
    const auto problem = saved.problem ? saved.problem : storage_.problem;
    storage_ = saved;
    storage_.problem = problem;
}

}  // namespace tessaloom
