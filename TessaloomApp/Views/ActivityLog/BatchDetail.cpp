#include "TessaloomApp/Views/ActivityLog/BatchDetail.hpp"

#include "TessaloomApp/State/ActivityLogState.hpp"
#include "TessaloomApp/State/ActivityLogState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/ActivityLog/ActivityLogView.hpp"
#include "TessaloomApp/Views/ActivityLog/ObservationDetail.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/ReadOnlyTextView.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomCore/Ontology/AssignmentApplier.hpp"
#include "TessaloomCore/Ontology/OntologyPrompt.hpp"

#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace tessaloom {
namespace {

using ScreenParts::graphemes;
using ScreenParts::rule;

QLabel* label(const QString& s, const QString& face, qreal size, const QColor& color, QWidget* parent) {
    return PlainLabel::make(s, face, size, color, parent);
}

QString grouped(qlonglong n) { return QLocale().toString(n); }

// A pill drawn like the log's: the text on a faint capsule of its colour.
class Pill : public QWidget {
public:
    Pill(const QString& text, const QColor& color, QWidget* parent) : QWidget(parent), text_(text), color_(color) {
        setAccessibleName(text);
        const QFontMetrics fm(BrandFonts::face("SUIT-SemiBold", 11));
        setFixedSize(fm.horizontalAdvance(text) + 16, fm.height() + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(rect(), height() / 2.0, height() / 2.0);
        QColor fill = color_;
        fill.setAlphaF(0.1);
        p.fillPath(capsule, fill);
        p.setFont(BrandFonts::face("SUIT-SemiBold", 11));
        p.setPen(color_);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QColor color_;
};

// One item of the side switch: on, it sits on the log's fill.
class SwitchItem : public QAbstractButton {
public:
    SwitchItem(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setAccessibleName(text);
        setCheckable(true);
        setFixedSize(88, 28);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath box;
            box.addRoundedRect(rect(), 6, 6);
            p.fillPath(box, ActivityLogView::logFill);
        }
        p.setFont(BrandFonts::face(isChecked() ? "SUIT-Medium" : "SUIT-Regular", 12));
        p.setPen(isChecked() ? Brand::ink : Brand::gray);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

QWidget* foldBox(const QString& text, bool monospaced, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedHeight(260);
    ScreenParts::fill(box, ActivityLogView::logFill);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ReadOnlyTextView(text, monospaced, box));
    return box;
}

}  // namespace

BatchDetail::BatchDetail(ActivityLogState& state, BatchRecord batch, int maxHeight, bool showReceived, QWidget* parent)
    : QWidget(parent), state_(state), batch_(std::move(batch)), maxHeight_(maxHeight), showReceived_(showReceived) {
    setMaximumHeight(maxHeight_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(22, 16, 22, 14);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    const bool ok = batch_.status == "ok";
    titleRow->addWidget(label(QStringLiteral("정리 #") + QString::number(batch_.id.value_or(0)), "SUIT-Bold", 16, Brand::ink,
                              header_));
    titleRow->addWidget(new Pill(ok ? QStringLiteral("성공") : QStringLiteral("실패"),
                                 ok ? ActivityLogView::okColor : ActivityLogView::failColor, header_));
    titleRow->addStretch();
    left->addLayout(titleRow);
    left->addSpacing(10);
    left->addWidget(label(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(batch_.startedAt * 1000))
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                              QStringLiteral(", ") +
                              (batch_.model ? ActivityLogView::shownText(*batch_.model) : QStringLiteral("-")) +
                              QStringLiteral(", 행 ") + QString::number(batch_.rowCount) + QStringLiteral("개, 토큰 ") +
                              grouped(batch_.promptTokens) + QStringLiteral(" + ") + grouped(batch_.completionTokens),
                          "SUIT-Regular", 12, Brand::gray, header_));
    const auto summaryLine = [&](const QString& name, const QString& text) {
        left->addSpacing(6);
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        row->addWidget(label(name, "SUIT-Regular", 12, Brand::gray, header_), 0, Qt::AlignTop);
        auto* value = label(text, "SUIT-Regular", 12, Brand::ink, header_);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setAccessibleName(name);
        row->addWidget(value, 1);
        left->addLayout(row);
    };
    if (batch_.error)
        summaryLine(QStringLiteral("오류"),
                    ConnectionState::friendlyModelError(ActivityLogView::shownText(*batch_.error)));
    if (batch_.stats) {
        const auto summary = ApplyStats::summary(*batch_.stats);
        summaryLine(QStringLiteral("반영 결과"), ActivityLogView::shownText(summary ? *summary : *batch_.stats));
    }
    headerRow->addLayout(left, 1);
    headerRow->addSpacing(16);
    auto* toggle = new QHBoxLayout;
    toggle->setContentsMargins(2, 2, 2, 2);
    toggle->setSpacing(0);
    sentItem_ = new SwitchItem(QStringLiteral("보낸 내용"), header_);
    receivedItem_ = new SwitchItem(QStringLiteral("받은 응답"), header_);
    toggle->addWidget(sentItem_);
    toggle->addWidget(receivedItem_);
    headerRow->addLayout(toggle);
    headerRow->setAlignment(toggle, Qt::AlignTop);
    connect(sentItem_, &QAbstractButton::clicked, this, [this] { setShowReceived(false); });
    connect(receivedItem_, &QAbstractButton::clicked, this, [this] { setShowReceived(true); });
    column->addWidget(header_);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    ScreenParts::fill(divider, Brand::line);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_ = new QWidget(scroll);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(22, 14, 22, 14);
    bodyLayout_->setSpacing(16);
    scroll->setWidget(body_);
    column->addWidget(scroll, 1);
    sentItem_->setChecked(!showReceived_);
    receivedItem_->setChecked(showReceived_);
}

QDialog* BatchDetail::present(ActivityLogState& state, const BatchRecord& batch, bool showReceived,
                              std::function<void()> onClose, QWidget* host) {
    auto* sheet = new QDialog(host);
    sheet->setWindowTitle(QStringLiteral("정리 #") + QString::number(batch.id.value_or(0)));
    sheet->setFixedSize(760, 600);
    ScreenParts::fill(sheet, Qt::white);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* padded = new QVBoxLayout;
    padded->setContentsMargins(20, 20, 20, 20);
    padded->addWidget(new BatchDetail(state, batch, 490, showReceived, sheet));
    column->addLayout(padded, 1);
    auto* rule = new QWidget(sheet);
    rule->setFixedHeight(1);
    ScreenParts::fill(rule, Brand::line);
    column->addWidget(rule);
    auto* footer = new QWidget(sheet);
    footer->setFixedHeight(62);
    ScreenParts::fill(footer, ActivityLogView::logFill);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(32, 0, 32, 0);
    row->addStretch();
    auto* done = new BrandButton(QStringLiteral("닫기"), BrandButton::Kind::secondary, footer);
    row->addWidget(done);
    column->addWidget(footer);
    QObject::connect(done, &QAbstractButton::clicked, sheet, [onClose] { onClose(); });
    // Escape rejects the dialog: the same as "닫기".
    QObject::connect(sheet, &QDialog::rejected, sheet, [onClose] { onClose(); });
    sheet->open();
    return sheet;
}

QString BatchDetail::pretty(const std::string& text) {
    try {
        const auto value = nlohmann::json::parse(text);
        if (!value.is_object() && !value.is_array()) return ActivityLogView::shownText(text);
        // nlohmann keeps object keys sorted and never escapes a slash.
        return QString::fromStdString(value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const std::exception&) {
        return ActivityLogView::shownText(text);
    }
}

int BatchDetail::textBoxHeight(int maxHeight, int headerHeight) {
    return std::min(300, std::max(120, maxHeight - headerHeight - 1 - 92));
}

void BatchDetail::setShowReceived(bool received) {
    sentItem_->setChecked(!received);
    receivedItem_->setChecked(received);
    if (received == showReceived_) return;
    showReceived_ = received;
    rebuildBody();
}

void BatchDetail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (loadedOnce_) return;
    loadedOnce_ = true;
    load();
}

void BatchDetail::load() {
    QElapsedTimer started;
    started.start();
    full_.reset();
    if (batch_.id) full_ = state_.batchDetail(*batch_.id);
    patchText_.reset();
    appliedText_.reset();
    if (full_ && full_->llmPatch) patchText_ = pretty(*full_->llmPatch);
    if (full_ && full_->appliedPatch && full_->llmPatch != full_->appliedPatch) appliedText_ = pretty(*full_->appliedPatch);
    ObservationDetail::logIfSlow(QStringLiteral("정리 #") + QString::number(batch_.id.value_or(0)) + QStringLiteral(" 상세 읽기"),
                                 started);
    rebuildBody();
}

QStringList BatchDetail::partTitles() const { return parts_; }

void BatchDetail::rebuildBody() {
    while (auto* item = bodyLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    parts_.clear();
    if (!full_) return;
    const int boxHeight = textBoxHeight(maxHeight_, header_->sizeHint().height());
    const BatchRecord& f = *full_;
    const auto note = [&](const QString& text) {
        bodyLayout_->addWidget(label(text, "SUIT-Regular", 12, Brand::gray, body_));
        parts_ << text;
    };
    const auto block = [&](const QString& title, const QString& text, bool monospaced) {
        auto* b = new TextBlock(title, text, boxHeight, monospaced, body_);
        parts_ << title;
        return b;
    };
    const auto fold = [&](const QString& title, bool& flag, const QString& text, bool monospaced) {
        auto* container = new QWidget(body_);
        auto* column = new QVBoxLayout(container);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* button = new QPushButton(title, container);
        button->setFlat(true);
        button->setAccessibleName(title);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(BrandFonts::face("SUIT-Medium", 12));
        button->setIcon(QIcon(SystemSymbol::pixmap(flag ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                                   10, Brand::ink, SystemSymbol::Weight::medium, devicePixelRatioF())));
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: none; background: transparent; color: rgb(36,21,15); text-align: left; }"));
        column->addWidget(button, 0, Qt::AlignLeft);
        if (flag) column->addWidget(foldBox(text, monospaced, container));
        connect(button, &QPushButton::clicked, this, [this, &flag] {
            flag = !flag;
            rebuildBody();
        });
        bodyLayout_->addWidget(container);
        parts_ << title;
    };
    if (!showReceived_) {
        if (!f.userPrompt) {
            note(QStringLiteral("이 배치는 프롬프트를 저장하기 전에 실행됐어요"));
        } else {
            bodyLayout_->addWidget(block(QStringLiteral("LLM이 받은 것 (이 배치의 활동 행)"),
                                         ActivityLogView::shownText(*f.userPrompt), false));
            fold(QStringLiteral("시스템 프롬프트 (고정 지시문)"), showSystem_,
                 ActivityLogView::shownText(f.systemPrompt ? *f.systemPrompt : OntologyPrompt::system()), false);
        }
    } else {
        if (!f.llmPatch && !f.rawResponse) note(QStringLiteral("받은 응답이 없어요"));
        if (patchText_ || appliedText_) {
            auto* row = new QHBoxLayout;
            row->setSpacing(16);
            if (patchText_) row->addWidget(block(QStringLiteral("LLM이 돌려준 것 (구조화 결과)"), *patchText_, true), 1,
                                           Qt::AlignTop);
            if (appliedText_)
                row->addWidget(block(QStringLiteral("짧은 구간을 다듬은 뒤 반영한 것"), *appliedText_, true), 1, Qt::AlignTop);
            bodyLayout_->addLayout(row);
        }
        if (f.rawResponse) {
            const QString raw = ActivityLogView::shownText(*f.rawResponse);
            fold(QStringLiteral("원본 응답 (") + grouped(graphemes(raw)) + QStringLiteral("자)"), showRaw_, raw, true);
        }
    }
    bodyLayout_->addStretch();
}

}  // namespace tessaloom
