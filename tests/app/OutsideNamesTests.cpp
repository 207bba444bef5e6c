// Names from outside (files', tasks', conversations') on the screens. Shown
// on their own, in a card, a row or a heading, their line breaks, controls
// and direction overrides show as escapes; in a sentence, a name written
// right to left leaves the sentence laid out left to right, with its full
// stop at its end and its particle after the name's own last letter.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/EraseAsk.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Chat/SidebarList.hpp"
#include "TessaloomApp/Views/Files/FilesView.hpp"
#include "TessaloomApp/Views/Library/LibraryLook.hpp"
#include "TessaloomApp/Views/Library/LibraryRows.hpp"
#include "TessaloomApp/Views/Library/LibraryView.hpp"
#include "TessaloomApp/Views/Tasks/TaskDetailView.hpp"
#include "TessaloomApp/Views/Tasks/TaskListView.hpp"
#include "TessaloomCore/Chat/UncheckedFileRefusal.hpp"
#include "TessaloomCore/Files/FileSuggestionCopy.hpp"
#include "TessaloomCore/Files/FileSuggestionStore.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/NameText.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <fstream>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using testing::settle;
using testing::TempDir;

QStringList textsOfLabels(const QWidget& widget) {
    QStringList out;
    for (const auto* label : widget.findChildren<QLabel*>()) out << label->text();
    return out;
}

// What each screen that shows a name on its own shows for it: every text of
// the card, the row or the heading that bears it.
struct NameScreens {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state{testing::stateOptions(dir, defaults)};

    QStringList fileCard(const std::string& name) {
        fs::create_directories(dir / "Downloads");
        fs::create_directories(dir / "Documents");
        std::ofstream(dir / "Downloads" / name) << "x";
        FileSuggestion s;
        s.ts = 100;
        s.path = (dir / "Downloads" / name).string();
        s.fileName = name;
        s.suggestedFolder = (dir / "Documents").string();
        s.reason = "강의 자료";
        FileSuggestionStore(*state.database()).insert(s);
        FilesView view(state);
        view.resize(1100, 700);
        view.show();
        if (!settle([&] { return view.section()->cards().size() == 1; })) return {"no card"};
        // The name's label elides the middle of what it shows to its width,
        // and keeps the whole as its accessible name.
        QStringList out;
        for (const auto* label : view.section()->cards().front()->findChildren<QLabel*>())
            out << label->text() << label->accessibleName();
        return out;
    }

    static TaskSummary task(const std::string& title) { return {1, "t", title, std::nullopt, 600, 1.7e9, 1, {}, {}}; }

    // The row's title as its painter draws it, and as the accessibility
    // tree reads it.
    static QStringList taskRow(const std::string& title) {
        TaskListModel model;
        model.setTasks({task(title)}, {});
        return {model.data(model.index(0), Qt::DisplayRole).toString(),
                model.data(model.index(0), Qt::AccessibleTextRole).toString()};
    }

    QStringList taskSheet(const std::string& title) {
        TaskDetailView detail(state);
        TaskDetailView::Content content;
        content.task = task(title);
        detail.apply(content);
        detail.resize(900, 900);
        detail.show();
        if (!QTest::qWaitForWindowExposed(&detail)) return {"not shown"};
        return textsOfLabels(detail);
    }

    static QStringList libraryRow(const std::string& title) {
        LibraryEntryModel model;
        model.apply({LibraryEntry{ChatLibraryItem(title, "a.pdf", "upload")}});
        return {model.data(model.index(0), Qt::DisplayRole).toString(),
                model.data(model.index(0), Qt::AccessibleTextRole).toString()};
    }

    static QStringList sidebarRows(const std::string& title) {
        SidebarContent content;
        ChatConversation conversation;
        conversation.id = "c";
        conversation.title = title;
        content.conversations = content.recent = {conversation};
        content.projects = {{"p", title}};
        QStringList out;
        for (const auto& row : SidebarRows::build(content, {})) out << row.title;
        return out;
    }
};

// A file's name, a task's title taken from a window, a conversation's title:
// whatever a name holds, the screen that shows it on its own shows the
// override and the line break as escapes, and never the characters.
TEST(OutsideNames, aNameOnItsOwnShowsItsControlsAsEscapes) {
    struct Name {
        const char* why;
        std::string name;
        QString shown;
    };
    const Name names[] = {
        {"an executable that would read as a PDF", "보고\u202Efdp.exe", QStringLiteral("보고\\u202Efdp.exe")},
        {"a line break that would add a date-like line", "a.pdf\n2026-12-18 13:40",
         QStringLiteral("a.pdf\\n2026-12-18 13:40")},
        {"an embedding, an isolate and a mark", "\u202Bx\u202C\u2067y\u2069\u200F",
         QStringLiteral("\\u202Bx\\u202C\\u2067y\\u2069\\u200F")},
    };
    const QString raw = QStringLiteral("\n\r\u2028\u2029\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069");
    const auto check = [&](const char* surface, const Name& n, const QStringList& texts) {
        SCOPED_TRACE(std::string(surface) + ": " + n.why);
        EXPECT_TRUE(std::ranges::any_of(texts, [&](const QString& t) { return t.contains(n.shown); }))
            << texts.join(QStringLiteral(" | ")).toStdString();
        for (const QString& t : texts)
            EXPECT_FALSE(std::ranges::any_of(t, [&](QChar c) { return raw.contains(c); })) << t.toStdString();
    };
    for (const Name& n : names) {
        NameScreens screens;
        check("the filing card", n, screens.fileCard(n.name));
        check("the task list", n, NameScreens::taskRow(n.name));
        check("the task's sheet", n, screens.taskSheet(n.name));
        check("the library's rows", n, NameScreens::libraryRow(n.name));
        check("the chat's sidebar", n, NameScreens::sidebarRows(n.name));
    }
}

