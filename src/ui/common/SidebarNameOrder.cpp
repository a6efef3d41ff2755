#include "ui/common/SidebarNameOrder.h"

#include <QLocale>

namespace kestrove::ui::sidebar {

SidebarNameOrder::SidebarNameOrder()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    m_collator = QCollator(locale);
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

} // namespace kestrove::ui::sidebar
