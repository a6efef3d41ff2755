#pragma once

#include <QByteArrayView>
#include <QString>

namespace kestrove::model::HtmlEntities {

// The character an HTML character reference stands for ("&lt;", "&#x2014;", "&#169;");
// a name HTML does not know is kept as written.
QString decode(QByteArrayView reference);

} // namespace kestrove::model::HtmlEntities
