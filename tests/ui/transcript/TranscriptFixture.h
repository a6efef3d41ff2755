/*
 * Sets up the transcript pane with fakes around it and lets a test drive it as a user would. SetUp
 * installs the shared clipboard and hand-off and builds the speech controller; startWithProject
 * then starts the model and publishes the presenters. Tests change the selected thread through the
 * entry helpers, load QML with show, let the event loop run with settle, and look items up by
 * object name to read or click them. TearDown takes things apart from the view inwards, so that no
 * QML outlives the presenters.
 */
#pragma once

#include "../shell/ShellFixture.h"
#include "platform/DesktopHandoff.h"
#include "platform/MessageSpeechController.h"
#include "platform/TerminalHandoff.h"
#include "ui/common/TranscriptListModel.h"
#include "ui/transcript/TranscriptState.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <iostream>

namespace kestrove::ui::transcript::testing {

// A speech engine that speaks nothing and ends an utterance only when told to.
class FakeSpeechEngine final : public platform::SpeechEngine
{
public:
    // Tokens count up from 1, so `last` is the token of the newest utterance, and 0 means nothing
    // has been spoken.
    quint64 speak(const QString &text) override
    {
        spoken.append(text);
        return ++last;
    }
    // Only counts the call and emits nothing. A test that wants the utterance to end after a stop
    // has to call end itself.
    void stop() override { ++stops; }
    void end(quint64 token) { Q_EMIT ended(token); }
    // Emits the failure first and the end second, both with the same token, so a listener learns
    // of the failure before the utterance is over.
    void fail(quint64 token)
    {
        Q_EMIT failed(token);
        Q_EMIT ended(token);
    }

