// Connector reads that are not built yet. Each answers with a plain refusal
// the model can pass on; this file goes when they are built.
#include "TessaloomCore/Chat/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/ExternalReadConnector.hpp"
#include "TessaloomCore/Chat/RemoteReadConnector.hpp"

namespace tessaloom {
namespace {
[[noreturn]] void notReady() { throw ChatToolError::unavailable("이 커넥터는 아직 준비되지 않았습니다."); }
}  // namespace

ChatToolOutput ChatTools::gmailSearch(const std::string&, int) const { notReady(); }
ChatToolOutput ChatTools::gmailRead(const std::string&, bool) const { notReady(); }
ChatToolOutput ChatTools::driveSearch(const std::string&, bool) const { notReady(); }
ChatToolOutput ChatTools::driveRead(const std::string&) const { notReady(); }
ChatToolOutput ChatTools::notionSearch(const std::string&, bool) const { notReady(); }
ChatToolOutput ChatTools::notionRead(const std::string&) const { notReady(); }
ChatToolOutput ChatTools::remoteRead(const std::string&, const std::string&,
                                     const std::map<std::string, std::string>&) const {
    notReady();
}
bool ChatTools::checkConnector(const std::string&) const { notReady(); }

const std::vector<ExternalReadConnector>& ExternalReadConnector::allCases() {
    static const std::vector<ExternalReadConnector> all{};
    return all;
}
std::optional<ExternalReadConnector> ExternalReadConnector::fromID(std::string_view) { return std::nullopt; }
std::string ExternalReadConnector::id() const { notReady(); }
std::string ExternalReadConnector::name() const { notReady(); }
std::vector<ToolSpec> ExternalReadConnector::specs() const { return {}; }
std::vector<ChatSource> ExternalReadConnector::sources(const std::string&, const std::optional<std::string>&,
                                                       const std::string&, const std::string&, int) const {
    notReady();
}
void ExternalReadConnector::verify(const std::string&, const std::string&) const { notReady(); }

const std::vector<RemoteReadConnector>& RemoteReadConnector::allCases() {
    static const std::vector<RemoteReadConnector> all{};
    return all;
}
std::optional<RemoteReadConnector> RemoteReadConnector::fromID(std::string_view) { return std::nullopt; }
std::string RemoteReadConnector::id() const { notReady(); }
std::string RemoteReadConnector::endpoint() const { notReady(); }
std::string RemoteReadConnector::resource() const { notReady(); }
std::string RemoteReadConnector::metadataURL() const { notReady(); }
std::string RemoteReadConnector::scopes() const { notReady(); }
std::set<std::string> RemoteReadConnector::allowedTools() const { return {}; }
std::vector<ToolSpec> RemoteReadConnector::specs() const { return {}; }
std::string RemoteReadConnector::trustedAuthURL(const std::string&) const { notReady(); }

}  // namespace tessaloom
