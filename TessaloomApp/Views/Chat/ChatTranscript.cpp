#include "TessaloomApp/Views/Chat/ChatTranscript.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/ChatScreenState.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/ThinScrollLight.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Rows built at first and each time the reader reaches the top of what is
// built: enough to fill a tall window several times over.
constexpr int kRowBatch = 40;

// The question rail's width, and the conversation's margin on either side.
constexpr int kRailWidth = 44;

// One bar of the rail: a capsule centred in a 44-wide hit area.
class RailBar : public QAbstractButton {
public:
    explicit RailBar(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
    void apply(bool current, bool hovered) {
        if (current == current_ && hovered == hovered_) return;
        current_ = current;
        hovered_ = hovered;
        update();
    }
    bool isCurrent() const { return current_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QSizeF size = hovered_ ? QSizeF(29, 3) : current_ ? QSizeF(24, 3) : QSizeF(13, 2);
        QColor fill = current_ ? Brand::ink : Brand::gray;
        if (!current_) fill.setAlphaF(0.45f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        const QRectF capsule(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.drawRoundedRect(capsule, size.height() / 2, size.height() / 2);
    }

private:
    bool current_ = false;
    bool hovered_ = false;
};

// The hover card of a turn: question, rule, answer line, on a white panel
// with a hairline border and a soft shadow. It takes no pointer events.
class TurnPreview : public QWidget {
public:
    explicit TurnPreview(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedWidth(300);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(8);
        question_ = ChatText::label({}, "SUIT-Medium", 12, Brand::ink, this);
        column->addWidget(question_);
        column->addWidget(ScreenParts::rule(this));
        answer_ = ChatText::label({}, "SUIT-Regular", 12, Brand::gray, this);
        column->addWidget(answer_);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, 31));
        shadow->setBlurRadius(28);
        shadow->setOffset(0, 6);
        setGraphicsEffect(shadow);
    }
    void apply(const ConversationTurn& turn) {
        setLines(question_, q(turn.question.text), 2);
        setLines(answer_, q(ConversationTurns::previewAnswer(turn)), 3);
        adjustSize();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(QPen(Brand::hairline(), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    }

private:
    // At most `lines` lines of the text at the card's inner width, the last
    // one elided.
    static void setLines(QLabel* label, const QString& text, int lines) {
        const QFontMetrics fm(label->font());
        const int width = 300 - 28;
        QString rest = text.left(2000).simplified();
        QStringList out;
        while (!rest.isEmpty() && int(out.size()) < lines) {
            if (int(out.size()) == lines - 1) {
                out << fm.elidedText(rest, Qt::ElideRight, width);
                break;
            }
            int n = rest.size();
            while (n > 1 && fm.horizontalAdvance(rest.left(n)) > width) n = n * 3 / 4;
            while (n < rest.size() && fm.horizontalAdvance(rest.left(n + 1)) <= width) ++n;
            out << rest.left(n);
            rest = rest.mid(n).trimmed();
        }
        label->setWordWrap(false);
        label->setText(out.join(QChar('\n')));
    }

    QLabel* question_;
    QLabel* answer_;
};

// The round button back to the latest answer.
class JumpButton : public QAbstractButton {
public:
    explicit JumpButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(30, 30);
        setToolTip(QStringLiteral("최근 응답으로"));
        setAccessibleName(QStringLiteral("최근 응답으로"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(QPen(Brand::line, 1));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        const QPixmap icon = SystemSymbol::pixmap(QStringLiteral("arrow.down"), 11, Brand::tabText,
                                                  SystemSymbol::Weight::regular, devicePixelRatioF());
        const QSizeF side = icon.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - side.width()) / 2, (height() - side.height()) / 2), icon);
    }
};

}  // namespace

// ---- Rail ---------------------------------------------------------------

QuestionRail::QuestionRail(ChatScreenState& screen, QWidget* parent) : QWidget(parent), screen_(screen) {
    setFixedWidth(kRailWidth);
    card_ = new TurnPreview(parent ? parent : this);
    card_->hide();
    connect(&screen_, &ChatScreenState::selectedQuestionIDChanged, this, &QuestionRail::layoutBars);
    connect(&screen_, &ChatScreenState::hoveredQuestionIDChanged, this, [this] {
        layoutBars();
        showPreview();
    });
}

