#include "TessaloomApp/Views/Settings/WatchedFoldersSection.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"
#include "TessaloomCore/Platform/Paths.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace tessaloom {
namespace {

using ScreenParts::PlainRow;

QLabel* text(const QString& s, const QString& face, qreal size, const QColor& color, QWidget* parent) {
    return PlainLabel::make(s, face, size, color, parent);
}

constexpr int kFoldedFrom = 6;

QLabel* symbol(const QString& name, qreal size, const QColor& color, QWidget* parent,
               SystemSymbol::Weight weight = SystemSymbol::Weight::regular) {
    auto* l = new QLabel(parent);
    l->setPixmap(SystemSymbol::pixmap(name, size, color, weight, parent->devicePixelRatioF()));
    l->setFixedWidth(12);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The tree's connector: a line down from the top and across to the row, and
// on down to the bottom unless the row closes the tree.
class TreeElbow : public QWidget {
public:
    TreeElbow(bool last, QWidget* parent) : QWidget(parent), last_(last) { setFixedWidth(20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(Brand::line, 1));
        const int x = 9, mid = height() / 2;
        p.drawLine(x, 0, x, last_ ? mid : height());
        p.drawLine(x, mid, width(), mid);
    }

private:
    bool last_;
};

// A row of the tree that shows its hover shade and its remove button's
// opacity while the pointer is over it.
class HoverRow : public QWidget {
public:
    explicit HoverRow(QWidget* parent) : QWidget(parent), hover_(new HoverFade(this)) {
        connect(hover_, &HoverFade::changed, this, [this] {
            if (onHover) onHover(hover_->value());
            update();
        });
    }
    std::function<void(qreal)> onHover;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintHoverShade(p, QRectF(rect()).adjusted(20, 2, 0, -2), 6, hover_->value());
    }

private:
    HoverFade* hover_;
};

}  // namespace

WatchedFoldersSection::WatchedFoldersSection(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setAccessibleName(QStringLiteral("새 파일의 정리 위치 제안"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 12, 0, 12);
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(text(QStringLiteral("새 파일의 정리 위치 제안"), "SUIT-Medium", 13, Brand::ink, this));
    titles->addWidget(text(QStringLiteral("새 파일에 어울리는 폴더 한 곳을 추천해요. 승인한 파일만 옮겨요."), "SUIT-Regular", 11,
                           Brand::gray, this));
    header->addLayout(titles);
    header->addStretch();
    auto* toggle = new BrandSwitch(this);
    toggle->setObjectName(QStringLiteral("suggestFolders"));
    toggle->setAccessibleName(QStringLiteral("새 파일의 정리 위치 제안"));
    toggle->setChecked(state_.settings.suggestFolders);
    connect(toggle, &QAbstractButton::toggled, this, [this](bool on) {
        if (on == state_.settings.suggestFolders) return;
        state_.settings.suggestFolders = on;
        save();
    });
    header->addWidget(toggle);
    column->addLayout(header);

    tree_ = new QVBoxLayout;
    tree_->setContentsMargins(0, 0, 0, 12);
    tree_->setSpacing(0);
    column->addLayout(tree_);
    connect(&state_, &AppState::changed, this, &WatchedFoldersSection::apply);
    apply();
}

void WatchedFoldersSection::save() {
    // A preview's settings are sample values: they are never written.
    if (state_.isPreview()) emit state_.changed();
    else state_.applySettings();
}

std::vector<std::string> WatchedFoldersSection::shownRoots() const {
    // A watched folder that is not there holds nothing to suggest: the tree
    // lists the folders the index can read.
    std::vector<std::string> out;
    const auto home = Paths::home();
    for (const auto& root : state_.settings.folderRoots) {
        std::error_code ec;
        const auto path = root == "~" ? home : root.starts_with("~/") ? home / root.substr(2) : std::filesystem::path(root);
        if (std::filesystem::is_directory(path, ec)) out.push_back(root);
    }
    return out;
}

bool WatchedFoldersSection::showTree() const { return static_cast<int>(listed_.size()) < kFoldedFrom || open_; }

void WatchedFoldersSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Folders may have come or gone while the screen was away.
    readRoots_.reset();
    apply();
}

void WatchedFoldersSection::setOpen(bool open) {
    open_ = open;
    shownOn_.reset();
    apply();
}

std::string WatchedFoldersSection::lastComponent(const std::string& root) {
    const std::filesystem::path p(root);
    const auto name = p.filename().string();
    return name.empty() ? p.parent_path().filename().string() : name;
}

std::string WatchedFoldersSection::parentText(const std::string& root) {
    std::filesystem::path p(root);
    if (p.filename().empty()) p = p.parent_path();
    const auto parent = p.parent_path().string();
    if (parent.empty()) return {};
    return parent == "/" ? "/" : parent + "/";
}

void WatchedFoldersSection::removeRoot(const std::string& root) {
    auto& roots = state_.settings.folderRoots;
    std::erase(roots, root);
    save();
}

void WatchedFoldersSection::addRoots(const std::vector<std::string>& chosen, const std::string& home) {
    auto& roots = state_.settings.folderRoots;
    for (std::string path : chosen) {
        if (path == home) path = "~";
        else if (path.starts_with(home + "/")) path = "~" + path.substr(home.size());
        if (std::ranges::find(roots, path) == roots.end()) roots.push_back(path);
    }
    save();
}

