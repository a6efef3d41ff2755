/*
 * Supplies the fallbacks that a transcript presenter inherits: fixed edit-sheet texts and an
 * at-latest test passed on to ConversationPaneRules.
 */
#include "ui/common/TranscriptPresenterBase.h"

#include "ui/common/ConversationPaneRules.h"

namespace kestrove::ui::transcript {

QString TranscriptPresenterBase::editSheetTitle() const
{
    return QStringLiteral("Edit and branch");
}

QString TranscriptPresenterBase::editSheetDetail() const
{
    return QStringLiteral("kestrove keeps the original conversation, creates a branch before this "
                          "message, and runs the edited prompt in an isolated worktree when Git "
                          "is available.");
}

bool TranscriptPresenterBase::isAtLatest(double endBottom, double visibleHeight) const
{
    return ConversationPaneRules::isAtLatest(endBottom, visibleHeight);
}

// Reports that nothing was copied, in line with the default tracksCopies() of false; a presenter
// that tracks copies overrides both.
bool TranscriptPresenterBase::copyEntry(const QString &)
{
    return false;
}

} // namespace kestrove::ui::transcript
