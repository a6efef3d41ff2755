/*
 * Registers hosts with the fleet model, lets it poll scripted loopback servers, and checks what
 * ends up in the host records, the secret store and the fleet file. A script maps a method and
 * path to a reply; a test starts the fleet, adds a host, waits for a given number of replies and
 * only then reads the results. A host without a key gives one reply per poll, for its status, and
 * a host with a key that answers gives a second one for its projects. Later polls are started by
 * hand with refreshFleet.
 */
#include "FleetFixture.h"

#include <QTcpServer>

using namespace kestrove;
using namespace kestrove::fleet;
using namespace kestrove::fleet::testing;
using model::FleetHostStatus;

namespace {

// Leaving json out gives a reply with a status alone. An explicit JSON null is not undefined, so
// it would still be inserted as a body.
QJsonObject reply(int status, const QJsonValue &json = QJsonValue::Undefined)
{
    QJsonObject r { { QStringLiteral("status"), status } };
    if (!json.isUndefined())
        r.insert(QStringLiteral("json"), json);
    return r;
}

// The middle project has no id on purpose: a poll must drop it and keep p1 and p2 in their order.
QJsonObject goodServer()
{
    QJsonObject script;
    script[QStringLiteral("GET /v1/fleet/status")] = reply(200,
        QJsonObject { { QStringLiteral("name"), QStringLiteral("Linux One") },
            { QStringLiteral("capabilities"),
                QJsonArray { QStringLiteral("grok"), QStringLiteral("codex") } } });
    script[QStringLiteral("GET /v1/projects")] = reply(200,
        QJsonObject { { QStringLiteral("data"),
            QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("p1") },
                             { QStringLiteral("path"), QStringLiteral("/srv/a") } },
                QJsonObject { { QStringLiteral("path"), QStringLiteral("/srv/no-id") } },
                QJsonObject { { QStringLiteral("id"), QStringLiteral("p2") },
                    { QStringLiteral("path"), QStringLiteral("/srv/b") } } } } });
    return script;
}

// A loopback port on which nothing listens.
int closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The number has to be read before close, because a
    // server that is not listening reports port 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// The parameter says whether the server speaks TLS, so the same expectations hold for http and
// https.
class RegistryTest : public FleetFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(RegistryTest, ALinuxHostIsPolledWithItsKeyKeptOutOfTheFleetFile)
{
    const bool tls = GetParam();
    const auto &authority = TestAuthority::shared();
    JobsServer server(m_root.path(), goodServer(), tls, authority.certPath, authority.keyPath);
    startFleet();
    const QUuid paired = addHost(QStringLiteral("kestrove://pair?host=10.0.0.9&key=LINKSECRET"));
    // The blanks and the newline around the address and the key must be trimmed before either is
    // stored or sent.
    const QUuid id
        = addHost(QStringLiteral("  ") + server.base() + QStringLiteral("/api?team=alpha \n"),
            QStringLiteral(" sekrit-key "));
    // Two replies make a full poll with a key: the status first, then the projects.
    ASSERT_TRUE(waitForReplies(id, 2));

    const auto h = host(id);
    EXPECT_EQ(h->endpoint, server.base() + QStringLiteral("/api?team=alpha"));
    EXPECT_EQ(h->status, FleetHostStatus::online);
    EXPECT_EQ(h->name, QStringLiteral("Linux One"));
    EXPECT_EQ(h->capabilities, (QStringList { QStringLiteral("grok"), QStringLiteral("codex") }));
    // Each entry joins id and path with a bar, and the project without an id is missing.
    EXPECT_EQ(h->workspacePaths,
        (QStringList { QStringLiteral("p1|/srv/a"), QStringLiteral("p2|/srv/b") }));
    // Exact equality works because the time comes from the fixture's clock and not from the
    // system.
    EXPECT_EQ(h->lastSeenAt, m_clock->now());
    EXPECT_EQ(host(paired)->endpoint,
        QStringLiteral("keychain://") + paired.toString(QUuid::WithoutBraces).toLower());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    // The fixed route replaces the path of the endpoint while its query is kept: /api?team=alpha
    // becomes /v1/fleet/status?team=alpha.
    EXPECT_EQ(requests[0].value(QStringLiteral("path")).toString(),
        QStringLiteral("/v1/fleet/status?team=alpha"));
    // The status request goes out without the key, even though the host has one; only the projects
    // request carries it.
    EXPECT_FALSE(requests[0]
                     .value(QStringLiteral("headers"))
                     .toObject()
                     .contains(QStringLiteral("authorization")));
    EXPECT_EQ(requests[1].value(QStringLiteral("path")).toString(),
        QStringLiteral("/v1/projects?team=alpha"));
    EXPECT_EQ(requests[1]
                  .value(QStringLiteral("headers"))
                  .toObject()
                  .value(QStringLiteral("authorization"))
                  .toString(),
        QStringLiteral("Bearer sekrit-key"));