    QStringList spoken;
    quint64 last = 0;
    int stops = 0;
};

inline model::ChatEntry entry(const QString &id, model::ChatEntryKind kind, const QString &text,
    std::optional<QString> title = std::nullopt, std::optional<QString> status = std::nullopt)
{
    model::ChatEntry e;
    e.id = id;
    e.kind = kind;
    e.text = text;
    e.title = std::move(title);
    e.status = std::move(status);
    // A fixed time in UTC, so nothing derived from an entry's time depends on when the test runs.
    e.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return e;
}

// The real model and the shell's presenters (ShellFixture), the transcript's presenter
// over a speech controller with a fake engine, a memory clipboard, recorded desktop
// hand-offs, and the pane loaded offscreen.
class TranscriptFixture : public shell::testing::ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        m_clipboard = std::make_shared<platform::MemoryClipboard>();
        // The shared clipboard is process-wide, so TearDown has to reset it; the fixture keeps its
        // own pointer for tests to read what was copied.
        platform::Clipboard::setShared(m_clipboard);
        m_handoff = std::make_shared<platform::RecordingDesktopHandoff>();
        platform::DesktopHandoff::setShared(m_handoff);
        auto engine = std::make_unique<FakeSpeechEngine>();
        // Taken before the move, because the controller owns the engine afterwards. The pointer is
        // good only until m_speech is reset.
        m_engine = engine.get();
        m_speech = std::make_unique<platform::MessageSpeechController>(std::move(engine));
    }

    void TearDown() override
    {
        // The root has only a visual parent, so it is deleted here by hand, while its QML engine
        // and the presenters still exist. The guarded pointer makes this a harmless delete of null
        // when show was never called.
        delete m_rootItem;
        QCoreApplication::processEvents();
        delete m_window;
        m_window = nullptr;
        // The QML engine goes before the instances are cleared and the presenter is destroyed, so
        // no binding can still be evaluated against them.
        m_qml.reset();
        shell::ShellState::setInstance(nullptr);
        TranscriptState::setInstance(nullptr);
        // The presenter was built on the model, the shell's panels and the speech controller, so
        // it is destroyed before the base fixture and m_speech.
        m_state.reset();
        ShellFixture::TearDown();
        m_speech.reset();
        platform::Clipboard::setShared(nullptr);
        platform::DesktopHandoff::setShared(nullptr);
    }

    // Starts the model with a project selected, and the transcript's presenter.
    void startWithProject(bool runnable = true)
    {
        start();
        m_model->addWorkspace(makeFolder(QStringLiteral("atlas")));
        m_state = std::make_unique<TranscriptState>(*m_model, m_shell->panels(), *m_speech);
        // The probe reads the flag each time it is called, so a test can change m_runnable later
        // and call recheckRunnable to have it noticed.
        m_state->setRunnableProbe([this] { return m_runnable; });
        m_runnable = runnable;
        m_state->recheckRunnable();
        shell::ShellState::setInstance(m_shell.get());
        TranscriptState::setInstance(m_state.get());
    }

    // Needs a selected thread, since the optional is dereferenced unchecked; call startWithProject
    // first.
    engine::ThreadExecutionKey key() const { return *m_model->selectedKey(); }

    void setEntries(const QList<model::ChatEntry> &entries)
    {
        m_model->updateThread(key(), [&](model::ChatThread &thread) { thread.entries = entries; });
    }
    void appendEntry(const model::ChatEntry &e)
    {
        m_model->updateThread(key(), [&](model::ChatThread &thread) { thread.entries.append(e); });
    }
    // Needs at least one entry. The last entry is copied, lengthened and put into a copy of the
    // list, which is then assigned as a whole; its id and other fields stay the same.
    void appendToLast(const QString &chunk)
    {
        m_model->updateThread(key(), [&](model::ChatThread &thread) {
            model::ChatEntry last = thread.entries.constLast();
            last.text += chunk;
            QList<model::ChatEntry> list = thread.entries.list();
            list.last() = last;
            thread.entries = list;
        });
    }

    // The pane (or `qml`, an item of the transcript module) in a window of that size.
    QQuickItem *show(double width = 1000, double height = 700,
        const QByteArray &qml = "ConversationView { anchors.fill: parent }")
    {
        m_qml = std::make_unique<QQmlEngine>();
        m_qml->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = new QQuickWindow;
        m_window->resize(int(width), int(height));
        QQmlComponent component(m_qml.get());
        // `qml` becomes the body of a plain Item, so it can anchor to its parent and use the shell
        // and transcript modules without importing them.
        component.setData(
            "import QtQuick\nimport Kestrove.Shell\nimport Kestrove.Transcript\nItem {\n" + qml
                + "\n}\n",
            QUrl(QStringLiteral("qrc:/transcript-test.qml")));
        auto *root = qobject_cast<QQuickItem *>(component.create());
        // An EXPECT followed by a return, because the ASSERT macros cannot be used in a function
        // that returns a value. Callers get null on a QML error.
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root)
            return nullptr;
        // Sets the visual parent only and does not hand over ownership, which is why the root is
        // also kept in m_rootItem.
        root->setParentItem(m_window->contentItem());
        m_rootItem = root;
        // The root Item has no size of its own, and content that fills its parent would otherwise
        // be laid out at zero by zero.
        root->setWidth(width);
        root->setHeight(height);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        // Rows are laid out and the list moved to its end over the first turns.
        settle(150);
        return root;
    }

    void settle(int ms = 30)
    {
        QTest::qWait(ms);
        QCoreApplication::processEvents();
    }

    // Items by object name under `under` (the window's content by default), following the
    // visual tree as well as object children (delegates and popups are not object children).
    static void collect(
        QObject *object, const QString &name, QList<QObject *> &found, QSet<QObject *> &seen)
    {
        // An item can be reached both as an object child and as a visual child; without this check
        // it would be found twice and its subtree walked again.
        if (!object || seen.contains(object))
            return;
        seen.insert(object);
        if (object->objectName() == name)
            found.append(object);
        for (QObject *child : object->children())
            collect(child, name, found, seen);
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            for (QQuickItem *child : item->childItems())
                collect(child, name, found, seen);
        }
    }
    QList<QQuickItem *> findAll(const QString &name, QObject *under = nullptr) const
    {
        QList<QObject *> found;
        QSet<QObject *> seen;
        collect(under ? under : m_window->contentItem(), name, found, seen);
        QList<QQuickItem *> items;
        for (QObject *object : found) {
            if (auto *item = qobject_cast<QQuickItem *>(object))
                items.append(item);
        }
        return items;
    }
    // Unlike find, also returns objects that are not visual items.
    QObject *findObject(const QString &name, QObject *under = nullptr) const
    {
        QList<QObject *> found;
        QSet<QObject *> seen;
        collect(under ? under : m_window->contentItem(), name, found, seen);
        return found.isEmpty() ? nullptr : found.constFirst();
    }
    QQuickItem *find(const QString &name, QObject *under = nullptr) const
    {
        const auto items = findAll(name, under);
        return items.isEmpty() ? nullptr : items.constFirst();
    }
    void dump(QObject *object, int depth = 0) const
    {
        if (!object->objectName().isEmpty())
            std::cerr << std::string(depth, ' ') << object->objectName().toStdString() << " "
                      << object->metaObject()->className() << "\n";
        for (QObject *child : object->children())
            dump(child, depth + 1);
    }
    QQuickItem *row(const QString &entryID) const
    {
        return find(QStringLiteral("messageRow_") + entryID);
    }
    // Null when the row does not exist at the moment as well as when the row lacks that action.
    QQuickItem *action(const QString &entryID, const QString &name) const
    {
        auto *r = row(entryID);
        return r ? find(QStringLiteral("messageAction_") + name, r) : nullptr;
    }

    // How far below the top of the transcript's list view its content ends; the view shows
    // the end when that is no more than its height.
    static double endBottom(const QQuickItem *view)
    {
        // originY is included because a list view can move its content's origin away from 0. With
        // originY -50, contentHeight 900 and contentY 150 the end is at 700, so a view 700 high
        // shows it and one 699 high does not.
        return view->property("originY").toDouble() + view->property("contentHeight").toDouble()
            - view->property("contentY").toDouble();
    }
    static bool atBottom(const QQuickItem *view) { return endBottom(view) <= view->height(); }

    void click(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        // Scene coordinates are the window's own, which mouseClick expects. The click goes through
        // normal delivery, so an item covering the centre would receive it instead.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        settle();
    }

    std::shared_ptr<platform::MemoryClipboard> m_clipboard;
    std::shared_ptr<platform::RecordingDesktopHandoff> m_handoff;
    FakeSpeechEngine *m_engine = nullptr;
    std::unique_ptr<platform::MessageSpeechController> m_speech;
    std::unique_ptr<TranscriptState> m_state;
    std::unique_ptr<QQmlEngine> m_qml;
    QQuickWindow *m_window = nullptr;
    QPointer<QQuickItem> m_rootItem;
    bool m_runnable = true;
};

} // namespace kestrove::ui::transcript::testing
