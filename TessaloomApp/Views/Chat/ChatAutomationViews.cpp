#include "TessaloomApp/Views/Chat/ChatAutomationViews.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Chat/FocusPicker.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Support/NameText.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QString joinedPaths(const std::vector<std::string>& paths) {
    QStringList lines;
    // A line each: a line break of a path's own would read as another path.
    for (const auto& p : paths) lines << q(NameText::inSentence(p));
    return lines.join(QChar('\n'));
}

QScrollArea* scroller(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    ScreenParts::fill(scroll->viewport(), Qt::white);
    ScreenParts::fill(content, Qt::white);
    return scroll;
}

QLabel* symbolLabel(const QString& name, qreal size, const QColor& color, QWidget* parent,
                    SystemSymbol::Weight weight = SystemSymbol::Weight::regular) {
    auto* label = new QLabel(parent);
    label->setPixmap(SystemSymbol::pixmap(name, size, color, weight, parent->devicePixelRatioF()));
    return label;
}

std::vector<std::pair<QString, QString>> rowsOf(const QWidget* container) {
    std::vector<std::pair<QString, QString>> rows;
    if (!container) return rows;
    for (const auto* row : container->findChildren<ChatInfoRow*>())
        rows.emplace_back(row->labelView()->text(), row->valueView()->text());
    return rows;
}

}  // namespace

namespace ChatAutomationText {

QString connectors(const ChatScope& scope) {
    QStringList names;
    if (scope.useGitHub) names << QStringLiteral("GitHub");
    for (const auto& id : scope.connectors) names << q(id);
    return names.join(QStringLiteral(", "));
}

QString every(std::int64_t hours) { return QString::number(hours) + QStringLiteral("시간마다"); }

}  // namespace ChatAutomationText

// ---- Approval card ------------------------------------------------------

