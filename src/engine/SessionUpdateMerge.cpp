/*
 * Turns streamed session updates, given as JSON, into edits of a caller's entry list or into a
 * fresh plan. `kindOf` only classifies an update; the caller then picks the matching merge
 * function. Both upserts look an entry up by id, edit it in place or append a new one, and return
 * the touched row so that views can refresh just that. No state is kept between calls, so the
 * entry list itself is what links one chunk to the next.
 */
#include "engine/SessionUpdateMerge.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kestrove::engine::SessionUpdateMerge {

namespace {

std::optional<QString> stringValue(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    // `toString()` gives an empty string for a missing or non-text value, so the type is tested
    // first; a present but empty text still counts as a value.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Scans from the front and returns the first match, or -1, which callers must test before
// indexing.
qsizetype findEntry(const QList<model::ChatEntry> &entries, const QString &id)
{
    const qsizetype count = entries.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (entries.at(i).id == id)
            return i;
    }
    return -1;
}

} // namespace

UpdateKind kindOf(const QJsonObject &update)
{
    const QJsonValue value = update.value(QLatin1String("sessionUpdate"));
    if (!value.isString())
        return UpdateKind::invalid;
    // The match is exact and case-sensitive: "Plan" falls through to `other`, not to `plan` or
    // `invalid`.
    const QString kind = value.toString();
    if (kind == QLatin1String("user_message_chunk"))
        return UpdateKind::userMessage;
    if (kind == QLatin1String("agent_message_chunk"))
        return UpdateKind::agentMessage;
    if (kind == QLatin1String("agent_thought_chunk"))
        return UpdateKind::agentThought;
    if (kind == QLatin1String("tool_call") || kind == QLatin1String("tool_call_update"))
        return UpdateKind::toolCall;
    if (kind == QLatin1String("plan"))
        return UpdateKind::plan;
    if (kind == QLatin1String("runtime_notice"))
        return UpdateKind::runtimeNotice;
    return UpdateKind::other;
}

EntryChange upsertText(QList<model::ChatEntry> &entries, const QJsonObject &update,
    model::ChatEntryKind kind, const QString &fallbackID,
    std::optional<model::AgentProvider> provider, const QDateTime &now)
{
    const QJsonValue content = update.value(QLatin1String("content"));
    if (!content.isObject())
        return {};
    const QJsonValue textValue = content.toObject().value(QLatin1String("text"));
    if (!textValue.isString())
        return {};
    const QString chunk = textValue.toString();
    if (chunk.isEmpty())
        return {};
    // The fallback applies only when "messageId" is missing or not text. Chunks without an id
    // therefore join one entry for as long as the caller passes the same `fallbackID`.
    const QString id = stringValue(update, QLatin1String("messageId")).value_or(fallbackID);

    const qsizetype index = findEntry(entries, id);
    if (index >= 0) {
        // Only the text grows; the entry keeps its kind, provider and creation time. For example,
        // "Hel" then "lo" under one new id first reports `appended`, then `changed` at the same
        // index, with the text "Hello".
        entries[index].text += chunk;
        return { EntryChange::Type::changed, index };
    }
    model::ChatEntry entry;
    entry.id = id;
    entry.kind = kind;
    entry.text = chunk;
    entry.provider = provider;
    entry.createdAt = now;
    entries.append(std::move(entry));
    return { EntryChange::Type::appended, entries.size() - 1 };
}

EntryChange upsertTool(QList<model::ChatEntry> &entries, const QJsonObject &update,
    std::optional<model::AgentProvider> provider, const QDateTime &now)
{
    const auto toolCallID = stringValue(update, QLatin1String("toolCallId"));
    if (!toolCallID)
        return {};
    const auto title = stringValue(update, QLatin1String("title"));
    const auto status = stringValue(update, QLatin1String("status"));
    const QString input = toolInputText(update.value(QLatin1String("rawInput")));

    // The lookup must finish before anything is appended, since an append can move the entries and
    // leave a held reference dangling.
    const qsizetype index = findEntry(entries, *toolCallID);
    if (index >= 0) {
        model::ChatEntry &entry = entries[index];
        if (title)
            entry.title = *title;
        if (status)
            entry.status = *status;
        // Input replaces the earlier text instead of extending it. An empty object still prints
        // its braces, so it counts as input and overwrites.
        if (!input.isEmpty())
            entry.text = input;
        return { EntryChange::Type::changed, index };
    }
    model::ChatEntry entry;
    entry.id = *toolCallID;
    entry.kind = model::ChatEntryKind::tool;
    entry.text = input;
    entry.title = title.value_or(QStringLiteral("Using a tool"));
    entry.status = status.value_or(QStringLiteral("pending"));
    entry.provider = provider;
    entry.createdAt = now;
    entries.append(std::move(entry));
    return { EntryChange::Type::appended, entries.size() - 1 };
}

QList<model::PlanEntry> planFrom(const QJsonObject &update)
{
    QList<model::PlanEntry> plan;
    const QJsonValue list = update.value(QLatin1String("entries"));
    if (!list.isArray())
        return plan;
    const QJsonArray array = list.toArray();
    // A list holding anything but objects is malformed as a whole: no made-up "Task" rows.
    for (const QJsonValue &element : array) {
        // All elements are checked before the first is added, so `plan` is still empty here: one
        // number among three objects yields no rows at all.
        if (!element.isObject())
            return plan;
    }
    plan.reserve(array.size());
    for (qsizetype position = 0; position < array.size(); ++position) {
        const QJsonObject object = array.at(position).toObject();
        model::PlanEntry entry;
        // Positions count from zero, so a third entry without an id becomes "plan-2". Such an id
        // follows the place in the list and passes to another task when the order changes.
        entry.id = stringValue(object, QLatin1String("id"))
                       .value_or(QStringLiteral("plan-") + QString::number(position));
        entry.content
            = stringValue(object, QLatin1String("content")).value_or(QStringLiteral("Task"));
        entry.status
            = stringValue(object, QLatin1String("status")).value_or(QStringLiteral("pending"));
        entry.priority
            = stringValue(object, QLatin1String("priority")).value_or(QStringLiteral("medium"));
        plan.append(std::move(entry));
    }
    return plan;
}

QString toolInputText(const QJsonValue &rawInput)
{
    QJsonDocument document;
    if (rawInput.isObject())
        document = QJsonDocument(rawInput.toObject());
    else if (rawInput.isArray())
        document = QJsonDocument(rawInput.toArray());
    else
        return {};
    // QJsonObject keeps its keys sorted, so the indented form lists them in order.
    QByteArray bytes = document.toJson(QJsonDocument::Indented);
    // Indented output ends with a newline, which would show as a blank last line in the entry's
    // text.
    while (bytes.endsWith('\n'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace kestrove::engine::SessionUpdateMerge
