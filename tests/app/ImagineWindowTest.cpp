// The Imagine section in the real window: a first start in a home of its own, the scripted
// ACP peer as Grok Build, desktop hand-offs recorded.
#include "FakeUpdateFramework.h"
#include "FirstStart.h"
#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "imagine/ImagineStore.h"
#include "model/Uuid.h"
#include "platform/AppPaths.h"
#include "platform/DesktopHandoff.h"
#include "platform/UserDefaults.h"
#include "support/FocusSupport.h"
#include "support/TestSupport.h"
#include "ui/imagine/ImagineLibraryModel.h"
#include "ui/imagine/ImagineSectionPresenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using kestrove::app::KestroveApp;
using kestrove::model::AppSection;
using kestrove::testing::waitUntil;
using kestrove::ui::imagine::ImagineLibraryModel;
using kestrove::ui::imagine::ImagineSectionPresenter;

namespace {

// The handshake that opens session "S1", and one session update of it.
#define HANDSHAKE                                                                                  \
    R"({"expect": {"method": "initialize"}}, {"reply": {"protocolVersion": 1, "agentCapabilities": {"loadSession": false}}}, {"expect": {"method": "session/new"}}, {"reply": {"sessionId": "S1"}})"
// The argument must be a string literal, since it is pasted between two others. Its commas are no
// trouble because the raw literal is one macro argument. The closing braces end `params`, the
// message and the script step, but no comma follows, so a script has to add its own before the
// next step.
#define UPDATE(body)                                                                                           \
    R"({"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update": )" body \
    "}}}"

// Fixture for the tests below. A test calls installGrok() and storeItem() first, then start(),
// because the peer's path and the stored library have to be in place when the app comes up. After
// that it drives the window with real mouse and key events and checks the items by object name,
// the model, the peer's record and the recorded hand-offs.
class ImagineWindow : public ::testing::Test
{
protected:
    // Runs before each test, so no test sees the library or the peer of the one before. The
    // executable path is removed as well, which leaves a test that never calls installGrok()
    // without a Grok Build.
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        kestrove::testing::prepareFirstStart();
        kestrove::platform::UserDefaults::shared().remove(QStringLiteral("grokExecutablePath"));
        // Set before any app exists, so files opened from the cards are noted as text instead of
        // reaching the desktop. The fixture keeps its own pointer in order to read and clear the
        // calls.
        m_handoff = std::make_shared<kestrove::platform::RecordingDesktopHandoff>();
        kestrove::platform::DesktopHandoff::setShared(m_handoff);
        m_record = m_work.filePath(QStringLiteral("grok-record.jsonl"));
    }
    void TearDown() override
    {
        // The order matters: the app goes first so that it can queue no more work, then the
        // pending library saves are written, then the thread pool is drained. Otherwise late work
        // of this test could still touch the folders that the next SetUp() wipes.
        m_app.reset();
        kestrove::imagine::ImagineStore::flushSaves();
        // waitForDone(20) returns false when the pool is still busy after 20 ms. Events are then
        // processed before the next try, so a worker that depends on the main thread can finish.
        while (!QThreadPool::globalInstance()->waitForDone(20))
            QCoreApplication::processEvents();
        kestrove::platform::DesktopHandoff::setShared(nullptr);
        kestrove::platform::UserDefaults::shared().remove(QStringLiteral("grokExecutablePath"));
    }

