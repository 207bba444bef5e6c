#pragma once
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tessaloom {

// One named screen of the snapshot catalogue. `view` builds the screen bound
// to the preview state it shows; the returned pointer keeps that state (and
// whatever else the screen reads) alive for as long as the view. The name is
// also the stem of the image file.
struct Snapshot {
    QString name;
    std::optional<QSize> size;  // in points; none renders at the view's fitting size
    std::function<std::shared_ptr<QWidget>()> view;
};

}  // namespace tessaloom
