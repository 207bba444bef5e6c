#include "TessaloomCore/LLM/Codex/CodexServerConnection.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/LLM/Codex/CodexRuntime.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"

namespace tessaloom {
namespace fs = std::filesystem;

namespace {

const char* const kDisabledFeatures[] = {
    "shell_tool", "unified_exec", "code_mode",        "apps",  "plugins",  "multi_agent",    "browser_use",
    "computer_use", "view_image", "image_generation", "hooks", "memories", "shell_snapshot", "workspace_dependencies",
};

const char* const kEndedDuringSetup = "Codex 초기화 중 연결이 종료되었습니다. Codex CLI를 업데이트하세요.";

}  // namespace

std::vector<std::string> CodexServerConnection::arguments() {
    std::vector<std::string> args{"app-server", "--stdio"};
    for (const char* feature : kDisabledFeatures) {
        args.emplace_back("--disable");
        args.emplace_back(feature);
    }
    return args;
}

CodexServerConnection::CodexServerConnection(std::chrono::milliseconds requestTimeout)
    : executable_(CodexRuntime::executableURL()), requestTimeout_(requestTimeout) {
    directory_ = CodexRuntime::makePrivateTemporaryFolder("tessaloom-codex-");
}

CodexServerConnection::~CodexServerConnection() {
    close();
    process_.reset();  // waits for the child, killing it after the grace
    std::error_code ec;
    fs::remove_all(directory_, ec);
}

void CodexServerConnection::start() {
    std::lock_guard lock(lock_);
    if (closed_) throw CancellationError();
    process_ = std::make_unique<ChildProcess>(ChildProcessOptions{
        executable_, arguments(), CodexRuntime::childEnvironment(directory_), directory_, true});
}

void CodexServerConnection::close() {
    std::lock_guard lock(lock_);
    if (closed_) return;
    closed_ = true;
    if (process_) {
        process_->closeInput();
        process_->terminate();
    } else {
        std::error_code ec;
        fs::remove_all(directory_, ec);
    }
}

void CodexServerConnection::send(const JSONValue::Object& message) {
    if (!process_) throw ChatToolError::unavailable(kEndedDuringSetup);
    process_->write(JSONValue(message).dump() + "\n");
}

std::optional<std::string> CodexServerConnection::readLine(std::stop_token stop) {
    if (!process_) return std::nullopt;
    while (auto line = process_->readLine({}, stop))
        if (!line->empty()) return line;
    return std::nullopt;
}

JSONValue::Object CodexServerConnection::request(const std::string& method, const JSONValue::Object& params,
                                                 std::stop_token stop) {
    const long long id = ++requestID_;
    send(JSONValue::Object{{"id", id}, {"method", method}, {"params", params}});
    if (!process_) throw ChatToolError::unavailable(kEndedDuringSetup);
    const auto deadline = std::chrono::steady_clock::now() + requestTimeout_;
    while (true) {
        std::optional<std::string> line;
        try {
            while ((line = process_->readLine(deadline, stop)) && line->empty()) {
            }
        } catch (const ProcessError& e) {
            if (e.kase() != ProcessError::Case::timedOut) throw;
            throw ChatToolError::unavailable("Codex가 제한 시간 안에 응답하지 않았습니다. (" + method + ")");
        }
        if (!line) throw ChatToolError::unavailable(kEndedDuringSetup);
        const JSONValue value = JSONValue::parse(*line);
        const JSONValue::Object* object = value.objectValue();
        if (!object) throw ChatToolError::unavailable(kEndedDuringSetup);

        const JSONValue* responseID = value.find("id");
        const bool isResponse = responseID && responseID->doubleValue() == static_cast<double>(id) && !value.find("method");
        if (!isResponse) {
            pending.push_back(*object);
            continue;
        }
        if (const JSONValue* error = value.find("error"); error && error->objectValue()) {
            const JSONValue* message = error->find("message");
            const auto text = message ? message->stringValue() : std::nullopt;
            throw ChatToolError::unavailable(text.value_or("Codex 연결 오류"));
        }
        const JSONValue* result = value.find("result");
        return result && result->objectValue() ? *result->objectValue() : JSONValue::Object{};
    }
}

}  // namespace tessaloom
