#include "TessaloomCore/Platform/SecretVault.hpp"

#include <libsecret/secret.h>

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

[[noreturn]] void raise(GError* error, const char* fallback) {
    std::string message = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    throw SecretVaultError(message);
}

}  // namespace

SecretServiceVault::SecretServiceVault(std::string service) : service_(std::move(service)) {}

std::optional<std::string> SecretServiceVault::read(const std::string& name) {
    const SecretSchema schema = schemaFor(service_);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&schema, nullptr, &error, "account", name.c_str(), nullptr);
    if (error) raise(error, "secret service");
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
}

void SecretServiceVault::store(const std::string& name, const std::string& secret) {
    const SecretSchema schema = schemaFor(service_);
    GError* error = nullptr;
    const std::string label = "OMBRIK " + name;
    const gboolean ok = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                   nullptr, &error, "account", name.c_str(), nullptr);
    if (error || !ok) raise(error, "secret service");
}

void SecretServiceVault::erase(const std::string& name) {
    const SecretSchema schema = schemaFor(service_);
    GError* error = nullptr;
    secret_password_clear_sync(&schema, nullptr, &error, "account", name.c_str(), nullptr);
    if (error) raise(error, "secret service");
}

}  // namespace tessaloom
