// Generation end to end: the application model with the Imagine share over a fake Grok Build
// (the scripted ACP peer), a data folder of the test's own, and recorded notifications.

#include "imagine/ImagineController.h"
#include "imagine/ImagineStore.h"

#include "agents/ACPClient.h"
#include "engine/AppModel.h"
#include "model/GrokPermissionMode.h"
#include "model/Uuid.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/TaskNotifications.h"
#include "platform/UserDefaults.h"
#include "safety/Background.h"
#include "support/OfflineModelEnvironment.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

// GoogleTest finds this through argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one. Without it a failed comparison would print a string as a container of
// characters.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kestrove::imagine {
namespace {

using engine::AppModel;
using kestrove::testing::readFile;
using kestrove::testing::waitUntil;
using model::ConnectionState;
using model::ImagineKind;

// Shown in place of the agent's own wording, whether the refusal answers a prompt ("unauthorized")
// or the handshake ("Unauthorized: please log in").
const QString kSignIn = QStringLiteral("Grok needs you to sign in again. Use the Log in button; "
                                       "your SuperGrok subscription stays in the CLI.");

struct Posted
{
    QString kind;
    QString title;
    QString message;
};

// Keeps what is posted, in order, so tests can count the notifications and read their texts.
class RecordingNotifications final : public platform::TaskNotifications
{
public:
    void post(const QString &kind, const QString &title, const QString &message,
        const QUuid &workspaceID, const QUuid &threadID) override
    {
        // An Imagine notification belongs to no workspace or thread, so both IDs must be null.
        EXPECT_TRUE(workspaceID.isNull());
        EXPECT_TRUE(threadID.isNull());
        posted.append(Posted { kind, title, message });
    }
    QList<Posted> posted;
};

// Gives each test its own data folder, defaults, secrets and notifications, and a fake agent. A
// test calls installGrok() with the agent's script, then start() for the model, and then drives
// the model while waitUntil() polls. What the agent received is read back from m_record, and the
// progress texts the model showed gather in m_progress.
class ImagineGenerationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Kept so that TearDown can put it back: the environment belongs to the whole test
        // process.
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        // Has to come before the store is asked for its directory below, so that the library falls
        // inside this test's folder.
        qputenv("XDG_DATA_HOME", m_root.filePath(QStringLiteral("share")).toUtf8());
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        m_defaults
            = std::make_unique<platform::UserDefaults>(m_root.filePath(QStringLiteral("defaults")));
        // The shared pointer is a plain one and m_defaults stays the owner, so TearDown must clear
        // it before the fixture is destroyed.
        platform::UserDefaults::setShared(m_defaults.get());
        m_notifications = std::make_shared<RecordingNotifications>();
        platform::TaskNotifications::setShared(m_notifications);
        m_library = ImagineStore::directory();
        m_record = m_root.filePath(QStringLiteral("grok-record.jsonl"));
    }

    void TearDown() override
    {
        // The model goes first, while the shared services it may still use exist. Then both pools
        // finish their work, and the events that work posted to this thread are delivered. Only
        // after that are the shared pointers cleared, so that no late job or event meets a cleared
        // one.
        m_model.reset();
        safety::safetyThreadPool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        platform::TaskNotifications::setShared(nullptr);
        platform::UserDefaults::setShared(nullptr);
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }

    // The fake Grok Build plays `steps` (JSON text in which LIB stands for the library).
    void installGrok(const char *steps)
    {
        // The replacement is plain text and comes before parsing, so each "LIB" in capitals
        // changes, inside a longer word too. A script must use these letters for the library
        // alone.
        QString text = QString::fromUtf8(steps);
        text.replace(QStringLiteral("LIB"), m_library);
        QJsonParseError error;
        const QJsonArray script = QJsonDocument::fromJson(text.toUtf8(), &error).array();
        // A script that does not parse yields an empty array. Without this check a typo would show
        // up later as an agent that does nothing.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        const QString path = kestrove::testing::makeScriptedPeer(
            m_root.filePath(QStringLiteral("bin")), QStringLiteral("grok"), script, m_record);
        // This default is the custom path that start()'s locateGrok receives, and so the way the
        // model comes to run the fake.
        m_defaults->setValue(QStringLiteral("grokExecutablePath"), path);
    }

    AppModel &start()
    {
        // The clock stands still at a fixed time, so nothing here depends on when the tests run.
        engine::AppModelEnvironment env
            = kestrove::testing::offlineModelEnvironment(m_defaults.get(),
                std::make_shared<platform::FakeClock>(
                    QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC)));
        ImagineController::Options options;
        // The stored custom path, when it names a program; nothing is searched elsewhere.
        options.locateGrok = [](const std::optional<QString> &custom) -> std::optional<QString> {
            // A test that installs no fake ends up with no program, so a Grok present on the
            // machine is not started by accident.
            if (custom && QFileInfo(*custom).isExecutable())
                return custom;
            return std::nullopt;
        };
        // Read when the controller asks, by which time XDG_DATA_HOME already points into the
        // test's folder.
        options.environment = [] { return QProcessEnvironment::systemEnvironment(); };
        // The model owns the controller it gets from here. `options` is captured by value because
        // the function is moved into the environment.
        env.imagine = [this, options](AppModel &model) -> std::unique_ptr<engine::ImagineShare> {
            auto controller = std::make_unique<ImagineController>(model, options);
            // A borrowed pointer for looking inside the controller; it is good only as long as
            // m_model lives.
            m_controller = controller.get();
            return controller;
        };
        m_model = std::make_unique<AppModel>(std::move(env));
        // The text is read when the signal fires, so m_progress holds the sequence of texts and
        // not just the last. With the model as context object, the connection ends together with
        // it.
        QObject::connect(m_model.get(), &AppModel::imagineProgressChanged, m_model.get(),
            [this] { m_progress << m_model->imagineProgress(); });
        return *m_model;
    }

    // Reads the record from disk on every call, so it can be polled while the agent is still
    // writing.
    QList<QJsonObject> received() const
    {
        return kestrove::testing::readPeerRecord(m_record).received;
    }

    // The texts of the prompts the agents received, in order. Processes started one after another
    // share the record, so a replaced client's prompts are included. Just the first content block
    // of each prompt is looked at.
    QStringList promptTexts() const
    {
        QStringList texts;
        for (const auto &line : received()) {
            if (line.value(QStringLiteral("method")).toString() == QLatin1String("session/prompt"))
                texts << line[QStringLiteral("params")][QStringLiteral("prompt")][0]
                             [QStringLiteral("text")]
                                 .toString();
        }
        return texts;
    }

    bool receivedMethod(const QString &method) const
    {
        for (const auto &line : received()) {
            // Answers carry no method and give an empty string here, so they match no method name.
            if (line.value(QStringLiteral("method")).toString() == method)
                return true;
        }
        return false;
    }

    // Each start of the fake writes one header line to the record.
    int processCount() const { return int(readFile(m_record).count("{\"peer\":")); }

    bool waitForPosted(int count)
    {
        // Waits for at least `count`, up to ten seconds. A test that cares about an extra
        // notification has to check the exact size itself.
        return waitUntil([&] { return m_notifications->posted.size() >= count; }, 10000);
    }
    bool waitForItems(int count)
    {
        return waitUntil([&] { return m_model->imagineItems().size() >= count; }, 10000);
    }

    // Declared first and so destroyed last, after the members that use files in it.
    QTemporaryDir m_root;
    QByteArray m_savedDataHome;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::shared_ptr<RecordingNotifications> m_notifications;
    std::unique_ptr<AppModel> m_model;
    // Set by the factory in start() and not owned; it stays null in a test that builds its own
    // model.
    ImagineController *m_controller = nullptr;
    QString m_library;
    QString m_record;
    // One entry for each progress signal since start(), repeated texts included.
    QStringList m_progress;
};

