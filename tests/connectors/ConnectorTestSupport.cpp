#include "connectors/ConnectorTestSupport.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

namespace tessaloom::testing {

std::map<std::string, std::string> queryOf(const std::string& url) {
    std::map<std::string, std::string> items;
    const auto parts = URLParts::parse(url);
    if (!parts) return items;
    for (const auto& item : parts->queryItems())
        items[percentDecoded(item.name).value_or("")] = percentDecoded(item.value.value_or("")).value_or("");
    return items;
}

std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const ChatToolError& e) {
        return e.message();
    }
    return "(no error)";
}

int browse(const std::string& url) {
    const auto parts = URLParts::parse(url);
    if (!parts || !parts->port) return 0;
    httplib::Client client("127.0.0.1", *parts->port);
    client.set_read_timeout(10, 0);
    const std::string target = parts->path + (parts->query ? "?" + *parts->query : "");
    const auto result = client.Get(target);
    return result ? result->status : 0;
}

void ConnectorFixture::followRedirect(const std::string& auth, std::map<std::string, std::string> items) {
    const auto query = queryOf(auth);
    items.emplace("code", "the-code");
    std::string target = query.at("redirect_uri") + "?state=" + URLText::percentEncoded(query.at("state"));
    for (const auto& [name, value] : items) target += "&" + name + "=" + URLText::percentEncoded(value);
    browse(target);
}

namespace {
std::string serviceName() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("com.ombrik.test.") + (info ? info->name() : "none") + "." + std::to_string(::getpid()) + "." +
           std::to_string(counter++);
}
}  // namespace

ConnectorFixture::ConnectorFixture() : vault(serviceName()) {
    browser = [](const std::string& url) { followRedirect(url); };
}

ConnectorFixture::~ConnectorFixture() {
    std::lock_guard lock(mutex_);
    browsers_.clear();
}

ConnectorAuthOptions ConnectorFixture::options() {
    ConnectorAuthOptions o;
    const std::string base = provider.url();
    o.endpoints = {base + "/google/auth", base + "/google/token", base + "/slack/authorize",
                   base + "/slack/token", base + "/canva/authorize", base + "/canva/token",
                   base + "/github/device", base + "/github/token", base + "/notion/token"};
    o.openURL = [this](const std::string& url) {
        std::lock_guard lock(mutex_);
        opened.push_back(url);
        if (browser) browsers_.emplace_back([this, url] { browser(url); });
        return true;
    };
    o.environment = [this](const std::string& name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return it->second;
    };
    o.verifyExternal = [this](const std::string& id, const std::string& token, const std::string& resource) {
        verified.emplace_back(id, token, resource);
        if (verifyFails) verifyFails(id, token);
    };
    o.remoteServer = [base](const std::string& id) -> std::optional<RemoteSignIn> {
        if (id != "notion" && id != "higgsfield" && id != "lovable") return std::nullopt;
        return RemoteSignIn{base + "/" + id + "/.well-known/oauth-authorization-server",
                            id == "notion" ? "default" : "openid email offline_access", "https://mcp.example/" + id,
                            [base](const std::string& text) {
                                if (!text.starts_with(base + "/"))
                                    throw ChatToolError::unavailable("공급자의 인증 주소를 확인할 수 없습니다.");
                                return text;
                            }};
    };
    o.proveRemote = [this](const std::string& id, const std::string& token) {
        proved.emplace_back(id, token);
        if (proofFails) throw ChatToolError::unavailable("커넥터 도구 목록을 끝까지 확인할 수 없습니다.");
    };
    o.clock = [this] { return now; };
    o.sleep = [this](double seconds, std::stop_token) {
        slept.push_back(seconds);
        now += seconds;
    };
    o.loopback = {.port = 0, .wait = 20, .readTimeout = 0.3};
    o.slackWait = 20;
    return o;
}

ConnectorAuth& ConnectorFixture::auth() {
    if (!auth_) auth_.emplace(vault, options());
    return *auth_;
}

}  // namespace tessaloom::testing