    // The name shows that the poll was written to the file, so the missing secrets below are not
    // just the result of an empty or stale file.
    const QByteArray file = fleetFile();
    EXPECT_TRUE(file.contains("Linux One"));
    EXPECT_FALSE(file.contains("sekrit"));
    EXPECT_FALSE(file.contains("LINKSECRET"));
    EXPECT_FALSE(file.contains("kestrove://pair"));
    // The secrets are in the store, under the lower-case host ids.
    EXPECT_EQ(model::FleetCredentialStore::loadCredential(id, *m_secrets)->bearerToken,
        QStringLiteral("sekrit-key"));
    EXPECT_EQ(model::FleetCredentialStore::load(paired, *m_secrets),
        QStringLiteral("kestrove://pair?host=10.0.0.9&key=LINKSECRET"));
}

INSTANTIATE_TEST_SUITE_P(HttpAndHttps, RegistryTest, ::testing::Values(false, true),
    [](const auto &info) { return info.param ? std::string("https") : std::string("http"); });

class PollingTest : public FleetFixture
{
protected:
    // Polls a host that starts online and returns its record after `replies` replies.
    model::FleetHost pollOnce(const QString &endpoint, const QString &key, int replies)
    {
        const QUuid id = addHost(endpoint, key);
        // A fatal assertion needs a function returning void, so this helper can only use EXPECT.
        EXPECT_TRUE(waitForReplies(id, replies));
        return *host(id);
    }
};

