// Every command of the remote host's table, sent by a paired client over 127.0.0.1 to a
// running model: what the command changes in the model, and that a malformed one changes
// nothing (with the refusal it draws, where it draws one).

#include "RemoteHostFixture.h"

#include "remote/MacRemotePairing.h"

#include "engine/SessionControls.h"
#include "engine/ThreadManagement.h"
#include "engine/WorkspaceLookup.h"
#include "platform/DesktopWords.h"
#include "updates/UpdateController.h"

// Its own namespace: the remote tests are compiled a few files at a time.
namespace kestrove::remote::command_table {
namespace {

using engine::testing::acpNewSession;
using engine::testing::script;
using kestrove::testing::concat;
using kestrove::testing::waitUntil;
using model::AgentProvider;
using remote::testing::upper;

// An updater that is always ready and never finds anything by itself.
class IdleUpdater final : public platform::UpdateFramework
{
public:
    void setUserDriver(platform::UpdateUserDriver *) override { }
    void setFeedURLProvider(std::function<std::optional<QString>()>) override { }
    bool start(QString *) override { return true; }
    bool canCheckForUpdates() const override { return true; }
    // Counting is all a check does here; the host_update_request case reads the count to see that
    // the command reached the updater.
    void checkForUpdates() override { ++checks; }
    void resetUpdateCycleAfterShortDelay() override { }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override { }
    int checks = 0;
};

// Scene refers to the fixture before the fixture is defined. The cases that use its members stand
// below the full definition.
class RemoteCommandTableTest;

// What one case works on: the model, the thread selected when the host started, and a
// second thread of the same project.
struct Scene
{
    RemoteCommandTableTest &test;
    engine::AppModel &model;
    // Keys and not threads: the model changes its threads while a case runs, so a case looks the
    // thread up again when it wants the present state.
    engine::ThreadExecutionKey selected;
    engine::ThreadExecutionKey other;
    // Taken before any command is sent, so that a case can tell whether a command touched the
    // thread's time.
    QDateTime otherUpdatedAt;

    model::ChatThread thread(const engine::ThreadExecutionKey &key) const
    {
        // Returns a copy and needs the thread to exist. The delete_thread case therefore asks the
        // model itself whether the key still finds anything.
        return *model.thread(key);
    }
    // The envelope of `type` naming `key`.
    static RemoteEnvelope naming(const QString &type, const engine::ThreadExecutionKey &key)
    {
        // Ids are sent in upper case. The queue cases below send a thread id in lower case as
        // their malformed form, and the host does not act on it.
        RemoteEnvelope e = RemoteEnvelope::make(type);
        e.workspaceID = upper(key.workspaceID);
        e.threadID = upper(key.threadID);
        return e;
    }
};

struct CommandCase
{
    // Serves as the name on the wire, the name of the generated test and the entry in the coverage
    // check, so it must be the exact command and appear in one row.
    const char *type;
    // Prepares the model once the host runs.
    std::function<void(Scene &)> arrange;
    // The part of the model the command changes, as text.
    std::function<QString(Scene &)> observe;
    // The command as a client sends it, and what `observe` reads afterwards.
    std::function<RemoteEnvelope(Scene &)> valid;
    // Compared for equality with the text from `observe`. It should differ from what `observe`
    // reads beforehand, or the case would pass with a command that did nothing.
    QString expected;
    // The same command malformed (a field missing or wrong, an id naming nothing, another
    // selection): it must leave `observe` as it was; none when the command has no such form.
    std::function<RemoteEnvelope(Scene &)> malformed;
    // The error reply the malformed command draws; empty for none.
    QString refusal;
    // Runs between the malformed command and the valid one.
    std::function<void(Scene &)> beforeValid;
};

// GoogleTest finds this by its name and prints the command in messages; without it the parameter
// would appear as raw bytes.
void PrintTo(const CommandCase &c, std::ostream *out)
{
    *out << c.type;
}

// An agent that works on its prompt until it is told to cancel.
QJsonArray turnUntilCancelled()
{
    // The agent answers session/prompt only after a session/cancel has come, with the id it saved
    // from the prompt. The run thus stays at work for as long as the test needs, and its end shows
    // that the cancel got through to the agent.
    return concat({ script(R"([{"ignoreTerm": true}])"), acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"expect": {"method": "session/cancel"}, "skip": true},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "cancelled"}}}
    ])") });
}

