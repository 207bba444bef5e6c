// A file worked on in a real editor is recorded with its path, becomes part of
// a task in a batch, and "다시 열기" opens it again in that editor; the
// program's own window, in front for a while on the way, leaves nothing in the
// record or in what the model is sent.
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/LoopbackServer.hpp"
#include "support/OrganizingModel.hpp"
#include "support/ProgramScreen.hpp"
#include "support/ProgramSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <xcb/xcb.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using namespace tessaloom::testing;
using json = nlohmann::json;

void write(const fs::path& file, const std::string& text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    fs::permissions(file, mode);
}

// The top-level window whose title (_NET_WM_NAME) begins so; 0 when none.
std::uint32_t windowTitled(const std::string& prefix) {
    xcb_connection_t* conn = xcb_connect(TestDesktop::get().display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    const xcb_atom_t name = intern(conn, "_NET_WM_NAME");
    std::uint32_t found = 0;
    if (auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* title = xcb_get_property_reply(
                conn, xcb_get_property(conn, 0, children[i], name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
            if (title && std::string(static_cast<const char*>(xcb_get_property_value(title)),
                                     xcb_get_property_value_length(title))
                             .starts_with(prefix))
                found = children[i];
            free(title);
        }
        free(tree);
    }
    xcb_disconnect(conn);
    return found;
}

TEST(ResumeProgram, aFileWorkedOnInAnEditorIsOpenedAgainInItAndTheProgramRecordsNothingOfItself) {
    std::mutex mutex;
    std::vector<std::string> rowsSent;  // every activity row the model was shown
    LoopbackServer server;
    server.on("/v1/chat/completions", [&](const LoopRequest& request) {
        const json body = json::parse(request.body);
        if (body.contains("messages") && !body["messages"].empty()) {
            std::lock_guard lock(mutex);
            const std::string prompt = body["messages"].back().value("content", "");
            std::istringstream lines(prompt);
            for (std::string line; std::getline(lines, line);)
                if (!promptRows(line).empty()) rowsSent.push_back(line);
        }
        if (const auto args = organizingArguments(body)) return LoopResponse{200, toolCallReply(*args)};
        return LoopResponse{400, R"({"error":{"message":"no script for this tool"}})"};
    });

    AccessibilityBus a11y;
    Home home;
    const fs::path document = home.home / "Documents/회의록.txt";
    write(document, "회의 메모\n다음 주 화요일까지 예산안을 정리한다.\n");
    // The editor's desktop entry, as the user's own data folder may hold it,
    // runs a stand-in that notes what it is asked to open.
    const fs::path opened = home.dir / "opened.txt";
    const fs::path standIn = home.dir / "open-in-editor";
    write(standIn, "#!/bin/sh\nfor f in \"$@\"; do printf '%s\\n' \"$f\" >> '" + opened.string() + "'; done\n",
          fs::perms::owner_all);
    write(home.data / "applications/org.xfce.mousepad.desktop",
          "[Desktop Entry]\nType=Application\nName=Mousepad\nExec=" + standIn.string() +
              " %F\nMimeType=text/plain;\n");
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << organizingDefaults(server.url());
    home.showWindowToAssistiveTools();

    // The real editor with the file, in front, as the user left it.
    auto editorEnv = home.environment();
    editorEnv["GSETTINGS_BACKEND"] = "memory";
    Child editor({"/usr/bin/mousepad", document.string()}, editorEnv);
    std::uint32_t editorWindow = 0;
    ASSERT_TRUE(eventually(30, [&] { return (editorWindow = windowTitled(document.string())) != 0; }))
        << "the editor shows no window titled with its file";
    XClient x(TestDesktop::get().display());
    x.activate(editorWindow);
    x.fakeInput();

    Program program(home);
    ASSERT_TRUE(eventually(30, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.report();
    TLDatabase db(home.database().string());
    const auto count = [&](const std::string& sql, const std::string& arg) {
        return db.read([&](Connection& c) {
            auto q = c.prepare(sql);
            q.bind(1, arg);
            return q.step() ? q.int64(0) : -1;
        });
    };
    ASSERT_TRUE(eventually(30, [&] {
        return count("SELECT COUNT(*) FROM observations WHERE doc_path = ?", document.string()) > 0;
    })) << "the editor's document is not recorded";

    // The program's own window in front for a while, then the editor again.
    std::uint32_t own = 0;
    ASSERT_TRUE(eventually(20, [&] { return (own = windowTitled("OMBRIK")) != 0; }));
    x.activate(own);
    std::this_thread::sleep_for(std::chrono::seconds(8));
    x.activate(editorWindow);
    x.fakeInput();
    // Long enough in the file for it to count as worked on.
    std::this_thread::sleep_for(std::chrono::seconds(25));
    x.fakeInput();

    std::optional<Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); }));
    // The title bar's organize button counts what waits: "기록 3개 · 지금 정리".
    std::optional<Node> organize;
    ASSERT_TRUE(eventually(20, [&] {
        organize = a11y.findWhere(*app, [](const std::string& n) { return n.ends_with("지금 정리"); }, {"push button"});
        return organize && a11y.enabled(*organize);
    }));
    ASSERT_TRUE(a11y.press(*organize));
    const std::string key = "file:~/Documents/회의록.txt";
    ASSERT_TRUE(eventually(90, [&] {
        return count("SELECT COUNT(*) FROM nodes r JOIN edges e ON e.dst = r.id AND e.type = 'TOUCHED' "
                     "WHERE r.label = 'Resource' AND r.key = ?", key) > 0;
    })) << home.logText();

    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE app_bundle IN ('com.ombrik.app', ?) OR app_name = 'OMBRIK'",
                    "ombrik"),
              0);
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(rowsSent.empty());
        for (const auto& row : rowsSent) EXPECT_EQ(row.find("OMBRIK"), std::string::npos) << row;
    }

    // The task's row, clicked, opens its detail; its "다시 열기" shows the
    // plan with the file ticked, and opening it hands the file to the editor.
    std::optional<Node> list, row;
    ASSERT_TRUE(eventually(20, [&] { return (list = a11y.find(*app, "업무 목록", {"list"})).has_value(); }));
    ASSERT_TRUE(eventually(30, [&] {
        for (const auto& child : a11y.childNodes(*list))
            if (a11y.nameOf(child).starts_with("데모 업무 ")) return (row = child).has_value();
        return false;
    }));
    const auto box = a11y.extents(*row);
    ASSERT_TRUE(box);
    Screen().click((*box)[0] + (*box)[2] / 2, (*box)[1] + (*box)[3] / 2);
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "다시 열기"));
    std::optional<Node> open;
    ASSERT_TRUE(eventually(20, [&] {
        open = a11y.findWhere(*app, [](const std::string& n) { return n.starts_with("열기 ("); }, {"push button"});
        return open && a11y.enabled(*open);
    }));
    ASSERT_TRUE(a11y.press(*open));
    EXPECT_TRUE(eventually(20, [&] { return Home::text(opened) == document.string() + "\n"; }))
        << "asked to open: " << Home::text(opened) << "\n" << home.logText();

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