    // Grok Build is the scripted peer playing `steps` (JSON text in which FOX stands for a
    // real PNG of the test's own and LIB for the library folder).
    void installGrok(const char *steps)
    {
        QString text = QString::fromUtf8(steps);
        // The replacement works on the plain text before it is parsed and is case-sensitive, so a
        // prompt such as "a red fox" stays as it is. The picture is written even when the steps
        // never mention FOX, because the argument is evaluated either way.
        text.replace(QStringLiteral("FOX"), picture(QStringLiteral("fox.png"), Qt::red));
        text.replace(QStringLiteral("LIB"), kestrove::imagine::ImagineStore::directory());
        QJsonParseError error;
        const QJsonArray script = QJsonDocument::fromJson(text.toUtf8(), &error).array();
        // A script that fails to parse gives an empty array, which would look like a peer with
        // nothing to do. Checking the parse error reports the typing mistake itself.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        const QString path = kestrove::testing::makeScriptedPeer(
            m_work.filePath(QStringLiteral("bin")), QStringLiteral("grok"), script, m_record);
        // The app learns of the peer through this setting, so it has to be stored before start().
        kestrove::platform::UserDefaults::shared().setValue(
            QStringLiteral("grokExecutablePath"), path);
    }

    QString picture(const QString &name, Qt::GlobalColor color)
    {
        // QImage::save() picks the format from the file name's suffix, so a name ending in "webp"
        // gives a real WebP file. The save fails, and the expectation reports it, if Qt has no
        // writer for that format.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(color);
        const QString path = m_work.filePath(name);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        return path;
    }

    // A library item already stored before the start, its file a real picture.
    kestrove::model::ImagineItem storeItem(
        const QString &prompt, Qt::GlobalColor color, const QString &format = QStringLiteral("png"))
    {
        // The prompt doubles as the name of the source picture: "an owl" with the default format
        // is imported from "an owl.png" in the work folder.
        const auto item = kestrove::imagine::ImagineStore::importMedia(
            picture(prompt + QLatin1Char('.') + format, color), prompt);
        EXPECT_TRUE(item.has_value());
        // Newest first, as the library shows them. Storing fox, owl and heron in turn leaves
        // heron, owl, fox. The whole list is saved each time, so the earlier items stay in it.
        m_stored.prepend(*item);
        kestrove::imagine::ImagineStore::save(m_stored);
        return *item;
    }

    void start()
    {
        // The fake updater keeps update checks away from any feed while the real app runs.
        m_app = std::make_unique<KestroveApp>(std::make_unique<FakeUpdateFramework>());
        ASSERT_TRUE(m_app->start());
        m_window = qobject_cast<QQuickWindow *>(m_app->mainWindow());
        ASSERT_NE(m_window, nullptr);
        // Key events and active focus depend on an active window, so the tests cannot type before
        // this wait has succeeded.
        m_window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
        // The view may appear some time after the section is selected. Waiting for it here lets
        // the tests look up its parts directly.
        m_app->model().setSelectedSection(AppSection::imagine);
        ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("imagineView")) != nullptr; }));
    }

    static QQuickItem *findItem(QQuickItem *item, const QString &name)
    {
        // Depth-first search through the visual children, not the QObject children, so items made
        // by delegates are found wherever their QObject parent is. The first match wins, hidden or
        // not; callers that care use shown() or card().
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }
    static QList<QQuickItem *> itemsNamed(QQuickItem *under, const QString &name)
    {
        // Collects the matches in the same order as findItem(), but goes on below a match, so
        // nested items of the same name are included.
        QList<QQuickItem *> found;
        if (!under)
            return found;
        if (under->objectName() == name)
            found.append(under);
        for (QQuickItem *child : under->childItems())
            found += itemsNamed(child, name);
        return found;
    }
    QQuickItem *find(const QString &name, QQuickItem *under = nullptr) const
    {
        // Without `under` the search covers the whole window, so start() must have set m_window.
        // Passing a card limits the search to that card, which matters because every card uses the
        // same object names.
        return findItem(under ? under : m_window->contentItem(), name);
    }
    QString text(const QString &name, QQuickItem *under = nullptr) const
    {
        QQuickItem *item = find(name, under);
        // The marker keeps an absent item apart from one whose text is empty, so a comparison with
        // an empty string fails if the item is gone.
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    bool shown(const QString &name) const
    {
        QQuickItem *item = find(name);
        // isVisible() also takes the ancestors into account: an item inside a hidden parent counts
        // as not shown.
        return item && item->isVisible();
    }
    QQuickItem *card(const kestrove::model::ImagineItem &item) const
    {
        // Cards are told apart by the item's ID, since their object name is shared. The result is
        // null while no visible card holds the item. Tests call this again after a section change
        // or a removal, because the earlier pointer may belong to a card that is gone or reused.
        for (QQuickItem *each :
            itemsNamed(m_window->contentItem(), QStringLiteral("imagineCard"))) {
            // Cards scrolled out or removed wait, hidden, to be reused.
            if (each->isVisible()
                && each->property("itemID").toString() == kestrove::model::uuidText(item.id))
                return each;
        }
        return nullptr;
    }
    ImagineSectionPresenter *presenter() const
    {
        // The presenter is reached as a QObject child of the view rather than through find(),
        // which sees only visual items. The view must already exist.
        return qobject_cast<ImagineSectionPresenter *>(
            find(QStringLiteral("imagineView"))
                ->findChild<QObject *>(QStringLiteral("imagineSectionPresenter")));
    }

    // Lets the window lay out and draw what changed.
    void settle()
    {
        // The spy is connected before the update is requested, so a frame that comes quickly is
        // not missed, and the wait is skipped if one was already counted. After 5 seconds it
        // returns without failing the test.
        QSignalSpy frame(m_window, &QQuickWindow::frameSwapped);
        m_window->requestUpdate();
        if (frame.isEmpty())
            frame.wait(5000);
    }

    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_NE(item, nullptr);
        // The event goes to the window at the item's centre, not to the item, so whatever lies on
        // top there receives it. A sheet or shade covering the item has to be gone before the
        // click.
        const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, button, {}, center.toPoint());
    }
    void type(const QString &keys)
    {
        QQuickItem *field = find(QStringLiteral("imaginePromptField"));
        ASSERT_NE(field, nullptr);
        // Typing goes into whatever the field already holds; nothing is cleared first. The keys
        // have to be Latin-1, as toLatin1() turns other characters into 0.
        field->forceActiveFocus();
        for (const QChar c : keys)
            QTest::keyClick(m_window, c.toLatin1());
    }

    QStringList promptTexts() const
    {
        // Reads the peer's record afresh on each call and returns the prompts in the order they
        // arrived, taking the text of the first content block only. The texts are as sent, with
        // their command prefix.
        QStringList texts;
        for (const auto &line : kestrove::testing::readPeerRecord(m_record).received) {
            if (line.value(QStringLiteral("method")).toString() == QLatin1String("session/prompt"))
                texts << line[QStringLiteral("params")][QStringLiteral("prompt")][0]
                             [QStringLiteral("text")]
                                 .toString();
        }
        return texts;
    }
    bool received(const QString &method) const
    {
        for (const auto &line : kestrove::testing::readPeerRecord(m_record).received) {
            if (line.value(QStringLiteral("method")).toString() == method)
                return true;
        }
        return false;
    }
    QString toolbarProgress() const { return text(QStringLiteral("imagineProgressText")); }

    // Declared before m_app, so it is destroyed after it: the folder with the pictures, the peer
    // and its record outlives the app.
    QTemporaryDir m_work;
    // The scripted peer logs what it receives here; promptTexts() and received() read it back.
    QString m_record;
    // What storeItem() has saved so far, newest first. It is not updated when the app changes its
    // library.
    QList<kestrove::model::ImagineItem> m_stored;
    std::shared_ptr<kestrove::platform::RecordingDesktopHandoff> m_handoff;
    std::unique_ptr<KestroveApp> m_app;
    // Taken from the app in start() and not owned here; it is of use only while m_app lives.
    QQuickWindow *m_window = nullptr;
};

} // namespace

