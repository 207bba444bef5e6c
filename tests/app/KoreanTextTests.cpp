// Every screen of the snapshot catalogue speaks Korean: the visible texts of
// its widgets hold no English words beyond names, addresses, units and code.
#include "TessaloomApp/Desktop/DesktopDialogs.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "support/TestSupport.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QEventLoop>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace tessaloom {
namespace {

// Latin words a Korean screen legitimately shows: names of products,
// services and formats, units, and the sample records' application and
// file names.
const QSet<QString>& allowed() {
    static const QSet<QString> words{
        // products, services, companies
        "OMBRIK", "Ombrik", "ChatGPT", "OpenAI", "Codex", "GPT", "Whisper", "Google", "Gmail", "Drive", "Slack",
        "GitHub", "Notion", "Linux", "Firefox", "Chrome", "Chromium", "Safari", "Mousepad", "LibreOffice", "Writer",
        "Calc", "Impress", "Visual", "Studio", "Code", "VS", "Xcode", "Terminal", "Zoom", "Figma", "Keynote", "Pages",
        "Numbers", "Excel", "Word", "PowerPoint", "Outlook", "Teams", "KakaoTalk", "Discord", "Evolution", "Vim", "vim",
        "Neovim", "Emacs", "Obsidian", "Anthropic", "Claude", "Gemini", "Ollama", "Jost", "SUIT", "Cytoscape",
        "MathJax", "FullCalendar", "Qt", "Wayland", "GNOME", "Shell", "KDE", "Plasma", "sway", "Xorg", "Python",
        "Flask", "Swift", "JavaScript", "TypeScript", "Markdown", "Git", "Docker", "Kubernetes", "Jupyter", "Notes",
        "Finder",
        // formats, protocols, units
        "API", "PDF", "CSV", "JSON", "HTML", "TXT", "URL", "HTTP", "HTTPS", "OAuth", "MCP", "SQL", "SQLite", "AI",
        "LLM", "OCR", "ID", "KB", "MB", "GB", "TB", "ms", "kHz", "Hz", "px", "pt", "AM", "PM", "UTC", "KST", "OK",
        "mini", "nano", "pro", "max", "turbo", "high", "low", "medium", "plus", "Mini", "Plus", "Pro", "kB", "Instruct",
        // plans, apps and services named on the screens
        "Desktop", "Zul", "Bitwarden", "Dashlane", "KeePassXC", "KeePass", "LastPass", "Flameshot", "Spectacle",
        "XScreenSaver", "Secrets", "Higgsfield", "Canva", "Lovable",
        // the first-run window's eyebrow, a design text
        "GET", "STARTED",
    };
    return words;
}

// The words of the sample records the snapshots show (window titles, page
// names, code): outside data, shown as it was written, never the program's
// own words. Read from the sample sources' string literals.
const QSet<QString>& sampleWords() {
    static const QSet<QString> words = [] {
        QSet<QString> out;
        const QString root = QStringLiteral(TESSALOOM_SOURCE_DIR);
        QStringList files;
        for (const QString& folder : {root + "/TessaloomApp/Snapshots", root + "/TessaloomCore/Demo"})
            for (const QFileInfo& info : QDir(folder).entryInfoList({"*.cpp"}, QDir::Files))
                files << info.filePath();
        static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]+"));
        for (const QString& file : files) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) continue;
            const QString source = QString::fromUtf8(in.readAll());
            for (auto m = literal.globalMatch(source); m.hasNext();)
                for (auto w = latin.globalMatch(m.next().captured(1)); w.hasNext();) out.insert(w.next().captured());
        }
        return out;
    }();
    return words;
}

// A Latin word is fine when it is an allowed name or a sample record's, stands in an address,
// path, file or code token (digits, dots, slashes, "@", "_", "-", ":"), or
// is an acronym of capitals.
QStringList englishWords(const QString& text) {
    QStringList found;
    static const QRegularExpression token(QStringLiteral("\\S+"));
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]+"));
    for (auto t = token.globalMatch(text); t.hasNext();) {
        const QString piece = t.next().captured();
        if (piece.contains(QRegularExpression(QStringLiteral("[0-9./@_:\\\\#=<>{}()\\[\\]`$~-]")))) continue;
        for (auto w = latin.globalMatch(piece); w.hasNext();) {
            const QString word = w.next().captured();
            if (word.size() < 2 || allowed().contains(word) || sampleWords().contains(word)) continue;
            if (word == word.toUpper() && word.size() <= 5) continue;
            found << word;
        }
    }
    return found;
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The texts a user reads on the widget: labels, buttons, fields and their
// placeholders, items of combo boxes, and the accessible names that screen
// readers say.
QStringList visibleTexts(QWidget& root) {
    QStringList out;
    for (auto* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root)) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) out << (l->textFormat() == Qt::RichText ? QString() : l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->placeholderText();
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) out << e->placeholderText();
        if (auto* e = qobject_cast<QTextEdit*>(w)) out << e->placeholderText();
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        out << w->accessibleName();
    }
    return out;
}

