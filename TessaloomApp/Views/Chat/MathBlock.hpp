#pragma once
#include <QString>
#include <QWidget>

namespace tessaloom {

// A display formula on a line of its own: typeset at 17 in tabText, centred
// when it fits and scrolled sideways (without a bar) when it is wider; its
// source as the tooltip. A formula that cannot be typeset (or is not typeset
// yet) shows its source in the monospaced face at 12.
class MathBlock : public QWidget {
    Q_OBJECT
public:
    // `typeset` false shows the source without asking for the formula.
    explicit MathBlock(const QString& latex, bool typeset = true, QWidget* parent = nullptr);
    const QString& latex() const { return latex_; }
    bool isTypeset() const { return typeset_; }
    bool isPending() const { return pending_; }

private:
    QString latex_;
    bool typeset_ = false;
    bool pending_ = false;
};

}  // namespace tessaloom
