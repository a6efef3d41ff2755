/*
 * Drives task dispatch to jobs servers over loopback HTTP and checks both ends: the request the
 * server recorded, and the host status or error message left in the model. Each test scripts the
 * server's replies, starts the fleet, registers hosts and waits for their first polls before
 * dispatching, because those polls also produce replies that would upset a later count. The
 * project entries are written into the model by hand, after the polls.
 */
#include "FleetFixture.h"

#include <QRegularExpression>
#include <QTcpServer>

using namespace kestrove;
using namespace kestrove::fleet;
using namespace kestrove::fleet::testing;
using model::FleetHostStatus;

class DispatchTest : public FleetFixture
{
protected:
    // A keyed host over `script` with the given project entries, polled once.
    QUuid jobsHost(JobsServer &server, const QStringList &entries,
        const QString &key = QStringLiteral("sekrit"),
        const QString &team = QStringLiteral("alpha"))
    {
        // The team query makes each endpoint distinct on a shared server, and it must survive into
        // the job's path, as in "/v1/jobs?team=alpha".
        const QUuid id = addHost(server.base() + QStringLiteral("?team=") + team, key);
        // The status, then the projects when there is a key.
        EXPECT_TRUE(waitForReplies(id, key.isEmpty() ? 1 : 2));
        QList<model::FleetHost> hosts = m_model->fleetHosts();
        // The host just added is the last in the list. Setting its entries after the awaited
        // replies keeps those replies from overwriting them.
        hosts.last().workspacePaths = entries;
        m_model->setFleetHosts(hosts);
        return id;
    }
    QJsonObject lastJob(const JobsServer &server)
    {
        QJsonObject job;
        // Each POST replaces the one before, so the newest recorded job is returned, or an empty
        // object when none was posted.
        for (const auto &request : server.requests()) {
            if (request.value(QStringLiteral("method")).toString() == QLatin1String("POST"))
                job = request;
        }
        return job;
    }
};

TEST_F(DispatchTest, TheJobIsOnePostAndAcceptanceMakesTheHostBusy)
{
    JobsServer server(m_root.path(),
        { { QStringLiteral("GET /v1/fleet/status"),
              QJsonObject { { QStringLiteral("status"), 204 } } },
            { QStringLiteral("POST /v1/jobs"),
                QJsonObject { { QStringLiteral("status"), 202 },
                    { QStringLiteral("body"), QStringLiteral("queued") } } } });
    startFleet();
    m_model->setRoutingMode(model::ProviderRoutingMode::localFirst);
    m_model->setPermissionMode(model::GrokPermissionMode::fullAccess);
    // The second entry's path is that of the local project, so "p2" must be chosen although "p1"
    // comes first.
    const QUuid id = jobsHost(
        server, { QStringLiteral("p1|/srv/a"), QStringLiteral("p2|") + projectWorkspace()->path });
    // Cleared so that the check for no message below speaks of this dispatch alone.
    m_model->setErrorMessage(std::nullopt);
    m_model->fleet().dispatchTask(id, QStringLiteral("  \n Fix the tests\n "));
    ASSERT_TRUE(waitForReplies(id, 1));

    const QJsonObject job = lastJob(server);
    EXPECT_EQ(job.value(QStringLiteral("path")).toString(), QStringLiteral("/v1/jobs?team=alpha"));
    const QJsonObject headers = job.value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(
        headers.value(QStringLiteral("authorization")).toString(), QStringLiteral("Bearer sekrit"));
    EXPECT_EQ(headers.value(QStringLiteral("content-type")).toString(),
        QStringLiteral("application/json"));
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(headers.value(QStringLiteral("idempotency-key")).toString())
                    .hasMatch());
    const QJsonObject body
        = QJsonDocument::fromJson(job.value(QStringLiteral("body")).toString().toUtf8()).object();
    // Comparing the whole object also catches extra fields. The prompt arrives trimmed, the
    // local-first routing mode becomes "local", and full access becomes "full_access".
    EXPECT_EQ(body,
        (QJsonObject { { QStringLiteral("project_id"), QStringLiteral("p2") },
            { QStringLiteral("provider"), QStringLiteral("local") },
            { QStringLiteral("prompt"), QStringLiteral("Fix the tests") },
            { QStringLiteral("permission_mode"), QStringLiteral("full_access") } }));
    EXPECT_EQ(host(id)->status, FleetHostStatus::busy);
    // The clock is fake and does not move by itself, so the time of the accepted reply can be
    // compared exactly.
    EXPECT_EQ(host(id)->lastSeenAt, m_clock->now());
    EXPECT_FALSE(m_model->errorMessage().has_value());

    // Another dispatch has another key; with no matching entry the first is chosen and
    // automatic routing names grok.
    m_model->setRoutingMode(model::ProviderRoutingMode::automatic);
    QList<model::FleetHost> hosts = m_model->fleetHosts();
    // An entry without a "|" has no path to match, and its whole text serves as the project id.
    hosts.last().workspacePaths = { QStringLiteral("solo") };
    m_model->setFleetHosts(hosts);
    m_model->fleet().dispatchTask(id, QStringLiteral("Again"));
    ASSERT_TRUE(waitForReplies(id, 1));
    const QJsonObject again = lastJob(server);
    EXPECT_NE(
        again.value(QStringLiteral("headers")).toObject().value(QStringLiteral("idempotency-key")),
        headers.value(QStringLiteral("idempotency-key")));
    const QJsonObject againBody
        = QJsonDocument::fromJson(again.value(QStringLiteral("body")).toString().toUtf8()).object();
    EXPECT_EQ(againBody.value(QStringLiteral("project_id")).toString(), QStringLiteral("solo"));
    EXPECT_EQ(againBody.value(QStringLiteral("provider")).toString(), QStringLiteral("grok"));
}

