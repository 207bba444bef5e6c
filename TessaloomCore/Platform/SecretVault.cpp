#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tessaloom {
namespace {

SecretSchema schemaFor(const std::string& service) {
    SecretSchema schema{};
    schema.name = service.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

const char* kLockedText = "키링이 잠겨 있어 저장된 키를 읽거나 바꿀 수 없습니다. 키링의 잠금을 푼 뒤 다시 시도하세요.";
const char* kSilentText = "키링이 응답하지 않아 저장된 키를 읽거나 바꿀 수 없습니다. 키링 프로그램을 확인한 뒤 다시 시도하세요.";

// The calls of one vault operation, cancelled together once `limit` has
// passed: a service that hangs or a prompt nobody answers ends there.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : cancellable_(g_cancellable_new()), timer_([this, limit](std::stop_token stop) {
              std::unique_lock lock(mutex_);
              wake_.wait_for(lock, stop, limit, [] { return false; });
              if (!stop.stop_requested()) g_cancellable_cancel(cancellable_);
          }) {}
    ~Deadline() {
        timer_.request_stop();
        timer_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* cancellable() const { return cancellable_; }
    bool passed() const { return g_cancellable_is_cancelled(cancellable_); }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread timer_;
};

[[noreturn]] void raise(GError* error, const Deadline* deadline = nullptr) {
    const bool locked = error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
    // The bus gives up on a call it waited for before the deadline does: a
    // service that let it time out did not answer either.
    const bool timedOut = error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT;
    std::string detail = error && error->message ? error->message : "";
    if (error) g_error_free(error);
    if ((deadline && deadline->passed()) || timedOut)
        throw SecretVaultError(kSilentText, SecretVaultError::Kind::notAnswering);
    if (locked) throw SecretVaultError(kLockedText, SecretVaultError::Kind::locked);
    throw SecretVaultError("비밀 저장소(Secret Service)에 연결할 수 없습니다" + (detail.empty() ? "" : " (" + detail + ")"));
}

struct Attributes {
    explicit Attributes(const SecretSchema& schema, const std::string& name)
        : table(secret_attributes_build(&schema, "account", name.c_str(), nullptr)) {}
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* table;
};

// The items a search found, owned.
struct Items {
    ~Items() { g_list_free_full(list, g_object_unref); }
    std::vector<SecretItem*> all() const {
        std::vector<SecretItem*> out;
        for (GList* l = list; l; l = l->next) out.push_back(SECRET_ITEM(l->data));
        return out;
    }
    GList* list = nullptr;
};

}  // namespace

SecretServiceVault::SecretServiceVault(std::string service, std::chrono::milliseconds answerTime)
    : service_(std::move(service)), answerTime_(answerTime) {}

namespace {

// The process's one proxy of the session bus's Secret Service, owned.
struct Service {
    explicit Service(const Deadline& deadline) {
        GError* error = nullptr;
        service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
        if (error || !service) raise(error, &deadline);
    }
    ~Service() { g_object_unref(service); }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    SecretService* service = nullptr;
};

}  // namespace

std::optional<std::string> SecretServiceVault::read(const std::string& name) {
    WaitCheck::mayWait("keyring");
    const Deadline deadline(answerTime_);
    const Service c(deadline);
    const SecretSchema schema = schemaFor(service_);
    const Attributes attributes(schema, name);
    GError* error = nullptr;
    // Unlocking asks the desktop to prompt the user; an item that stays
    // locked is a keyring the user did not open, not a missing key.
    Items found{secret_service_search_sync(c.service, &schema, attributes.table,
                                           SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                                           deadline.cancellable(), &error)};
    if (error) raise(error, &deadline);
    const auto items = found.all();
    if (items.empty()) return std::nullopt;
    SecretItem* item = items.front();
    if (secret_item_get_locked(item)) throw SecretVaultError(kLockedText, SecretVaultError::Kind::locked);
    SecretValue* value = secret_item_get_secret(item);
    if (!value) {
        if (!secret_item_load_secret_sync(item, deadline.cancellable(), &error)) raise(error, &deadline);
        value = secret_item_get_secret(item);
        if (!value) raise(nullptr);
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return secret;
}

void SecretServiceVault::store(const std::string& name, const std::string& secret) {
    WaitCheck::mayWait("keyring");
    const Deadline deadline(answerTime_);
    const Service c(deadline);
    const SecretSchema schema = schemaFor(service_);
    const Attributes attributes(schema, name);
    const std::string label = "OMBRIK " + name;
    SecretValue* value = secret_value_new(secret.data(), gssize(secret.size()), "text/plain");
    GError* error = nullptr;
    const gboolean ok = secret_service_store_sync(c.service, &schema, attributes.table, SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), value, deadline.cancellable(), &error);
    secret_value_unref(value);
    if (error || !ok) raise(error, &deadline);
}

void SecretServiceVault::erase(const std::string& name) {
    WaitCheck::mayWait("keyring");
    const Deadline deadline(answerTime_);
    const Service c(deadline);
    const SecretSchema schema = schemaFor(service_);
    const Attributes attributes(schema, name);
    GError* error = nullptr;
    Items found{secret_service_search_sync(c.service, &schema, attributes.table,
                                           SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                           deadline.cancellable(), &error)};
    if (error) raise(error, &deadline);
    for (SecretItem* item : found.all()) {
        if (secret_item_get_locked(item)) throw SecretVaultError(kLockedText, SecretVaultError::Kind::locked);
        if (!secret_item_delete_sync(item, deadline.cancellable(), &error)) raise(error, &deadline);
    }
}

}  // namespace tessaloom