// Pieces of the fake's scripts: the handshake that opens session "S1", one session update
// and one permission question (id 41) with the given options.
#define HANDSHAKE                                                                                  \
    R"({"expect": {"method": "initialize"}}, {"reply": {"protocolVersion": 1, "agentCapabilities": {"loadSession": false}}}, {"expect": {"method": "session/new"}}, {"reply": {"sessionId": "S1"}})"
// The pieces join as adjacent string literals, so `body` must be a literal too. The three closing
// braces end `params`, the message and the step; the comma between steps is left to the script.
#define UPDATE(body)                                                                                           \
    R"({"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update": )" body \
    "}}}"
// Built like UPDATE. The fixed id 41 is what the agent expects to see again in the answer.
#define QUESTION(options)                                                                                                                                                                         \
    R"({"send": {"jsonrpc": "2.0", "id": 41, "method": "session/request_permission", "params": {"sessionId": "S1", "toolCall": {"toolCallId": "t9", "title": "Write file"}, "options": )" options \
    "}}}"

TEST_F(ImagineGenerationTest, AGenerationRunsInTheLibraryAndKeepsTheMediaItReports)
{
    // Naming the prompt "p1" lets the script answer it by hand with "${p1.id}" after the updates
    // and the file, as a real turn would. "Out.PNG" is a relative name, so it lands in the agent's
    // working directory, which is checked to be the library.
    installGrok("[" HANDSHAKE R"(,
        {"expect": {"method": "session/prompt"}, "name": "p1"},)" UPDATE(R"({"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "  Thinking \n"}})") "," UPDATE(
        R"({"sessionUpdate": "tool_call", "toolCallId": "t1", "title": "Rendering", "status": "pending"})") R"(,
        {"writeFile": "Out.PNG", "content": "png bytes"},)" UPDATE(R"({"sessionUpdate": "tool_call_update", "toolCallId": "t1", "status": "completed",
                   "content": [{"type": "content", "content": {"type": "text", "text": "Saved to LIB/Out.PNG."}}]})") R"(,
        {"send": {"jsonrpc": "2.0", "id": "${p1.id}", "result": {"stopReason": "end_turn"}}},
        {"expect": {"method": "session/prompt"}, "name": "p2"},
        {"reply": {"stopReason": "end_turn"}}
    ])");
    AppModel &model = start();
    // The blanks around the prompt must be gone both from the command sent and from the stored
    // item.
    model.generateImagine(QStringLiteral("  a red fox \n"), ImagineKind::image);
    // No event has been handled yet, so this is the state that generateImagine() sets before it
    // returns.
    EXPECT_EQ(model.imagineState(), ConnectionState::connecting());
    ASSERT_TRUE(waitForPosted(1));
    // The notification and the item are waited for separately, so that the test does not depend on
    // which comes first.
    ASSERT_TRUE(waitForItems(1));

    const auto record = kestrove::testing::readPeerRecord(m_record);
    EXPECT_EQ(record.cwd, m_library);
    // The expected arguments are those for the mode `ask`, with neither optional value given.
    EXPECT_EQ(record.argv,
        model::agentArguments(model::GrokPermissionMode::ask, std::nullopt, std::nullopt));
    EXPECT_EQ(promptTexts(), QStringList { QStringLiteral("/imagine a red fox") });
    // The whole list is compared, so an extra or repeated text fails too. The chunk "  Thinking
    // \n" is shown trimmed, the tool call shows its title, and the completed update, which has no
    // title, adds nothing.
    EXPECT_EQ(m_progress,
        (QStringList { QStringLiteral("Preparing image generation…"),
            QStringLiteral("Grok is generating an image…"), QStringLiteral("Thinking"),
            QStringLiteral("Rendering"), QStringLiteral("Image ready") }));

    const model::ImagineItem item = model.imagineItems().first();
    EXPECT_EQ(item.kind, ImagineKind::image);
    EXPECT_EQ(item.prompt, QStringLiteral("a red fox"));
    // The agent reported "Out.PNG." with a full stop at the end of its sentence. The path has to
    // be found without that stop, and the copy gets a lower-case extension.
    EXPECT_TRUE(item.fileName.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(readFile(item.localPath), QByteArray("png bytes"));
    // The library keeps a copy under a name of its own, and the agent's file stays where it was.
    EXPECT_TRUE(QFileInfo::exists(m_library + QStringLiteral("/Out.PNG")));
    // History may still be waiting to be written, so it is flushed before the file is read
    // directly.
    ImagineStore::flushSaves();
    const QJsonArray history
        = QJsonDocument::fromJson(readFile(m_library + QStringLiteral("/history.json"))).array();
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.at(0)[QStringLiteral("id")].toString(), model::uuidText(item.id));

    EXPECT_EQ(model.imagineState(), ConnectionState::ready());
    ASSERT_EQ(m_notifications->posted.size(), 1);
    EXPECT_EQ(m_notifications->posted.at(0).kind, QStringLiteral("imagine_completed"));
    EXPECT_EQ(m_notifications->posted.at(0).title, QStringLiteral("Imagine creation"));
    EXPECT_EQ(m_notifications->posted.at(0).message, QStringLiteral("Your image is ready."));

    // The ready client takes the next prompt at once; no second process.
    model.generateImagine(QStringLiteral("a blue fox"), ImagineKind::image);
    // With a client already started the state goes straight to working, where the first generation
    // began with connecting.
    EXPECT_EQ(model.imagineState(), ConnectionState::working());
    ASSERT_TRUE(waitForPosted(2));
    EXPECT_EQ(processCount(), 1);
    EXPECT_EQ(promptTexts().last(), QStringLiteral("/imagine a blue fox"));
    // The second turn reported no media, so the closing text is the general one and not "Image
    // ready".
    EXPECT_EQ(model.imagineProgress(), QStringLiteral("Generation finished"));
}

