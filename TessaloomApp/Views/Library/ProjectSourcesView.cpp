#include "TessaloomApp/Views/Library/ProjectSourcesView.hpp"

#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverMenuRow.hpp"
#include "TessaloomApp/Views/Library/LibraryLook.hpp"
#include "TessaloomApp/Views/Library/LibraryPicker.hpp"
#include "TessaloomApp/Views/Library/LibraryPreview.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

namespace tessaloom {

namespace {

using LibraryLook::face;
using LibraryLook::label;

QLabel* symbol(const QString& name, qreal size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFixedSize(36, 40);
    l->setAlignment(Qt::AlignCenter);
    l->setPixmap(SystemSymbol::pixmap(name, size, Brand::ink, SystemSymbol::Weight::regular, parent->devicePixelRatioF()));
    return l;
}

}  // namespace

ProjectSourcesView::ProjectSourcesView(LibraryState& library, ProjectFolderActions folders, QWidget* parent)
    : QWidget(parent), library_(library), folders_(std::move(folders)) {
    setAccessibleName(QStringLiteral("프로젝트 소스"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    add_ = new QToolButton(this);
    add_->setText(QStringLiteral("소스 추가"));
    add_->setAccessibleName(QStringLiteral("소스 추가"));
    add_->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("plus"), 12, Brand::tabText, SystemSymbol::Weight::regular,
                                             devicePixelRatioF())));
    add_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add_->setPopupMode(QToolButton::InstantPopup);
    add_->setAutoRaise(true);
    add_->setFont(BrandFonts::face(QStringLiteral("SUIT-Medium"), 12));
    add_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    add_->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 12px 16px; border: none; }"
                                       " QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(add_);
    auto* upload = menu->addAction(QStringLiteral("파일 업로드"), this,
                                   [this] { askToImport(library_, this, project_.id, std::nullopt); });
    menu->addAction(QStringLiteral("보관함에서 선택"), this, [this] {
        QPointer<LibraryState> library(&library_);
        const std::string projectID = project_.id;
        auto* picker = new LibraryPicker(library_, [library, projectID](const ChatLibraryItem& item) {
            if (library) library->attachToProject(item, projectID);
        }, this);
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->open();
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("이 컴퓨터에서 폴더 연결"), this, [this] {
        if (folders_.connectFiles) folders_.connectFiles(project_);
    });
    add_->setMenu(menu);
    connect(&library_, &LibraryState::busyChanged, this, [this, upload] {
        add_->setEnabled(!library_.busy());
        upload->setEnabled(!library_.busy());
    });
    layout->addWidget(add_);
    layout->addWidget(ScreenParts::rule(this));
    rows_ = new QVBoxLayout;
    rows_->setSpacing(0);
    layout->addLayout(rows_);
    layout->addStretch(1);
    connect(&library_, &LibraryState::itemsChanged, this, &ProjectSourcesView::rebuild);
    connect(&library_, &LibraryState::busyChanged, this, &ProjectSourcesView::rebuild);
    connect(&library_, &LibraryState::errorChanged, this, &ProjectSourcesView::rebuild);
}

std::vector<ChatLibraryItem> ProjectSourcesView::sources(LibraryState& library, const std::string& projectID,
                                                         const QString& kind, bool newestFirst) {
    auto items = library.sources(std::nullopt, projectID);
    std::erase_if(items, [&](const ChatLibraryItem& i) { return !kind.isEmpty() && QString::fromStdString(i.kind) != kind; });
    std::stable_sort(items.begin(), items.end(), [newestFirst](const ChatLibraryItem& a, const ChatLibraryItem& b) {
        return newestFirst ? a.createdAt > b.createdAt : a.createdAt < b.createdAt;
    });
    return items;
}

std::vector<std::string> ProjectSourcesView::folders(const ChatProject& project, const QString& kind) {
    if (kind.isEmpty() || kind == QLatin1String("folder")) return project.paths;
    return {};
}

void ProjectSourcesView::apply(ChatProject project, QString kind, bool newestFirst) {
    project_ = std::move(project);
    kind_ = std::move(kind);
    newestFirst_ = newestFirst;
    rebuild();
}

