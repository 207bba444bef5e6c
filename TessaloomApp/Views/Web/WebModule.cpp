#include "TessaloomApp/Views/Web/WebModule.hpp"

#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QOpenGLContext>
#include <QVBoxLayout>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <filesystem>

QT_BEGIN_NAMESPACE
// Qt GUI's setter of the global share context, exported for Qt's own
// modules (Qt Quick, Qt WebEngine) that make the context themselves.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace tessaloom::WebModule {

namespace {

using Entry = WebViewFactory* (*)();

struct Loaded {
    WebViewFactory* factory = nullptr;
    std::optional<std::string> error;
};

QOpenGLContext* shareContext = nullptr;

void deleteShareContext() {
    if (QOpenGLContext::globalShareContext() == shareContext) qt_gl_set_global_share_context(nullptr);
    delete shareContext;
    shareContext = nullptr;
}

// The web engine draws its pages in GL contexts that share with one global
// context, and the widgets that show them share with it too. Qt makes that
// context itself only when sharing is asked for before the application
// object exists, which loads the GL driver (with llvmpipe, LLVM) at start
// whether or not a page is ever shown; so it is made here instead, before
// the engine is loaded and before any GL context of ours exists.
void prepareSharedGL() {
    if (QOpenGLContext::globalShareContext()) return;
    // Qt warns that the attribute comes late; it is only late for contexts
    // made before it, and this program has made none.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && text.contains(QLatin1String("AA_ShareOpenGLContexts"))) return;
        if (previous) previous(type, context, text);
    });
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previous);
    shareContext = new QOpenGLContext;
    if (!shareContext->create()) AppLog::write("웹 화면의 공유 GL 컨텍스트를 만들지 못함");
    qt_gl_set_global_share_context(shareContext);
    // Called in reverse order of adding: after the engine's own clean-up.
    qAddPostRoutine(deleteShareContext);
}

// The web engine refuses to run as root with its sandbox on, and ends the
// whole program when asked to; without the sandbox a page would run with
// every right on the machine. Run as root, the program shows no web pages
// unless the sandbox was turned off on purpose.
bool sandboxRefused() {
    if (::geteuid() != 0) return false;
    if (const char* off = std::getenv("QTWEBENGINE_DISABLE_SANDBOX"); off && *off && std::string_view(off) != "0")
        return false;
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    return !(flags && std::string_view(flags).find("--no-sandbox") != std::string_view::npos);
}

std::string moduleFile() { return path(QCoreApplication::applicationFilePath().toStdString()); }

// Why the module cannot be loaded from its file, or nothing when it can.
std::optional<std::string> unloadable(const std::string& file) {
    if (sandboxRefused())
        return "관리자(root) 권한으로 실행 중이라 웹 화면의 보안 샌드박스를 켤 수 없습니다. 일반 사용자로 실행하세요.";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return file + ": 파일 없음";
    return std::nullopt;
}

Loaded load() {
    // Already in the process: a test or benchmark that links the module.
    if (auto entry = reinterpret_cast<Entry>(::dlsym(RTLD_DEFAULT, entryPoint))) return {entry(), std::nullopt};
    const std::string file = moduleFile();
    if (auto why = unloadable(file)) return {nullptr, std::move(*why)};
    prepareSharedGL();
    // The engine of this Qt hides its pages from assistive tools on Linux
    // unless told otherwise, and a screen reader then meets an empty
    // document where the page's controls are. Told so, it builds the pages'
    // accessibility tree only while an assistive tool is active, as it does
    // on other systems; a user's own setting stays.
    ::setenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1", 0);
    // The module stays loaded for the life of the process: the engine cannot
    // be unloaded.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = ::dlerror();
        return {nullptr, file + ": " + (why ? why : "?")};
    }
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryPoint));
    if (!entry) return {nullptr, file + ": " + entryPoint + " 없음"};
    return {entry(), std::nullopt};
}

const Loaded& loaded() {
    static const Loaded result = [] {
        Loaded l = load();
        if (l.error) {
            const std::string line = "웹 화면 모듈을 불러오지 못함: " + *l.error;
            AppLog::write(line);
            std::fprintf(stderr, "ombrik: %s\n", line.c_str());
        }
        return l;
    }();
    return result;
}

}  // namespace

WebViewFactory* factory() { return loaded().factory; }

bool prepareComposition() {
    // Linked in, the module comes with a program (a test) that asked for
    // shared contexts before its application object.
    if (::dlsym(RTLD_DEFAULT, entryPoint)) return QOpenGLContext::globalShareContext() != nullptr;
    if (unloadable(moduleFile())) return false;
    prepareSharedGL();
    return shareContext && shareContext->isValid();
}

std::optional<std::string> error() { return loaded().error; }

std::string path(const std::string& executable) {
    const std::filesystem::path exe(executable);
    if (BundledResources::installedFolder(exe))
        return (exe.parent_path() / TESSALOOM_WEB_MODULE_DIR / fileName).lexically_normal().string();
    return (exe.parent_path() / fileName).string();
}

void expectDrawing(QWidget& view) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) view.setProperty(drawnProperty, false);
}

QWidget* unavailable(QWidget* parent) {
    auto* box = new QWidget(parent);
    ScreenParts::fill(box, Qt::white);
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    const auto line = [&](const QString& text, const char* face, double size, const QColor& color) {
        auto* label = PlainLabel::make(text, QString::fromLatin1(face), size, color, box);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setAccessibleName(text);
        column->addWidget(label);
    };
    const QString notice = QStringLiteral("웹 화면 모듈을 불러오지 못해 이 화면을 보여 드릴 수 없어요");
    line(notice, "SUIT-Medium", 14, Brand::ink);
    if (const auto why = error()) line(QString::fromStdString(*why), "SUIT-Regular", 11, Brand::gray);
    column->addStretch(1);
    box->setAccessibleName(notice);
    return box;
}

QDialog* artifactPreview(const ChatArtifact& artifact, QWidget* parent) {
    if (auto* web = factory()) return web->artifactPreview(artifact, parent);
    auto* sheet = new QDialog(parent);
    const QString title = QString::fromStdString(artifact.title);
    sheet->setWindowTitle(title);
    sheet->setAccessibleName(title);
    sheet->setModal(true);
    sheet->resize(560, 320);
    ScreenParts::fill(sheet, Qt::white);
    auto* column = new QVBoxLayout(sheet);
    column->addWidget(unavailable(sheet), 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new BrandButton(QStringLiteral("닫기"), BrandButton::Kind::secondary, sheet);
    close->setAccessibleName(QStringLiteral("닫기"));
    QObject::connect(close, &QAbstractButton::clicked, sheet, &QDialog::reject);
    row->addWidget(close);
    column->addLayout(row);
    return sheet;
}

}  // namespace tessaloom::WebModule
