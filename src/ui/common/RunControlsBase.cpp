/*
 * Stores the reset confirmation and signals only real changes, which ends binding write-backs.
 */
#include "ui/common/RunControlsBase.h"

namespace kestrove::ui::common {

void RunControlsBase::setConfirmReset(bool confirm)
{
    if (confirm == m_confirmReset)
        return;
    m_confirmReset = confirm;
    Q_EMIT changed();
}

} // namespace kestrove::ui::common
