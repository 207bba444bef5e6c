#include "TessaloomApp/Views/Library/LibraryView.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/Model/BackgroundJobs.hpp"
#include "TessaloomApp/Views/Recording/RecordingDetailSheet.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Library/LibraryLook.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Library/LibraryHome.hpp"
#include "TessaloomApp/Views/Library/LibraryThumbnails.hpp"
#include "TessaloomApp/Views/Library/LibraryKindViews.hpp"
#include "TessaloomApp/Views/Library/LibraryPreview.hpp"
#include "TessaloomApp/Views/Kit/PageHeader.hpp"
#include "TessaloomApp/Views/Kit/RenameDialog.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

using LibraryLook::face;
using LibraryLook::label;

QString css(const QColor& c) { return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF()); }

}  // namespace

const std::vector<std::pair<QString, QString>>& LibraryView::kinds() {
    static const std::vector<std::pair<QString, QString>> table = {
        {QStringLiteral("home"), QStringLiteral("홈")},         {QString(), QStringLiteral("전체 종류")},
        {QStringLiteral("upload"), QStringLiteral("업로드")},   {QStringLiteral("generated"), QStringLiteral("생성한 결과물")},
        {QStringLiteral("note"), QStringLiteral("저장한 답변")}, {QStringLiteral("recording"), QStringLiteral("녹음")}};
    return table;
}

