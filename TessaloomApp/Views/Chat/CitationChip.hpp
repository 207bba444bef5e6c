#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <QAbstractButton>
#include <QFrame>
#include <functional>
#include <vector>

namespace tessaloom {

// The sources one paragraph cites, as a small chip under it: the first
// source's title and "+N" for the others. Clicking it opens a popover headed
// "출처" listing every cited source; picking one closes the popover first and
// then hands the source on. Sources are counted and listed as the answer's
// own list does: a record cited several times (its pages, a file by several
// routes) is one.
class CitationChip : public QAbstractButton {
    Q_OBJECT
public:
    CitationChip(const std::vector<ChatSource>& sources, std::function<void(const ChatSource&)> onSource,
                 QWidget* parent = nullptr);
    ~CitationChip() override;

    const std::vector<ChatSource>& sources() const { return sources_; }
    // The count text after the title: "+2" for three sources, empty for one.
    QString countText() const;
    bool isShowingSources() const { return popover_ != nullptr && popover_->isVisible(); }
    QFrame* popover() const { return popover_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSources();
    void pick(const ChatSource& source);
    QString title() const;

    std::vector<ChatSource> sources_;
    std::function<void(const ChatSource&)> onSource_;
    QFrame* popover_ = nullptr;
};

}  // namespace tessaloom
