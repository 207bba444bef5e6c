#pragma once
#include <string>

namespace tessaloom {

class SecretVault;

// The connectors' items in the desktop's secret store: tokens under
// "plugin-" + connector id, optional client settings under "plugin-" +
// setting key, registered MCP clients under "connector-oauth-client-" + id.
// Stateless; every call asks the store. A store that cannot answer is a
// ChatToolError saying so: there is no fallback to a file.
class ChatSecrets {
public:
    explicit ChatSecrets(SecretVault& vault) : vault_(vault) {}

    // The stored text, "" when nothing (or nothing readable as UTF-8) is stored.
    std::string load(const std::string& account) const;
    // Stores the value trimmed; an empty value deletes the item.
    void save(const std::string& value, const std::string& account) const;

private:
    SecretVault& vault_;
};

}  // namespace tessaloom