LibraryView::LibraryView(LibraryState& library, AppState& state, QString initialKind, std::optional<QString> title,
                         QWidget* parent)
    : QWidget(parent),
      library_(library),
      state_(state),
      title_(std::move(title)),
      kind_(std::move(initialKind)),
      jobs_(std::make_unique<BackgroundJobs>()) {
    setAccessibleName(QStringLiteral("보관함"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    if (!title_) {
        auto* sidebar = new QWidget(this);
        sidebar->setFixedWidth(249);
        ScreenParts::fill(sidebar, QColor(255, 255, 255, 20));
        auto* side = new QVBoxLayout(sidebar);
        side->setContentsMargins(12, 18, 12, 12);
        side->setSpacing(0);
        auto* upload = new QPushButton(QStringLiteral("파일 업로드"), sidebar);
        upload->setAccessibleName(QStringLiteral("파일 업로드"));
        upload->setFixedHeight(38);
        upload->setFont(face("SUIT-Medium", 12));
        upload->setCursor(Qt::PointingHandCursor);
        upload->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("plus"), 12, Brand::tabText,
                                                   SystemSymbol::Weight::regular, devicePixelRatioF())));
        upload->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; background: rgba(255,255,255,0.5);"
                                             " color: %1; } QPushButton:hover { background: rgba(0,0,0,0.045); }")
                                  .arg(css(Brand::tabText)));
        upload_ = upload;
        auto* uploadRow = new QHBoxLayout;
        uploadRow->setSpacing(6);
        uploadRow->addWidget(upload, 1);
        uploadBusy_ = ScreenParts::busy(sidebar, QStringLiteral("파일을 추가하는 중"), 24);
        uploadRow->addWidget(uploadBusy_);
        side->addLayout(uploadRow);
        side->addSpacing(26);
        auto* caption = new Eyebrow(QStringLiteral("종류"), sidebar);
        caption->setContentsMargins(12, 0, 0, 0);
        side->addWidget(caption);
        side->addSpacing(8);
        for (const auto& [key, name] : kinds()) {
            auto* button = new QPushButton(name, sidebar);
            button->setAccessibleName(name);
            button->setCheckable(true);
            button->setMinimumHeight(36);
            button->setCursor(Qt::PointingHandCursor);
            button->setStyleSheet(QStringLiteral(
                "QPushButton { text-align: left; padding: 0 12px; border: 1px solid transparent; border-radius: 5px;"
                " background: transparent; color: %1; }"
                "QPushButton:checked { background: rgba(255,255,255,0.78); border-color: rgba(0,0,0,0.06); color: %2; }")
                                      .arg(css(Brand::tabText), css(Brand::ink)));
            connect(button, &QPushButton::clicked, this, [this, key] { setKind(key); });
            kindRows_.emplace_back(key, button);
            side->addWidget(button);
            side->addSpacing(2);
        }
        side->addStretch(1);
        row->addWidget(sidebar);
        auto* rule = new QWidget(this);
        rule->setFixedWidth(1);
        ScreenParts::fill(rule, Brand::hairline());
        row->addWidget(rule);
    }

    auto* content = new QWidget(this);
    ScreenParts::fill(content, Qt::white);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (title_) {
        auto* header = new QHBoxLayout;
        header->setContentsMargins(28, 22, 28, 0);
        header->addWidget(label(*title_, "SUIT-Bold", 20, Brand::ink, content));
        header->addStretch(1);
        auto* upload = new BrandButton(QStringLiteral("파일 업로드"), BrandButton::Kind::secondary, content);
        upload->setAccessibleName(QStringLiteral("파일 업로드"));
        upload->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("plus"), 11, Brand::tabText,
                                                   SystemSymbol::Weight::regular, devicePixelRatioF())));
        upload_ = upload;
        header->addWidget(upload);
        column->addLayout(header);
    }
    column->addSpacing(16);
    auto* searchRow = new QWidget(content);
    searchRow->setFixedHeight(35);
    searchRow->setObjectName(QStringLiteral("librarySearch"));
    searchRow->setStyleSheet(QStringLiteral("#librarySearch { border-bottom: 1px solid %1; }").arg(css(Brand::line)));
    searchRow->setAttribute(Qt::WA_StyledBackground);
    searchRow->setToolTip(QStringLiteral(
        "업로드한 파일, 생성한 결과물, 저장한 답변과 녹음을 모아 둬요. 프로젝트나 대화에 연결한 자료만 답변에 써요."));
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(2, 0, 2, 0);
    searchLayout->setSpacing(8);
    auto* glass = new QLabel(searchRow);
    glass->setPixmap(SystemSymbol::pixmap(QStringLiteral("magnifyingglass"), 12, Brand::gray,
                                          SystemSymbol::Weight::regular, devicePixelRatioF()));
    searchLayout->addWidget(glass);
    search_ = new QLineEdit(searchRow);
    search_->setFrame(false);
    search_->setPlaceholderText(QStringLiteral("자료 이름 검색"));
    search_->setAccessibleName(QStringLiteral("자료 이름 검색"));
    search_->setFont(face("SUIT-Regular", 12));
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(css(Brand::text)));
    searchLayout->addWidget(search_, 1);
    auto* searchWrap = new QHBoxLayout;
    searchWrap->setContentsMargins(34, 0, 34, 0);
    searchWrap->addWidget(searchRow);
    column->addLayout(searchWrap);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });

    if (title_) {
        auto* menus = new QHBoxLayout;
        menus->setContentsMargins(34, 12, 34, 0);
        menus->setSpacing(12);
        kindMenu_ = new QComboBox(content);
        kindMenu_->setAccessibleName(QStringLiteral("종류"));
        for (const char* key : {"home", "", "recording", "upload", "generated", "note"}) {
            const QString k = QString::fromLatin1(key);
            const auto it = std::find_if(kinds().begin(), kinds().end(), [&](const auto& p) { return p.first == k; });
            kindMenu_->addItem(it->second, k);
        }
        sortMenu_ = new QComboBox(content);
        sortMenu_->setAccessibleName(QStringLiteral("정렬"));
        for (auto s : {LibrarySort::title, LibrarySort::kind, LibrarySort::modified})
            sortMenu_->addItem(label(s), static_cast<int>(s));
        menus->addWidget(kindMenu_);
        menus->addWidget(sortMenu_);
        menus->addStretch(1);
        column->addLayout(menus);
        connect(kindMenu_, &QComboBox::activated, this, [this](int index) { setKind(kindMenu_->itemData(index).toString()); });
        connect(sortMenu_, &QComboBox::activated, this,
                [this](int index) { setSort(static_cast<LibrarySort>(sortMenu_->itemData(index).toInt())); });
    }

    error_ = label({}, "SUIT-Regular", 12, QColor(220, 38, 38), content);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->setWordWrap(true);
    error_->setAccessibleName(QStringLiteral("오류"));
    auto* errorWrap = new QHBoxLayout;
    errorWrap->setContentsMargins(34, 10, 34, 0);
    errorWrap->addWidget(error_);
    column->addLayout(errorWrap);

    region_ = new QStackedWidget(content);
    empty_ = new QWidget(region_);
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    emptySymbol_ = new QLabel(empty_);
    emptySymbol_->setAlignment(Qt::AlignCenter);
    emptyTitle_ = label({}, "SUIT-Medium", 14, Brand::ink, empty_);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyHint_ = label({}, "SUIT-Regular", 12, Brand::gray, empty_);
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptySymbol_);
    emptyLayout->addWidget(emptyTitle_);
    emptyLayout->addWidget(emptyHint_);
    emptyLayout->addStretch(1);
    region_->addWidget(empty_);
    contentHolder_ = new QWidget(region_);
    auto* holderLayout = new QVBoxLayout(contentHolder_);
    holderLayout->setContentsMargins(34, 20, 34, 24);
    region_->addWidget(contentHolder_);
    column->addWidget(region_, 1);
    row->addWidget(content, 1);

    actions_.open = [this](const LibraryEntry& e) { openEntry(e); };
    actions_.exportItem = [this](const ChatLibraryItem& item) { askToExport(library_, item, this); };
    actions_.remove = [this](const ChatLibraryItem& item) { askDelete(item); };
    actions_.rename = [this](const ChatLibraryItem& item) { askRename(item); };
    actions_.url = [this](const ChatLibraryItem& item) { return library_.store().url(item); };
    actions_.modified = [this](const LibraryEntry& e) {
        if (const auto* item = e.item()) return library_.store().modifiedAt(*item);
        const auto& r = *e.recording();
        return r.readyAt.value_or(r.endedAt.value_or(r.startedAt));
    };
    actions_.removal = [this](const LibraryEntry& e) -> std::optional<LibraryRemoval> {
        if (const auto* item = e.item()) {
            if (library_.removing(item->id)) return LibraryRemoval{};
            if (auto failure = library_.removalFailure(item->id)) return LibraryRemoval{std::move(failure)};
            return std::nullopt;
        }
        const auto& recording = state_.recording();
        const auto id = e.recording()->id;
        if (!id) return std::nullopt;
        if (recording.deletingRecordings.contains(*id)) return LibraryRemoval{};
        if (const auto it = recording.recordingDeleteFailures.find(*id); it != recording.recordingDeleteFailures.end())
            return LibraryRemoval{it->second};
        return std::nullopt;
    };
    actions_.projectCount = [this](const ChatLibraryItem& item) {
        try {
            return static_cast<int>(library_.store().projectIDs(item.id).size());
        } catch (const std::exception&) {
            return 0;
        }
    };

    connect(upload_, &QAbstractButton::clicked, this, [this] { askToImport(library_, this, std::nullopt, std::nullopt); });
    connect(&library_, &LibraryState::itemsChanged, this, [this] {
        readInfos();
        refresh();
    });
    connect(&library_, &LibraryState::itemFocusesChanged, this, &LibraryView::refresh);
    connect(&library_, &LibraryState::busyChanged, this, &LibraryView::refresh);
    connect(&library_, &LibraryState::errorChanged, this, &LibraryView::refresh);
    connect(&library_, &LibraryState::removalsChanged, this, &LibraryView::refresh);
    connect(&state_, &AppState::changed, this, [this] {
        const auto& recording = state_.recording();
        if (recording.recordings != shownRecordings_ || state_.tasks().taskList != shownTasks_ ||
            recording.deletingRecordings != shownDeleting_ || recording.recordingDeleteFailures != shownDeleteFailures_ ||
            recording.recordingFilesLeft != shownFilesLeft_)
            refresh();
    });
    readInfos();
    rebuildContent();
}