ChatAutomationApproval::ChatAutomationApproval(const ConversationMessage& answer, const ChatScope& scope,
                                               const QString& scopeLabel, const std::vector<QString>& libraryTitles,
                                               QWidget* parent)
    : QDialog(parent), answer_(answer) {
    setWindowTitle(QStringLiteral("예약 작업 등록"));
    setAccessibleName(QStringLiteral("예약 작업 등록"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    frame_ = new ChatDialogFrame(QStringLiteral("예약 작업 등록"), std::nullopt, 600, 520, this);
    column->addWidget(frame_);
    connect(frame_, &ChatDialogFrame::closeRequested, this, &QDialog::reject);

    auto* content = new QWidget;
    if (const auto& proposal = answer_.automation) {
        auto* stack = new QVBoxLayout(content);
        stack->setContentsMargins(27, 24, 27, 24);
        stack->setSpacing(14);
        stack->addWidget(ChatText::label(q(proposal->title), "SUIT-Regular", 16, Brand::tabText, content));
        stack->addWidget(ChatText::label(q(proposal->prompt), "SUIT-Regular", 13, Brand::tabText, content, true, 6));
        stack->addWidget(ChatText::label(
            QString::number(proposal->intervalHours) +
                QStringLiteral("시간마다 현재 자료 범위로 실행해요. LLM과 외부 API 사용량이 발생할 수 있어요."),
            "SUIT-Regular", 12, Brand::gray, content));
        auto* info = new ChatBox(ChatPalette::soft, Brand::line, 6, content);
        auto* rows = new QVBoxLayout(info);
        rows->setContentsMargins(14, 14, 14, 14);
        rows->setSpacing(8);
        const QString connectors = ChatAutomationText::connectors(scope);
        rows->addWidget(new ChatInfoRow(QStringLiteral("기록 범위"), scopeLabel, info));
        rows->addWidget(new ChatInfoRow(QStringLiteral("웹 검색"),
                                        scope.useWeb ? QStringLiteral("허용") : QStringLiteral("미허용"), info));
        rows->addWidget(new ChatInfoRow(QStringLiteral("커넥터"),
                                        connectors.isEmpty() ? QStringLiteral("없음") : connectors, info));
        if (!scope.paths.empty())
            rows->addWidget(new ChatInfoRow(QStringLiteral("연결한 파일"), joinedPaths(scope.paths), info));
        for (const auto& title : libraryTitles) rows->addWidget(new ChatInfoRow(QStringLiteral("보관 자료"), title, info));
        stack->addWidget(info);
        info_ = info;
        auto* note = new QHBoxLayout;
        note->setSpacing(6);
        note->addWidget(symbolLabel(QStringLiteral("info.circle"), 12, Brand::gray, content), 0, Qt::AlignTop);
        note->addWidget(ChatText::label(
                            QStringLiteral("원본 파일 변경, 명령 실행, 메시지 발송은 하지 않아요. 앱 종료나 절전 중에는 "
                                           "실행되지 않아요."),
                            "SUIT-Regular", 12, Brand::gray, content),
                        1);
        stack->addLayout(note);
        stack->addStretch(1);
    }
    auto* scroll = scroller(content, frame_);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    frame_->setBody(scroll);

    frame_->footer()->addStretch(1);
    cancel_ = new ChatDialogButton(QStringLiteral("취소"), false, frame_);
    register_ = new ChatDialogButton(QStringLiteral("등록"), true, frame_);
    frame_->footer()->addWidget(cancel_);
    frame_->footer()->addWidget(register_);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(register_, &QAbstractButton::clicked, this, [this] {
        emit approveRequested(answer_);
        accept();
    });
}

std::vector<std::pair<QString, QString>> ChatAutomationApproval::infoRows() const { return rowsOf(info_); }

// ---- Schedules ----------------------------------------------------------

namespace {

// One automation in the list: its title and status, the pause or resume
// button and the delete button; the selected row on the soft fill.
class ScheduleRow : public ChatBox {
public:
    ScheduleRow(const ChatAutomation& automation, bool selected, QWidget* parent)
        : ChatBox(selected ? ChatPalette::soft : QColor(Qt::transparent),
                  selected ? Brand::line : QColor(Qt::transparent), 5, parent) {
        setFixedHeight(52);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 4, 0);
        row->setSpacing(2);
        select = new ScreenParts::PlainRow(this);
        select->setAccessibleName(q(automation.title));
        auto* texts = new QVBoxLayout(select);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(4);
        auto* title = ChatText::label(q(automation.title), "SUIT-Medium", 12, Brand::ink, select);
        title->setWordWrap(false);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* status = ChatText::label(ChatAutomationText::every(automation.intervalHours) + QStringLiteral(", ") +
                                           q(automation.lastStatus),
                                       "SUIT-Regular", 10, Brand::gray, select);
        status->setWordWrap(false);
        status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(title);
        texts->addWidget(status);
        row->addWidget(select, 1);
        toggle = new ChatIconButton(automation.enabled ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                    automation.enabled ? QStringLiteral("일시 중지") : QStringLiteral("다시 시작"), this);
        remove = new ChatIconButton(QStringLiteral("trash"), QStringLiteral("예약 삭제"), this);
        row->addWidget(toggle);
        row->addWidget(remove);
    }

    QAbstractButton* select;
    QAbstractButton* toggle;
    QAbstractButton* remove;
};

}  // namespace

ChatSchedulesView::ChatSchedulesView(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("예약 작업"));
    setAccessibleName(QStringLiteral("예약 작업"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSizeConstraint(QLayout::SetFixedSize);
    frame_ = new ChatDialogFrame(QStringLiteral("예약 작업"),
                                 QStringLiteral("앱이 켜져 있을 때만 실행돼요. 지난 실행은 한 번만 처리해요."), 600, 505,
                                 this);
    column->addWidget(frame_);
    connect(frame_, &ChatDialogFrame::closeRequested, this, &QDialog::reject);
    frame_->footer()->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("닫기"), frame_);
    close->setFlat(true);
    close->setFont(BrandFonts::face("SUIT-Medium", 12));
    close->setCursor(Qt::PointingHandCursor);
    close->setAccessibleName(QStringLiteral("닫기"));
    close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: rgb(%1,%2,%3); }")
                             .arg(Brand::tabText.red())
                             .arg(Brand::tabText.green())
                             .arg(Brand::tabText.blue()));
    frame_->footer()->addWidget(close);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    rebuild();
}

