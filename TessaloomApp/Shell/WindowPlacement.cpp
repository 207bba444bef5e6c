#include "TessaloomApp/Shell/WindowPlacement.hpp"

#include "TessaloomCore/Platform/UserDefaults.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tessaloom::WindowPlacement {

std::optional<Frame> read(const UserDefaults& defaults) {
    const auto text = defaults.jsonValue(kKey);
    if (!text) return std::nullopt;
    const auto o = nlohmann::json::parse(*text, nullptr, false);
    if (!o.is_object()) return std::nullopt;
    for (const char* k : {"x", "y", "width", "height"})
        if (!o.contains(k) || !o[k].is_number_integer()) return std::nullopt;
    const auto number = [&](const char* k) {
        return static_cast<int>(std::clamp<std::int64_t>(o[k].get<std::int64_t>(), -100000, 100000));
    };
    Frame frame;
    frame.normal = QRect(number("x"), number("y"), number("width"), number("height"));
    if (frame.normal.width() <= 0 || frame.normal.height() <= 0) return std::nullopt;
    frame.maximized = o.value("maximized", false) == true;
    return frame;
}

void write(UserDefaults& defaults, const Frame& frame) {
    const nlohmann::json o{{"x", frame.normal.x()},
                           {"y", frame.normal.y()},
                           {"width", frame.normal.width()},
                           {"height", frame.normal.height()},
                           {"maximized", frame.maximized}};
    defaults.setJSON(kKey, o.dump());
}

QRect onScreens(QRect frame, QSize minimum, const std::vector<QRect>& screens, QRect primary) {
    const QRect* best = nullptr;
    qint64 covered = 0;
    for (const QRect& screen : screens) {
        const QRect common = frame.intersected(screen);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > covered) {
            covered = area;
            best = &screen;
        }
    }
    const QRect area = best ? *best : primary;
    if (area.isEmpty()) return frame;
    const QSize size(std::clamp(frame.width(), std::min(minimum.width(), area.width()), area.width()),
                     std::clamp(frame.height(), std::min(minimum.height(), area.height()), area.height()));
    if (!best)
        return QRect(QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2), size);
    const QPoint at(std::clamp(frame.x(), area.left(), area.right() + 1 - size.width()),
                    std::clamp(frame.y(), area.top(), area.bottom() + 1 - size.height()));
    return QRect(at, size);
}

}  // namespace tessaloom::WindowPlacement