TEST_F(ImagineGenerationTest, AVideoGenerationThatYieldsAPictureKeepsAnImage)
{
    // The agent names its file in a message chunk here, not in a tool call, and the path must be
    // picked up from there as well.
    installGrok("[" HANDSHAKE R"(,
        {"expect": {"method": "session/prompt"}, "name": "p"},
        {"writeFile": "clip.png", "content": "frame"},)" UPDATE(
        R"({"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Wrote LIB/clip.png"}})") R"(,
        {"send": {"jsonrpc": "2.0", "id": "${p.id}", "result": {"stopReason": "end_turn"}}}
    ])");
    AppModel &model = start();
    // The kind chooses the command, /imagine-video, and the wording of the progress texts.
    model.generateImagine(QStringLiteral("a dancing cat"), QStringLiteral("video"));
    ASSERT_TRUE(waitForPosted(1));
    ASSERT_TRUE(waitForItems(1));
    EXPECT_EQ(promptTexts(), QStringList { QStringLiteral("/imagine-video a dancing cat") });
    EXPECT_EQ(m_progress.first(), QStringLiteral("Preparing video generation…"));
    EXPECT_TRUE(m_progress.contains(QStringLiteral("Grok is generating a video…")));
    // What is stored follows the file: a .png is an image even when a video was asked for. The
    // notification below still speaks of the video, since it follows the request.
    EXPECT_EQ(model.imagineItems().first().kind, ImagineKind::image);
    EXPECT_EQ(model.imagineProgress(), QStringLiteral("Image ready"));
    EXPECT_EQ(m_notifications->posted.at(0).message, QStringLiteral("Your video is ready."));
}

