#pragma once

#include "remote/wire/RemoteHostUpdateStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestrove::model {
enum class DateForm;
}

namespace kestrove::remote {

class RemoteJsonWriter;

// The records of the host's published state as remote clients see it. Every record is
// written as one JSON object with its field names as keys, in field order; required
// fields always, optional ones only with a value. Enumerated values stay plain texts so a
// value this side does not know still reads. Each record reads strictly: a required
// field missing or null, or any field of the wrong JSON type, fails it and with it the
// whole snapshot. Records compare equal field by field.
#define KESTROVE_REMOTE_RECORD(T)                                                                  \
    void write(RemoteJsonWriter &writer) const;                                                    \
    static std::optional<T> fromJson(                                                              \
        const QJsonValue &json, QString *error, model::DateForm form);                             \
    bool operator==(const T &) const = default;

// A record's JSON text, kept with the record once it has been written. The host's projection
// hands the same records to every snapshot while their source does not change, so each is
// encoded once rather than with every snapshot, on whichever thread writes it first. Copies
// share what is kept; it takes no part in comparisons. A record made without one (decoded,
// or built by hand) is written as usual every time.
class RemoteEncodedForm
{
public:
    // An empty form that keeps what is written through it.
    static RemoteEncodedForm kept()
    {
        RemoteEncodedForm form;
        form.m_slot = std::make_shared<Slot>();
        return form;
    }
    bool isKept() const { return m_slot != nullptr; }
    // The text kept so far; null while there is none.
    QByteArray text() const
    {
        if (!m_slot)
            return {};
        QMutexLocker lock(&m_slot->mutex);
        return m_slot->json;
    }
    void keep(const QByteArray &json) const
    {
        if (!m_slot)
            return;
        QMutexLocker lock(&m_slot->mutex);
        m_slot->json = json;
    }
    bool operator==(const RemoteEncodedForm &) const { return true; }

private:
    struct Slot
    {
        QMutex mutex;
        QByteArray json;
    };
    std::shared_ptr<Slot> m_slot;
};

struct RemoteChatAttachment
{
    QString id;
    QString displayName;
    QString path;
    QString kind; // "image", "file", "directory"
    std::optional<QString> contentType;
    std::optional<qint64> byteCount;

    KESTROVE_REMOTE_RECORD(RemoteChatAttachment)
};

struct RemoteChatEntry
{
    QString id;
    QString kind;
    QString text;
    std::optional<QString> title;
    std::optional<QString> status;
    std::optional<QString> provider;
    std::optional<QList<RemoteChatAttachment>> attachments;
    QDateTime createdAt;
    RemoteEncodedForm encoded;

    KESTROVE_REMOTE_RECORD(RemoteChatEntry)
    void writeFields(RemoteJsonWriter &writer) const;
};

struct RemoteQueuedPrompt
{
    QString id;
    QString text;
    QDateTime createdAt;

    KESTROVE_REMOTE_RECORD(RemoteQueuedPrompt)
};

struct RemoteThread
{
    QString id;
    QString title;
    std::optional<QString> sessionID;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<RemoteChatEntry> entries;
    QList<RemoteQueuedPrompt> queuedPrompts;
    std::optional<QString> workspaceMode;
    std::optional<qint64> checkpointCount;
    std::optional<QString> preferredProvider;
    std::optional<bool> isPinned;
    std::optional<bool> isArchived;
    RemoteEncodedForm encoded;

    KESTROVE_REMOTE_RECORD(RemoteThread)
    void writeFields(RemoteJsonWriter &writer) const;
};

struct RemoteWorkspace
{
    QString id;
    QString name;
    QString path;
    std::optional<bool> isGeneral;
    std::optional<bool> isPinned;
    QList<RemoteThread> threads;
    std::optional<QString> projectInstructions;
    std::optional<QString> projectContextSummary;

    KESTROVE_REMOTE_RECORD(RemoteWorkspace)
};

struct RemoteRunActivity
{
    QString id;
    QString workspaceID;
    QString workspaceName;
    QString threadID;
    QString threadTitle;
    std::optional<QString> provider;
    QString status;
    QString statusLabel;
    std::optional<QString> statusMessage;
    QDateTime updatedAt;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> lastActivityAt;