QString bools(bool a, bool b)
{
    // Two flags in one text, for instance "1/0", so a case can check two properties with a single
    // comparison.
    return QStringLiteral("%1/%2").arg(int(a)).arg(int(b));
}

model::QueuedPrompt queued(const QString &text)
{
    model::QueuedPrompt prompt;
    // The id is new on each call, so a case that names a prompt has to read the id back from the
    // model.
    prompt.id = QUuid::createUuid();
    prompt.text = text;
    prompt.createdAt = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    return prompt;
}

// The texts keep the order of the queue, so the result shows which prompt left and not just that
// one did.
QString queueTexts(const model::ChatThread &thread)
{
    QStringList texts;
    for (const auto &prompt : thread.queuedPrompts)
        texts << prompt.text;
    return texts.join(u',');
}

// The number of conversations of the project that the scene's threads live in.
int threadCount(Scene &s)
{
    // Two at the start of a case: the thread the host began with and the one the test adds. A
    // command that creates one conversation gives 3.
    return int(s.model.workspace(s.selected)->threads.size());
}

// For commands that carry no workspace or thread id; what they change in these cases is the
// selected thread or a state of the whole model.
RemoteEnvelope bare(const QString &type)
{
    return RemoteEnvelope::make(type);
}

// Runs a real host and a paired client in one process. The host's model is read directly, while
// commands travel through the client; m_received gathers what the host sends back.
class RemoteCommandTableTest : public remote::testing::RemoteHostFixture,
                               public ::testing::WithParamInterface<CommandCase>
{
public:
    std::unique_ptr<updates::UpdateController> m_updates;
    // A view of the updater that the controller owns. Null until wireUpdates() has run, which the
    // host_update_request case uses as a state of its own.
    IdleUpdater *m_updater = nullptr;
    // Counts how often a usage reset began. The flag in the model may already be down again when a
    // case looks, while a count stays.
    int m_resetsStarted = 0;

    // Cleaned so that it can be compared as text with a workspace's path in the move_thread case.
    QString folder(const QString &name) const { return QDir::cleanPath(m_root.filePath(name)); }

    // Wires an update controller into the model, as the window does.
    updates::UpdateController &wireUpdates()
    {
        updates::UpdateController::Options options;
        auto updater = std::make_unique<IdleUpdater>();
        // The pointer is taken before the updater moves into the options, since afterwards the
        // local owner is empty.
        m_updater = updater.get();
        options.framework = std::move(updater);
        options.defaults = m_defaults.get();
        options.defaultFeedURL = QStringLiteral("https://updates.example/appcast.xml");
        // Hands back a dummy timer and drops the callback, so no timed check can add to the
        // updater's count.
        options.startTimer = [](std::function<void()>) { return std::make_shared<int>(0); };
        m_updates = std::make_unique<updates::UpdateController>(std::move(options));
        m_model->configureUpdates(*m_updates);
        return *m_updates;
    }

protected:
    void TearDown() override
    {
        // The client goes first, as its callback writes into this fixture. The update controller
        // goes last: the model was given a reference to it, so it has to outlast the base class's
        // tear-down.
        m_client.reset();
        RemoteHostFixture::TearDown();
        m_updates.reset();
    }

    // Sends the envelope and waits for its acknowledgement; the error replies that came
    // before it.
    QStringList send(const RemoteEnvelope &envelope)
    {
        // Messages from earlier commands stay in m_received; starting here keeps their errors out
        // of this answer.
        const qsizetype from = m_received.size();
        m_client->send(envelope);
        EXPECT_TRUE(waitUntil([&] {
            // Matched by the envelope's id, so the acknowledgement of another command cannot end
            // the wait.
            return std::any_of(
                m_received.begin() + from, m_received.end(), [&](const RemoteEnvelope &e) {
                    return e.type == u"ack" && e.acknowledgesID == envelope.id;
                });
        })) << envelope.type.toStdString();
        QStringList errors;
        for (qsizetype i = from; i < m_received.size(); ++i) {
            // An error without a text is reported as an empty string and not skipped, so it still
            // makes the list differ from an empty one.
            if (m_received[i].type == u"error")
                errors << m_received[i].text.value_or(QString());
        }
        return errors;
    }

    void connectClient(quint16 port)
    {
        m_client = std::make_unique<MacRemoteClient>();
        m_client->onMessage = [this](const RemoteEnvelope &e) { m_received << e; };
        bool connected = false;
        // Remembers that the LAN connection was reached at some moment; a later state cannot take
        // that back before the wait looks.
        m_client->onStateChange = [&connected](const MacRemoteConnectionState &state) {
            connected
                = connected || state == MacRemoteConnectionState::connected(MacRemoteRoute::lan);
        };
        m_client->start(*MacRemotePairing::parse(linkFor(port)));
        ASSERT_TRUE(waitUntil([&] { return connected; }));
        // The callback refers to a local variable of this function, while the client lives on in
        // the fixture.
        m_client->onStateChange = nullptr;
        // The snapshot that follows the hello shows that the host now answers this client. Waiting
        // for it here keeps the start of the session apart from the first command of a case.
        m_client->send(RemoteEnvelope::make(QStringLiteral("hello")));
        ASSERT_TRUE(waitUntil([&] {
            return std::any_of(m_received.begin(), m_received.end(),
                [](const RemoteEnvelope &e) { return e.type == u"snapshot"; });
        }));
    }

    std::unique_ptr<MacRemoteClient> m_client;
    QList<RemoteEnvelope> m_received;
};

