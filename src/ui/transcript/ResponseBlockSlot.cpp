#include "ResponseBlockSlot.h"

namespace kestrove::ui::transcript {

ResponseBlockSlot::ResponseBlockSlot(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void ResponseBlockSlot::setBlock(const DocumentBlock &block)
{
    if (m_block == block)
        return;
    const DocumentBlock old = std::exchange(m_block, block);
    Q_EMIT blockChanged();
    if (old.type != block.type || old.level != block.level || old.indent != block.indent
        || old.quoteLevel != block.quoteLevel || old.checked != block.checked
        || old.label != block.label)
        Q_EMIT kindChanged();
    if (old.html != block.html)
        Q_EMIT htmlChanged();
    if (old.code != block.code || old.language != block.language)
        Q_EMIT codeChanged();
    if (old.headers != block.headers || old.rows != block.rows
        || old.columnWidths != block.columnWidths)
        Q_EMIT tableChanged();
}

} // namespace kestrove::ui::transcript