// One line of a label's text as the label laid it out.
struct LaidOutLine {
    QString text;
    bool leftToRight = false;
    // The line's last character is drawn at its right end, after the rest.
    bool endsAtTheRight = false;
};

// Read from the document a label lays out once its text can be selected:
// such a label takes each line's direction from its text.
std::vector<LaidOutLine> linesLaidOut(const QLabel& label) {
    const auto* document = label.findChild<QTextDocument*>();
    if (!document) return {};
    document->documentLayout()->documentSize();
    std::vector<LaidOutLine> out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const int n = static_cast<int>(block.text().size());
        if (n == 0 || layout->lineCount() == 0) continue;
        const QTextLine last = layout->lineForTextPosition(n - 1);
        qreal right = -1;
        for (int at = last.textStart(); at <= n; ++at) right = std::max(right, last.cursorToX(at));
        out.push_back({block.text(), layout->textOption().textDirection() == Qt::LeftToRight,
                       last.cursorToX(n) == right && last.cursorToX(n - 1) < right});
    }
    return out;
}

// A label for a sentence that can be copied, made as the library's failure
// line is, narrow enough for a long sentence to wrap.
std::unique_ptr<QLabel> copyableSentenceLabel(const std::string& text) {
    std::unique_ptr<QLabel> label(
        LibraryLook::label(QString::fromStdString(text), "SUIT-Regular", 12, Qt::red, nullptr));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setFixedWidth(320);
    label->show();
    return label;
}

// A sentence that begins with a Hebrew or an Arabic name, or holds one,
// stays laid out left to right, its closing mark at its right end; the
// particle after a name follows the name's last letter.
TEST(OutsideNames, aSentenceWithARightToLeftNameStaysLeftToRight) {
    // The library's failure list as its page shows it: a line per file,
    // each beginning with the file's name.
    TempDir folder;
    auto database = TLDatabase::inMemory();
    TLDatabase& db = *database;
    AppState state(AppState::Preview{}, std::move(database), [](AppState&) {});
    LibraryState library(db, folder / "library",
                         [](const fs::path&, std::stop_token) { return LibraryStore::Extraction{}; });
    LibraryView page(library, state, QString(), QStringLiteral("결과물"));
    page.resize(1000, 640);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    library.importFiles({folder / "נעול\u202E.txt", folder / "تقرير 2026.pdf"}, std::nullopt, std::nullopt);
    ASSERT_TRUE(settle([&] { return !library.busy() && library.error().has_value(); }));
    const QLabel* failure = nullptr;
    for (const auto* label : page.findChildren<QLabel*>())
        if (label->accessibleName() == QStringLiteral("오류")) failure = label;
    ASSERT_TRUE(failure);

    const auto refusal = uncheckedFileRefusal("/home/u/.config/סוד הגדרות.json", RefusedUse::readInChat).description();
    const auto erase = copyableSentenceLabel(EraseCopy::title("שלום 회의록"));
    const auto saved = copyableSentenceLabel(FileSuggestionCopy::transcribedBody("تقرير.md", "/home/u", "/home/u"));
    // The failure line of a file the credential places could not vouch for,
    // as the list words it: long enough to wrap.
    const auto refused = copyableSentenceLabel(NameText::inSentence("סוד הגדרות.json") + ": " + refusal);
    struct Case {
        const char* what;
        const QLabel* label;
        std::size_t lines;
        QString particle;  // what follows the name, when it is a particle's place
    };
    const Case cases[] = {
        {"the library's failure list", failure, 3, {}},
        {"the erase question", erase.get(), 1, QStringLiteral("\u2069'을 지울까요?")},
        {"the transcript's notice", saved.get(), 1, QStringLiteral("\u2069'를 홈 폴더에")},
        {"the credential refusal's line", refused.get(), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = linesLaidOut(*c.label);
        ASSERT_EQ(lines.size(), c.lines) << c.label->text().toStdString();
        for (const LaidOutLine& line : lines) {
            EXPECT_TRUE(line.leftToRight) << line.text.toStdString();
            EXPECT_TRUE(line.endsAtTheRight) << line.text.toStdString();
        }
        if (!c.particle.isEmpty()) {
            EXPECT_TRUE(c.label->text().contains(c.particle)) << c.label->text().toStdString();
        }
    }
}

}  // namespace
}  // namespace tessaloom