LibraryView::~LibraryView() { jobs_->stopAll(); }

void LibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_.recording().refreshRecordings();
}

void LibraryView::setKind(const QString& kind) {
    if (kind == kind_) {
        refresh();
        return;
    }
    kind_ = kind;
    rebuildContent();
}

void LibraryView::setQuery(const QString& query) {
    if (search_->text() != query) search_->setText(query);  // comes back here through textChanged
    if (query_ == query) return;
    query_ = query;
    if (!query_.isEmpty() && kind_ == QLatin1String("home")) kind_.clear();
    rebuildContent();
}

void LibraryView::setSort(LibrarySort sort) {
    if (sort_ == sort) return;
    sort_ = sort;
    if (kind_ == QLatin1String("home")) kind_.clear();
    rebuildContent();
}

QAbstractButton* LibraryView::kindRow(const QString& kind) const {
    for (const auto& [key, button] : kindRows_)
        if (key == kind) return button;
    return nullptr;
}

bool LibraryView::showsEmptyState() const { return region_->currentWidget() == empty_; }

std::vector<LibraryEntry> LibraryView::buildEntries() const {
    const QString listKind = kind_ == QLatin1String("home") ? QString() : kind_;
    const auto matches = [this](const QString& title) {
        return query_.isEmpty() || title.contains(query_, Qt::CaseInsensitive);
    };
    std::vector<LibraryEntry> out;
    if (listKind != QLatin1String("recording"))
        for (const auto& item : library_.items()) {
            if (!matches(QString::fromStdString(item.title))) continue;
            if (!listKind.isEmpty() && QString::fromStdString(item.kind) != listKind) continue;
            out.push_back({item});
        }
    if (listKind.isEmpty() || listKind == QLatin1String("recording"))
        for (const auto& r : state_.recording().recordings)
            if (matches(QString::fromStdString(r.displayTitle()))) out.push_back({r});
    // The home only asks whether anything matches; its own blocks order
    // what they show.
    if (kind_ != QLatin1String("home")) sortEntries(out, sort_, actions_.modified);
    return out;
}