// One run per row: prepare the model, send the malformed form and see nothing change, then send
// the valid form on the same model and connection. The valid form thus also shows that the refused
// one did not upset the session.
TEST_P(RemoteCommandTableTest, ChangesTheModelOrNothingWhenMalformed)
{
    const CommandCase &c = GetParam();
    // These two cases need an agent of their own, installed before the host and its model start.
    if (c.type == QLatin1String("cancel"))
        installAgent(AgentProvider::grok, turnUntilCancelled());
    // An empty script will do, as the case looks at the thread's preferred provider and not at a
    // conversation with the agent.
    if (c.type == QLatin1String("provider_handoff"))
        installAgent(AgentProvider::codex, {});
    engine::AppModel &model = startHost();
    connectClient(waitListening());
    // The signal tells of both the start and the end of a reset; counting while the flag is up
    // takes the starts alone.
    QObject::connect(&model, &engine::AppModel::usageResetInProgressChanged, &model, [&] {
        if (model.usageResetInProgress())
            ++m_resetsStarted;
    });
    const auto selected = *model.selectedKey();
    // The new thread becomes the selected one, which is how its key is found. The first thread is
    // then selected again, so the cases begin with `selected` really selected.
    model.threadManagement().newThread(selected.workspaceID);
    const auto other = *model.selectedKey();
    model.selectThread(selected.threadID, selected.workspaceID);
    ASSERT_NE(other.threadID, selected.threadID);
    Scene scene { *this, model, selected, other, model.thread(other)->updatedAt };
    if (c.arrange)
        c.arrange(scene);

    // Read after `arrange`, so the preparation is not mistaken for an effect of the malformed
    // command.
    const QString before = c.observe(scene);
    if (c.malformed) {
        const QStringList errors = send(c.malformed(scene));
        // A refusal has to come as exactly one error. A row without a refusal text demands
        // silence, so a new error reply from the host would fail it.
        EXPECT_EQ(errors, c.refusal.isEmpty() ? QStringList() : QStringList { c.refusal });
        EXPECT_EQ(c.observe(scene), before);
    }
    // Gives a case the chance to supply what the first attempt lacked, when the envelope itself is
    // the same both times.
    if (c.beforeValid)
        c.beforeValid(scene);
    const QStringList errors = send(c.valid(scene));
    EXPECT_EQ(errors, QStringList());
    // Some commands finish their work after the acknowledgement (a run that stops).
    EXPECT_TRUE(waitUntil([&] { return c.observe(scene) == c.expected; }))
        << "observed " << c.observe(scene).toStdString() << ", expected "
        << c.expected.toStdString();
}