void QuestionRail::apply(std::vector<ConversationTurn> turns) {
    turns_ = std::move(turns);
    while (bars_.size() > turns_.size()) {
        delete bars_.back();
        bars_.pop_back();
    }
    while (bars_.size() < turns_.size()) {
        auto* bar = new RailBar(this);
        const std::size_t index = bars_.size();
        connect(bar, &QAbstractButton::clicked, this, [this, index] {
            if (index >= turns_.size()) return;
            const std::string id = turns_[index].id();
            screen_.setSelectedQuestionID(id);
            emit questionClicked(id);
        });
        bar->installEventFilter(this);
        bar->setAttribute(Qt::WA_Hover);
        bar->show();
        bars_.push_back(bar);
    }
    for (std::size_t k = 0; k < turns_.size(); ++k)
        bars_[k]->setAccessibleName(QStringLiteral("질문 %1: %2").arg(k + 1).arg(q(turns_[k].question.text).left(200)));
    layoutBars();
    showPreview();
}

QList<QAbstractButton*> QuestionRail::bars() const { return {bars_.begin(), bars_.end()}; }

int QuestionRail::currentIndex() const {
    if (turns_.empty()) return -1;
    if (const auto& selected = screen_.selectedQuestionID()) {
        for (std::size_t k = 0; k < turns_.size(); ++k)
            if (turns_[k].id() == *selected) return int(k);
        return -1;
    }
    return int(turns_.size()) - 1;
}

void QuestionRail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutBars();
}

bool QuestionRail::eventFilter(QObject* watched, QEvent* event) {
    const auto it = std::find(bars_.begin(), bars_.end(), watched);
    if (it != bars_.end() && std::size_t(it - bars_.begin()) < turns_.size()) {
        const std::string id = turns_[it - bars_.begin()].id();
        if (event->type() == QEvent::Enter) screen_.setHoveredQuestionID(id);
        else if (event->type() == QEvent::Leave && screen_.hoveredQuestionID() == id)
            screen_.setHoveredQuestionID(std::nullopt);
    }
    return QWidget::eventFilter(watched, event);
}

void QuestionRail::layoutBars() {
    const auto geometry = ConversationTurns::rail(height(), int(turns_.size()));
    const int current = currentIndex();
    const auto& hovered = screen_.hoveredQuestionID();
    for (std::size_t k = 0; k < bars_.size(); ++k) {
        auto* bar = static_cast<RailBar*>(bars_[k]);
        bar->setGeometry(0, int(geometry.barTop(int(k))), kRailWidth, std::max(1, int(geometry.spacing)));
        bar->apply(int(k) == current, hovered && *hovered == turns_[k].id());
    }
}

void QuestionRail::showPreview() {
    const auto& hovered = screen_.hoveredQuestionID();
    auto it = hovered ? std::find_if(turns_.begin(), turns_.end(), [&](const auto& t) { return t.id() == *hovered; })
                      : turns_.end();
    if (it == turns_.end() || !isVisible()) {
        card_->hide();
        return;
    }
    const int index = int(it - turns_.begin());
    static_cast<TurnPreview*>(card_)->apply(*it);
    const auto geometry = ConversationTurns::rail(height(), int(turns_.size()));
    const QPoint origin = card_->parentWidget() == this ? QPoint() : pos();
    card_->move(origin + QPoint(48, int(geometry.cardTop(index, height()))));
    card_->raise();
    card_->show();
}

// ---- Transcript ---------------------------------------------------------