QString LibraryView::emptyTitle() const {
    if (kind_ == QLatin1String("recording"))
        return state_.recording().recordings.empty() ? QStringLiteral("녹음이 없습니다") : QStringLiteral("검색 결과가 없습니다");
    if (!library_.listsRead() && library_.items().empty()) return QStringLiteral("자료를 불러오는 중…");
    return library_.items().empty() && state_.recording().recordings.empty() ? QStringLiteral("보관한 자료가 없습니다")
                                                                 : QStringLiteral("검색 결과가 없습니다");
}

void LibraryView::rebuildContent() {
    // A new kind starts from a new view: the home's period starts again at
    // the whole history.
    delete home_;
    home_ = nullptr;
    delete homeScroll_;
    homeScroll_ = nullptr;
    delete kindView_;
    kindView_ = nullptr;
    refresh();
}

void LibraryView::refresh() {
    shownRecordings_ = state_.recording().recordings;
    shownDeleting_ = state_.recording().deletingRecordings;
    shownDeleteFailures_ = state_.recording().recordingDeleteFailures;
    shownFilesLeft_ = state_.recording().recordingFilesLeft;
    shownTasks_ = state_.tasks().taskList;
    for (const auto& [key, button] : kindRows_) {
        button->setChecked(key == kind_);
        button->setFont(face(key == kind_ ? "SUIT-Medium" : "SUIT-Regular", 11));
    }
    if (kindMenu_) {
        const int index = kindMenu_->findData(kind_);
        kindMenu_->setCurrentIndex(index);
        sortMenu_->setCurrentIndex(sortMenu_->findData(static_cast<int>(sort_)));
    }
    upload_->setEnabled(!library_.busy());
    if (uploadBusy_) uploadBusy_->setVisible(library_.busy());
    // A recording's files left to go later are told in the same line.
    const std::optional<QString> told = library_.error() ? library_.error() : shownFilesLeft_;
    error_->setText(told.value_or(QString()));
    // Named "오류", the label reads its message out as its description.
    error_->setAccessibleDescription(error_->text());
    error_->setVisible(told.has_value());

    entries_ = buildEntries();
    if (entries_.empty()) {
        const bool recordings = kind_ == QLatin1String("recording");
        emptySymbol_->setPixmap(SystemSymbol::pixmap(recordings ? QStringLiteral("waveform") : QStringLiteral("tray"), 26,
                                                     Brand::sub, SystemSymbol::Weight::regular, devicePixelRatioF()));
        emptyTitle_->setText(emptyTitle());
        emptyHint_->setText(recordings ? QStringLiteral("메뉴 막대에서 녹음 시작을 누르면 받아쓴 글이 여기에 모여요.")
                                       : QStringLiteral("파일을 업로드하거나 채팅에서 결과물을 만들어보세요."));
        region_->setCurrentWidget(empty_);
        return;
    }
    region_->setCurrentWidget(contentHolder_);
    auto* holder = static_cast<QVBoxLayout*>(contentHolder_->layout());
    if (kind_ == QLatin1String("home")) {
        if (!home_) {
            homeScroll_ = new QScrollArea(contentHolder_);
            homeScroll_->setFrameShape(QFrame::NoFrame);
            homeScroll_->setWidgetResizable(true);
            homeScroll_->setAccessibleName(QStringLiteral("홈"));
            home_ = new LibraryHome;
            ScreenParts::fill(home_, Qt::white);
            homeScroll_->setWidget(home_);
            holder->addWidget(homeScroll_);
        }
        home_->apply(library_.items(), state_.recording().recordings, state_.tasks().taskList, library_.itemFocuses(), actions_);
        return;
    }
    using Kind = LibraryKindView::Kind;
    const Kind kind = kind_ == QLatin1String("recording")   ? Kind::recording
                      : kind_ == QLatin1String("upload")    ? Kind::upload
                      : kind_ == QLatin1String("generated") ? Kind::generated
                      : kind_ == QLatin1String("note")      ? Kind::note
                                                            : Kind::all;
    if (!kindView_) {
        kindView_ = new LibraryKindView(kind, contentHolder_);
        holder->addWidget(kindView_);
    }
    kindView_->apply(entries_, actions_, kind == Kind::note ? infos_ : std::map<std::string, LibraryTextInfo>{});
}