const QList<CommandCase> &commandCases()
{
    // The rows follow the order of CommandCase. A null `arrange` means that the model is used as
    // it started, a null `malformed` skips the first half of the test, and fields left out at the
    // end are empty.
    static const QList<CommandCase> cases = {
        { "select_thread", nullptr,
            [](Scene &s) {
                return s.model.selectedThreadID() == s.other.threadID ? QStringLiteral("other")
                                                                      : QStringLiteral("first");
            },
            [](Scene &s) { return Scene::naming(QStringLiteral("select_thread"), s.other); },
            QStringLiteral("other"),
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("select_thread"), s.other);
                // The thread id alone is right and would be enough to find the thread, but the
                // command must name the workspace too.
                e.workspaceID.reset();
                return e;
            } },
        { "new_thread", nullptr, [](Scene &s) { return QString::number(threadCount(s)); },
            [](Scene &s) {
                auto e = bare(QStringLiteral("new_thread"));
                // The workspace is all this command names; the new conversation raises the count
                // from 2 to 3.
                e.workspaceID = upper(s.selected.workspaceID);
                return e;
            },
            QStringLiteral("3"), nullptr },
        { "branch_thread",
            [](Scene &s) {
                // Gives the thread one entry to branch at. The malformed form asks for E2, which
                // the thread does not hold.
                s.model.updateThread(s.selected, [](model::ChatThread &thread) {
                    model::ChatEntry entry;
                    entry.id = QStringLiteral("E1");
                    entry.text = QStringLiteral("Question");
                    thread.entries.append(entry);
                });
            },
            [](Scene &s) { return QString::number(threadCount(s)); },
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("branch_thread"), s.selected);
                e.entryID = QStringLiteral("E1");
                return e;
            },
            QStringLiteral("3"),
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("branch_thread"), s.selected);
                e.entryID = QStringLiteral("E2");
                return e;
            } },
        { "branch_and_send",
            [](Scene &s) {
                s.model.updateThread(s.selected, [](model::ChatThread &thread) {
                    model::ChatEntry entry;
                    entry.id = QStringLiteral("E1");
                    entry.text = QStringLiteral("Question");
                    thread.entries.append(entry);
                });
            },
            [](Scene &s) { return QString::number(threadCount(s)); },
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("branch_and_send"), s.selected);
                e.entryID = QStringLiteral("E1");
                e.text = QStringLiteral("Again");
                return e;
            },
            QStringLiteral("3"),
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("branch_and_send"), s.selected);
                e.entryID = QStringLiteral("E1");
                e.text = QStringLiteral("Again");
                // The entry and the text are those of the valid form, so the provider alone causes
                // the refusal. It must come before the branch is made, or the count would already
                // be 3.
                e.providerID = QStringLiteral("kimi");
                return e;
            },
            kestrove::platform::DesktopWords::say(
                QStringLiteral("The requested retry provider is not available on this Mac.")) },
        { "rename_thread", nullptr, [](Scene &s) { return s.thread(s.other).title; },
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("rename_thread"), s.other);
                e.text = QStringLiteral("Renamed");
                return e;
            },
            QStringLiteral("Renamed"),
            [](Scene &s) { return Scene::naming(QStringLiteral("rename_thread"), s.other); } },
        { "move_thread",
            [](Scene &s) {
                // Needs a second project as the destination. The first thread is selected again
                // after the project is added, so the case does not depend on what adding does to
                // the selection.
                const QString folder = s.test.folder(QStringLiteral("elsewhere"));
                QDir().mkpath(folder);
                s.model.addWorkspace(folder);
                s.model.selectThread(s.selected.threadID, s.selected.workspaceID);
            },
            [](Scene &s) {
                // Searches for the thread in all workspaces, because the key in `s.other` goes on
                // naming the one it was moved out of.
                const auto at = engine::lookup::workspaceIndexOfThread(
                    s.model.workspaces(), s.other.threadID);
                return QFileInfo(s.model.workspaces().at(at).path).fileName();
            },
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("move_thread"), s.other);
                // The destination's id comes into being with the project, so it is looked up by
                // path. Were the project missing, the field would stay unset and the command would
                // equal the malformed one.
                for (const auto &workspace : s.model.workspaces()) {
                    if (workspace.path == s.test.folder(QStringLiteral("elsewhere")))
                        e.destinationWorkspaceID = upper(workspace.id);
                }
                return e;
            },
            QStringLiteral("elsewhere"),
            [](Scene &s) { return Scene::naming(QStringLiteral("move_thread"), s.other); } },
        { "set_workspace_pinned", nullptr,
            [](Scene &s) { return QString::number(s.model.workspace(s.selected)->isPinned); },
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("set_workspace_pinned"), s.selected);
                e.isPinned = true;
                return e;
            },
            QStringLiteral("1"),
            [](Scene &s) {
                return Scene::naming(QStringLiteral("set_workspace_pinned"), s.selected);
            } },
        { "set_workspace_instructions", nullptr,
            [](Scene &s) { return s.model.projectContext().instructions; },
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("set_workspace_instructions"), s.selected);
                e.text = QStringLiteral("Use tabs.");
                return e;
            },
            QStringLiteral("Use tabs."),
            [](Scene &s) {
                return Scene::naming(QStringLiteral("set_workspace_instructions"), s.selected);
            } },
        { "archive_workspace_threads", nullptr,
            [](Scene &s) {
                // Both threads are read, since one command has to archive the whole project: "0/0"
                // becomes "1/1".
                return bools(s.thread(s.selected).isArchived, s.thread(s.other).isArchived);
            },
            [](Scene &s) {
                return Scene::naming(QStringLiteral("archive_workspace_threads"), s.selected);
            },
            QStringLiteral("1/1"),
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("archive_workspace_threads"), s.selected);
                // Here the id is not even a UUID, whereas other rows use a well-formed one that
                // names nothing.
                e.workspaceID = QStringLiteral("not-an-id");
                return e;
            } },
        { "set_thread_pinned", nullptr,
            [](Scene &s) {
                // The second figure says that updatedAt is unchanged. Pinning must turn "0/1" into
                // "1/1"; a "1/0" would mean that it had also marked the thread as updated.
                const auto thread = s.thread(s.other);
                return bools(thread.isPinned, thread.updatedAt == s.otherUpdatedAt);
            },
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("set_thread_pinned"), s.other);
                e.isPinned = true;
                return e;
            },
            QStringLiteral("1/1"),
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("set_thread_pinned"), s.other);
                e.isPinned = true;
                // The thread id is right but the workspace is one that does not exist, so the pair
                // names nothing. Finding the thread by its own id is not enough.
                e.workspaceID = upper(QUuid::createUuid());
                return e;
            } },
        { "set_thread_archived", nullptr,
            [](Scene &s) { return QString::number(s.thread(s.other).isArchived); },
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("set_thread_archived"), s.other);
                e.isArchived = true;
                return e;
            },
            QStringLiteral("1"),
            [](Scene &s) {
                return Scene::naming(QStringLiteral("set_thread_archived"), s.other);
            } },
        { "delete_thread", nullptr,
            [](Scene &s) { return QString::number(s.model.thread(s.other).has_value()); },
            [](Scene &s) { return Scene::naming(QStringLiteral("delete_thread"), s.other); },
            QStringLiteral("0"),
            [](Scene &s) {
                // As with pinning, a known thread under an unknown workspace must not be found,
                // which matters more here as the thread would be gone.
                auto e = Scene::naming(QStringLiteral("delete_thread"), s.other);
                e.workspaceID = upper(QUuid::createUuid());
                return e;
            } },
        { "queue_remove",
            [](Scene &s) {
                s.model.updateThread(s.selected, [](model::ChatThread &thread) {
                    thread.queuedPrompts
                        = { queued(QStringLiteral("one")), queued(QStringLiteral("two")) };
                });
            },
            [](Scene &s) { return queueTexts(s.thread(s.selected)); },
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("queue_remove"), s.selected);
                // Reads the first prompt's id at the moment of sending, as the ids are made anew
                // in `arrange`. Removing "one" leaves "two".
                e.queuePromptID = upper(s.thread(s.selected).queuedPrompts.first().id);
                return e;
            },
            QStringLiteral("two"),
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("queue_remove"), s.selected);
                e.queuePromptID = upper(s.thread(s.selected).queuedPrompts.first().id);
                // The prompt id stays correct and the thread id differs in case alone, so a
                // refusal to act must come from the check of the thread.
                e.threadID = e.threadID->toLower();
                return e;
            } },
        { "queue_run_next",
            [](Scene &s) {
                s.model.updateThread(s.selected, [](model::ChatThread &thread) {
                    thread.queuedPrompts
                        = { queued(QStringLiteral("one")), queued(QStringLiteral("two")) };
                });
            },
            [](Scene &s) { return queueTexts(s.thread(s.selected)); },
            [](Scene &s) { return Scene::naming(QStringLiteral("queue_run_next"), s.selected); },
            QStringLiteral("two"),
            [](Scene &s) {
                // The valid form takes "one" out of the queue to run it and leaves "two"; the
                // lower-case thread id must leave both.
                auto e = Scene::naming(QStringLiteral("queue_run_next"), s.selected);
                e.threadID = e.threadID->toLower();
                return e;
            } },
        { "queue_clear",
            [](Scene &s) {
                s.model.updateThread(s.selected, [](model::ChatThread &thread) {
                    thread.queuedPrompts
                        = { queued(QStringLiteral("one")), queued(QStringLiteral("two")) };
                });
            },
            [](Scene &s) { return queueTexts(s.thread(s.selected)); },
            [](Scene &s) { return Scene::naming(QStringLiteral("queue_clear"), s.selected); },
            QString(),
            [](Scene &s) { return Scene::naming(QStringLiteral("queue_clear"), s.other); } },
        { "cancel",
            [](Scene &s) {
                // Waits until the agent is really at work. A cancel sent earlier would find no
                // run, and the expected "0" would hold without it.
                s.model.send(QStringLiteral("Long job"));
                ASSERT_TRUE(waitUntil(
                    [&] {
                        return s.model.connectionState().kind()
                            == model::ConnectionState::Kind::working;
                    },
                    15000));
            },
            [](Scene &s) {
                // Goes from "1" to "0" once the agent has answered the cancel, which can be after
                // the acknowledgement.
                return QString::number(
                    s.model.connectionState().kind() == model::ConnectionState::Kind::working);
            },
            [](Scene &s) {
                auto e = Scene::naming(QStringLiteral("cancel"), s.selected);
                // A media kind on a cancel that names the selected thread must not keep it from
                // stopping the thread's run.
                e.mediaKind = QStringLiteral("video");
                return e;
            },
            QStringLiteral("0"),
            [](Scene &s) { return Scene::naming(QStringLiteral("cancel"), s.other); } },
        { "permission_response",
            [](Scene &s) {
                // The request is put straight into the model, so no agent is waiting for the
                // answer and the case sees just whether the request is still open.
                model::PermissionRequest request;
                request.id = 7;
                request.title = QStringLiteral("Run tests?");
                request.options = { { QStringLiteral("once"), QStringLiteral("Allow once"),
                                        QStringLiteral("allow_once") },
                    { QStringLiteral("always"), QStringLiteral("Always"),
                        QStringLiteral("allow_always") } };
                s.model.setPermissionRequest(request);
            },
            [](Scene &s) { return QString::number(s.model.permissionRequest().has_value()); },
            [](Scene &) {
                auto e = bare(QStringLiteral("permission_response"));
                e.requestID = 7;
                e.optionID = QStringLiteral("once");
                return e;
            },
            QStringLiteral("0"),
            [](Scene &) {
                auto e = bare(QStringLiteral("permission_response"));
                e.requestID = 7;
                // "always" is one of the request's own options and the request id fits, yet the
                // request stays open: a standing permission is not accepted from a client.
                e.optionID = QStringLiteral("always");
                return e;
            } },
        { "set_permission_mode", nullptr, [](Scene &s) { return s.model.permissionModeText(); },
            [](Scene &) {
                auto e = bare(QStringLiteral("set_permission_mode"));
                e.permissionMode = QStringLiteral("auto");
                return e;
            },
            QStringLiteral("auto"),
            [](Scene &) {
                auto e = bare(QStringLiteral("set_permission_mode"));
                // A known mode, refused for where it comes from; "auto" passes by the same
                // command.
                e.permissionMode = QStringLiteral("full_access");
                return e;
            },
            QStringLiteral("Full Access can only be enabled on the Mac after confirmation.") },
        { "set_provider_mode", nullptr, [](Scene &s) { return s.model.routingModeText(); },
            [](Scene &) {
                auto e = bare(QStringLiteral("set_provider_mode"));
                e.providerMode = QStringLiteral("local_first");
                return e;
            },
            QStringLiteral("local_first"),
            [](Scene &) {
                auto e = bare(QStringLiteral("set_provider_mode"));
                // No such mode exists. Unlike the modes with a refusal text, this one is dropped
                // without an error reply.
                e.providerMode = QStringLiteral("fastest");
                return e;
            } },
        { "set_session_model",
            [](Scene &s) {
                // The command names no provider, so the routing mode settles that the choice is
                // stored for grok. The model options are filled so that "grok-big" is one on
                // offer.
                s.model.setRoutingMode(model::ProviderRoutingMode::grok);
                s.model.setProviderModelOptions({ { AgentProvider::grok,
                    { model::ProviderModelOption {
                        QStringLiteral("grok-big"), QStringLiteral("Big"), {} } } } });
            },
            [](Scene &s) {
                return s.thread(s.selected).modelID(AgentProvider::grok).value_or(QString());
            },
            [](Scene &) {
                // The malformed form has no modelID. It draws the text about a running agent
                // although this case starts no run, so that text is not proof of one.
                auto e = bare(QStringLiteral("set_session_model"));
                e.modelID = QStringLiteral("grok-big");
                return e;
            },
            QStringLiteral("grok-big"),
            [](Scene &) { return bare(QStringLiteral("set_session_model")); },
            QStringLiteral("Wait for the agent to finish before changing models.") },
        { "set_session_effort",
            [](Scene &s) {
                s.model.setRoutingMode(model::ProviderRoutingMode::grok);
                model::ProviderModelOption option { QStringLiteral("grok-big"),
                    QStringLiteral("Big"), {} };
                option.efforts = { { QStringLiteral("high"), QStringLiteral("High") } };
                s.model.setProviderModelOptions({ { AgentProvider::grok, { option } } });
                // The efforts belong to a model option, so the session must first be on the model
                // that offers "high". This comes after the options are set, as the choice is made
                // from them.
                s.model.sessionControls().setSessionModel(QStringLiteral("grok-big"));
            },
            [](Scene &s) {
                return s.thread(s.selected).effort(AgentProvider::grok).value_or(QString());
            },
            [](Scene &) {
                auto e = bare(QStringLiteral("set_session_effort"));
                e.effort = QStringLiteral("high");
                return e;
            },
            QStringLiteral("high"),
            [](Scene &) { return bare(QStringLiteral("set_session_effort")); },
            QStringLiteral("Wait for the agent to finish before changing effort.") },
        { "set_workflow_mode", nullptr, [](Scene &s) { return s.model.workflowModeText(); },
            [](Scene &) {
                auto e = bare(QStringLiteral("set_workflow_mode"));
                e.workflowMode = QStringLiteral("plan");
                return e;
            },
            QStringLiteral("plan"),
            [](Scene &) {
                auto e = bare(QStringLiteral("set_workflow_mode"));
                // An unknown mode gets the same kind of reply as the model and effort commands,
                // and the mode in force stays.
                e.workflowMode = QStringLiteral("dream");
                return e;
            },
            QStringLiteral("Wait for the agent to finish before changing task mode.") },
        { "set_task_workspace_mode", nullptr,
            [](Scene &s) { return model::rawValue(s.thread(s.selected).workspaceMode); },
            [](Scene &) {
                auto e = bare(QStringLiteral("set_task_workspace_mode"));
                // The mode alone is observed; the case does not look for a separate working
                // folder.
                e.workspaceMode = QStringLiteral("isolated");
                return e;
            },
            QStringLiteral("isolated"),
            [](Scene &) { return bare(QStringLiteral("set_task_workspace_mode")); },
            QStringLiteral("Wait for the agent to finish before changing workspace isolation.") },
        { "create_checkpoint", nullptr,
            [](Scene &s) {
                // The label is the host's own, as the command carries none. One checkpoint gives
                // "Remote checkpoint", and a second would show up after a comma.
                QStringList labels;
                for (const auto &checkpoint : s.thread(s.selected).checkpoints)
                    labels << checkpoint.label;
                return labels.join(u',');
            },
            [](Scene &) { return bare(QStringLiteral("create_checkpoint")); },
            QStringLiteral("Remote checkpoint"), nullptr },
        { "provider_handoff", nullptr,
            [](Scene &s) {
                // Empty as long as the thread prefers no provider, so the handoff is seen as a
                // change from nothing to "codex".
                const auto provider = s.thread(s.selected).preferredProvider;
                return provider ? model::rawValue(*provider) : QString();
            },
            [](Scene &) {
                auto e = bare(QStringLiteral("provider_handoff"));
                e.providerMode = QStringLiteral("codex");
                e.handoffScope = QStringLiteral("continue_task");
                return e;
            },
            QStringLiteral("codex"),
            [](Scene &) {
                auto e = bare(QStringLiteral("provider_handoff"));
                e.providerMode = QStringLiteral("codex");
                // The provider is the valid one, so the unknown scope alone has to stop the
                // handoff.
                e.handoffScope = QStringLiteral("forever");
                return e;
            } },
        { "usage_refresh", [](Scene &s) { s.model.setProviderModelOptions({}); },
            [](Scene &s) {
                // The options were emptied in `arrange`, so an entry for grok can only have come
                // from the refresh.
                return QString::number(
                    s.model.providerModelOptions().contains(AgentProvider::grok));
            },
            [](Scene &) { return bare(QStringLiteral("usage_refresh")); }, QStringLiteral("1"),
            nullptr },
        { "usage_reset",
            [](Scene &s) {
                // Routes to codex and gives it one manual reset credit, so that there is a reset
                // to spend. The case then watches for the start of the reset and not for its
                // outcome.
                s.model.setRoutingMode(model::ProviderRoutingMode::codex);
                model::ProviderUsage usage;
                usage.provider = AgentProvider::codex;
                usage.manualResetCredits = 1;
                s.model.setProviderUsage({ { AgentProvider::codex, usage } });
            },
            [](Scene &s) { return QString::number(s.test.m_resetsStarted); },
            [](Scene &) { return bare(QStringLiteral("usage_reset")); }, QStringLiteral("1"),
            nullptr },
        { "imagine_generate", nullptr, [](Scene &s) { return s.model.selectedSectionText(); },
            [](Scene &) {
                // What is observed is the window's section turning to "imagine"; whether a picture
                // results is outside this case.
                auto e = bare(QStringLiteral("imagine_generate"));
                e.text = QStringLiteral("a lighthouse");
                e.mediaKind = QStringLiteral("image");
                return e;
            },
            QStringLiteral("imagine"),
            [](Scene &) {
                auto e = bare(QStringLiteral("imagine_generate"));
                e.text = QStringLiteral("a lighthouse");
                // The prompt is in order, but the kind is neither image nor video, and the section
                // must not change.
                e.mediaKind = QStringLiteral("audio");
                return e;
            } },
        { "host_update_request", nullptr,
            [](Scene &s) {
                // Three values are possible: -1 before the updater is wired, 0 after that and 1
                // once a check was asked for. The malformed form is the same envelope sent while
                // the value is still -1; `beforeValid` then wires the updater.
                return QString::number(s.test.m_updater ? s.test.m_updater->checks : -1);
            },
            [](Scene &) { return bare(QStringLiteral("host_update_request")); },
            QStringLiteral("1"),
            [](Scene &) { return bare(QStringLiteral("host_update_request")); },
            QStringLiteral("The Mac updater is not ready yet."),
            [](Scene &s) { s.test.wireUpdates(); } },
        { "host_update_decision",
            [](Scene &s) {
                auto &updates = s.test.wireUpdates();
                // Work that an install would cut off: the request waits for a decision.
                updates.setActivityProvider([] { return model::UpdateActivitySummary { 1, 0 }; });
                // Run after the activity provider is set, so that the request sees one piece of
                // work under way. That is what makes the status ask for a decision, "1", until
                // "not_now" answers it.
                updates.requestUpdate();
            },
            [](Scene &s) { return QString::number(s.model.hostUpdateStatus().requiresDecision); },
            [](Scene &) {
                auto e = bare(QStringLiteral("host_update_decision"));
                e.optionID = QStringLiteral("not_now");
                return e;
            },
            QStringLiteral("0"),
            [](Scene &) {
                auto e = bare(QStringLiteral("host_update_decision"));
                // Not an answer the host knows, so the question must stay open for the valid form.
                e.optionID = QStringLiteral("later");
                return e;
            } },
    };
    return cases;
}

// The tests are named after their commands, so one can be run by name. GoogleTest wants such names
// to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, RemoteCommandTableTest, ::testing::ValuesIn(commandCases()),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.type); });

// Commands whose effects have tests of their own (snapshots, prompts, uploads, media).
const QStringList kTestedElsewhere = { QStringLiteral("hello"), QStringLiteral("refresh"),
    QStringLiteral("ack"), QStringLiteral("prompt"), QStringLiteral("attachment_chunk"),
    QStringLiteral("media_request") };

// Ties the table to the host's own list: a command added there fails this test until it gets a row
// above or an entry in kTestedElsewhere.
TEST(RemoteCommandTable, EveryCommandHasACase)
{
    QStringList covered = kTestedElsewhere;
    for (const auto &c : commandCases())
        covered << QLatin1String(c.type);
    QStringList commands = RemoteHost::commandTypes();
    commands.sort();
    covered.sort();
    // Sorted lists and not sets are compared, so a missing command, a row for one that no longer
    // exists and a command covered twice all make a difference.
    EXPECT_EQ(covered, commands);
}

} // namespace
} // namespace kestrove::remote::command_table
