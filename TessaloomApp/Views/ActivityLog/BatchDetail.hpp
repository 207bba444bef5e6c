#pragma once
#include "TessaloomCore/Models/BatchRecord.hpp"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QDialog;
class QVBoxLayout;

namespace tessaloom {

class ActivityLogState;

// One organizing batch: the header from the list's record (number, outcome,
// start, model, rows, tokens, error, what was applied) and a body with two
// sides, what was sent to the model and what came back, read from the full
// row when the detail opens.
class BatchDetail : public QWidget {
    Q_OBJECT
public:
    BatchDetail(ActivityLogState& state, BatchRecord batch, int maxHeight, bool showReceived, QWidget* parent = nullptr);

    // The detail in a window-modal sheet over `host`, 760 by 600, with the
    // footer's "닫기"; closing the sheet in any way calls `onClose`.
    static QDialog* present(ActivityLogState& state, const BatchRecord& batch, bool showReceived,
                            std::function<void()> onClose, QWidget* host);

    // A JSON object or array re-written indented with sorted keys and
    // unescaped slashes; any other text unchanged.
    static QString pretty(const std::string& text);
    // The height of the titled boxes: maxHeight − header − 1 − 92, within
    // 120 and 300.
    static int textBoxHeight(int maxHeight, int headerHeight);

    bool showsReceived() const { return showReceived_; }
    void setShowReceived(bool received);
    const std::optional<BatchRecord>& full() const { return full_; }
    const std::optional<QString>& patchText() const { return patchText_; }
    const std::optional<QString>& appliedText() const { return appliedText_; }
    // The titles of the parts the body shows, in order (for tests and the
    // accessibility tree).
    QStringList partTitles() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void rebuildBody();

    ActivityLogState& state_;
    BatchRecord batch_;
    int maxHeight_;
    bool showReceived_;
    bool showSystem_ = false;
    bool showRaw_ = false;
    bool loadedOnce_ = false;
    std::optional<BatchRecord> full_;
    std::optional<QString> patchText_;
    std::optional<QString> appliedText_;
    QWidget* header_;
    QAbstractButton* sentItem_;
    QAbstractButton* receivedItem_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QStringList parts_;
};

}  // namespace tessaloom