// The stored item shows that the install card replaces the gallery because Grok Build is missing,
// not because the library is empty.
TEST_F(ImagineWindow, WithoutGrokBuildOnlyTheInstallCardShowsEvenWithItems)
{
    storeItem(QStringLiteral("a red fox"), Qt::red);
    start();
    auto &model = m_app->model();
    ASSERT_TRUE(waitUntil(
        [&] { return model.installStatus().state == kestrove::model::InstallState::missing; }));
    EXPECT_EQ(model.imagineItems().size(), 1);
    QQuickItem *view = find(QStringLiteral("imagineView"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("installView"), view) != nullptr; }));
    EXPECT_EQ(find(QStringLiteral("imagineGrid")), nullptr);
    EXPECT_EQ(find(QStringLiteral("imagineEmptyState")), nullptr);
    EXPECT_EQ(find(QStringLiteral("imagineGeneratorBar")), nullptr);
}

TEST_F(ImagineWindow, AnEmptyLibraryInvitesTheFirstCreation)
{
    // No prompt is sent in this test, so the script ends after the session is opened.
    installGrok("[" HANDSHAKE "]");
    start();
    EXPECT_TRUE(m_app->model().installStatus().isInstalled());
    EXPECT_EQ(text(QStringLiteral("imagineEmptyEyebrow")), QStringLiteral("GROK IMAGINE"));
    EXPECT_EQ(text(QStringLiteral("imagineEmptyTitle")),
        QStringLiteral("Create something\nworth keeping."));
    EXPECT_EQ(text(QStringLiteral("imagineEmptyDetail")),
        QStringLiteral("Describe an image or video. Grok Build will generate it\nand kestrove will "
                       "keep a local copy in your library."));
    EXPECT_EQ(find(QStringLiteral("imagineGrid")), nullptr);
    EXPECT_TRUE(shown(QStringLiteral("imagineGenerateButton")));
    EXPECT_FALSE(find(QStringLiteral("imagineGenerateButton"))->isEnabled());
    EXPECT_EQ(find(QStringLiteral("imaginePromptField"))->property("placeholderText").toString(),
        QStringLiteral("Describe what you want Grok to create…"));
    // The prompt has the keys as the section shows.
    ASSERT_TRUE(
        waitUntil([&] { return find(QStringLiteral("imaginePromptField"))->hasActiveFocus(); }));
    QTest::keyClick(m_window, 'f');
    EXPECT_EQ(text(QStringLiteral("imaginePromptField")), QStringLiteral("f"));
}