TEST_F(ImagineGenerationTest, APromptOfBlanksOrAMissingGrokChangesNoImagineState)
{
    AppModel &model = start();
    // A prompt of blanks is dropped before the program is looked for: no Grok is installed here
    // either, yet no error appears.
    model.generateImagine(QStringLiteral(" \n\t "), ImagineKind::image);
    EXPECT_FALSE(model.errorMessage());
    // Nothing exists at this path, so locateGrok finds no executable and returns nothing.
    m_defaults->setValue(
        QStringLiteral("grokExecutablePath"), m_root.filePath(QStringLiteral("nowhere/grok")));
    model.generateImagine(QStringLiteral("a fox"), ImagineKind::image);
    EXPECT_EQ(model.installStatus(), model::GrokInstallStatus::missing());
    EXPECT_EQ(model.errorMessage(),
        QStringLiteral("Install and log in to Grok Build before using Imagine."));
    // The failure shows in the install status and the error text alone; Imagine stays idle and no
    // client is made. The empty progress list covers both calls above.
    EXPECT_EQ(model.imagineState(), ConnectionState::idle());
    EXPECT_TRUE(m_progress.isEmpty());
    EXPECT_FALSE(m_controller->hasClient());
}

TEST_F(ImagineGenerationTest, AnUnauthorizedPromptAsksForSignInAndNeedsAttention)
{
    // The session opens normally and the prompt itself is refused, so this is a failed generation:
    // the progress says so and a notification goes out.
    installGrok("[" HANDSHAKE R"(,
        {"expect": {"method": "session/prompt"}},
        {"replyError": {"code": -32000, "message": "unauthorized"}}
    ])");
    AppModel &model = start();
    model.generateImagine(QStringLiteral("a fox"), ImagineKind::image);
    ASSERT_TRUE(waitForPosted(1));
    EXPECT_TRUE(model.imagineState().isFailed());
    EXPECT_EQ(model.imagineProgress(), QStringLiteral("Generation failed"));
    EXPECT_EQ(model.errorMessage(), kSignIn);
    EXPECT_EQ(m_notifications->posted.at(0).kind, QStringLiteral("imagine_attention"));
    EXPECT_EQ(m_notifications->posted.at(0).message, kSignIn);
}

TEST_F(ImagineGenerationTest, AStartRefusedForSignInShowsTheSignInTextAndSendsNothing)
{
    // The refusal comes at the first step of the handshake, before there is a session to send a
    // prompt to.
    installGrok(R"([
        {"expect": {"method": "initialize"}},
        {"replyError": {"code": -32000, "message": "Unauthorized: please log in"}}
    ])");
    AppModel &model = start();
    model.generateImagine(QStringLiteral("a fox"), ImagineKind::image);
    // A failed start posts no notification, so the state is what has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return model.imagineState().isFailed(); }, 10000));
    EXPECT_EQ(model.errorMessage(), kSignIn);
    // The progress text stays where the start left it; "Generation failed" belongs to a prompt
    // that was really sent.
    EXPECT_EQ(model.imagineProgress(), QStringLiteral("Preparing image generation…"));
    EXPECT_TRUE(promptTexts().isEmpty());
    EXPECT_TRUE(m_notifications->posted.isEmpty());
}

TEST_F(ImagineGenerationTest, AnAgentThatExitsFailsWithItsMessage)
{
    // The process ends with the prompt unanswered, so the failure text has to come from what it
    // wrote to stderr, without the line break at its end.
    installGrok("[" HANDSHAKE R"(,
        {"expect": {"method": "session/prompt"}},
        {"stderr": "Grok crashed: out of memory\n"},
        {"exit": 3}
    ])");
    AppModel &model = start();
    model.generateImagine(QStringLiteral("a fox"), ImagineKind::image);
    const auto crashed = ConnectionState::failed(QStringLiteral("Grok crashed: out of memory"));
    // Compares the state with its message, so a failure with another text does not count; on a
    // timeout the message actually held is printed.
    ASSERT_TRUE(waitUntil([&] { return model.imagineState() == crashed; }, 10000))
        << model.imagineState().message().toStdString();
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Grok crashed: out of memory"));
}

