#include "TessaloomApp/Shell/TrayItem.hpp"

#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Views/Brand.hpp"
#include "TessaloomApp/Views/BrandButton.hpp"
#include "TessaloomApp/Views/SVGIcon.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace tessaloom {

TrayPanel::TrayPanel(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), state_(state) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setFixedWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    auto* title = new QLabel("OMBRIK", this);
    title->setFont(BrandFonts::face("SUIT-SemiBold", 13));
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(BrandFonts::face("SUIT-Regular", 12));
    batch_ = new QLabel(this);
    batch_->setTextFormat(Qt::PlainText);
    batch_->setFont(BrandFonts::face("SUIT-Regular", 12));
    batch_->setWordWrap(true);
    auto* open = new BrandButton(QStringLiteral("창 열기"), BrandButton::Kind::primary, this);
    auto* quit = new BrandButton(QStringLiteral("종료"), BrandButton::Kind::secondary, this);
    connect(open, &QAbstractButton::clicked, this, [this] {
        hide();
        emit openRequested();
    });
    connect(quit, &QAbstractButton::clicked, this, &TrayPanel::quitRequested);
    column->addWidget(title);
    column->addWidget(status_);
    column->addWidget(batch_);
    auto* row = new QHBoxLayout;
    row->addWidget(open);
    row->addWidget(quit);
    column->addLayout(row);
    connect(&state_, &AppState::changed, this, &TrayPanel::apply);
    apply();
}

void TrayPanel::apply() {
    QString line;
    if (state_.startupError)
        line = *state_.startupError;
    else if (state_.status.paused)
        line = QStringLiteral("기록 일시정지");
    else if (state_.servicesRunning())
        line = QStringLiteral("기록 중 · 오늘 %1건 · 정리 대기 %2건").arg(state_.todayCount).arg(state_.pendingCount);
    else
        line = QStringLiteral("기록하지 않음");
    if (state_.status.displayProblem) line += "\n" + QString::fromStdString(*state_.status.displayProblem);
    if (state_.keyStorageProblem) line += "\n" + QString::fromStdString(*state_.keyStorageProblem);
    status_->setText(line);
    batch_->setText(state_.lastBatchText);
}

TrayItem::TrayItem(AppState& state, QObject* parent)
    : QObject(parent), state_(state), tray_(new QSystemTrayIcon(this)), panel_(new TrayPanel(state)) {
    tray_->setToolTip("OMBRIK");
    // Desktops that show tray menus only on the right button still reach the
    // two actions.
    auto* menu = new QMenu();
    menu->addAction(QStringLiteral("창 열기"), this, &TrayItem::openRequested);
    menu->addAction(QStringLiteral("종료"), this, &TrayItem::quitRequested);
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) togglePanel();
    });
    connect(panel_, &TrayPanel::openRequested, this, &TrayItem::openRequested);
    connect(panel_, &TrayPanel::quitRequested, this, &TrayItem::quitRequested);
    connect(&state_, &AppState::changed, this, &TrayItem::apply);
    apply();
}

TrayItem::~TrayItem() {
    delete tray_->contextMenu();
    delete panel_;
}

bool TrayItem::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayItem::show() { tray_->show(); }

QImage TrayItem::icon(bool paused, bool recording, bool tidying) {
    const int side = 44;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QImage& body = Brand::menubarBody().isNull() ? Brand::iconBody() : Brand::menubarBody();
    if (paused || body.isNull()) {
        QPixmap pause = SystemSymbol::pixmap("pause.fill", 16, Brand::ink, SystemSymbol::Weight::regular, 2);
        if (!pause.isNull()) {
            QPainter p(&image);
            p.drawPixmap(QRect((side - 32) / 2, (side - 32) / 2, 32, 32), pause);
        }
        return image;
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QRect(0, 0, side, side), body);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    const bool menubar = !Brand::menubarBody().isNull();
    struct Mark { double x, y, angle; };
    const Mark all[2] = {menubar ? Mark{0.4038, 0.5068, -17} : Mark{0.404, 0.34, 0},
                         menubar ? Mark{0.6071, 0.4599, -17} : Mark{0.596, 0.34, 0}};
    double w, h;
    if (recording) w = menubar ? 0.1428 : 0.15, h = menubar ? 0.1428 : 0.15;
    else if (tidying) w = menubar ? 0.153 : 0.15, h = menubar ? 0.051 : 0.05;
    else w = menubar ? 0.102 : 0.09, h = menubar ? 0.204 : 0.2;
    for (const Mark& m : all) {
        p.save();
        // Marks are placed with y measured from the bottom edge.
        p.translate(m.x * side, side - m.y * side);
        p.rotate(-m.angle);
        const QRectF r(-w * side / 2, -h * side / 2, w * side, h * side);
        const double radius = std::min(r.width(), r.height()) / 2;
        p.drawRoundedRect(r, radius, radius);
        p.restore();
    }
    return image;
}

void TrayItem::apply() {
    tray_->setToolTip(state_.batchFailure ? QStringLiteral("OMBRIK · 정리 실패: ") + *state_.batchFailure
                                          : QStringLiteral("OMBRIK"));
    tray_->setIcon(QIcon(QPixmap::fromImage(icon(state_.status.paused, state_.activeRecording.has_value(), state_.batchRunning))));
}

void TrayItem::togglePanel() {
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    panel_->apply();
    panel_->adjustSize();
    QRect anchor = tray_->geometry();
    if (!anchor.isValid()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    QPoint at(anchor.center().x() - panel_->width() / 2, anchor.bottom() + 4);
    if (at.y() + panel_->height() > area.bottom()) at.setY(anchor.top() - panel_->height() - 4);
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - panel_->width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - panel_->height())));
    panel_->move(at);
    panel_->show();
}

}  // namespace tessaloom
