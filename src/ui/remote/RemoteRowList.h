#pragma once

#include "ui/controls/KeyedRowList.h"

namespace kestrove::ui::remote {

// The remote lists follow each snapshot row by row, as every keyed list does.
template <typename Row> class RemoteRowList : public controls::KeyedRowList<Row>
{
public:
    using controls::KeyedRowList<Row>::KeyedRowList;
};

} // namespace kestrove::ui::remote