void ChatSchedulesView::apply(const std::vector<ChatAutomation>& automations,
                              const std::vector<ChatConversation>& conversations, const ChatFocusChoices& choices,
                              const std::vector<ChatLibraryItem>& library) {
    automations_ = automations;
    conversations_ = conversations;
    choices_ = choices;
    library_ = library;
    rebuild();
}

std::optional<ChatAutomation> ChatSchedulesView::selected() const {
    if (automations_.empty()) return std::nullopt;
    if (selectedID_)
        for (const auto& a : automations_)
            if (a.id == *selectedID_) return a;
    return automations_.front();
}

void ChatSchedulesView::rebuild() {
    lastRun_ = nullptr;
    emptyButton_ = nullptr;
    detail_ = nullptr;
    list_ = nullptr;
    frame_->setFixedWidth(automations_.empty() ? 600 : 760);
    if (automations_.empty()) {
        frame_->setBody(makeEmptyState());
        return;
    }
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* list = makeList();
    list->setFixedWidth(280);
    row->addWidget(list);
    auto* rule = new QWidget(body);
    rule->setFixedWidth(1);
    ScreenParts::fill(rule, Brand::line);
    row->addWidget(rule);
    if (const auto s = selected()) row->addWidget(scroller(makeDetail(*s), body), 1);
    frame_->setBody(body);
}

QWidget* ChatSchedulesView::makeEmptyState() {
    auto* empty = new QWidget;
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(27, 0, 27, 24);
    column->setSpacing(0);
    auto* centre = new QVBoxLayout;
    centre->setSpacing(0);
    centre->addStretch(1);
    auto* icon = symbolLabel(QStringLiteral("calendar.badge.clock"), 26, Brand::tabText, empty);
    centre->addWidget(icon, 0, Qt::AlignHCenter);
    centre->addSpacing(16);
    auto* title = ChatText::label(QStringLiteral("등록된 예약이 없어요"), "SUIT-Medium", 17, Brand::ink, empty);
    title->setAlignment(Qt::AlignHCenter);
    centre->addWidget(title);
    centre->addSpacing(10);
    auto* detail = ChatText::label(QStringLiteral("채팅에서 반복할 일을 요청하고 예약안을 승인해 주세요."),
                                   "SUIT-Regular", 12, Brand::gray, empty);
    detail->setAlignment(Qt::AlignHCenter);
    centre->addWidget(detail);
    centre->addStretch(1);
    column->addLayout(centre, 1);
    auto* make = new ChatDialogButton(QStringLiteral("채팅에서 예약안 만들기"), false, empty);
    make->setSymbol(QStringLiteral("arrow.up.right"), 11, true, 8);
    connect(make, &QAbstractButton::clicked, this, &QDialog::reject);
    column->addWidget(make, 0, Qt::AlignLeft);
    emptyButton_ = make;
    return empty;
}

QWidget* ChatSchedulesView::makeList() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(5);
    const auto current = selected();
    for (const auto& automation : automations_) {
        auto* row = new ScheduleRow(automation, current && current->id == automation.id, content);
        connect(row->select, &QAbstractButton::clicked, this, [this, id = automation.id] {
            selectedID_ = id;
            rebuild();
        });
        connect(row->toggle, &QAbstractButton::clicked, this, [this, automation] { emit toggleRequested(automation); });
        connect(row->remove, &QAbstractButton::clicked, this, [this, automation] { askToDelete(automation); });
        column->addWidget(row);
    }
    column->addStretch(1);
    list_ = content;
    auto* scroll = scroller(content, nullptr);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return scroll;
}

