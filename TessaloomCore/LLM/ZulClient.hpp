#pragma once
#include "TessaloomCore/LLM/ZulChoosing.hpp"
#include "TessaloomCore/Support/Error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaloom {

class HTTPClient;

// Where the judgement service answers choice requests, with which model and
// key. The application always uses the default address and model.
struct ZulEndpoint {
    std::string url;
    std::string model;
    std::string key;  // sent as a bearer token; never logged

    static constexpr std::string_view velquistURL = "https://api.velquist.ai/v1/modelkeel";
    static constexpr std::string_view defaultModel = "zul-latest";

    bool operator==(const ZulEndpoint&) const = default;
};

class ZulError : public Error {
public:
    enum class Case { http, badURL, badResponse, badRequest };

    static ZulError http(long status, std::string body);
    static ZulError badURL() { return ZulError(Case::badURL); }
    static ZulError badResponse() { return ZulError(Case::badResponse); }
    static ZulError badRequest() { return ZulError(Case::badRequest); }

    Case kase() const { return case_; }
    long status() const { return status_; }
    const std::string& body() const { return body_; }
    std::string description() const override;

private:
    explicit ZulError(Case c) : case_(c) {}
    Case case_;
    long status_ = 0;
    std::string body_;
};

// The client of the outside judgement service: one POST per call carrying
// the state text and the questions, answered with a choice per question.
// Immutable; calls may run from any thread at once. Nothing is retried and
// nothing is logged here.
class ZulClient : public ZulChoosing {
public:
    ZulClient(ZulEndpoint endpoint, double timeout);
    ZulClient(ZulEndpoint endpoint, double timeout, const HTTPClient& http);

    const ZulEndpoint& endpoint() const { return endpoint_; }
    double timeout() const { return timeout_; }
    std::string modelName() const override { return endpoint_.model; }

    // Throws ZulError, HTTPError for transport failures, JSONError for a
    // body that is not JSON.
    std::map<std::string, ZulChoice> choose(const std::string& state,
                                            const std::map<std::string, ZulQuestion>& questions,
                                            std::stop_token stop = {}) override;

    // Returns when the service answered a test question; ZulError::badResponse
    // when it answered without it.
    void verify(std::stop_token stop = {});

private:
    ZulEndpoint endpoint_;
    double timeout_;
    const HTTPClient* http_;
};

}  // namespace tessaloom
