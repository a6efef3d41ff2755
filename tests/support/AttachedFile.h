#pragma once

#include "model/ChatAttachment.h"

#include <QString>
#include <QUuid>

namespace kestrove::testing {

// A file attached to a composer or a turn, named and found as `path`.
inline model::ChatAttachment attachedFile(const QString &path)
{
    model::ChatAttachment file;
    file.id = QUuid::createUuid();
    file.displayName = path;
    file.path = path;
    return file;
}

} // namespace kestrove::testing
