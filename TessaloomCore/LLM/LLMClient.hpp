#pragma once
// The contract of every pipeline model call: one forced tool call, its
// arguments back, with the model's name and token counts.
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Support/Error.hpp"

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

struct ToolSpec {
    std::string name;         // snake-case verb phrase, e.g. "assign_rows"
    std::string description;  // one sentence for the model
    JSONValue parameters;     // JSON Schema of the arguments, an object
};

struct LLMResult {
    std::string arguments;  // UTF-8 JSON text of one object
    std::string model;      // as the server reported it, else the configured one
    std::int64_t promptTokens = 0;
    std::int64_t completionTokens = 0;
    std::string raw;        // the whole response text as received
};

class LLMError : public Error {
public:
    enum class Case { http, noJSON, transport, auth, backend };
    LLMError(Case c, std::string text, std::int64_t status = 0) : case_(c), text_(std::move(text)), status_(status) {}
    static LLMError http(std::int64_t status, std::string body) { return LLMError(Case::http, std::move(body), status); }
    static LLMError noJSON(std::string text) { return LLMError(Case::noJSON, std::move(text)); }
    static LLMError transport(std::string message) { return LLMError(Case::transport, std::move(message)); }
    static LLMError auth(std::string message) { return LLMError(Case::auth, std::move(message)); }
    static LLMError backend(std::string message) { return LLMError(Case::backend, std::move(message)); }

    Case kase() const { return case_; }
    const std::string& text() const { return text_; }  // body, text or message of the case
    std::int64_t status() const { return status_; }   // http only
    // Credentials in the text are masked.
    std::string description() const override;
    // The description without what the provider sent back, for a log line
    // beside content: a body may echo the request (a transcript, a prompt).
    std::string withoutBody() const;
    bool operator==(const LLMError& o) const { return case_ == o.case_ && text_ == o.text_ && status_ == o.status_; }

private:
    Case case_;
    std::string text_;
    std::int64_t status_;
};

struct LLMImage {
    std::string data;  // encoded image bytes
    std::string mime;  // e.g. "image/jpeg"
};

// Clients hold only configuration fixed at construction: one client may serve
// calls from many threads at once. Calls block; `stop` abandons them.
class LLMClient {
public:
    virtual ~LLMClient() = default;
    virtual std::string modelName() const = 0;
    // Makes the model call `tool` and returns its arguments. Throws LLMError,
    // or CancellationError when `stop` ended the call; callers treat any
    // other exception as a failed call too.
    virtual LLMResult callFunction(const std::string& system, const std::string& user, const ToolSpec& tool,
                                   std::stop_token stop = {}) = 0;
};

class VisionLLMClient : public LLMClient {
public:
    virtual LLMResult callFunction(const std::string& system, const std::string& user,
                                   const std::vector<LLMImage>& images, const std::string& detail,
                                   const ToolSpec& tool, std::stop_token stop = {}) = 0;
    using LLMClient::callFunction;
};

// The connection check every client offers: one "pong" call. Never throws;
// the success text is what the connection screens show.
std::expected<std::string, LLMError> selfTest(LLMClient& client, std::stop_token stop = {});

}  // namespace tessaloom