TEST_F(ImagineWindow, GeneratedMediaBecomeTheFirstCards)
{
    // The first prompt waits on a question the test answers, so the working state can be
    // seen; then the picture is reported. The second prompt reports a video.
    installGrok("[" HANDSHAKE R"(,
        {"expect": {"method": "session/prompt"}, "name": "p1"},
        {"send": {"jsonrpc": "2.0", "id": 41, "method": "session/request_permission", "params": {"sessionId": "S1", "toolCall": {"toolCallId": "t1", "title": "Render"}, "options": [{"optionId": "go", "name": "Allow once", "kind": "allow_once"}]}}},
        {"expect": {"id": 41}},)" UPDATE(R"({"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Saved to FOX"}})") R"(,
        {"send": {"jsonrpc": "2.0", "id": "${p1.id}", "result": {"stopReason": "end_turn"}}},
        {"expect": {"method": "session/prompt"}, "name": "p2"},
        {"writeFile": "clip.mp4", "content": "not decoded"},)" UPDATE(
        R"({"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Wrote LIB/clip.mp4"}})") R"(,
        {"send": {"jsonrpc": "2.0", "id": "${p2.id}", "result": {"stopReason": "end_turn"}}}
    ])");
    start();
    auto &model = m_app->model();
    auto &library = m_app->imagineLibrary();
    // Both spies are in place before the first item arrives. One insertion per result and no reset
    // means that a new item is added to the model without rebuilding the cards already there.
    QSignalSpy inserted(&library, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&library, &QAbstractItemModel::modelReset);

    type(QStringLiteral("a red fox"));
    EXPECT_TRUE(find(QStringLiteral("imagineGenerateButton"))->isEnabled());
    click(find(QStringLiteral("imagineGenerateButton")));
    EXPECT_EQ(text(QStringLiteral("imaginePromptField")), QString());

    // The peer now waits for the answer to request 41, so the working state holds for as long as
    // the checks below need it.
    ASSERT_TRUE(waitUntil([&] { return model.permissionRequest().has_value(); }, 10000));
    EXPECT_EQ(promptTexts(), QStringList { QStringLiteral("/imagine a red fox") });
    EXPECT_EQ(model.imagineStateText(), QStringLiteral("working"));
    EXPECT_EQ(toolbarProgress(), QStringLiteral("Grok is generating an image…"));
    // The toolbar's spinner turns beside it, its ring drawn over the whole 16 points.
    ASSERT_TRUE(shown(QStringLiteral("imagineToolbarSpinner")));
    QQuickItem *spinner = find(QStringLiteral("imagineToolbarSpinner"));
    EXPECT_EQ(spinner->size(), QSizeF(16, 16));
    EXPECT_TRUE(spinner->property("running").toBool());
    const auto drawn = spinner->childItems();
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](QQuickItem *part) {
        return part->isVisible() && part->width() >= 16 && part->height() >= 16;
    }));
    EXPECT_TRUE(shown(QStringLiteral("imagineStopButton")));
    EXPECT_FALSE(shown(QStringLiteral("imagineGenerateButton")));

    // The answer releases the peer. It then reports the path of the real PNG in a message and ends
    // the turn, and the app makes one library item out of that path.
    model.respondToPermission(QStringLiteral("go"));
    ASSERT_TRUE(waitUntil([&] { return model.imagineItems().size() == 1; }, 10000));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    const auto fox = model.imagineItems().first();
    ASSERT_TRUE(waitUntil([&] { return card(fox) != nullptr; }));
    QQuickItem *foxCard = card(fox);
    EXPECT_EQ(text(QStringLiteral("imagineCardKind"), foxCard), QStringLiteral("Image"));
    EXPECT_EQ(text(QStringLiteral("imagineCardPrompt"), foxCard), QStringLiteral("a red fox"));
    EXPECT_EQ(text(QStringLiteral("imagineCardTime"), foxCard), QStringLiteral("now"));
    // The picture is decoded off the main thread, at the tile's size.
    QQuickItem *image = find(QStringLiteral("imaginePreviewImage"), foxCard);
    ASSERT_NE(image, nullptr);
    // Status 1 is Image.Ready in Qt Quick, so the file was found and decoded.
    EXPECT_TRUE(waitUntil([&] { return image->property("status").toInt() == 1; }));
    EXPECT_TRUE(image->property("asynchronous").toBool());
    // The requested width is the card's width rounded up: a card 200.5 wide would ask for 201
    // pixels.
    EXPECT_EQ(image->property("sourceSize").toSize().width(), qCeil(foxCard->width()));
    EXPECT_FALSE(
        find(QStringLiteral("imaginePreview"), foxCard)->property("showsPlaceholder").toBool());
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("imagineGenerateButton")); }));
    EXPECT_FALSE(shown(QStringLiteral("imagineStopButton")));

    // A video: its own prompt prefix, and a placeholder instead of a picture.
    ASSERT_TRUE(waitUntil([&] { return !model.permissionRequest(); }));
    // The question's sheet goes with a deferred delete; its modal shade with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A frame is drawn without the sheet and its shade, so the next click lands on the kind
    // button.
    settle();
    click(find(QStringLiteral("imagineKind_video")));
    EXPECT_EQ(presenter()->kindText(), QStringLiteral("video"));
    type(QStringLiteral("a dancing cat"));
    QTest::keyClick(m_window, Qt::Key_Return);
    EXPECT_EQ(text(QStringLiteral("imaginePromptField")), QString());
    ASSERT_TRUE(waitUntil([&] { return model.imagineItems().size() == 2; }, 10000));
    EXPECT_EQ(promptTexts().last(), QStringLiteral("/imagine-video a dancing cat"));
    // The spy has counted since the start, so 2 means one insertion for each of the two items.
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(reset.count(), 0);
    const auto clip = model.imagineItems().first();
    ASSERT_TRUE(waitUntil([&] { return card(clip) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("imagineCardKind"), card(clip)), QStringLiteral("Video"));
    EXPECT_TRUE(
        find(QStringLiteral("imaginePreview"), card(clip))->property("showsPlaceholder").toBool());
    QQuickItem *placeholder = find(QStringLiteral("imaginePlaceholder"), card(clip));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isVisible());
    // The newest first, at the top left.
    EXPECT_LT(card(clip)->x(), card(fox)->x());
}

