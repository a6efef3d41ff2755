/*
 * Builds one workspace holding a thread, an entry with an attachment and a failed run, takes it
 * through compact JSON text and back, and expects the decoded value to equal the one it started
 * from.
 */
#include "model/Uuid.h"
#include "model/Workspace.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrove::model;

TEST(RoundTrip, WorkspaceSurvivesEncodeDecode)
{
    Workspace w = Workspace::create(QStringLiteral("/tmp/project/"));
    EXPECT_EQ(w.name, QStringLiteral("project"));
    // A reference, so everything set below lands in w itself; create() has to supply at least one
    // thread, since first() needs a non-empty list.
    ChatThread &t = w.threads.first();
    t.setSessionID(QStringLiteral("s1"), AgentProvider::grok);
    t.setModelID(QStringLiteral("m"), AgentProvider::codex);
    ChatEntry e;
    e.id = QStringLiteral("msg_1");
    e.text = QStringLiteral("hi");
    e.provider = AgentProvider::claude;
    // The odd 123 ms would expose an encoding that keeps only whole seconds.
    e.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    ChatAttachment a;
    a.id = newUuid();
    a.displayName = QStringLiteral("a.png");
    a.path = QStringLiteral("a.png");
    a.kind = ChatAttachmentKind::image;
    a.byteCount = 42;
    e.attachments.append(a);
    t.entries.append(e);
    RunRecord run;
    run.id = newUuid();
    run.prompt = QStringLiteral("p");
    run.status = RunRecordStatus::failed;
    run.startedAt = e.createdAt;
    run.updatedAt = e.createdAt;
    t.runs.append(run);

    const QByteArray bytes = QJsonDocument(w.toJson()).toJson(QJsonDocument::Compact);
    QString error;
    const auto decoded = Workspace::fromJson(QJsonDocument::fromJson(bytes).object(), &error);
    // Stops here with the decoder's reason, because the next line dereferences the result.
    ASSERT_TRUE(decoded) << error.toStdString();
    EXPECT_EQ(*decoded, w);
}