void WatchedFoldersSection::addRoot() {
    QFileDialog dialog(this, QStringLiteral("폴더 추가"), QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // The desktop's own chooser picks one folder at a time; ours takes several.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted) return;
    std::vector<std::string> chosen;
    for (const QString& f : dialog.selectedFiles()) chosen.push_back(QDir::cleanPath(f).toStdString());
    addRoots(chosen, QDir::cleanPath(QDir::homePath()).toStdString());
}

void WatchedFoldersSection::apply() {
    // The disk is asked when the list changed or the screen came back, not
    // on every change of the app state.
    if (readRoots_ != state_.settings.folderRoots) {
        readRoots_ = state_.settings.folderRoots;
        listed_ = shownRoots();
    }
    const auto& roots = listed_;
    if (auto* toggle = findChild<BrandSwitch*>(QStringLiteral("suggestFolders")))
        if (toggle->isChecked() != state_.settings.suggestFolders) toggle->setChecked(state_.settings.suggestFolders);
    if (shownOn_ && shownRoots_ == roots) return;
    shownRoots_ = roots;
    shownOn_ = state_.settings.suggestFolders;
    if (treeBody_) {
        tree_->removeWidget(treeBody_);
        treeBody_->deleteLater();
    }
    treeBody_ = new QWidget(this);
    auto* body = new QVBoxLayout(treeBody_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    tree_->addWidget(treeBody_);

    auto* head = new PlainRow(treeBody_);
    head->setFixedHeight(28);
    head->setAccessibleName(QStringLiteral("정리 대상 폴더 ") + QString::number(roots.size()));
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(6);
    headRow->addWidget(symbol(QStringLiteral("folder"), 12, Brand::ink, head));
    headRow->addWidget(text(QStringLiteral("정리 대상 폴더"), "SUIT-Medium", 12, Brand::ink, head));
    headRow->addWidget(text(QString::number(roots.size()), "Jost-Book", 11, Brand::gray, head));
    const bool foldable = static_cast<int>(roots.size()) >= kFoldedFrom;
    if (foldable)
        headRow->addWidget(symbol(open_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 9, Brand::gray, head,
                                  SystemSymbol::Weight::medium));
    headRow->addStretch();
    connect(head, &QAbstractButton::clicked, this, [this] {
        if (static_cast<int>(listed_.size()) >= kFoldedFrom) setOpen(!open_);
    });
    body->addWidget(head);
    if (!showTree()) return;

    for (const std::string& root : roots) {
        auto* row = new HoverRow(treeBody_);
        row->setFixedHeight(30);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        line->addWidget(new TreeElbow(false, row));
        auto* inner = new QHBoxLayout;
        inner->setContentsMargins(8, 0, 4, 0);
        inner->setSpacing(7);
        auto* icon = new QLabel(row);
        icon->setPixmap(SystemSymbol::pixmap(QStringLiteral("folder.fill"), 12, Brand::blue, SystemSymbol::Weight::regular,
                                             devicePixelRatioF()));
        inner->addWidget(icon);
        // The folder where it is: its parent path, then its name, read as
        // one path (~/Documents).
        auto* place = new QHBoxLayout;
        place->setSpacing(0);
        if (const auto parent = parentText(root); !parent.empty())
            place->addWidget(text(QString::fromStdString(parent), "SUIT-Regular", 11, Brand::gray, row), 0,
                             Qt::AlignBaseline);
        place->addWidget(text(QString::fromStdString(lastComponent(root)), "SUIT-Regular", 13, Brand::ink, row), 0,
                         Qt::AlignBaseline);
        row->setAccessibleName(QString::fromStdString(root));
        inner->addLayout(place);
        inner->addStretch();
        auto* remove = new QPushButton(row);
        remove->setFlat(true);
        remove->setFixedSize(22, 22);
        remove->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("xmark"), 10, Brand::gray, SystemSymbol::Weight::regular,
                                                   devicePixelRatioF())));
        remove->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        remove->setToolTip(QString::fromStdString(root) + QStringLiteral(" 폴더 삭제"));
        remove->setAccessibleName(remove->toolTip());
        auto* fade = new QGraphicsOpacityEffect(remove);
        fade->setOpacity(0.35);
        remove->setGraphicsEffect(fade);
        row->onHover = [fade](qreal v) { fade->setOpacity(0.35 + 0.65 * v); };
        connect(remove, &QPushButton::clicked, this, [this, root] { removeRoot(root); });
        inner->addWidget(remove);
        line->addLayout(inner, 1);
        body->addWidget(row);
    }
    auto* addRow = new QWidget(treeBody_);
    addRow->setFixedHeight(30);
    auto* addLine = new QHBoxLayout(addRow);
    addLine->setContentsMargins(0, 0, 0, 0);
    addLine->setSpacing(0);
    addLine->addWidget(new TreeElbow(true, addRow));
    auto* add = new PlainRow(addRow);
    add->setFixedHeight(26);
    add->setAccessibleName(QStringLiteral("폴더 추가"));
    auto* addLabel = new QHBoxLayout(add);
    addLabel->setContentsMargins(8, 0, 8, 0);
    addLabel->setSpacing(7);
    addLabel->addWidget(symbol(QStringLiteral("plus"), 10, Brand::tabText, add, SystemSymbol::Weight::medium));
    addLabel->addWidget(text(QStringLiteral("폴더 추가"), "SUIT-Regular", 12, Brand::tabText, add));
    connect(add, &QAbstractButton::clicked, this, &WatchedFoldersSection::addRoot);
    addLine->addWidget(add);
    addLine->addStretch();
    body->addWidget(addRow);
}

}  // namespace tessaloom
