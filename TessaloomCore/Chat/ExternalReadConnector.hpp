#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// A service read with a credential the user pasted or signed in with: one
// search tool and (but Slack) one read tool, restricted to the resource the
// user named when connecting. Every access is an HTTPS GET.
class ExternalReadConnector {
public:
    enum class Case { figma, slack, discord, higgsfield, canva, lovable };

    explicit ExternalReadConnector(Case c) : case_(c) {}
    // In catalogue order.
    static const std::vector<ExternalReadConnector>& allCases();
    // Exact, case-sensitive id; nothing for any other text.
    static std::optional<ExternalReadConnector> fromID(std::string_view id);

    Case kase() const { return case_; }
    std::string id() const;
    std::string name() const;
    std::vector<ToolSpec> specs() const;

    // One search (no reference) or one read of a single item.
    std::vector<ChatSource> sources(const std::string& query, const std::optional<std::string>& reference,
                                    const std::string& token, const std::string& resource, int limit,
                                    std::stop_token stop = {}) const;
    // One real read with the credential before it is stored; throws
    // ChatToolError with what is wrong.
    void verify(const std::string& token, const std::string& resource) const;

    friend bool operator==(ExternalReadConnector a, ExternalReadConnector b) { return a.case_ == b.case_; }

private:
    Case case_;
};

}  // namespace tessaloom
