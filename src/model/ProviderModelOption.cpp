/*
 * Builds the effort choices of a model and stores models with their efforts as JSON. An effort can
 * start from a bare id, from which a label and a detail text are derived, or be read back from a
 * record with all three texts as stored. A model carries its efforts as a nested array.
 */
#include "model/ProviderModelOption.h"

namespace kestrove::model {

namespace {
// Upper-cases the first character of each word and lower-cases the rest, so "very HIGH" becomes
// "Very High". Only white space starts a new word: "extra-high" becomes "Extra-high".
QString capitalisedWords(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    qsizetype i = 0;
    while (i < text.size()) {
        // A character outside the basic plane takes two UTF-16 units, which must stay together for
        // the case change to see it whole. The bound check keeps a high surrogate at the very end
        // as a single unit.
        const qsizetype length = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString unit = text.mid(i, length);
        const bool space = length == 1 && text.at(i).isSpace();
        // White space is copied as it is, so runs of spaces survive.
        if (space)
            result += unit;
        else
            result += wordStart ? unit.toUpper() : unit.toLower();
        wordStart = space;
        i += length;
    }
    return result;
}
} // namespace

ProviderEffortOption ProviderEffortOption::named(const QString &id, const QString &detail)
{
    ProviderEffortOption option;
    option.id = id;
    // The comparison is exact: "xhigh" gives "Extra high", while "XHIGH" takes the general path
    // and gives "Xhigh".
    option.label
        = id == QLatin1String("xhigh") ? QStringLiteral("Extra high") : capitalisedWords(id);
    // The sentence uses the id, not the label: "xhigh" gives "Use xhigh reasoning effort for this
    // session."
    option.detail = detail.isEmpty()
        ? QStringLiteral("Use %1 reasoning effort for this session.").arg(id)
        : detail;
    return option;
}

QJsonObject ProviderEffortOption::toJson(DateForm) const
{
    using K = ProviderEffortOptionKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), id);
    o.insert(QLatin1String(K::label), label);
    o.insert(QLatin1String(K::detail), detail);
    return o;
}

std::optional<ProviderEffortOption> ProviderEffortOption::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = ProviderEffortOptionKeys;
    JsonReader r(value, "ProviderEffortOption", form);
    ProviderEffortOption option;
    option.id = r.string(K::id);
    option.label = r.string(K::label);
    option.detail = r.string(K::detail);
    if (!r.finish(error))
        return std::nullopt;
    return option;
}

QJsonObject ProviderModelOption::toJson(DateForm form) const
{
    using K = ProviderModelOptionKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), id);
    o.insert(QLatin1String(K::label), label);
    o.insert(QLatin1String(K::detail), detail);
    o.insert(QLatin1String(K::isDefault), isDefault);
    // The array keeps the list's order, which is the order the efforts are offered in.
    o.insert(QLatin1String(K::efforts), toJsonArray(efforts, form));
    return o;
}

std::optional<ProviderModelOption> ProviderModelOption::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = ProviderModelOptionKeys;
    JsonReader r(value, "ProviderModelOption", form);
    ProviderModelOption option;
    option.id = r.string(K::id);
    option.label = r.string(K::label);
    option.detail = r.string(K::detail);
    option.isDefault = r.boolean(K::isDefault);
    option.efforts = r.list<ProviderEffortOption>(K::efforts);
    if (!r.finish(error))
        return std::nullopt;
    return option;
}

} // namespace kestrove::model