    KESTROVE_REMOTE_RECORD(RemoteRunActivity)
};

struct RemotePermissionOption
{
    QString id;
    QString name;
    QString kind;

    KESTROVE_REMOTE_RECORD(RemotePermissionOption)
};

struct RemotePermission
{
    qint64 requestID = 0;
    QString title;
    QString detail;
    QList<RemotePermissionOption> options;

    KESTROVE_REMOTE_RECORD(RemotePermission)
};

struct RemoteProviderDescriptor
{
    QString id;
    QString label;
    QString shortLabel;
    QString category;
    QString executionLocation;
    QString billingMode;
    bool available = false;
    bool tools = false;
    bool reasoningEffort = false;
    bool usageReporting = false;
    bool manualUsageReset = false;
    bool backgroundExecution = false;

    KESTROVE_REMOTE_RECORD(RemoteProviderDescriptor)
};

struct RemoteRoutingOption
{
    QString id;
    QString label;
    QString detail;
    bool available = false;

    KESTROVE_REMOTE_RECORD(RemoteRoutingOption)
};

struct RemoteModelOption
{
    QString id;
    QString label;
    QString detail;
    bool isDefault = false;

    KESTROVE_REMOTE_RECORD(RemoteModelOption)
};

struct RemoteEffortOption
{
    QString id;
    QString label;
    QString detail;

    KESTROVE_REMOTE_RECORD(RemoteEffortOption)
};

struct RemoteProviderUsage
{
    QString provider;
    QString label;
    std::optional<double> primaryUsedPercent;
    std::optional<double> secondaryUsedPercent;
    std::optional<QDateTime> resetsAt;
    bool exhausted = false;
    std::optional<qint64> manualResetCredits;
    std::optional<QString> manualResetCreditID;

    KESTROVE_REMOTE_RECORD(RemoteProviderUsage)
};

struct RemoteImagineItem
{
    QString id;
    QString kind; // "image" or "video"
    QString prompt;
    QString fileName;
    QDateTime createdAt;

    KESTROVE_REMOTE_RECORD(RemoteImagineItem)
};

struct RemoteFleetHost
{
    QString id;
    QString name;
    QString platform;
    QString status;
    QStringList capabilities;

    KESTROVE_REMOTE_RECORD(RemoteFleetHost)
};

// The host's whole published state. Always complete: a client replaces its copy whole.
struct RemoteSnapshot
{
    QString hostName;
    QDateTime generatedAt;
    QString connectionStatus;
    QString connectionLabel;
    std::optional<QString> selectedWorkspaceID;
    std::optional<QString> selectedThreadID;
    QList<RemoteWorkspace> workspaces;
    std::optional<QList<RemoteRunActivity>> activities;
    std::optional<RemotePermission> permission;
    QString permissionMode;
    QString permissionModeLabel;
    QString providerMode;
    QString providerModeLabel;
    std::optional<QString> workflowMode;
    std::optional<QString> workflowModeLabel;
    std::optional<QString> activeProvider;
    QString activeProviderLabel;
    std::optional<QString> sessionProvider;
    std::optional<QString> sessionProviderLabel;
    std::optional<QString> sessionModelID;
    std::optional<QString> sessionModelLabel;
    std::optional<QList<RemoteModelOption>> sessionModelOptions;
    std::optional<QString> sessionEffort;
    std::optional<QString> sessionEffortLabel;
    std::optional<QList<RemoteEffortOption>> sessionEffortOptions;
    std::optional<QList<RemoteProviderDescriptor>> providers;
    std::optional<QList<RemoteRoutingOption>> routingOptions;
    std::optional<bool> noMeteredAPIs;
    QList<RemoteProviderUsage> providerUsages;
    QString imagineStatus;
    QString imagineLabel;
    QList<RemoteImagineItem> imagineItems;
    std::optional<RemoteHostUpdateStatus> updateStatus;
    std::optional<QList<RemoteFleetHost>> fleetHosts;
    std::optional<qint64> automationCount;
    std::optional<qint64> diagnosticIssueCount;
    std::optional<QString> projectContextSummary;
    std::optional<QString> routingReason;

    KESTROVE_REMOTE_RECORD(RemoteSnapshot)
};

#undef KESTROVE_REMOTE_RECORD

} // namespace kestrove::remote
