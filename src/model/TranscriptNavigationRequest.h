#pragma once

#include "model/Uuid.h"

namespace kestrove::model {

// A request to scroll the transcript to one entry. Every request has a fresh id, so
// asking twice for the same entry is acted on twice.
struct TranscriptNavigationRequest
{
    QUuid id;
    QString entryID;

    static TranscriptNavigationRequest to(const QString &entryID) { return { newUuid(), entryID }; }
    bool operator==(const TranscriptNavigationRequest &) const = default;
};

} // namespace kestrove::model
