#pragma once

#include "remote/wire/RemoteSnapshot.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrove::remote {

// The one message of remote control, in both directions and over both channels: a flat
// JSON object with three required fields and optional ones, of which each message type
// uses a few. Written compact with the keys in field order and without nulls; read
// strictly (a present field of the wrong JSON type fails the whole envelope), with keys
// that are no field ignored.
struct RemoteEnvelope
{
    static constexpr qint64 kVersion = 1;
    // To a client, through the relay: the host no longer holds the key this message is
    // sealed with. Only a holder of that key can seal it, as any host message.
    static constexpr QStringView kKeyReplacedType = u"key_replaced";

    qint64 version = kVersion;
    QString id;
    QString type;
    std::optional<QString> workspaceID;
    std::optional<QString> threadID;
    std::optional<QString> destinationWorkspaceID;
    std::optional<qint64> requestID;
    std::optional<QString> text;
    std::optional<QString> entryID;
    std::optional<QString> providerID;
    std::optional<bool> isPinned;
    std::optional<bool> isArchived;
    std::optional<QString> optionID;
    std::optional<QString> permissionMode;
    std::optional<QString> providerMode;
    std::optional<QString> modelID;
    std::optional<QString> effort;
    std::optional<QString> workflowMode;
    std::optional<QString> workspaceMode;
    std::optional<QString> handoffScope;
    std::optional<QString> mediaID;
    std::optional<QString> queuePromptID;
    std::optional<QString> mediaKind;
    std::optional<QString> mimeType;
    std::optional<QString> fileName;
    std::optional<qint64> chunkIndex;
    std::optional<qint64> chunkCount;
    std::optional<QString> data; // standard Base64
    std::optional<QString> eventKind;
    std::optional<QString> title;
    std::optional<QString> acknowledgesID;
    std::optional<RemoteSnapshot> snapshot;

    // A new message: version 1, a fresh upper-case UUID as its id, and its type.
    static RemoteEnvelope make(const QString &type);

    // The JSON text; none when a number inside is not finite (the message cannot be sent).
    std::optional<QByteArray> encode(QString *error = nullptr) const;
    static std::optional<RemoteEnvelope> decode(const QByteArray &json, QString *error = nullptr);

    void write(RemoteJsonWriter &writer) const;
    static std::optional<RemoteEnvelope> fromJson(const QJsonValue &json, QString *error);

    bool operator==(const RemoteEnvelope &) const = default;
};

} // namespace kestrove::remote
