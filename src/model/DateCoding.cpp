/*
 * Converts dates to and from two stored forms: a number of seconds counted from 2001, and ISO-8601
 * text. The numeric form keeps milliseconds, while the text writer drops them. Both readers return
 * UTC dates and give nullopt for input they refuse.
 */
#include "model/DateCoding.h"

#include <cmath>

namespace kestrove::model {

double toReferenceSeconds(const QDateTime &date)
{
    // Half a second past the reference date gives 0.5; earlier dates come out negative.
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDateUnixSeconds);
}

QDateTime fromReferenceSeconds(double seconds)
{
    const double unixMs = (seconds + double(kReferenceDateUnixSeconds)) * 1000.0;
    // As QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) makes it, without making a local
    // time's date first and then changing its spec: the stored list holds thousands.
    static const QDateTime utc = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    QDateTime date = utc;
    // Rounds because the floating-point sum can land just below a whole millisecond, and
    // truncating would then lose one.
    date.setMSecsSinceEpoch(qint64(std::llround(unixMs)));
    return date;
}

QJsonValue encodeReferenceDate(const QDateTime &date)
{
    return QJsonValue(toReferenceSeconds(date));
}

std::optional<QDateTime> decodeReferenceDate(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds))
        return std::nullopt;
    return fromReferenceSeconds(seconds);
}

QString toIso8601(const QDateTime &date)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> fromIso8601(const QString &text)
{
    // Twenty characters is the length of "2001-01-01T00:00:00Z". The size test comes first, as it
    // keeps the two index reads in range.
    if (text.size() < 20 || text.at(4) != QLatin1Char('-') || text.at(10) != QLatin1Char('T'))
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    // Text without a zone parses as local time and is refused, since its meaning would depend on
    // the machine.
    if (!parsed.isValid() || parsed.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return parsed.toUTC();
}

} // namespace kestrove::model
