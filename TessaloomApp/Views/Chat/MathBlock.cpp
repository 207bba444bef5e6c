#include "TessaloomApp/Views/Chat/MathBlock.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/AnswerBlocks.hpp"
#include "TessaloomApp/Views/Chat/AnswerText.hpp"
#include "TessaloomApp/Views/Chat/MathTypesetter.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

class FormulaImage : public QWidget {
public:
    explicit FormulaImage(QImage image) : image_(std::move(image)) {
        setFixedSize(image_.deviceIndependentSize().toSize() + QSize(1, 1));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(0, 0), image_.deviceIndependentSize()), image_);
    }

private:
    QImage image_;
};

// Centres the formula when the row is wide enough, else lets it scroll.
class FormulaRow : public QScrollArea {
public:
    explicit FormulaRow(QWidget* formula) {
        AnswerBlocks::makeSideways(this, formula, Qt::ScrollBarAlwaysOff);
        setAlignment(Qt::AlignCenter);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(formula->height());
    }
    QSize sizeHint() const override { return widget()->size(); }
    QSize minimumSizeHint() const override { return {0, widget()->height()}; }
};

}  // namespace

MathBlock::MathBlock(const QString& latex, bool typeset, QWidget* parent) : QWidget(parent), latex_(latex) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto found = typeset ? ChatMath::lookup(latex, true, 17, Brand::tabText) : ChatMath::Lookup{ChatMath::State::failed, {}};
    pending_ = found.state == ChatMath::State::pending;
    if (found.state == ChatMath::State::ready) {
        typeset_ = true;
        layout->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(new FormulaRow(new FormulaImage(found.rendered.image)));
        setToolTip(latex);
        setAccessibleName(latex);
        return;
    }
    auto* source = new QLabel;
    source->setTextFormat(Qt::PlainText);
    source->setText(latex);
    source->setWordWrap(true);
    source->setFont(answerMonospaced(12));
    QPalette p = source->palette();
    p.setColor(QPalette::WindowText, Brand::tabText);
    source->setPalette(p);
    source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    source->setAccessibleName(latex);
    layout->addWidget(source);
}

}  // namespace tessaloom