TEST_F(ImagineGenerationTest, StopCancelsTheTurnClearsTheQuestionAndAnnouncesNothing)
{
    // After the cancel the agent still sends a chunk and then its "cancelled" result, as a turn
    // that winds down would. "skip" lets it pass over other messages while it waits for the
    // cancel.
    installGrok("[" HANDSHAKE R"(,
        {"expect": {"method": "session/prompt"}, "name": "p"},)" QUESTION(R"([{"optionId": "allow", "name": "Allow", "kind": "allow_once"},
                     {"optionId": "reject", "name": "Reject", "kind": "reject_once"}])") R"(,
        {"expect": {"method": "session/cancel"}, "skip": true},)" UPDATE(
        R"({"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "Cancelling"}})") R"(,
        {"send": {"jsonrpc": "2.0", "id": "${p.id}", "result": {"stopReason": "cancelled"}}}
    ])");
    AppModel &model = start();
    model.generateImagine(QStringLiteral("a fox"), ImagineKind::image);
    ASSERT_TRUE(waitUntil([&] { return model.permissionRequest().has_value(); }, 10000));
    EXPECT_EQ(model.permissionOwner(), engine::PermissionOwner::imagine);
    // The permission mode is locked while the turn and its question are open.
    EXPECT_FALSE(model.canChangePermissionMode());

    model.cancelImagine();
    // These hold as soon as cancelImagine() returns, without waiting for the agent to confirm.
    EXPECT_EQ(model.imagineState(), ConnectionState::ready());
    EXPECT_EQ(model.imagineProgress(), QStringLiteral("Stopped"));
    EXPECT_FALSE(model.permissionRequest());
    // The cancelled turn's completion leaves the generation stopped.
    ASSERT_TRUE(waitUntil(
        [&] {
            // "Stopped" is already there from the cancel, so waiting for it alone would pass at
            // once. The list has to end in "Cancelling", "Stopped": the late chunk was shown, and
            // the turn's completion then put the text back. The size check protects the access to
            // the last entry but one.
            return m_progress.endsWith(QStringLiteral("Stopped")) && m_progress.size() >= 2
                && m_progress.at(m_progress.size() - 2) == QStringLiteral("Cancelling");
        },
        10000));
    EXPECT_TRUE(receivedMethod(QStringLiteral("session/cancel")));
    EXPECT_EQ(model.imagineState(), ConnectionState::ready());
    // A generation the user stopped is neither a success nor something that needs attention.
    EXPECT_TRUE(m_notifications->posted.isEmpty());
}

TEST_F(ImagineGenerationTest, StopWhileConnectingNeverSendsThatPrompt)
{
    // The "connected" chunk comes right after the session opens. It tells the test that the client
    // has finished starting, the point at which a prompt still waiting would go out.
    installGrok(R"([
        {"expect": {"method": "initialize"}},
        {"reply": {"protocolVersion": 1, "agentCapabilities": {"loadSession": false}}},
        {"expect": {"method": "session/new"}},
        {"reply": {"sessionId": "S1"}},)" UPDATE(
        R"({"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "connected"}})") R"(,
        {"expect": {"method": "session/prompt"}},
        {"reply": {"stopReason": "end_turn"}}
    ])");
    AppModel &model = start();
    model.generateImagine(QStringLiteral("first"), ImagineKind::image);
    // Follows at once, with no events handled in between, so the client is still connecting when
    // it is stopped.
    model.cancelImagine();
    EXPECT_EQ(model.imagineProgress(), QStringLiteral("Stopped"));
    ASSERT_TRUE(
        waitUntil([&] { return model.imagineProgress() == QStringLiteral("connected"); }, 10000));
    // The client is allowed to finish its start, but the prompt given before the stop is
    // forgotten.
    EXPECT_TRUE(promptTexts().isEmpty());
    EXPECT_EQ(model.imagineState(), ConnectionState::ready());

    // The started client takes the next generation.
    model.generateImagine(QStringLiteral("second"), ImagineKind::image);
    ASSERT_TRUE(waitForPosted(1));
    // "first" does not turn up late beside the new prompt, and the single process shows that the
    // client was reused.
    EXPECT_EQ(promptTexts(), QStringList { QStringLiteral("/imagine second") });
    EXPECT_EQ(processCount(), 1);
    EXPECT_EQ(m_notifications->posted.at(0).kind, QStringLiteral("imagine_completed"));
}