ChatTranscript::ChatTranscript(ChatScreenState& screen, ChatAnswerTextFactory text, QWidget* parent)
    : QWidget(parent), screen_(screen), text_(std::move(text)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setAccessibleName(QStringLiteral("대화 내용"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScreenParts::fill(scroll_->viewport(), Qt::white);
    // A line over the content instead of a bar beside it: the column and the
    // composer under it keep their place when the conversation overflows.
    ThinScrollLight::attach(scroll_);
    auto* holder = new QWidget(scroll_);
    ScreenParts::fill(holder, Qt::white);
    auto* centring = new QHBoxLayout(holder);
    // The margins hold the question rail, so that it never covers the
    // column however narrow the window.
    centring->setContentsMargins(kRailWidth, 24, kRailWidth, 24);
    centring->addStretch(1);
    list_ = new QWidget(holder);
    list_->setMaximumWidth(600);
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(list_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(24);
    auto* bottom = new QWidget(list_);
    bottom->setFixedHeight(1);
    bottom->setObjectName(QStringLiteral("bottom"));
    column_->addWidget(bottom);
    column_->addStretch(1);
    centring->addWidget(list_, 600);
    centring->addStretch(1);
    scroll_->setWidget(holder);
    row->addWidget(scroll_, 1);

    // The question rail lies over the conversation's leading margin
    // instead of taking room beside it: the column and the composer stay
    // where they are when a second question brings it.
    rail_ = new QuestionRail(screen_, this);
    rail_->hide();
    rail_->installEventFilter(this);

    jump_ = new JumpButton(scroll_);
    jump_->hide();
    connect(jump_, &QAbstractButton::clicked, this, &ChatTranscript::scrollToBottom);

    QScrollBar* bar = scroll_->verticalScrollBar();
    // The bottom is the anchor: while the reader is at the end, growth keeps
    // the end in view.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        adjusting_ = true;
        if (stickToBottom_) bar->setValue(max);
        else if (keepFromBottom_) bar->setValue(max - *keepFromBottom_);
        adjusting_ = false;
        reportPositions();
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        // Rows added above stay anchored until the reader scrolls again.
        if (!adjusting_) keepFromBottom_.reset();
        stickToBottom_ = value >= bar->maximum() - 2;
        if (value <= 40 && rows_.size() < messages_.size()) buildEarlier(kRowBatch);
        reportPositions();
    });
    connect(rail_, &QuestionRail::questionClicked, this, &ChatTranscript::scrollToQuestion);
}

QWidget* ChatTranscript::row(const std::string& messageID) const {
    for (const auto& r : rows_)
        if (r.id == messageID) return r.widget;
    return nullptr;
}

bool ChatTranscript::isAtBottom() const {
    const QScrollBar* bar = scroll_->verticalScrollBar();
    return bar->value() >= bar->maximum() - 2;
}

void ChatTranscript::scrollToBottom() {
    stickToBottom_ = true;
    keepFromBottom_.reset();
    list_->layout()->activate();
    scroll_->widget()->layout()->activate();
    scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
}

void ChatTranscript::scrollToQuestion(const std::string& questionID) {
    // A question not built yet is built with everything after it.
    const auto at = std::find_if(messages_.begin(), messages_.end(), [&](const auto& m) { return m.id == questionID; });
    if (at == messages_.end()) return;
    const int needed = int(messages_.end() - at);
    if (needed > int(rows_.size())) buildEarlier(needed - int(rows_.size()));
    QWidget* target = row(questionID);
    if (!target) return;
    scroll_->widget()->layout()->activate();
    const int top = target->mapTo(scroll_->widget(), QPoint(0, 0)).y();
    stickToBottom_ = false;
    keepFromBottom_.reset();
    adjusting_ = true;
    scroll_->verticalScrollBar()->setValue(top);
    adjusting_ = false;
}

void ChatTranscript::apply(const std::string& conversationID, const std::vector<ConversationMessage>& messages,
                           const std::vector<QString>& skillTitles, bool answering) {
    const bool conversationChanged = applied_ && conversationID != conversationID_;
    const bool countChanged = applied_ && messages.size() != messages_.size();
    const bool skillsChanged = skillTitles != skillTitles_;
    if (conversationChanged) {
        screen_.setSelectedQuestionID(std::nullopt);
        screen_.setHoveredQuestionID(std::nullopt);
    }
    conversationID_ = conversationID;
    skillTitles_ = skillTitles;
    answering_ = answering;
    jump_->setVisible(answering);

    // The common cases touch only what changed: an answer growing in place,
    // or a question and its answer added at the end.
    bool sameHead = !conversationChanged && messages.size() >= messages_.size();
    const std::size_t firstBuilt = messages_.size() - rows_.size();
    if (sameHead)
        for (std::size_t i = 0; i < messages_.size() && sameHead; ++i) sameHead = messages[i].id == messages_[i].id;
    if (sameHead && applied_) {
        for (std::size_t i = firstBuilt; i < messages_.size(); ++i) {
            const auto& before = messages_[i];
            const auto& now = messages[i];
            if (skillsChanged || now.text != before.text || now.status != before.status || now.steps != before.steps ||
                now.sources != before.sources || now.artifacts != before.artifacts ||
                now.approvedAutomationID != before.approvedAutomationID || now.automation != before.automation)
                updateRow(rows_[i - firstBuilt].widget, now);
        }
        for (std::size_t i = messages_.size(); i < messages.size(); ++i) {
            QWidget* widget = makeRow(messages[i]);
            column_->insertWidget(int(rows_.size()), widget);
            widget->show();
            rows_.push_back({messages[i].id, widget});
        }
        messages_ = messages;
    } else {
        messages_ = messages;
        rebuild();
    }
    applied_ = true;

    const bool marks = ConversationTurns::showsQuestionMarks(messages_);
    rail_->setVisible(marks);
    placeOverlays();
    if (marks) rail_->apply(ConversationTurns::make(messages_));
    if (conversationChanged || countChanged) {
        scrollToBottom();
        QTimer::singleShot(0, this, [this] {
            if (stickToBottom_) scrollToBottom();
        });
    }
}

void ChatTranscript::rebuild() {
    for (auto& r : rows_) {
        column_->removeWidget(r.widget);
        delete r.widget;
    }
    rows_.clear();
    buildEarlier(kRowBatch);
}

void ChatTranscript::buildEarlier(int count) {
    const int built = int(rows_.size());
    const int total = int(messages_.size());
    const int from = std::max(0, total - built - count);
    const int to = total - built;
    if (from >= to) return;
    // Rows added above keep what the reader sees in place.
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int fromBottom = bar->maximum() - bar->value();
    std::vector<Row> earlier;
    for (int i = from; i < to; ++i) {
        QWidget* widget = makeRow(messages_[i]);
        column_->insertWidget(i - from, widget);
        widget->show();
        earlier.push_back({messages_[i].id, widget});
    }
    rows_.insert(rows_.begin(), earlier.begin(), earlier.end());
    if (built > 0 && !stickToBottom_) keepFromBottom_ = fromBottom;
}

QWidget* ChatTranscript::makeRow(const ConversationMessage& message) {
    if (message.role == "user") {
        auto* row = new ChatQuestionRow(message, list_);
        row->installEventFilter(this);
        return row;
    }
    auto* answer = new ChatAnswerView(screen_, text_, list_);
    answer->apply(message, skillTitles_);
    connect(answer, &ChatAnswerView::retryRequested, this, &ChatTranscript::retryRequested);
    return answer;
}

void ChatTranscript::updateRow(QWidget* widget, const ConversationMessage& message) {
    if (auto* question = qobject_cast<ChatQuestionRow*>(widget)) question->apply(message);
    else if (auto* answer = qobject_cast<ChatAnswerView*>(widget)) answer->apply(message, skillTitles_);
}

void ChatTranscript::reportPositions() {
    if (!rail_->isVisible()) return;
    std::vector<std::pair<std::string, double>> positions;
    const int top = scroll_->verticalScrollBar()->value();
    for (const auto& r : rows_) {
        if (!qobject_cast<ChatQuestionRow*>(r.widget)) continue;
        positions.emplace_back(r.id, r.widget->mapTo(scroll_->widget(), QPoint(0, 0)).y() - top);
    }
    screen_.setSelectedQuestionID(ConversationTurns::selectedQuestion(positions));
}

bool ChatTranscript::eventFilter(QObject* watched, QEvent* event) {
    // The wheel over the rail scrolls the conversation under it.
    if (watched == rail_ && event->type() == QEvent::Wheel) {
        QCoreApplication::sendEvent(scroll_->verticalScrollBar(), event);
        return true;
    }
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        if (qobject_cast<ChatQuestionRow*>(watched)) QTimer::singleShot(0, this, &ChatTranscript::reportPositions);
    return QWidget::eventFilter(watched, event);
}

void ChatTranscript::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void ChatTranscript::placeOverlays() {
    const QRect area = scroll_->viewport()->geometry();
    jump_->move(area.right() - 16 - jump_->width() + 1, area.bottom() - 16 - jump_->height() + 1);
    jump_->raise();
    rail_->setGeometry(scroll_->geometry().left(), 0, kRailWidth, height());
    rail_->raise();
}

}  // namespace tessaloom