void LibraryView::readInfos() {
    std::vector<std::string> key;
    std::vector<std::filesystem::path> notes, stored;
    for (const auto& item : library_.items()) {
        key.push_back(item.id);
        stored.push_back(library_.store().url(item));
        if (item.kind == "note") notes.push_back(stored.back());
    }
    if (key == infoKey_) return;
    // The pictures of items that are gone (deleted, or erased with their
    // task) go with them.
    LibraryThumbnails::shared().keepOnly(stored);
    infoKey_ = std::move(key);
    const auto generation = ++infoGeneration_;
    QPointer<LibraryView> self(this);
    const auto directory = library_.store().directory();
    // Reading thousands of notes would hold the screen; they are read off it
    // and shown together.
    jobs_->start([self, notes = std::move(notes), directory, generation](std::stop_token stop) {
        std::map<std::string, LibraryTextInfo> infos;
        for (const auto& file : notes) {
            if (stop.stop_requested()) return;
            infos[file.parent_path().filename().string()] =
                isStoredFile(directory, file) ? LibraryTextInfo::read(file) : LibraryTextInfo{};
        }
        QMetaObject::invokeMethod(
            self,
            [self, infos = std::move(infos), generation]() mutable {
                if (!self || generation != self->infoGeneration_) return;
                self->infos_ = std::move(infos);
                // The rows stay as they are; a whole refresh here held the
                // first frames of a long list of notes.
                if (self->kindView_ && self->kindView_->kind() == LibraryKindView::Kind::note)
                    self->kindView_->rows().setInfos(self->infos_);
                emit self->infosChanged();
            },
            Qt::QueuedConnection);
    });
}

void LibraryView::present(QDialog* dialog) {
    if (dialog_) dialog_->close();
    dialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (dialog_ == dialog) dialog_ = nullptr;
    });
    dialog->open();
}

void LibraryView::openEntry(const LibraryEntry& entry) {
    if (const auto* item = entry.item()) {
        present(LibraryPreview::make(library_, *item, this));
        return;
    }
    auto* sheet = new RecordingDetailSheet(state_.recording(), state_.files(), *entry.recording(), {}, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    present(sheet);
}

void LibraryView::askRename(const ChatLibraryItem& item) {
    present(openRenameDialog(this, QStringLiteral("제목 바꾸기"), QStringLiteral("제목"), QString::fromStdString(item.title),
                             [this, item](const QString& title) { library_.rename(item, title.toStdString()); }));
}

void LibraryView::askDelete(const ChatLibraryItem& item) {
    auto* dialog = new BrandAlert(
        this, QStringLiteral("자료를 삭제할까요?"),
        QStringLiteral("결과물의 복사본과 모든 대화 연결이 삭제됩니다. 업로드한 원본 파일과 기존 채팅 답변은 남습니다."));
    BrandButton* cancel = dialog->addButton(QStringLiteral("취소"), BrandAlert::Role::cancel);
    dialog->addButton(QStringLiteral("삭제"), BrandAlert::Role::destructive, [this, item] { library_.remove(item); });
    dialog->setDefaultButton(cancel);
    present(dialog);
}

}  // namespace tessaloom
