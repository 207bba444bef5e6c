#pragma once
#include "TessaloomCore/Models/Observation.hpp"

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class BrandButton;
class TextBlock;

// Everything the collectors stored for one observation: its time and trigger,
// the application, window title, address, document and batch, its screen
// text and a thumbnail of its screenshot; the footer pins its day against
// pruning. The sheet only reads, apart from the pin.
class ObservationDetail : public QWidget {
    Q_OBJECT
public:
    ObservationDetail(AppState& state, Observation observation, std::function<void()> onClose,
                      QWidget* parent = nullptr);

    // The detail in a window-modal sheet over `host`, 720 by 600; closing
    // the sheet in any way calls the detail's close action.
    static QDialog* present(ObservationDetail* detail, QWidget* host);

    // A thumbnail of at most `maxPixels` on its longer side, decoded at that
    // size; null when the file is missing or no image. Any thread.
    static QImage thumbnail(const QString& path, int maxPixels);
    // Writes "느림: <label> <ms>ms" to the application log when more than
    // 100 ms have passed since `since`.
    static void logIfSlow(const QString& label, const QElapsedTimer& since);

    const std::optional<QString>& text() const { return text_; }
    bool imageLoading() const { return imageLoading_; }
    const QImage& image() const { return image_; }
    BrandButton* pinButton() const { return pin_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void applyPin();
    void applyImage();

    AppState& state_;
    Observation observation_;
    std::function<void()> onClose_;
    std::optional<QString> text_;
    QImage image_;
    bool imageLoading_ = false;
    bool loadedOnce_ = false;
    QVBoxLayout* content_;
    QWidget* textSlot_;
    QStackedWidget* shot_ = nullptr;
    QLabel* picture_ = nullptr;
    BrandButton* pin_;
};

}  // namespace tessaloom
