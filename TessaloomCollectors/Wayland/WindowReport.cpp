#include "TessaloomCollectors/Wayland/WindowReport.hpp"

#include "TessaloomCollectors/Wayland/WaylandDesktop.hpp"

#include <limits>

namespace tessaloom::Wayland {

std::optional<WindowReport> WindowReport::parse(std::string_view text) {
    WindowReport report;
    report.fields_ = nlohmann::json::parse(text, nullptr, false);
    if (!report.fields_.is_object()) return std::nullopt;
    return report;
}

std::optional<std::string> WindowReport::text(const char* key) const {
    const auto it = fields_.find(key);
    if (it == fields_.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<double> WindowReport::number(const char* key) const {
    const auto it = fields_.find(key);
    if (it == fields_.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

bool WindowReport::flag(const char* key) const {
    const auto it = fields_.find(key);
    return it != fields_.end() && it->is_boolean() && it->get<bool>();
}

std::int32_t WindowReport::pid(const char* key) const {
    const auto value = number(key);
    if (!value || !(*value > 0) || *value > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(*value);
}

std::optional<Rect> WindowReport::frame() const {
    const auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
    if (!x || !y || !width || !height) return std::nullopt;
    return reportedFrame(*x, *y, *width, *height);
}

std::uint32_t WindowNumbers::of(const std::string& handle) {
    // Windows closed long ago are forgotten; their numbers are not given again.
    if (numbers_.size() > 4096) numbers_.clear();
    const auto [it, added] = numbers_.try_emplace(handle, next_);
    if (added) ++next_;
    return it->second;
}

}  // namespace tessaloom::Wayland
