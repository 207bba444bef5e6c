#pragma once
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tessaloom {

class ChatState;

// The checklist in which the user picks up to six skills to stand as quick
// chips under the composer. Each click pins or unpins at once.
class PinnedSkillPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximumPins = 6;

    PinnedSkillPicker(ChatState& chat, std::function<void()> onManage, QWidget* parent = nullptr);
    void apply();

    // The list area: 32 points a skill, at most eight rows without scrolling.
    QScrollArea* list() const { return scroll_; }

private:
    ChatState& chat_;
    std::function<void()> onManage_;
    QLabel* count_;
    QScrollArea* scroll_;
    QVBoxLayout* rows_ = nullptr;
};

}  // namespace tessaloom