TEST_F(DispatchTest, EveryRefusalHasItsMessage)
{
    // Listening on port 0 lets the system pick a free port. Closing the probe again leaves a port
    // where a connection should be refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int closed = probe.serverPort();
    probe.close();
    JobsServer server(m_root.path(),
        { { QStringLiteral("GET /v1/fleet/status"),
              QJsonObject { { QStringLiteral("status"), 200 } } },
            { QStringLiteral("POST /v1/jobs"),
                QJsonArray { QJsonObject { { QStringLiteral("status"), 200 },
                                 { QStringLiteral("body"), QStringLiteral("quota exceeded") } },
                    QJsonObject { { QStringLiteral("status"), 409 },
                        { QStringLiteral("bodyHex"), QStringLiteral("c328") } },
                    QJsonObject { { QStringLiteral("status"), 500 } } } } });
    startFleet();
    const QUuid keyed = jobsHost(server, { QStringLiteral("p1|/srv/a") });
    const QUuid noProjects = jobsHost(server, {}, QStringLiteral("sekrit"), QStringLiteral("beta"));
    // The empty key makes jobsHost() wait for one reply instead of two, as no projects request
    // follows the status.
    const QUuid unkeyed
        = jobsHost(server, { QStringLiteral("p1|/srv/a") }, {}, QStringLiteral("gamma"));
    const QUuid refused
        = addHost(QStringLiteral("http://127.0.0.1:%1").arg(closed), QStringLiteral("k"));
    // A failed connection is reported as a handled reply too, so this wait ends although nothing
    // answers.
    ASSERT_TRUE(waitForReplies(refused, 1));
    QList<model::FleetHost> hosts = m_model->fleetHosts();
    // With a key and a project entry in place, the dispatch gets past the local checks and fails
    // at the connection itself.
    hosts.last().workspacePaths = { QStringLiteral("p1|/srv/a") };
    m_model->setFleetHosts(hosts);

    // Polls started by the registrations may still answer meanwhile; only a dispatch sets
    // the message.
    auto dispatch = [&](const QUuid &id, const QString &prompt) {
        // Clearing first lets the wait below tell a new message from the one the previous dispatch
        // left, even when both have the same text.
        m_model->setErrorMessage(std::nullopt);
        m_model->fleet().dispatchTask(id, prompt);
        EXPECT_TRUE(waitUntil([&] { return m_model->errorMessage().has_value(); }));
        return m_model->errorMessage().value_or(QString());
    };
    const QString choose = QStringLiteral("Choose a registered host and enter a task first.");
    // A prompt of nothing but whitespace is empty once trimmed, so it gets the same message as an
    // unknown host.
    EXPECT_EQ(dispatch(keyed, QStringLiteral(" \n\t ")), choose);
    EXPECT_EQ(dispatch(QUuid::createUuid(), QStringLiteral("Task")), choose);
    EXPECT_EQ(dispatch(unkeyed, QStringLiteral("Task")),
        QStringLiteral("This Linux host needs an authenticated jobs key. Edit or re-add it in "
                       "Fleet & Automations."));
    EXPECT_EQ(dispatch(noProjects, QStringLiteral("Task")),
        QStringLiteral("No allowed project was returned by the Linux host. Check the key's project "
                       "scope and refresh the fleet."));
    // The next three dispatches are identical; their messages differ only through the scripted
    // replies, so their order must follow the script.
    EXPECT_EQ(dispatch(keyed, QStringLiteral("Task")),
        QStringLiteral("Linux host rejected the task: quota exceeded"));
    EXPECT_EQ(dispatch(keyed, QStringLiteral("Task")),
        QStringLiteral("Linux host rejected the task: HTTP 409"));
    // With no body the message ends after the colon and its space, unlike the 409 above, which
    // falls back to the status code.
    EXPECT_EQ(
        dispatch(keyed, QStringLiteral("Task")), QStringLiteral("Linux host rejected the task: "));
    EXPECT_TRUE(dispatch(refused, QStringLiteral("Task"))
                    .startsWith(QStringLiteral("Could not dispatch to the Linux host: ")));
    // None of the refusals may mark the host as busy, which acceptance does.
    EXPECT_NE(host(keyed)->status, FleetHostStatus::busy);
}