void ProjectSourcesView::rebuild() {
    // Rows go later: a row's own menu may be what changed the list, and it
    // is still on its way out when the list is drawn anew.
    while (auto* child = rows_->takeAt(0)) {
        if (QWidget* w = child->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete child;
    }
    add_->setEnabled(!library_.busy());
    if (library_.busy()) {
        auto* progress = new QWidget(this);
        auto* row = new QHBoxLayout(progress);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(10);
        row->addWidget(ScreenParts::busy(progress, QStringLiteral("소스를 추가하고 있어요")));
        row->addWidget(label(QStringLiteral("소스를 추가하고 있어요"), "SUIT-Regular", 12, Brand::gray, progress));
        row->addStretch(1);
        rows_->addWidget(progress);
    }
    const auto items = project_.id.empty() ? std::vector<ChatLibraryItem>{} : sources(library_, project_.id, kind_, newestFirst_);
    const auto paths = folders(project_, kind_);
    for (const auto& item : items) {
        rows_->addWidget(itemRow(item));
        rows_->addWidget(ScreenParts::rule(this));
    }
    for (const auto& path : paths) {
        rows_->addWidget(folderRow(path));
        rows_->addWidget(ScreenParts::rule(this));
    }
    if (items.empty() && paths.empty() && !library_.busy()) {
        auto* notice = new QWidget(this);
        auto* column = new QVBoxLayout(notice);
        column->setContentsMargins(16, 28, 16, 28);
        column->setSpacing(8);
        column->addWidget(label(kind_.isEmpty() ? QStringLiteral("프로젝트에 소스를 추가해보세요")
                                                : QStringLiteral("이 종류의 소스가 없습니다"),
                                "SUIT-Medium", 14, Brand::ink, notice));
        column->addWidget(label(QStringLiteral("파일을 올리거나 보관함의 자료, 컴퓨터의 폴더를 연결할 수 있습니다."),
                                "SUIT-Regular", 12, Brand::gray, notice));
        rows_->addWidget(notice);
    }
    if (const auto& error = library_.error()) {
        auto* message = label(*error, "SUIT-Regular", 12, QColor(220, 38, 38), this);
        message->setContentsMargins(16, 16, 16, 16);
        message->setWordWrap(true);
        message->setAccessibleName(QStringLiteral("오류"));
        rows_->addWidget(message);
    }
}

// A row's context menu belongs to the view, not to the row: taking a source
// out redraws the list while the menu is still closing.
QMenu* ProjectSourcesView::contextMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("소스 메뉴"));
    return menu;
}

void ProjectSourcesView::preview(const ChatLibraryItem& item) {
    LibraryPreview::make(library_, item, this)->open();
}

QWidget* ProjectSourcesView::itemRow(const ChatLibraryItem& item) {
    auto* row = new HoverMenuRow(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(14);
    auto* open = new ScreenParts::PlainRow(row);
    open->setAccessibleName(QString::fromStdString(item.title));
    auto* content = new QHBoxLayout(open);
    content->setContentsMargins(0, 12, 0, 12);
    content->setSpacing(12);
    const bool note = item.kind == "note";
    content->addWidget(symbol(note ? QStringLiteral("text.bubble") : QStringLiteral("doc.text"), 14, open));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = label(QString::fromStdString(item.title), "SUIT-Medium", 12, Brand::tabText, open);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    texts->addWidget(label(note                        ? QStringLiteral("저장한 답변")
                           : item.kind == "generated" ? QStringLiteral("생성한 파일")
                                                      : QStringLiteral("업로드"),
                           "SUIT-Regular", 10, Brand::gray, open));
    content->addLayout(texts, 1);
    layout->addWidget(open, 1);
    layout->addWidget(label(LibraryLook::date(item.createdAt, "M월 d일"), "SUIT-Regular", 11, Brand::gray, row));
    const auto fill = [this, item](QMenu* menu) {
        menu->addAction(QStringLiteral("파일 내보내기"), this, [this, item] { askToExport(library_, item, this); });
        menu->addAction(QStringLiteral("프로젝트에서 제거"), this,
                        [this, item] { library_.detachFromProject(item, project_.id); });
    };
    auto* menu = new QMenu(row);
    fill(menu);
    layout->addWidget(row->addMenuButton(QString::fromStdString(item.title) + QStringLiteral(" 소스 메뉴"), menu));
    connect(open, &QAbstractButton::clicked, this, [this, item] { preview(item); });
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    open->setContextMenuPolicy(Qt::CustomContextMenu);
    const auto context = [this, fill](const QPoint&) {
        auto* context = contextMenu();
        fill(context);
        context->popup(QCursor::pos());
    };
    connect(row, &QWidget::customContextMenuRequested, this, context);
    connect(open, &QWidget::customContextMenuRequested, this, context);
    return row;
}

QWidget* ProjectSourcesView::folderRow(const std::string& path) {
    auto* row = new HoverMenuRow(this);
    row->setToolTip(QString::fromStdString(path));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    layout->addWidget(symbol(QStringLiteral("folder"), 15, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* name = label(QString::fromStdString(std::filesystem::path(path).filename().string()), "SUIT-Medium", 12,
                       Brand::tabText, row);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    texts->addWidget(label(QStringLiteral("원본 연결, 파일을 복사하지 않고 참고합니다"), "SUIT-Regular", 10, Brand::gray, row));
    layout->addLayout(texts, 1);
    auto* menu = new QMenu(row);
    menu->addAction(QStringLiteral("파일 관리자에서 보기"), this, [this, path] {
        if (folders_.reveal) folders_.reveal(path);
    });
    menu->addAction(QStringLiteral("프로젝트에서 제거"), this, [this, path] {
        if (folders_.disconnect) folders_.disconnect(path, project_);
    });
    layout->addWidget(row->addMenuButton(QStringLiteral("폴더 소스 메뉴"), menu));
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QWidget::customContextMenuRequested, this, [this, path](const QPoint&) {
        auto* context = contextMenu();
        context->addAction(QStringLiteral("프로젝트에서 제거"), this, [this, path] {
            if (folders_.disconnect) folders_.disconnect(path, project_);
        });
        context->popup(QCursor::pos());
    });
    return row;
}

}  // namespace tessaloom