TEST_F(ImagineGenerationTest, GenerateRightAfterStopReplacesTheClientAndCompletes)
{
    // Both processes play this script. The one that gets "/imagine first" skips it and leaves it
    // unanswered, so its cancelled turn stays open; the one that gets "/imagine second" replies.
    installGrok("[" HANDSHAKE R"(,
        {"expect": {"method": "session/prompt", "params": {"prompt": [{"type": "text", "text": "/imagine second"}]}},
         "skip": true},
        {"reply": {"stopReason": "end_turn"}}
    ])");
    AppModel &model = start();
    model.generateImagine(QStringLiteral("first"), ImagineKind::image);
    // Makes sure the agent really has the first prompt, so that the stop below meets a running
    // turn and not a start, as in the test before.
    ASSERT_TRUE(waitUntil([&] { return promptTexts().size() == 1; }, 10000));
    model.cancelImagine();
    model.generateImagine(QStringLiteral("second"), ImagineKind::image);
    // The old client still owes the end of its cancelled turn, so it is replaced instead of
    // reused: the state goes back to connecting, and two processes are counted at the end.
    EXPECT_EQ(model.imagineState(), ConnectionState::connecting());
    ASSERT_TRUE(waitForPosted(1));
    EXPECT_EQ(m_notifications->posted.at(0).kind, QStringLiteral("imagine_completed"));
    EXPECT_EQ(model.imagineState(), ConnectionState::ready());
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(processCount(), 2);
}

TEST_F(
    ImagineGenerationTest, AReplacedClientsQuestionsAndProgressAreDroppedAndItsMediaKeepItsPrompt)
{
    // Each process asks its question and then waits for a method that does not come, which keeps
    // it alive with its turn open. The second client plays the same script and so asks a question
    // of its own.
    installGrok("[" HANDSHAKE R"(,
        {"expect": {"method": "session/prompt"}},)" QUESTION(
        R"([{"optionId": "allow", "name": "Allow", "kind": "allow_once"}])") R"(,
        {"expect": {"method": "never"}, "skip": true, "timeout": 60}
    ])");
    // The file must exist outside the library, so that the late message below names something that
    // can be imported.
    kestrove::testing::writeFile(m_root.filePath(QStringLiteral("out/old.png")), "old");
    AppModel &model = start();
    model.generateImagine(QStringLiteral("first"), ImagineKind::image);
    ASSERT_TRUE(waitUntil([&] { return model.permissionRequest().has_value(); }, 10000));
    // What the first client still had on its way when it was replaced.
    const auto lateUpdate = m_controller->client()->onSessionUpdate;
    const auto lateQuestion = m_controller->client()->onPermissionRequest;
    const auto question = *model.permissionRequest();

    model.generateImagine(QStringLiteral("second"), ImagineKind::image);
    EXPECT_FALSE(model.permissionRequest());
    // This chunk is both progress text and a report of media. The text must be dropped, since the
    // progress now belongs to the second generation, but the file is still kept.
    lateUpdate(
        QJsonObject { { QStringLiteral("sessionUpdate"), QStringLiteral("agent_message_chunk") },
            { QStringLiteral("content"),
                QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                    { QStringLiteral("text"),
                        QStringLiteral("Saved ")
                            + m_root.filePath(QStringLiteral("out/old.png")) } } } });
    lateQuestion(question);
    EXPECT_EQ(model.imagineProgress(), QStringLiteral("Preparing image generation…"));
    EXPECT_FALSE(model.permissionRequest());
    ASSERT_TRUE(waitForItems(1));
    // The late file is stored under the prompt that produced it, not under the one now running.
    EXPECT_EQ(model.imagineItems().first().prompt, QStringLiteral("first"));
    // The new client's own question is shown and can be answered.
    ASSERT_TRUE(waitUntil([&] { return model.permissionRequest().has_value(); }, 10000));
    EXPECT_EQ(processCount(), 2);
}

TEST_F(ImagineGenerationTest, AQuestionIsAnsweredToTheAgentThatAskedIt)
{
    // The agent ends the turn only after it has received an answer with id 41 that selects
    // "allow", so the completed notification below proves that the answer arrived.
    installGrok("[" HANDSHAKE R"(,
        {"expect": {"method": "session/prompt"}, "name": "p"},)" QUESTION(
        R"([{"optionId": "allow", "name": "Allow", "kind": "allow_once"},
                     {"optionId": "reject", "name": "Reject", "kind": "reject_once"}])") R"(,
        {"expect": {"id": 41, "result": {"outcome": {"outcome": "selected", "optionId": "allow"}}}},
        {"send": {"jsonrpc": "2.0", "id": "${p.id}", "result": {"stopReason": "end_turn"}}}
    ])");
    AppModel &model = start();
    model.generateImagine(QStringLiteral("a fox"), ImagineKind::image);
    ASSERT_TRUE(waitUntil([&] { return model.permissionRequest().has_value(); }, 10000));
    model.respondToPermission(QStringLiteral("allow"));
    // The question disappears with the answer, before the agent has reacted.
    EXPECT_FALSE(model.permissionRequest());
    ASSERT_TRUE(waitForPosted(1));
    EXPECT_EQ(m_notifications->posted.at(0).kind, QStringLiteral("imagine_completed"));
}

