#pragma once

#include "remote/wire/RemoteSnapshot.h"

#include <optional>

namespace kestrove::ui::remote::RemoteConversationMarkdown {

// A host task as one Markdown document, from the host's own records: prompts as "You",
// answers under their provider's name capitalised word by word ("Assistant" without
// one), status, system and error notes under their title ("Status" without one); every
// other kind, and every entry without text, left out.
QString render(
    const std::optional<QString> &workspaceName, const kestrove::remote::RemoteThread &thread);

// Each word's first letter upper case, the others lower case.
QString capitalizedWords(const QString &text);

} // namespace kestrove::ui::remote::RemoteConversationMarkdown
