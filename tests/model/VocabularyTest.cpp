#include "model/AgentProvider.h"
#include "model/AppSection.h"
#include "model/ConnectionState.h"
#include "model/DiffHunk.h"
#include "model/ExternalProviderSession.h"
#include "model/GitWorkspaceSnapshot.h"
#include "model/GrokPermissionMode.h"
#include "model/ImagineItem.h"
#include "model/InstallStatus.h"
#include "model/KestroveInterfaceScale.h"
#include "model/PermissionRequest.h"
#include "model/ProviderRoutingMode.h"
#include "model/RunRecord.h"
#include "model/TaskWorkflowMode.h"
#include "model/TaskWorkspaceMode.h"
#include "model/TranscriptNavigationRequest.h"

#include <gtest/gtest.h>

using namespace kestrove::model;

TEST(RawValues, ExactCaseSensitiveReading)
{
    EXPECT_EQ(fromRawValue<AgentProvider>(QStringLiteral("grok")), AgentProvider::grok);
    EXPECT_FALSE(fromRawValue<AgentProvider>(QStringLiteral("Grok")));
    EXPECT_FALSE(fromRawValue<AgentProvider>(QStringLiteral(" grok")));
    EXPECT_EQ(fromRawValue<ProviderRoutingMode>(QStringLiteral("local_first")),
              ProviderRoutingMode::localFirst);
    EXPECT_FALSE(fromRawValue<ProviderRoutingMode>(QStringLiteral("localFirst")));
    EXPECT_EQ(rawValue(GrokPermissionMode::auto_), QStringLiteral("auto"));
    EXPECT_EQ(rawValue(GrokPermissionMode::fullAccess), QStringLiteral("full_access"));
    EXPECT_EQ(rawValue(InspectorTab::artifacts), QStringLiteral("Artifacts"));
    EXPECT_EQ(rawValue(RunRecordStatus::waitingApproval), QStringLiteral("waitingApproval"));
}

TEST(RawValues, AllCasesKeepDeclarationOrder)
{
    const auto providers = allCases<AgentProvider>();
    ASSERT_EQ(providers.size(), 7);
    EXPECT_EQ(providers.first(), AgentProvider::grok);
    EXPECT_EQ(providers.last(), AgentProvider::tasklet);
    QStringList texts;
    for (auto mode : allCases<ProviderRoutingMode>())
        texts << rawValue(mode);
    EXPECT_EQ(texts.join(QLatin1Char(',')),
              QStringLiteral("automatic,local_first,grok,codex,kimi,glm,claude,local,tasklet"));
    EXPECT_EQ(allCases<TaskWorkspaceMode>(),
              (QList<TaskWorkspaceMode>{TaskWorkspaceMode::shared, TaskWorkspaceMode::isolated}));
    for (auto section : allCases<AppSection>())
        EXPECT_EQ(fromRawValue<AppSection>(rawValue(section)), section);
}

TEST(RoutingModes, OnlyTheAutomaticModesHandOff)
{
    for (auto mode : allCases<ProviderRoutingMode>()) {
        const bool automatic =
            mode == ProviderRoutingMode::automatic || mode == ProviderRoutingMode::localFirst;
        EXPECT_EQ(allowsAutomaticHandoff(mode), automatic) << rawValue(mode).toStdString();
    }
    EXPECT_FALSE(allowsAutomaticHandoff(ProviderRoutingMode::local));
}
