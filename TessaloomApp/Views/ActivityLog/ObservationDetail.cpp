#include "TessaloomApp/Views/ActivityLog/ObservationDetail.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/StorageState.hpp"
#include "TessaloomApp/State/ActivityLogState.hpp"
#include "TessaloomApp/Views/ActivityLog/ActivityLogView.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/ReadOnlyTextView.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"

#include <QTextBoundaryFinder>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

using ScreenParts::graphemes;
using ScreenParts::rule;

QLabel* label(const QString& s, const QString& face, qreal size, const QColor& color, QWidget* parent) {
    return PlainLabel::make(s, face, size, color, parent);
}

// The picture scaled to the column's width, clipped to rounded corners.
class Picture : public QWidget {
public:
    explicit Picture(QWidget* parent) : QWidget(parent) {}
    void setImage(const QImage& image) {
        image_ = image;
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        return image_.isNull() || image_.width() == 0 ? 0 : w * image_.height() / image_.width();
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(rect(), 6, 6);
        p.setClipPath(clip);
        p.drawImage(rect(), image_);
    }

private:
    QImage image_;
};

}  // namespace

ObservationDetail::ObservationDetail(AppState& state, Observation observation, std::function<void()> onClose,
                                     QWidget* parent)
    : QWidget(parent), state_(state), observation_(std::move(observation)), onClose_(std::move(onClose)) {
    setFixedSize(720, 600);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    const QString idText = QString::number(observation_.id.value_or(0));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(32, 26, 32, 22);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(10);
    titles->addWidget(label(QStringLiteral("수집 기록 원문"), "SUIT-Bold", 22, Brand::ink, this));
    titles->addWidget(label(QStringLiteral("관측 행 #") + idText, "SUIT-Regular", 12, Brand::gray, this));
    header->addLayout(titles);
    header->addStretch();
    auto* close = ScreenParts::closeMark(this, 13, Brand::tabText, 28);
    connect(close, &QPushButton::clicked, this, [this] { onClose_(); });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(rule(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(true);
    body->setPalette(palette);
    content_ = new QVBoxLayout(body);
    content_->setContentsMargins(32, 8, 32, 24);
    content_->setSpacing(0);

    const auto field = [&](const QString& name, const QString& value, bool medium) {
        auto* row = new QWidget(body);
        auto* line = new QVBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto* pair = new QHBoxLayout;
        pair->setContentsMargins(0, 8, 0, 8);
        pair->setSpacing(0);
        auto* n = label(name, "SUIT-Regular", 12, Brand::gray, row);
        n->setFixedWidth(120);
        pair->addWidget(n, 0, Qt::AlignTop);
        auto* v = label(value, medium ? "SUIT-Medium" : "SUIT-Regular", 12, Brand::ink, row);
        v->setWordWrap(true);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->setAccessibleName(name);
        pair->addWidget(v, 1);
        line->addLayout(pair);
        line->addWidget(rule(row));
        content_->addWidget(row);
    };
    const Observation& o = observation_;
    field(QStringLiteral("시각"),
          QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(o.ts * 1000)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
          false);
    field(QStringLiteral("계기"), ActivityLogView::triggerName(QString::fromStdString(o.trigger)), true);
    field(QStringLiteral("앱"), ActivityLogView::shownText(o.appName) + QStringLiteral("  (") +
                                   ActivityLogView::shownText(o.appBundle) + QStringLiteral(")"),
          false);
    if (o.windowTitle) field(QStringLiteral("창 제목"), ActivityLogView::shownText(*o.windowTitle), false);
    if (o.url) field(QStringLiteral("URL"), ActivityLogView::shownText(*o.url), false);
    if (o.docPath) field(QStringLiteral("문서"), ActivityLogView::shownText(*o.docPath), false);
    field(QStringLiteral("정리"),
          o.batchId ? QStringLiteral("배치 #") + QString::number(*o.batchId) : QStringLiteral("아직 정리 안 됨"), false);

    content_->addSpacing(16);
    textSlot_ = new QWidget(body);
    auto* slotLayout = new QVBoxLayout(textSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    content_->addWidget(textSlot_);

    if (o.screenshotPath) {
        content_->addSpacing(16);
        auto* shotHeader = new QHBoxLayout;
        shotHeader->setSpacing(14);
        shotHeader->addWidget(label(QStringLiteral("스크린샷"), "SUIT-Regular", 12, Brand::gray, body));
        auto* reveal = new QPushButton(QStringLiteral("파일 관리자에서 보기"), body);
        reveal->setFlat(true);
        reveal->setFont(BrandFonts::face("SUIT-Medium", 12));
        reveal->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: rgb(36,21,15); }"));
        reveal->setCursor(Qt::PointingHandCursor);
        const std::string path = *o.screenshotPath;
        connect(reveal, &QPushButton::clicked, this, [this, path] { state_.files().revealInFileManager(path); });
        shotHeader->addWidget(reveal);
        shotHeader->addStretch();
        content_->addLayout(shotHeader);
        content_->addSpacing(12);
        shot_ = new QStackedWidget(body);
        picture_ = nullptr;
        auto* pictureWidget = new Picture(shot_);
        shot_->addWidget(pictureWidget);
        auto* loading = new QWidget(shot_);
        loading->setFixedHeight(110);
        ScreenParts::fill(loading, ActivityLogView::logFill);
        auto* spin = new QVBoxLayout(loading);
        spin->addWidget(ScreenParts::busy(loading, QStringLiteral("스크린샷을 불러오는 중"), 80), 0, Qt::AlignCenter);
        shot_->addWidget(loading);
        shot_->addWidget(label(QStringLiteral("파일이 없어요 (보관 기간이 지나 지워졌을 수 있어요)"), "SUIT-Regular", 12,
                               Brand::gray, shot_));
        content_->addWidget(shot_);
    }
    content_->addStretch();
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    column->addWidget(rule(this));

    auto* footer = new QWidget(this);
    footer->setFixedHeight(62);
    ScreenParts::fill(footer, ActivityLogView::logFill);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(32, 0, 32, 0);
    pin_ = new BrandButton(QString(), BrandButton::Kind::secondary, footer);
    pin_->setIconSize(QSize(SystemSymbol::side(11), SystemSymbol::side(11)));
    pin_->setToolTip(QStringLiteral("이 날의 화면 텍스트와 활동 기록을 보관 기간이 지나도 지우지 않아요"));
    connect(pin_, &QAbstractButton::clicked, this, [this] {
        state_.storage().toggleDayPin(observation_.ts);
        applyPin();
    });
    footerRow->addWidget(pin_);
    footerRow->addStretch();
    auto* done = new BrandButton(QStringLiteral("닫기"), BrandButton::Kind::secondary, footer);
    connect(done, &QAbstractButton::clicked, this, [this] { onClose_(); });
    footerRow->addWidget(done);
    column->addWidget(footer);
    applyPin();
    connect(&state_, &AppState::changed, this, [this] { applyPin(); });
}

QDialog* ObservationDetail::present(ObservationDetail* detail, QWidget* host) {
    auto* sheet = new QDialog(host);
    sheet->setWindowTitle(QStringLiteral("수집 기록 원문"));
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    detail->setParent(sheet);
    layout->addWidget(detail);
    sheet->setFixedSize(720, 600);
    // Escape rejects the dialog: the same as "닫기".
    QObject::connect(sheet, &QDialog::rejected, detail, [detail] { detail->onClose_(); });
    sheet->open();
    return sheet;
}

void ObservationDetail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (loadedOnce_) return;
    loadedOnce_ = true;
    load();
}

void ObservationDetail::load() {
    const QString id = QString::number(observation_.id.value_or(0));
    QElapsedTimer started;
    started.start();
    text_.reset();
    if (observation_.textId)
        if (auto stored = state_.activityLog().screenText(*observation_.textId)) text_ = ActivityLogView::shownText(*stored);
    logIfSlow(QStringLiteral("관측 행 #") + id + QStringLiteral(" 텍스트 읽기"), started);

    auto* slot = textSlot_->layout();
    while (auto* item = slot->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (text_)
        slot->addWidget(new TextBlock(QStringLiteral("화면 텍스트 (") + QLocale().toString(static_cast<qlonglong>(graphemes(*text_))) +
                                          QStringLiteral("자)"),
                                      *text_, 200, false, textSlot_));
    else
        slot->addWidget(label(QStringLiteral("화면 텍스트 없음"), "SUIT-Regular", 12, Brand::gray, textSlot_));

    image_ = QImage();
    imageLoading_ = observation_.screenshotPath.has_value();
    applyImage();
    if (!observation_.screenshotPath) return;
    const QString path = QString::fromStdString(*observation_.screenshotPath);
    const std::optional<std::int64_t> forId = observation_.id;
    QPointer<ObservationDetail> self(this);
    QThreadPool::globalInstance()->start([self, path, forId, id] {
        QElapsedTimer began;
        began.start();
        QImage thumb = thumbnail(path, 1000);
        logIfSlow(QStringLiteral("관측 행 #") + id + QStringLiteral(" 스크린샷 썸네일"), began);
        QMetaObject::invokeMethod(self.data(), [self, thumb = std::move(thumb), forId] {
            // A result for another observation is dropped; the newer load sets both.
            if (!self || self->observation_.id != forId) return;
            self->image_ = thumb;
            self->imageLoading_ = false;
            self->applyImage();
        }, Qt::QueuedConnection);
    });
}

void ObservationDetail::applyImage() {
    if (!shot_) return;
    if (!image_.isNull()) {
        static_cast<Picture*>(shot_->widget(0))->setImage(image_);
        shot_->setCurrentIndex(0);
    } else {
        shot_->setCurrentIndex(imageLoading_ ? 1 : 2);
    }
    shot_->setFixedHeight(shot_->currentWidget()->hasHeightForWidth()
                              ? shot_->currentWidget()->heightForWidth(std::max(1, shot_->width()))
                              : shot_->currentWidget()->sizeHint().height());
}

void ObservationDetail::applyPin() {
    const bool pinned = state_.storage().isDayPinned(observation_.ts);
    pin_->setText(pinned ? QStringLiteral("이 날 원문 보존 중") : QStringLiteral("이 날 원문 보존"));
    pin_->setIcon(QIcon(SystemSymbol::pixmap(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"), 11, Brand::ink,
                                             SystemSymbol::Weight::regular, devicePixelRatioF())));
}

QImage ObservationDetail::thumbnail(const QString& path, int maxPixels) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid()) return {};
    if (std::max(size.width(), size.height()) > maxPixels)
        reader.setScaledSize(size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
    return reader.read();
}

void ObservationDetail::logIfSlow(const QString& label, const QElapsedTimer& since) {
    const qint64 ms = since.elapsed();
    if (ms > 100) AppLog::write("느림: " + label.toStdString() + " " + std::to_string(ms) + "ms");
}

}  // namespace tessaloom