QWidget* ChatSchedulesView::makeDetail(const ChatAutomation& s) {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(ChatText::label(q(s.title), "SUIT-Regular", 16, Brand::ink, content), 1);
    head->addWidget(new ChatTag(s.enabled ? QStringLiteral("실행 대기") : QStringLiteral("일시 중지됨"), content));
    stack->addLayout(head);
    stack->addSpacing(4);
    stack->addWidget(ChatText::label(QStringLiteral("요청 내용"), "SUIT-Regular", 11, Brand::gray, content));
    stack->addWidget(ChatText::label(q(s.prompt), "SUIT-Regular", 13, Brand::tabText, content, true, 5));
    stack->addSpacing(4);
    stack->addWidget(ScreenParts::rule(content));
    stack->addSpacing(4);
    auto addRow = [&](const QString& label, const QString& value) { stack->addWidget(new ChatInfoRow(label, value, content)); };
    addRow(QStringLiteral("실행 간격"), ChatAutomationText::every(s.intervalHours));
    addRow(QStringLiteral("기록 범위"), ChatFocusButton::label(s.scope, choices_));
    addRow(QStringLiteral("웹 검색"), s.scope.useWeb ? QStringLiteral("사용") : QStringLiteral("사용 안 함"));
    addRow(QStringLiteral("커넥터"), ChatAutomationText::connectors(s.scope));
    if (!s.scope.paths.empty()) addRow(QStringLiteral("연결한 파일"), joinedPaths(s.scope.paths));
    for (const auto& item : library_)
        if (std::find(s.scope.libraryIDs.begin(), s.scope.libraryIDs.end(), item.id) != s.scope.libraryIDs.end())
            addRow(QStringLiteral("보관 자료"), q(item.title));
    addRow(QStringLiteral("최근 상태"), q(s.lastStatus));
    if (s.enabled)
        addRow(QStringLiteral("다음 실행"),
               QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64(s.nextRun * 1000)), QLocale::ShortFormat));
    if (s.lastConversationID) {
        const auto it = std::find_if(conversations_.begin(), conversations_.end(),
                                     [&](const auto& c) { return c.id == *s.lastConversationID; });
        if (it != conversations_.end()) {
            stack->addSpacing(6);
            auto* open = new ChatDialogButton(QStringLiteral("최근 실행 보기"), false, content);
            connect(open, &QAbstractButton::clicked, this, [this, conversation = *it] {
                emit openConversationRequested(conversation);
                reject();
            });
            stack->addWidget(open, 0, Qt::AlignLeft);
            lastRun_ = open;
        }
    }
    stack->addStretch(1);
    detail_ = content;
    return content;
}

BrandAlert* ChatSchedulesView::deleteConfirmation() const { return confirm_; }

void ChatSchedulesView::askToDelete(const ChatAutomation& automation) {
    if (confirm_) confirm_->close();
    confirm_ = new BrandAlert(this, QStringLiteral("예약 작업 삭제"),
                              QStringLiteral("예약을 삭제합니다. 이미 생성된 대화는 그대로 남습니다."));
    BrandButton* cancel = confirm_->addButton(QStringLiteral("취소"), BrandAlert::Role::cancel);
    confirm_->addButton(QStringLiteral("삭제"), BrandAlert::Role::destructive, [this, automation] {
        if (selectedID_ == automation.id) selectedID_.reset();
        emit deleteRequested(automation);
    });
    confirm_->setDefaultButton(cancel);
    confirm_->open();
}

QList<QAbstractButton*> ChatSchedulesView::listRows() const {
    QList<QAbstractButton*> rows;
    if (!list_) return rows;
    for (auto* row : list_->findChildren<ScheduleRow*>(QString(), Qt::FindDirectChildrenOnly)) rows << row->select;
    return rows;
}

QAbstractButton* ChatSchedulesView::toggleButton(int row) const {
    const auto rows = list_ ? list_->findChildren<ScheduleRow*>(QString(), Qt::FindDirectChildrenOnly) : QList<ScheduleRow*>();
    return row < rows.size() ? rows[row]->toggle : nullptr;
}

QAbstractButton* ChatSchedulesView::deleteButton(int row) const {
    const auto rows = list_ ? list_->findChildren<ScheduleRow*>(QString(), Qt::FindDirectChildrenOnly) : QList<ScheduleRow*>();
    return row < rows.size() ? rows[row]->remove : nullptr;
}

std::vector<std::pair<QString, QString>> ChatSchedulesView::detailRows() const { return rowsOf(detail_); }

}  // namespace tessaloom