TEST_F(ImagineGenerationTest, RejectingAQuestionWithoutARejectOptionStops)
{
    // Both options allow something, so there is no option that a rejection could select.
    installGrok("[" HANDSHAKE R"(,
        {"expect": {"method": "session/prompt"}, "name": "p"},)" QUESTION(
        R"([{"optionId": "once", "name": "Allow", "kind": "allow_once"},
                     {"optionId": "always", "name": "Always", "kind": "allow_always"}])") R"(,
        {"expect": {"method": "session/cancel"}, "skip": true},
        {"send": {"jsonrpc": "2.0", "id": "${p.id}", "result": {"stopReason": "cancelled"}}}
    ])");
    AppModel &model = start();
    model.generateImagine(QStringLiteral("a fox"), ImagineKind::image);
    ASSERT_TRUE(waitUntil([&] { return model.permissionRequest().has_value(); }, 10000));
    // With nothing to select, rejecting acts like cancelImagine(): the question goes, the progress
    // reads "Stopped" and the agent is sent a cancel.
    model.rejectPermission();
    EXPECT_FALSE(model.permissionRequest());
    EXPECT_EQ(model.imagineState(), ConnectionState::ready());
    EXPECT_EQ(model.imagineProgress(), QStringLiteral("Stopped"));
    // The state changes at once but the message takes its time to reach the agent, so it is waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return receivedMethod(QStringLiteral("session/cancel")); }, 10000));
    EXPECT_TRUE(m_notifications->posted.isEmpty());
}

TEST_F(ImagineGenerationTest, APermissionModeChangeEndsTheImagineProcess)
{
    // The agent leaves its own process ID in the library before the prompt, so the file is there
    // once the turn has completed.
    installGrok("[" HANDSHAKE R"(,
        {"writeFile": "LIB/grok.pid", "content": "${pid}"},
        {"expect": {"method": "session/prompt"}},
        {"reply": {"stopReason": "end_turn"}}
    ])");
    AppModel &model = start();
    model.generateImagine(QStringLiteral("a fox"), ImagineKind::image);
    ASSERT_TRUE(waitForPosted(1));
    const pid_t pid = pid_t(readFile(m_library + QStringLiteral("/grok.pid")).toInt());
    // A missing or unreadable file gives 0, and kill() with 0 would address the test's own process
    // group.
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(model.canChangePermissionMode());

    // The mode is among the arguments a process is started with, so one already running cannot
    // take on a new mode and has to end.
    model.setPermissionMode(model::GrokPermissionMode::fullAccess);
    EXPECT_EQ(model.imagineState(), ConnectionState::idle());
    EXPECT_EQ(model.imagineProgress(), QString());
    EXPECT_FALSE(m_controller->hasClient());
    // Signal 0 sends nothing and just asks whether the process exists. An ended process still
    // counts until its parent has collected it, so this waits for both.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }, 10000));
}

TEST_F(ImagineGenerationTest, DeletingTrashesTheFileAndAMissingFileLeavesSilently)
{
    kestrove::testing::writeFile(m_root.filePath(QStringLiteral("out/a.png")), "a");
    kestrove::testing::writeFile(m_root.filePath(QStringLiteral("out/b.jpg")), "b");
    const auto first = ImagineStore::importMedia(
        m_root.filePath(QStringLiteral("out/a.png")), QStringLiteral("a"));
    const auto second = ImagineStore::importMedia(
        m_root.filePath(QStringLiteral("out/b.jpg")), QStringLiteral("b"));
    ASSERT_TRUE(first && second);
    // Saved before the model is built, because the model loads its history at start-up.
    ImagineStore::save({ *second, *first });
    AppModel &model = start();
    ASSERT_EQ(model.imagineItems().size(), 2); // loaded at start-up

    model.deleteImagineItem(model::uuidText(first->id));
    EXPECT_FALSE(QFileInfo::exists(first->localPath));
    // The Trash lies under XDG_DATA_HOME, which SetUp pointed at "share", so the user's real Trash
    // is not touched.
    const QString trash = m_root.filePath(QStringLiteral("share/Trash/files/") + first->fileName);
    EXPECT_EQ(readFile(trash), QByteArray("a"));
    EXPECT_EQ(model.imagineItems(), QList<model::ImagineItem> { *second });
    // No flush before this: load() must already reflect the deletion made just above.
    EXPECT_EQ(ImagineStore::load(), QList<model::ImagineItem> { *second });

    // With the file gone there is nothing to move to the Trash. The item must still leave the list
    // and the history, and no error may be shown.
    QFile::remove(second->localPath);
    model.deleteImagineItem(*second);
    EXPECT_TRUE(model.imagineItems().isEmpty());
    ImagineStore::flushSaves();
    // Deleting the last item writes an empty list; the history file stays.
    EXPECT_EQ(readFile(m_library + QStringLiteral("/history.json")), QByteArray("[]"));
    EXPECT_FALSE(model.errorMessage());
}