TEST_F(ImagineWindow, StopGenerationCancelsAndGenerateReturns)
{
    // The peer answers the prompt only after it has received the cancel, so the generation cannot
    // end by itself before the test presses Stop.
    installGrok("[" HANDSHAKE R"(,
        {"expect": {"method": "session/prompt"}, "name": "p"},
        {"expect": {"method": "session/cancel"}},
        {"send": {"jsonrpc": "2.0", "id": "${p.id}", "result": {"stopReason": "cancelled"}}}
    ])");
    start();
    auto &model = m_app->model();
    type(QStringLiteral("a red fox"));
    click(find(QStringLiteral("imagineGenerateButton")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("imagineStopButton")); }, 10000));
    EXPECT_FALSE(shown(QStringLiteral("imagineGenerateButton")));

    // Return while working keeps the text and sends nothing.
    type(QStringLiteral("a blue fox"));
    QTest::keyClick(m_window, Qt::Key_Return);
    EXPECT_EQ(text(QStringLiteral("imaginePromptField")), QStringLiteral("a blue fox"));

    click(find(QStringLiteral("imagineStopButton")));
    ASSERT_TRUE(waitUntil([&] { return received(QStringLiteral("session/cancel")); }, 10000));
    // No further wait is made for the peer's "cancelled" reply: once the cancel has arrived, the
    // text and the buttons must already have changed.
    EXPECT_EQ(toolbarProgress(), QStringLiteral("Stopped"));
    EXPECT_TRUE(shown(QStringLiteral("imagineGenerateButton")));
    EXPECT_FALSE(shown(QStringLiteral("imagineStopButton")));
    // A single entry shows that "a blue fox" never went out, although Return was pressed on it.
    EXPECT_EQ(promptTexts(), QStringList { QStringLiteral("/imagine a red fox") });
    EXPECT_EQ(model.imagineProgress(), QStringLiteral("Stopped"));

    // Blanks keep Generate disabled, and Return changes nothing.
    QQuickItem *field = find(QStringLiteral("imaginePromptField"));
    // "a blue fox" is still in the field and type() would add to it, so the field is emptied
    // first.
    field->setProperty("text", QString());
    type(QStringLiteral("   "));
    EXPECT_FALSE(find(QStringLiteral("imagineGenerateButton"))->isEnabled());
    QTest::keyClick(m_window, Qt::Key_Return);
    EXPECT_EQ(text(QStringLiteral("imaginePromptField")), QStringLiteral("   "));
    EXPECT_EQ(promptTexts().size(), 1);
}

