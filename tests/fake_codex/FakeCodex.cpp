// A stand-in for the Codex command-line program in tests. It speaks the
// app-server line protocol on standard input and output and plays the
// scenario in $HOME/fake-codex.json:
//   "version"          text printed for --version (default "codex-cli 0.200.0")
//   "versionExit"      exit status for --version (default 0)
//   "hangOn"           a method whose request is never answered
//   "dieOn"            a method at whose request the program exits
//   "ignoreTerm"       true: survive SIGTERM (only a kill ends it)
//   "threadResult"     the "thread/start" result (default {"thread":{"id":"th-1"}})
//   "replies"          per method, the whole response to send instead (its
//                      "id" is filled in)
//   "beforeTurnStart"  messages written before the "turn/start" response
//   "turn"             steps played after it: {"send": message}, {"raw": line},
//                      {"await": true} (read one reply), {"answerWithToolOutput": true}
//                      (complete the turn repeating the last tool output),
//                      {"exit": status}, {"hang": true}
// Everything it reads goes to $HOME/fake-codex-received.jsonl, its command
// line, environment and folder to $HOME/fake-codex-launch.json.
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

using json = nlohmann::json;

extern char** environ;

namespace {

std::string home() { return std::getenv("HOME") ? std::getenv("HOME") : "/tmp"; }

json scenario() {
    std::ifstream in(home() + "/fake-codex.json");
    if (!in) return json::object();
    return json::parse(in, nullptr, false);
}

void hang() {
    while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void write(const json& message) { std::cout << message.dump() << "\n" << std::flush; }

std::string lastToolOutput;

bool readOne(json& message) {
    std::string line;
    if (!std::getline(std::cin, line)) return false;
    std::ofstream(home() + "/fake-codex-received.jsonl", std::ios::app) << line << "\n";
    message = json::parse(line, nullptr, false);
    if (message.is_object() && message.contains("result") && message["result"].contains("contentItems"))
        lastToolOutput = message["result"]["contentItems"][0].value("text", "");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const json s = scenario();
    if (argc > 1 && std::string(argv[1]) == "--version") {
        std::cout << s.value("version", "codex-cli 0.200.0\n") << std::flush;
        return s.value("versionExit", 0);
    }
    if (s.value("ignoreTerm", false)) std::signal(SIGTERM, SIG_IGN);

    json launch = {{"args", json::array()}, {"env", json::array()}};
    for (int i = 1; i < argc; ++i) launch["args"].push_back(argv[i]);
    for (char** e = environ; *e; ++e) launch["env"].push_back(*e);
    char cwd[4096] = {0};
    if (::getcwd(cwd, sizeof cwd)) launch["cwd"] = cwd;
    std::ofstream(home() + "/fake-codex-launch.json") << launch.dump();

    json message;
    while (readOne(message)) {
        if (!message.is_object() || !message.contains("method") || !message.contains("id")) continue;
        const std::string method = message["method"];
        if (s.value("hangOn", "") == method) hang();
        if (s.value("dieOn", "") == method) return 3;
        json result = json::object();
        if (method == "thread/start") result = s.value("threadResult", json{{"thread", {{"id", "th-1"}}}});
        if (method == "turn/start")
            for (const auto& m : s.value("beforeTurnStart", json::array())) write(m);
        if (s.contains("replies") && s["replies"].contains(method)) {
            json reply = s["replies"][method];
            reply["id"] = message["id"];
            write(reply);
        } else {
            write({{"id", message["id"]}, {"result", result}});
        }
        if (method != "turn/start") continue;

        for (const auto& step : s.value("turn", json::array())) {
            if (step.contains("send")) write(step["send"]);
            if (step.contains("raw")) std::cout << step["raw"].get<std::string>() << "\n" << std::flush;
            if (step.contains("await") && !readOne(message)) return 0;
            if (step.contains("answerWithToolOutput")) {
                write({{"method", "item/completed"},
                       {"params", {{"item", {{"type", "agentMessage"}, {"text", "Result: " + lastToolOutput}}}}}});
                write({{"method", "turn/completed"}, {"params", {{"turn", {{"status", "completed"}}}}}});
            }
            if (step.contains("exit")) return step["exit"].get<int>();
            if (step.contains("hang")) hang();
        }
    }
    return 0;
}