// A stored item naming a file outside the library (an edited or foreign history) is not
// loaded, and deleting such an item moves nothing of the user's to the Trash.
TEST_F(ImagineGenerationTest, OnlyTheLibrarysOwnCopiesAreLoadedOrTrashed)
{
    // A file of the user's that the history will name. It must still hold "mine" at the end.
    const QString outside = m_root.filePath(QStringLiteral("out/mine.png"));
    kestrove::testing::writeFile(outside, "mine");
    kestrove::testing::writeFile(m_root.filePath(QStringLiteral("out/a.png")), "a");
    const auto inside = ImagineStore::importMedia(
        m_root.filePath(QStringLiteral("out/a.png")), QStringLiteral("a"));
    ASSERT_TRUE(inside);
    // Copied from a valid item and given a new ID, so that the path is what sets it apart.
    model::ImagineItem foreign = *inside;
    foreign.id = QUuid::createUuid();
    foreign.localPath = outside;
    foreign.fileName = QStringLiteral("mine.png");
    model::ImagineItem climbing = foreign;
    climbing.id = QUuid::createUuid();
    // Begins with the library's own path but leaves it through "..", so comparing the start of the
    // text would not be enough to refuse it.
    climbing.localPath = m_library + QStringLiteral("/../out/mine.png");
    // The valid item is placed between the two others, to show that each entry is judged on its
    // own and that the rest of the list still loads.
    ImagineStore::save({ foreign, *inside, climbing });
    EXPECT_EQ(ImagineStore::load(), QList<model::ImagineItem> { *inside });
    EXPECT_FALSE(ImagineStore::holds(outside));
    EXPECT_FALSE(ImagineStore::holds(climbing.localPath));
    // Being inside the library is not enough: its own history file does not count as a stored
    // copy.
    EXPECT_FALSE(ImagineStore::holds(m_library + QStringLiteral("/history.json")));
    EXPECT_TRUE(ImagineStore::holds(inside->localPath));

    AppModel &model = start();
    ASSERT_EQ(model.imagineItems(), QList<model::ImagineItem> { *inside });
    // Handed in directly, since load() already kept them out of the model. Deletion has to check
    // the path again for itself.
    model.deleteImagineItem(foreign);
    model.deleteImagineItem(climbing);
    EXPECT_EQ(readFile(outside), QByteArray("mine"));
    EXPECT_EQ(model.imagineItems(), QList<model::ImagineItem> { *inside });
}

class RecordingRemote final : public engine::RemoteHostShare
{
public:
    void sendImagineEvent(const QString &kind, const QString &message) override
    {
        // Kind and message are joined with a bar, so one string comparison covers both.
        events << kind + QLatin1Char('|') + message;
    }
    QStringList events;
};

TEST_F(ImagineGenerationTest, ImagineEventsNotifyLocallyAndReachPairedClientsOnlyWhileRemoteIsOn)
{
    // Filled by the factory below while the model is being built; the model owns the object, so
    // this is good as long as m_model lives.
    RecordingRemote *remote = nullptr;
    engine::AppModelEnvironment env = kestrove::testing::offlineModelEnvironment(m_defaults.get());
    env.remoteHost = [&remote](AppModel &) -> std::unique_ptr<engine::RemoteHostShare> {
        auto share = std::make_unique<RecordingRemote>();
        remote = share.get();
        return share;
    };
    // Built here instead of through start(), because this test needs a remote share and no Imagine
    // agent.
    m_model = std::make_unique<AppModel>(std::move(env));
    m_model->sendRemoteImagineEvent(
        QStringLiteral("imagine_completed"), QStringLiteral("Your image is ready."));
    // Remote access is off in a new model, so the first event stays local.
    EXPECT_TRUE(remote->events.isEmpty());
    m_model->setRemoteEnabled(true);
    m_model->sendRemoteImagineEvent(
        QStringLiteral("imagine_attention"), QStringLiteral("Generation failed badly"));
    EXPECT_EQ(remote->events,
        QStringList { QStringLiteral("imagine_attention|Generation failed badly") });
    // Two local notifications against one remote event: the switch governs the remote side alone.
    ASSERT_EQ(m_notifications->posted.size(), 2);
    EXPECT_EQ(m_notifications->posted.at(0).title, QStringLiteral("Imagine creation"));
    EXPECT_EQ(m_notifications->posted.at(1).kind, QStringLiteral("imagine_attention"));
}

TEST_F(ImagineGenerationTest, AnUpdateStopsOnlyABusyImagine)
{
    AppModel &model = start();
    // Nothing is being generated, so the call must leave Imagine untouched. Had it gone through a
    // stop, the progress would read "Stopped", as it does after cancelImagine().
    model.prepareForImmediateUpdate();
    EXPECT_EQ(model.imagineState(), ConnectionState::idle());
    EXPECT_EQ(model.imagineProgress(), QString());
}

} // namespace
} // namespace kestrove::imagine