TEST_F(ImagineWindow, CardsOpenTheirFileAndMoveToTheTrash)
{
    installGrok("[" HANDSHAKE "]");
    // Stored in this order, the heron comes first in the grid, the owl second and the fox last.
    // The position checks below rely on it.
    const auto fox = storeItem(QStringLiteral("a red fox"), Qt::red);
    const auto owl = storeItem(QStringLiteral("an owl"), Qt::blue);
    const auto heron = storeItem(QStringLiteral("a heron"), Qt::gray, QStringLiteral("webp"));
    start();
    auto &library = m_app->imagineLibrary();
    ASSERT_EQ(library.count(), 3);
    ASSERT_TRUE(waitUntil([&] { return card(fox) && card(owl) && card(heron); }));
    // Every picture decodes, WebP too.
    for (const auto &item : { fox, owl, heron }) {
        QQuickItem *image = find(QStringLiteral("imaginePreviewImage"), card(item));
        EXPECT_TRUE(waitUntil([&] { return image->property("status").toInt() == 1; }))
            << item.fileName.toStdString();
    }

    // The grid: adaptive columns, centred inside the insets.
    settle();
    QQuickItem *grid = find(QStringLiteral("imagineGrid"));
    // The cards are compared with the layout the presenter computes for the grid's actual width,
    // so the test holds for any window size.
    const auto layout = ImagineSectionPresenter::gridLayoutFor(grid->width());
    EXPECT_DOUBLE_EQ(card(heron)->width(), layout.tileWidth);
    const QPointF first = card(heron)->mapToItem(grid, QPointF());
    const QPointF second = card(owl)->mapToItem(grid, QPointF());
    EXPECT_NEAR(first.x(), layout.leading, 0.5);
    EXPECT_NEAR(first.y(), 18, 0.5);
    if (layout.columns > 1) {
        // Neighbouring tiles are 14 apart: with tiles 200 wide, the second starts 214 to the right
        // of the first. With a single column the owl would be below the heron instead, hence the
        // condition.
        EXPECT_NEAR(second.x() - first.x(), layout.tileWidth + 14, 0.5);
    }

    // Open: the preview and the open button hand the file to the desktop.
    click(find(QStringLiteral("imagineOpenButton"), card(fox)));
    click(find(QStringLiteral("imaginePreview"), card(owl)));
    // The calls are listed in the order of the clicks, so this also shows that each click opened
    // its own card's file once.
    EXPECT_EQ(m_handoff->calls(),
        (QStringList {
            QStringLiteral("open:") + fox.localPath, QStringLiteral("open:") + owl.localPath }));
    // A click on the open button leaves the keys in the prompt field; Tab reaches the button,
    // outlined, and Space opens.
    QQuickItem *promptField = find(QStringLiteral("imaginePromptField"));
    promptField->forceActiveFocus();
    QQuickItem *heronOpen = find(QStringLiteral("imagineOpenButton"), card(heron));
    click(heronOpen);
    EXPECT_TRUE(promptField->hasActiveFocus());
    EXPECT_FALSE(kestrove::testing::showsFocusRing(heronOpen));
    ASSERT_TRUE(kestrove::testing::tabTo(m_window, heronOpen));
    EXPECT_TRUE(kestrove::testing::showsFocusRing(heronOpen));
    // The click on the heron's button has already recorded an open. Clearing it leaves only what
    // Space does.
    m_handoff->clear();
    QTest::keyClick(m_window, Qt::Key_Space);
    EXPECT_EQ(m_handoff->calls(), QStringList { QStringLiteral("open:") + heron.localPath });
    // The Menu key (here Shift+F10, as on keyboards without one) opens the card's menu under
    // the button, on its first row; Escape gives the button back the keys.
    QObject *cardMenu = find(QStringLiteral("imagineGrid"))
                            ->findChild<QObject *>(QStringLiteral("imagineCardMenu"));
    ASSERT_NE(cardMenu, nullptr);
    QTest::keyClick(m_window, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return cardMenu->property("opened").toBool(); }));
    // The button's lower edge and the menu's top are both taken in scene coordinates, so they can
    // be compared. The menu is a popup and not an item itself, so its content item is measured.
    const QPointF buttonBottom = heronOpen->mapToScene(QPointF(0, heronOpen->height()));
    auto *menuItem = cardMenu->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(menuItem, nullptr);
    EXPECT_GE(menuItem->mapToScene(QPointF(0, 0)).y(), buttonBottom.y());
    EXPECT_EQ(cardMenu->property("currentIndex").toInt(), 0);
    QTest::keyClick(m_window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !cardMenu->property("opened").toBool(); }));
    EXPECT_TRUE(heronOpen->hasActiveFocus());

    // A file gone behind the library's back: nothing is handed over, and the card built
    // anew shows the placeholder.
    m_handoff->clear();
    ASSERT_TRUE(QFile::remove(owl.localPath));
    // Leaving the section and coming back builds the cards anew, and the new preview finds the
    // owl's file missing.
    m_app->model().setSelectedSection(AppSection::chat);
    m_app->model().setSelectedSection(AppSection::imagine);
    ASSERT_TRUE(waitUntil([&] { return card(owl) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] {
        return find(QStringLiteral("imaginePreview"), card(owl))
            ->property("showsPlaceholder")
            .toBool();
    }));
    EXPECT_NE(find(QStringLiteral("imaginePlaceholder"), card(owl)), nullptr);
    click(find(QStringLiteral("imaginePreview"), card(owl)));
    click(find(QStringLiteral("imagineOpenButton"), card(owl)));
    EXPECT_TRUE(m_handoff->calls().isEmpty());

    // Move to Trash from the card's menu: one row goes, the file lands in the Trash.
    QSignalSpy removed(&library, &QAbstractItemModel::rowsRemoved);
    // Removing one row without a reset leaves the other cards in place.
    QSignalSpy reset(&library, &QAbstractItemModel::modelReset);
    // A right click, even on the open button, only opens the card's menu.
    click(find(QStringLiteral("imagineOpenButton"), card(fox)), Qt::RightButton);
    // The gallery shown now (the one left behind may still wait for its deletion).
    QObject *menu = find(QStringLiteral("imagineGrid"))
                        ->findChild<QObject *>(QStringLiteral("imagineCardMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_TRUE(m_handoff->calls().isEmpty());
    click(find(QStringLiteral("imagineTrashMenuItem")));
    ASSERT_TRUE(waitUntil([&] { return library.count() == 2; }));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    // The card leaves with the grid's next layout.
    EXPECT_TRUE(waitUntil([&] { return card(fox) == nullptr; }));
    EXPECT_FALSE(QFileInfo::exists(fox.localPath));
    // The Trash is a sibling of the app's data folder: with data in /home/u/share/app the file
    // would be in /home/u/share/Trash/files, under its own name. cleanPath() folds the "..".
    const QString trash = QDir(kestrove::platform::AppPaths::dataDir())
                              .filePath(QStringLiteral("../Trash/files/") + fox.fileName);
    EXPECT_TRUE(QFileInfo::exists(QDir::cleanPath(trash))) << trash.toStdString();
}

// Trashing a card from its menu leaves the keys in the prompt field they were in before the
// menu opened, so typing goes on where it was.
TEST_F(ImagineWindow, TheKeysStayInThePromptWhenACardIsTrashed)
{
    installGrok("[" HANDSHAKE "]");
    const auto fox = storeItem(QStringLiteral("a red fox"), Qt::red);
    start();
    ASSERT_TRUE(waitUntil([&] { return card(fox) != nullptr; }));
    QQuickItem *promptField = find(QStringLiteral("imaginePromptField"));
    promptField->forceActiveFocus();
    // The right click lands on the preview while the prompt has the keys, so the menu has a focus
    // to give back when it closes.
    click(find(QStringLiteral("imaginePreview"), card(fox)), Qt::RightButton);
    // The last card goes, and the gallery with it, its menu included.
    QPointer<QObject> menu = find(QStringLiteral("imagineGrid"))
                                 ->findChild<QObject *>(QStringLiteral("imagineCardMenu"));
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    click(find(QStringLiteral("imagineTrashMenuItem")));
    ASSERT_TRUE(waitUntil([&] { return card(fox) == nullptr; }));
    // The menu may be destroyed together with the gallery, which sets the QPointer to null, or it
    // may only be hidden. Either one counts as closed.
    ASSERT_TRUE(waitUntil([&] { return !menu || !menu->property("visible").toBool(); }));
    // Focus may come back a little after the menu closes, hence the wait. On failure the message
    // names the item that holds the keys instead.
    EXPECT_TRUE(waitUntil([&] { return promptField->hasActiveFocus(); }))
        << (m_window->activeFocusItem() ? m_window->activeFocusItem()->metaObject()->className()
                                        : "nothing")
        << " "
        << (m_window->activeFocusItem() ? m_window->activeFocusItem()->objectName().toStdString()
                                        : "");
}
