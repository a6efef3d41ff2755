/*
 * Builds the composer for a test in layers: SetUp installs a scripted dictation factory, and
 * startView() then makes the model if there is none, the shell state over it, a QML engine and the
 * window. The helpers look items up in that window by object name and send keys to it, so they
 * need startView() to have run first. Teardown goes the other way, from the window down to the
 * base fixture, because each layer uses the ones beneath it.
 */
#pragma once

// The real composer QML in an offscreen window, over the application model with the prompt
// pipeline and fake agent runtimes (the scripted peer), inside the shell's presenter.

#include "../../engine/PipelineFixture.h"
#include "support/FocusSupport.h"

#include "platform/SpeechDictationController.h"
#include "remote/MacRemoteModel.h"
#include "ui/composer/ComposerController.h"
#include "ui/controls/ShellIcons.h"
#include "ui/shell/ShellState.h"
#include "updates/UpdateController.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

namespace kestrove::ui::composer::testing {

using engine::testing::PipelineFixture;

// A recogniser that says what the test tells it to.
class ScriptedRecognizer final : public platform::SpeechRecognizer
{
public:
    // Dictation can start because this says yes. The other overrides are empty, so audio handed to
    // them goes nowhere.
    bool isAvailable() const override { return true; }
    void start() override { }
    void append(const QByteArray &) override { }
    void endAudio() override { }
    void cancel() override { }
};

// A microphone that is always there and never ends.
class SilentInput final : public platform::AudioInput
{
public:
    // Starting can't fail, so the error string is left as it was.
    bool start(QString *) override
    {
        m_running = true;
        return true;
    }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }

private:
    bool m_running = false;
};

class ComposerFixture : public PipelineFixture
{
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        // A function-local static runs its lambda once per process, however many tests call SetUp.
        // Qt Quick Controls wants its style chosen before the first controls are loaded, so this
        // comes before any engine is made.
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Basic"));
            return true;
        }();
        Q_UNUSED(styled);
        // The factory is static state, so it has to be in place before QML makes a controller, and
        // TearDown puts an empty one back. The third callable completes at once with true, so
        // starting doesn't wait for an answer.
        ComposerController::setDictationFactory([] {
            return std::make_unique<platform::SpeechDictationController>(
                [] { return std::make_unique<ScriptedRecognizer>(); },
                [] { return std::make_unique<SilentInput>(); },
                [](auto completion) { completion(true, std::nullopt); });
        });
    }

    void TearDown() override
    {
        closeView();
        m_shell.reset();
        m_updates.reset();
        m_remote.reset();
        ComposerController::setDictationFactory({});
        PipelineFixture::TearDown();
    }

    // The model (when not started yet) and the composer in a window.
    engine::AppModel &startView()
    {
        if (!m_model)
            start();
        // closeView() clears the shell instance and only this branch sets it again. To open a
        // second view, reset m_shell, m_updates and m_remote first, in that order.
        if (!m_remote) {
            m_remote = std::make_unique<remote::MacRemoteModel>(false);
            m_updates = std::make_unique<updates::UpdateController>(
                updates::UpdateController::Options { {}, m_defaults.get(), {}, {} });
            m_shell
                = std::make_unique<shell::ShellState>(*m_model, *m_remote, *m_updates, *m_defaults);
            // The QML below binds appModel to ShellState.model, so the instance must be set before
            // the component is created.
            shell::ShellState::setInstance(m_shell.get());
        }
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(m_engine.get());
        component.setData(R"(
            import QtQuick
            import QtQuick.Window
            import Kestrove.Composer
            import Kestrove.Shell
            Window {
                width: 900
                height: 640
                visible: true
                ChatComposer {
                    objectName: "composerUnderTest"
                    appModel: ShellState.model
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 18
                }
            }
        )",
            QUrl(QStringLiteral("qrc:/composer-test.qml")));
        QObject *object = component.create();
        // EXPECT is used because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(object) << component.errorString().toStdString();
        // The caller owns what create() returns, so the window is kept here and must go before the
        // engine it was made with.
        m_window.reset(qobject_cast<QQuickWindow *>(object));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->requestActivate();
        return *m_model;
    }

    void closeView()
    {
        m_window.reset();
        m_engine.reset();
        shell::ShellState::setInstance(nullptr);
    }

    template <typename T = QQuickItem> T *find(const char *name) const
    {
        // Gives null when no child has the name, which a test can use to show that a part isn't
        // built yet.
        return m_window->findChild<T *>(QString::fromUtf8(name));
    }

    ComposerController &controller() const
    {
        return *find<QObject>("composerUnderTest")
                    ->property("controller")
                    .value<ComposerController *>();
    }

    QQuickItem *field() const { return find("composerField"); }

    // Types into the focused field as the user does.
    void typeText(const QString &text)
    {
        field()->forceActiveFocus();
        kestrove::testing::typeKeys(m_window.get(), text);
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        field()->forceActiveFocus();
        QTest::keyClick(m_window.get(), key, modifiers);
    }

    // Members are destroyed in reverse order of declaration, so this order also takes the window
    // before the engine and the shell state before the objects it was built on.
    std::unique_ptr<remote::MacRemoteModel> m_remote;
    std::unique_ptr<updates::UpdateController> m_updates;
    std::unique_ptr<shell::ShellState> m_shell;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace kestrove::ui::composer::testing
