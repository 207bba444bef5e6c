#include "support/LoopbackServer.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <thread>

namespace tessaloom::testing {

struct LoopbackServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, Handler> handlers;
    std::vector<LoopRequest> log;
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        LoopRequest r;
        r.method = req.method;
        r.path = req.path;
        r.body = req.body;
        for (const auto& [k, v] : req.headers) {
            std::string name = k;
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            r.headers[name] = v;
        }
        if (const auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
        Handler h;
        {
            std::lock_guard lock(impl_->mutex);
            impl_->log.push_back(r);
            auto it = impl_->handlers.find(r.path);
            if (it != impl_->handlers.end()) h = it->second;
        }
        if (!h) {
            res.status = 404;
            return;
        }
        LoopResponse out = h(r);
        res.status = out.status;
        for (const auto& [k, v] : out.headers) res.set_header(k, v);
        if (out.stream) {
            auto stream = out.stream;
            res.set_chunked_content_provider(out.contentType, [stream](size_t, httplib::DataSink& sink) {
                const bool complete = stream([&](std::string_view piece) { return sink.write(piece.data(), piece.size()); });
                if (!complete) return false;
                sink.done();
                return true;
            });
        } else {
            res.set_content(out.body, out.contentType);
        }
    };
    // A program that takes this server for its HTTPS proxy asks it to
    // CONNECT to the host it wants: recorded, with that host as the path,
    // and refused, so that nothing reaches the outside.
    impl_->server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "CONNECT") return httplib::Server::HandlerResponse::Unhandled;
        LoopRequest r;
        r.method = req.method;
        r.path = req.target;
        std::lock_guard lock(impl_->mutex);
        impl_->log.push_back(r);
        res.status = 403;
        return httplib::Server::HandlerResponse::Handled;
    });
    impl_->server.Get(R"(/.*)", handle);
    impl_->server.Post(R"(/.*)", handle);
    impl_->server.Put(R"(/.*)", handle);
    impl_->server.Delete(R"(/.*)", handle);
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server could not bind");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // A stop before the accept loop runs would be lost and leave it running.
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void LoopbackServer::on(const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[path] = std::move(handler);
}

std::string LoopbackServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<LoopRequest> LoopbackServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<LoopRequest> LoopbackServer::requests(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<LoopRequest> out;
    for (const auto& r : impl_->log)
        if (r.path == path) out.push_back(r);
    return out;
}

}  // namespace tessaloom::testing