// What `find` finds in the visible texts of each screen of the snapshot
// catalogue, by screen.
void expectNoneOnAnyScreen(const std::function<QStringList(const QString&)>& find, const char* separator) {
    for (const auto& entry : SnapshotCatalog::all()) {
        const auto view = entry.view();
        ASSERT_TRUE(view) << entry.name.toStdString();
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->ensurePolished();
        if (auto* layout = view->layout()) layout->activate();
        view->resize(entry.size.value_or(view->sizeHint()));
        view->show();
        settle(60);
        QStringList found;
        for (const QString& text : visibleTexts(*view)) found << find(text);
        found.removeDuplicates();
        EXPECT_TRUE(found.isEmpty()) << entry.name.toStdString() << ": " << found.join(separator).toStdString();
        view->hide();
    }
}

TEST(KoreanText, noSnapshotScreenShowsEnglishWords) { expectNoneOnAnyScreen(englishWords, ", "); }

// How the names the screens put before a particle are read, judged here and
// not by the helper that writes the screens, so that its own faults show: a
// Latin name by its last word as Korean writes it, a number by its last
// digit (영 일 이 삼 사 오 육 칠 팔 구) or, when round, by its last unit
// (십 백 천 만 억 조). Empty for a name not listed: a screen that shows a new
// one adds it here.
QString readAloud(const QString& before) {
    static const QHash<QString, QString> words{
        {"AI", "에이아이"}, {"ChatGPT", "챗지피티"}, {"Code", "코드"}, {"core", "코어"}, {"GNOME", "그놈"},
        {"ID", "아이디"},   {"MB", "메가바이트"},    {"o", "오"},      {"OCR", "오씨알"},
        {"OMBRIK", "옴브릭"}, {"SQLite", "에스큐엘라이트"}, {"URL", "유알엘"}, {"Zul", "줄"},
    };
    static const QRegularExpression name(QStringLiteral("([A-Za-z]+|[0-9][0-9,]*)[’”'\")]?$"));
    const auto m = name.match(before);
    if (!m.hasMatch()) return {};
    QString last = m.captured(1);
    if (!last.front().isDigit()) return words.value(last);
    last.remove(',');
    static const QString digits = QStringLiteral("영일이삼사오육칠팔구");
    const qsizetype zeros = last.size() - 1 - last.lastIndexOf(QRegularExpression(QStringLiteral("[1-9]")));
    if (zeros == 0 || zeros == last.size()) return digits.at(last.back().digitValue());
    static const QString small[] = {"십", "백", "천"}, large[] = {"만", "억", "조"};
    return zeros < 4 ? small[zeros - 1] : large[std::min<qsizetype>(zeros / 4, 3) - 1];
}

// Particles after Latin names and numbers whose form does not follow how
// the name before them is read ("Zul예요" where "Zul이에요" is meant), and
// names not read above.
QStringList wrongParticles(const QString& text) {
    // After a final consonant, after none; 로 after ㄹ as after no final.
    static const std::pair<QString, QString> particles[] = {
        {"이에요", "예요"}, {"으로", "로"}, {"이", "가"}, {"은", "는"}, {"을", "를"}, {"과", "와"},
    };
    static const QRegularExpression after(
        QStringLiteral("[A-Za-z0-9][’”'\")]?(이에요|예요|으로|로|이|가|은|는|을|를|과|와)(?![가-힣])"));
    QStringList wrong;
    for (auto m = after.globalMatch(text); m.hasNext();) {
        const auto match = m.next();
        const QString shown = match.captured(1);
        const QString before = text.left(match.capturedStart(1));
        const qsizetype from = std::max<qsizetype>(0, match.capturedStart(1) - 12);
        const QString seen = text.mid(from, match.capturedEnd(1) - from);
        const QString reading = readAloud(before);
        if (reading.isEmpty()) {
            wrong << seen + " (not read)";
            continue;
        }
        const char16_t syllable = reading.back().unicode();
        const int final = syllable >= 0xAC00 && syllable <= 0xD7A3 ? (syllable - 0xAC00) % 28 : -1;
        for (const auto& [consonantForm, vowelForm] : particles) {
            if (shown != consonantForm && shown != vowelForm) continue;
            const bool vowel = final == 0 || (final == 8 && consonantForm == QStringLiteral("으로"));
            if (shown != (vowel ? vowelForm : consonantForm)) wrong << seen;
            break;
        }
    }
    return wrong;
}

