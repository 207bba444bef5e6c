// The ChatGPT account's model list, model verification and usage windows.
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/LLM/Codex/CodexResponsesClient.hpp"
#include "TessaloomCore/LLM/Codex/CodexRuntime.hpp"
#include "TessaloomCore/Support/BoundedJSON.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <future>

namespace tessaloom {

namespace {

using json = nlohmann::json;

CodexCredentials askCredentials(CodexCredentialProviding& auth, std::stop_token stop) {
    try {
        return auth.credentials(stop);
    } catch (const CodexAuthError& e) {
        throw LLMError::auth(e.description());
    }
}

HTTPResponse get(const HTTPClient& http, HTTPRequest request, std::stop_token stop) {
    request.idleTimeout = 20;
    request.maxBodyBytes = 4u << 20;
    request.credentialHeaders = {"chatgpt-account-id"};
    HTTPResponse response;
    try {
        response = http.send(request, stop);
    } catch (const Error& e) {
        throw LLMError::transport(e.description());
    }
    if (response.status < 200 || response.status > 299)
        throw LLMError::http(response.status, Text::isValidUTF8(response.body) ? Text::prefix(response.body, 300) : "");
    return response;
}

constexpr double kMaxWindowSeconds = 366.0 * 86400;

std::optional<CodexUsage::Window> windowOf(const json& limit, const char* key) {
    if (!limit.is_object()) return std::nullopt;
    auto it = limit.find(key);
    if (it == limit.end() || !it->is_object()) return std::nullopt;
    auto used = it->find("used_percent");
    if (used == it->end() || !used->is_number()) return std::nullopt;
    CodexUsage::Window w;
    w.usedPercent = used->get<double>();
    // The screens round the share to a whole number: it must be one.
    if (!std::isfinite(w.usedPercent)) return std::nullopt;
    w.usedPercent = std::clamp(w.usedPercent, 0.0, 100.0);
    if (auto s = it->find("limit_window_seconds"); s != it->end() && s->is_number()) {
        // Converting a double beyond the integer range is undefined; a
        // window longer than a year is not a usage window either.
        const double seconds = s->get<double>();
        if (std::isfinite(seconds) && seconds >= 0 && seconds <= kMaxWindowSeconds)
            w.windowSeconds = static_cast<std::int64_t>(seconds);
    }
    if (auto r = it->find("reset_at"); r != it->end() && r->is_number()) {
        const double at = r->get<double>();
        if (std::isfinite(at) && at >= 0) w.resetAt = at;
    }
    return w;
}

bool isCancellation(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

double CodexUsage::Window::remainingPercent() const {
    if (!std::isfinite(usedPercent)) return 0;
    return std::clamp(100 - usedPercent, 0.0, 100.0);
}

std::string CodexUsage::Window::label() const {
    const double hours = static_cast<double>(windowSeconds) / 3600;
    if (hours >= 48) return std::to_string(std::llround(hours / 24)) + "일";
    if (hours >= 1) return std::to_string(std::llround(hours)) + "시간";
    return std::to_string(std::max<std::int64_t>(1, windowSeconds / 60)) + "분";
}

std::vector<CodexModel> CodexResponsesClient::listModels(CodexCredentialProviding& auth, const HTTPClient& http,
                                                         const std::string& host, std::stop_token stop) {
    const CodexCredentials credentials = askCredentials(auth, stop);
    const std::string version = CodexRuntime::clientVersion().value_or(kFallbackClientVersion);

    HTTPRequest request;
    request.url = URLText::addingQueryItem(modelsEndpoint(host), "client_version", version);
    request.headers = {{"Authorization", "Bearer " + credentials.accessToken}};
    if (credentials.accountId) request.headers.emplace_back("chatgpt-account-id", *credentials.accountId);
    request.headers.emplace_back("originator", "codex_cli_rs");
    const HTTPResponse response = get(http, request, stop);

    const json body = BoundedJSON::parse(response.body);
    const auto allObjects = [](const json& a) {
        return a.is_array() && std::all_of(a.begin(), a.end(), [](const json& e) { return e.is_object(); });
    };
    json entries = json::array();
    if (body.is_object() && body.contains("models") && allObjects(body["models"])) entries = body["models"];
    else if (allObjects(body)) entries = body;

    std::vector<const json*> kept;
    for (const json& e : entries) {
        auto visibility = e.find("visibility");
        if (visibility == e.end() || !visibility->is_string() || visibility->get<std::string>() == "list") kept.push_back(&e);
    }
    const auto priority = [](const json* e) {
        auto p = e->find("priority");
        return p != e->end() && p->is_number() ? p->get<double>() : 99.0;
    };
    std::stable_sort(kept.begin(), kept.end(), [&](const json* a, const json* b) { return priority(a) < priority(b); });

    std::vector<CodexModel> models;
    for (const json* e : kept) {
        auto slug = e->find("slug");
        if (slug == e->end() || !slug->is_string()) continue;
        CodexModel m{slug->get<std::string>(), slug->get<std::string>(), std::nullopt};
        if (auto d = e->find("display_name"); d != e->end() && d->is_string()) m.displayName = d->get<std::string>();
        if (auto r = e->find("default_reasoning_level"); r != e->end() && r->is_string()) m.defaultEffort = r->get<std::string>();
        models.push_back(std::move(m));
    }
    return models;
}

CodexModelVerification CodexResponsesClient::verifyModels(const std::vector<CodexModel>& candidates,
                                                          const ModelCheck& check, std::stop_token stop) {
    CodexModelVerification out;
    for (const auto& candidate : candidates) {
        throwIfCancelled(stop);
        std::exception_ptr failure;
        try {
            check(candidate, stop);
        } catch (...) {
            failure = std::current_exception();
        }
        if (stop.stop_requested() || (failure && isCancellation(failure))) throw CancellationError();
        if (!failure) {
            out.models.push_back(candidate);
            continue;
        }

        std::string message;
        bool accountProblem = false;
        try {
            std::rethrow_exception(failure);
        } catch (const LLMError& e) {
            message = e.description();
            accountProblem = e.kase() == LLMError::Case::auth ||
                             (e.kase() == LLMError::Case::http && (e.status() == 401 || e.status() == 403 || e.status() == 429));
        } catch (const CodexAuthError& e) {
            message = e.description();
            accountProblem = true;
        } catch (const std::exception& e) {
            message = e.what();
        }

        const std::string lower = Text::lowercased(message);
        const bool notOffered = lower.find("model") != std::string::npos &&
                                (lower.find("not supported") != std::string::npos ||
                                 lower.find("model_not_found") != std::string::npos ||
                                 lower.find("requires a newer version of codex") != std::string::npos);
        if (notOffered) continue;
        out.failures.push_back({candidate, message});
        if (accountProblem) {
            out.isComplete = false;
            return out;
        }
    }
    return out;
}

CodexUsage CodexResponsesClient::fetchUsage(CodexCredentialProviding& auth, const HTTPClient& http,
                                            const std::string& host, std::stop_token stop) {
    const CodexCredentials credentials = askCredentials(auth, stop);
    HTTPRequest request;
    request.url = usageEndpoint(host);
    request.headers = {{"Authorization", "Bearer " + credentials.accessToken}};
    if (credentials.accountId) request.headers.emplace_back("ChatGPT-Account-Id", *credentials.accountId);
    request.headers.emplace_back("User-Agent", "codex-cli");
    const HTTPResponse response = get(http, request, stop);

    const json body = BoundedJSON::parse(response.body);
    if (body.is_discarded() || !body.is_object()) throw LLMError::noJSON("사용량 응답");
    CodexUsage usage;
    if (auto p = body.find("plan_type"); p != body.end() && p->is_string()) usage.planType = p->get<std::string>();
    if (auto limit = body.find("rate_limit"); limit != body.end()) {
        usage.primary = windowOf(*limit, "primary_window");
        usage.secondary = windowOf(*limit, "secondary_window");
    }
    return usage;
}

}  // namespace tessaloom