TEST_F(PollingTest, StatusCodesDecideTheHostStatus)
{
    struct Case
    {
        int status;
        FleetHostStatus expected;
    };
    startFleet();
    // The cases sit on both sides of the line: 204 and 302 count as online, 404 and 500 as needing
    // attention.
    for (const Case &c : { Case { 204, FleetHostStatus::online },
             Case { 302, FleetHostStatus::online }, Case { 404, FleetHostStatus::needsAttention },
             Case { 500, FleetHostStatus::needsAttention } }) {
        JobsServer server(
            m_root.path(), { { QStringLiteral("GET /v1/fleet/status"), reply(c.status) } });
        const auto h = pollOnce(server.base(), {}, 1);
        EXPECT_EQ(h.status, c.expected) << c.status;
        // The bare replies bring no name, so the registered one has to survive the poll.
        EXPECT_EQ(h.name, QStringLiteral("Box")) << c.status;
        // Without a key the projects are never asked for.
        EXPECT_EQ(server.requests().size(), 1) << c.status;
    }
    // A refused connection: offline, even for a host that was online.
    const QUuid id = addHost(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    ASSERT_TRUE(waitForReplies(id, 1));
    QList<model::FleetHost> hosts = m_model->fleetHosts();
    // The first poll has already failed, so the status is set back to online by hand. Offline at
    // the end can then only come from the second refused poll.
    hosts.last().status = FleetHostStatus::online;
    m_model->setFleetHosts(hosts);
    m_model->fleet().refreshFleet();
    ASSERT_TRUE(waitForReplies(id, 1));
    EXPECT_EQ(host(id)->status, FleetHostStatus::offline);
}

TEST_F(PollingTest, ProjectRepliesThatAreNotGoodLeaveTheListAlone)
{
    startFleet();
    QJsonObject script = goodServer();
    // An array hands out its replies one request at a time, while the status route keeps a single
    // reply for all four polls. The order is a good list, a 401, data of the wrong type, and a
    // good empty list.
    script[QStringLiteral("GET /v1/projects")]
        = QJsonArray { script.value(QStringLiteral("GET /v1/projects")),
              reply(401, QJsonObject { { QStringLiteral("data"), QJsonArray() } }),
              reply(200, QJsonObject { { QStringLiteral("data"), QStringLiteral("nope") } }),
              reply(200, QJsonObject { { QStringLiteral("data"), QJsonArray() } }) };
    JobsServer server(m_root.path(), script);
    const QUuid id = addHost(server.base(), QStringLiteral("k"));
    ASSERT_TRUE(waitForReplies(id, 2));
    const QStringList listed = host(id)->workspacePaths;
    EXPECT_EQ(listed.size(), 2);
    // Round 0 gets the 401, whose empty data array would clear the list if the code were ignored.
    // Round 1 gets a 200 whose data is a string. Neither may touch the two listed projects or the
    // online status.
    for (int round = 0; round < 2; ++round) {
        m_model->fleet().refreshFleet();
        ASSERT_TRUE(waitForReplies(id, 2));
        EXPECT_EQ(host(id)->workspacePaths, listed);
        EXPECT_EQ(host(id)->status, FleetHostStatus::online);
    }
    // The last reply is a well-formed empty list, which does replace the old one. An empty answer
    // and a bad answer are therefore different things.
    m_model->fleet().refreshFleet();
    ASSERT_TRUE(waitForReplies(id, 2));
    EXPECT_TRUE(host(id)->workspacePaths.isEmpty());
}

TEST_F(PollingTest, ARedirectIsTheReplyAndReachesNothingElsewhere)
{
    // This server would answer properly, so a followed redirect would show up both in its request
    // log and as two listed projects.
    JobsServer elsewhere(m_root.path(), goodServer());
    QJsonObject script;
    script[QStringLiteral("GET /v1/fleet/status")]
        = QJsonObject { { QStringLiteral("status"), 307 },
              { QStringLiteral("headers"),
                  QJsonObject { { QStringLiteral("Location"),
                      elsewhere.base() + QStringLiteral("/v1/fleet/status") } } } };
    script[QStringLiteral("GET /v1/projects")] = QJsonObject { { QStringLiteral("status"), 307 },
        { QStringLiteral("headers"),
            QJsonObject { { QStringLiteral("Location"),
                elsewhere.base() + QStringLiteral("/v1/projects") } } } };
    // A 307 asks the client to repeat the same method and body, so following it would pass the
    // task on to the other server.
    script[QStringLiteral("POST /v1/jobs")] = QJsonObject { { QStringLiteral("status"), 307 },
        { QStringLiteral("body"), QStringLiteral("moved") },
        { QStringLiteral("headers"),
            QJsonObject {
                { QStringLiteral("Location"), elsewhere.base() + QStringLiteral("/v1/jobs") } } } };
    JobsServer server(m_root.path(), script);
    startFleet();
    const QUuid id = addHost(server.base(), QStringLiteral("sekrit"));
    // The redirect counts as a reply with a code below 400, so the host is online and the projects
    // are still asked for.
    ASSERT_TRUE(waitForReplies(id, 2));
    EXPECT_EQ(host(id)->status, FleetHostStatus::online);
    EXPECT_TRUE(host(id)->workspacePaths.isEmpty());

    QList<model::FleetHost> hosts = m_model->fleetHosts();
    // The redirected project request left the list empty, so a project is put in by hand before
    // the task is dispatched.
    hosts.last().workspacePaths = { QStringLiteral("p1|/srv/a") };
    m_model->setFleetHosts(hosts);
    m_model->fleet().dispatchTask(id, QStringLiteral("Build it"));
    ASSERT_TRUE(waitForReplies(id, 1));
    EXPECT_EQ(m_model->errorMessage(), QStringLiteral("Linux host rejected the task: moved"));
    // Status, projects and the job make three requests; a retry or a further poll would raise the
    // count.
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(PollingTest, AReplyOverOneMebibyteIsATransportFailure)
{
    // The body is 1,048,577 bytes, one more than the limit of 1,048,576. Despite its code 200 the
    // host must end up offline, as after a refused connection.
    JobsServer server(m_root.path(),
        { { QStringLiteral("GET /v1/fleet/status"),
            QJsonObject { { QStringLiteral("status"), 200 },
                { QStringLiteral("size"), 1024 * 1024 + 1 } } } });
    startFleet();
    const QUuid id = addHost(server.base());
    QList<model::FleetHost> hosts = m_model->fleetHosts();
    // Setting online before waiting makes sure that the offline status below comes from this poll.
    hosts.last().status = FleetHostStatus::online;
    m_model->setFleetHosts(hosts);
    ASSERT_TRUE(waitForReplies(id, 1));
    EXPECT_EQ(host(id)->status, FleetHostStatus::offline);
}

TEST_F(PollingTest, RegistrationUpdatesAnAddressButAddsEveryLink)
{
    startFleet();
    const QString endpoint = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    const QUuid first = addHost(endpoint, QStringLiteral("old"), QStringLiteral("First"));
    // The blank in front of the address must not hide that it is already registered. The entry
    // keeps its id and takes the new name and platform.
    m_model->fleet().addFleetHost(QStringLiteral("Renamed"), model::FleetPlatform::windows,
        QStringLiteral(" ") + endpoint, QStringLiteral(" "));
    ASSERT_EQ(m_model->fleetHosts().size(), 1);
    EXPECT_EQ(host(first)->name, QStringLiteral("Renamed"));
    EXPECT_EQ(host(first)->platform, model::FleetPlatform::windows);
    ASSERT_TRUE(waitForReplies(first, 2));
    // A blank key stores the address without one.
    EXPECT_EQ(model::FleetCredentialStore::loadCredential(first, *m_secrets),
        (model::FleetEndpointCredential { endpoint, std::nullopt }));

    // The same link twice gives two more hosts, 1 + 2 = 3, whereas the same address only updated
    // its entry.
    addHost(QStringLiteral("kestrove://pair?a=1"));
    addHost(QStringLiteral("kestrove://pair?a=1"));
    EXPECT_EQ(m_model->fleetHosts().size(), 3);
    // Blank endpoints register nothing.
    m_model->fleet().addFleetHost(
        QStringLiteral("x"), model::FleetPlatform::linux_, QStringLiteral(" \n"), {});
    EXPECT_EQ(m_model->fleetHosts().size(), 3);
}

TEST_F(PollingTest, TheOverviewPutsThisComputerFirst)
{
    startFleet();
    const auto first = m_model->fleet().fleetOverview();
    const auto second = m_model->fleet().fleetOverview();
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first[0].preferred);
    EXPECT_EQ(first[0].name, QStringLiteral("This Box"));
    EXPECT_EQ(first[0].endpoint, QStringLiteral("local://this-mac"));
    // The entry for this computer gets a new id on each call, so an id from one overview cannot be
    // looked up in the next.
    EXPECT_NE(first[0].id, second[0].id);
    QStringList paths;
    for (const auto &workspace : m_model->workspaces())
        paths.append(workspace.path);
    EXPECT_EQ(first[0].workspacePaths, paths);
    EXPECT_TRUE(paths.contains(projectWorkspace()->path));

    // The first host has this computer's own endpoint. It must not be listed beside the built-in
    // entry, so the overview has two rows and not three, with Other in second place.
    QList<model::FleetHost> hosts { model::FleetHost::create(QStringLiteral("Me"),
                                        model::FleetPlatform::macOS,
                                        QStringLiteral("local://this-mac")),
        model::FleetHost::create(
            QStringLiteral("Other"), model::FleetPlatform::linux_, QStringLiteral("nowhere")) };
    m_model->setFleetHosts(hosts);
    const auto listed = m_model->fleet().fleetOverview();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[1].name, QStringLiteral("Other"));
}