TEST(KoreanText, particlesAfterNamesFollowHowTheNamesEnd) {
    struct Case {
        const char* text;
        QStringList wrong;
    };
    const Case cases[] = {
        {"업무를 고를 때만 쓰는 Zul예요. GPT-4o로 정리하고 OMBRIK을 켜요", {"고를 때만 쓰는 Zul예요"}},
        {"GNOME과 URL을 AI로 ID가 488MB예요", {}},
        {"GNOME와", {"GNOME와"}},
        {"Foo로", {"Foo로 (not read)"}},
        {"10으로 100으로 1,000으로 10000으로 100000으로 20으로 0으로 1로 2로 3으로 4로 5로 9로", {}},
        {"‘Sprint 7’로 ‘Sprint 6’으로 ‘v1.0’으로", {}},
        {"‘Sprint 8’으로", {"‘Sprint 8’으로"}},
        {"10로", {"10로"}},
        {"11으로", {"11으로"}},
        {"30가", {"30가"}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrongParticles(QString::fromUtf8(c.text)), c.wrong) << c.text;
    expectNoneOnAnyScreen(wrongParticles, " | ");
}

// Qt's own texts (the text fields' menu, the file dialog) come in Korean.
TEST(KoreanText, qtsOwnTextsAreKorean) {
    QTranslator* korean = DesktopDialogs::installKorean(*QCoreApplication::instance());
    ASSERT_TRUE(korean);
    for (const auto& [context, text] : {std::pair{"QLineEdit", "Select All"}, std::pair{"QLineEdit", "&Undo"},
                                        std::pair{"QFileDialog", "Look in:"}, std::pair{"QFileDialog", "File &name:"},
                                        std::pair{"QPlatformTheme", "Cancel"}}) {
        const QString shown = QCoreApplication::translate(context, text);
        EXPECT_NE(shown, QString::fromLatin1(text)) << context << " " << text << ": is qt6-translations-l10n installed?";
        EXPECT_TRUE(englishWords(shown).isEmpty()) << shown.toStdString();
    }
    QCoreApplication::removeTranslator(korean);
    delete korean;
}

// The program's file dialog on a Korean desktop, in its detail view: the
// columns' titles, the types of a folder and of files, its buttons, fields,
// tips and menu hold no English. The sizes and dates are written in the
// desktop's own locale, which the program does not choose: not read here.
TEST(KoreanText, theFileDialogShowsNoEnglish) {
    QTranslator* korean = DesktopDialogs::installKorean(*QCoreApplication::instance());
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    const testing::TempDir dir;
    std::filesystem::create_directory(dir / "회의록");
    for (const char* name : {"a.md", "b.txt", "c.pdf"}) std::ofstream(dir / name) << "x";

    QWidget window;
    QStringList chosen;
    DesktopDialogs::askOpenFiles(&window, QStringLiteral("파일 추가"), QStringLiteral("추가"),
                                 [&](const QStringList& files) { chosen = files; });
    QFileDialog* dialog = window.findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(QString::fromStdString(dir.path().string()));
    auto* detail = dialog->findChild<QTreeView*>();
    ASSERT_TRUE(detail);
    QAbstractItemModel* model = detail->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(detail->rootIndex()) == 4; }, 10000));

    QStringList shown = visibleTexts(*dialog);
    std::optional<int> typeColumn;
    for (int column = 0; column < model->columnCount(detail->rootIndex()); ++column) {
        const QString title = model->headerData(column, Qt::Horizontal).toString();
        shown << title;
        if (title == QCoreApplication::translate("QFileSystemModel", "Type")) typeColumn = column;
    }
    ASSERT_TRUE(typeColumn);
    QStringList types;
    for (int row = 0; row < model->rowCount(detail->rootIndex()); ++row)
        types << model->index(row, *typeColumn, detail->rootIndex()).data().toString();
    EXPECT_TRUE(types.contains(QStringLiteral("폴더"))) << types.join(", ").toStdString();
    shown << types;
    for (auto* w : dialog->findChildren<QWidget*>()) shown << w->toolTip();
    for (auto* action : dialog->findChildren<QAction*>()) shown << action->text();
    QStringList english;
    for (const QString& text : shown) english << englishWords(text);
    english.removeDuplicates();
    EXPECT_TRUE(english.isEmpty()) << english.join(", ").toStdString();

    dialog->reject();
    QLocale::setDefault(before);
    QCoreApplication::removeTranslator(korean);
    delete korean;
}

TEST(KoreanText, theWordCheckKeepsNamesAddressesAndCode) {
    struct Case {
        const char* text;
        QStringList english;
    };
    const Case cases[] = {
        {"세션 · 보고서", {}},
        {"Session · 보고서", {"Session"}},
        {"Look in: /home/u", {"Look"}},
        {"ChatGPT 구독으로 연결", {}},
        {"https://example.org/page 열기", {}},
        {"main.py · notes_v2 · me@example.org", {}},
        {"PDF 12 MB", {}},
        {"Cancel", {"Cancel"}},
        {"Undo All", {"Undo", "All"}},
    };
    for (const auto& c : cases) EXPECT_EQ(englishWords(QString::fromUtf8(c.text)), c.english) << c.text;
}

}  // namespace
}  // namespace tessaloom
