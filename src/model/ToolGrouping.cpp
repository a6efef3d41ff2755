#include "model/ToolGrouping.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kestrove::model::ToolGrouping {

namespace {

const QString kToolActivity = QStringLiteral("Tool activity");

// White space as the grouping rules' regular expressions read "\s" (ICU).
bool isPatternSpace(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r')
        return true;
    const QChar::Category category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

bool isSpaceOrNewline(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\t' || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029
        || c.category() == QChar::Separator_Space;
}

std::optional<QJsonObject> jsonObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool hasCommandMember(const QString &text)
{
    // A member named "command" is spelled so in the text unless its name uses escapes;
    // most tool inputs are spared parsing that way.
    if (!text.contains(QStringLiteral("\"command\"")) && !text.contains(QStringLiteral("\\u")))
        return false;
    const auto object = jsonObject(text);
    return object && object->contains(QStringLiteral("command"));
}

// Appends the rows of `entries` from `index` on. `run`, when not empty, is a run of tool
// entries with key `runKey` that ended just before `index` and may go on there.
void appendItems(QList<TranscriptItem> &out, const QList<ChatEntry> &entries, qsizetype index,
                 QList<ChatEntry> run, QString runKey)
{
    auto closeRun = [&] {
        if (run.size() == 1)
            out.append(TranscriptItem(run.first()));
        else if (run.size() > 1)
            out.append(TranscriptItem(ToolEntryGroup{runKey, run}));
        run.clear();
    };
    for (; index < entries.size(); ++index) {
        const ChatEntry &entry = entries.at(index);
        if (entry.kind != ChatEntryKind::tool) {
            closeRun();
            out.append(TranscriptItem(entry));
            continue;
        }
        QString entryKey = key(entry);
        if (!run.isEmpty() && entryKey != runKey)
            closeRun();
        if (run.isEmpty())
            runKey = std::move(entryKey);
        run.append(entry);
    }
    closeRun();
}

} // namespace

QList<TranscriptItem> transcriptItems(const QList<ChatEntry> &entries)
{
    QList<TranscriptItem> items;
    items.reserve(entries.size());
    appendItems(items, entries, 0, {}, {});
    return items;
}

ItemsChange changedItems(const QList<TranscriptItem> &items, qsizetype itemsEntryCount,
                         const QList<ChatEntry> &entries, qsizetype firstChanged)
{
    firstChanged = std::clamp<qsizetype>(firstChanged, 0, std::min(itemsEntryCount, entries.size()));
    // Walk back over the rows that hold changed entries, to the row that holds the last
    // unchanged one: a tool run there may grow or shrink, anything before it stays.
    qsizetype item = items.size();
    qsizetype covered = itemsEntryCount;
    while (item > 0 && covered > firstChanged) {
        covered -= items.at(item - 1).entryCount();
        --item;
    }
    ItemsChange change;
    QList<ChatEntry> run;
    QString runKey;
    if (covered < 0) {
        // The counts do not describe these rows: group everything again.
        item = 0;
        covered = 0;
    } else if (covered < firstChanged) {
        // The row at `item` is a group that also holds changed entries; its unchanged
        // first part goes on as an open run.
        const ToolEntryGroup *group = items.at(item).group();
        if (group) {
            run = group->entries.mid(0, firstChanged - covered);
            runKey = group->key;
        }
    } else if (item > 0) {
        // The last unchanged row: a tool run there may go on into the changed entries.
        const TranscriptItem &previous = items.at(item - 1);
        if (const ToolEntryGroup *group = previous.group()) {
            run = group->entries;
            runKey = group->key;
        } else if (previous.entry()->kind == ChatEntryKind::tool) {
            run = {*previous.entry()};
            runKey = key(run.first());
        }
        if (!run.isEmpty()) {
            covered -= run.size();
            --item;
        }
    }
    change.firstItem = item;
    const qsizetype resumeAt = covered + run.size();
    appendItems(change.items, entries, resumeAt, std::move(run), std::move(runKey));
    return change;
}

void apply(QList<TranscriptItem> &items, ItemsChange change)
{
    items.erase(items.begin() + std::clamp<qsizetype>(change.firstItem, 0, items.size()), items.end());
    items.append(std::move(change.items));
}

QString normalized(const QString &title)
{
    const QString lower = title.toLower();
    QString folded;
    folded.reserve(lower.size());
    bool inRun = false;
    for (const QChar c : lower) {
        if (c == u'_' || c == u'-' || isPatternSpace(c)) {
            if (!inRun)
                folded.append(u' ');
            inRun = true;
        } else {
            folded.append(c);
            inRun = false;
        }
    }
    qsizetype begin = 0;
    qsizetype end = folded.size();
    while (begin < end && isSpaceOrNewline(folded.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrNewline(folded.at(end - 1)))
        --end;
    return folded.mid(begin, end - begin);
}

QString key(const ChatEntry &entry)
{
    const QString n = normalized(entry.title.value_or(QStringLiteral("tool")));
    if (n.contains(QStringLiteral("web search")) || n.contains(QStringLiteral("search the web"))
        || n == QStringLiteral("websearch"))
        return QStringLiteral("web-search");
    if (n.contains(QStringLiteral("edit file")) || n.contains(QStringLiteral("file change")))
        return QStringLiteral("file-edit");
    if (n.contains(QStringLiteral("view image")))
        return QStringLiteral("image-view");
    if (hasCommandMember(entry.text))
        return QStringLiteral("command");
    return QStringLiteral("tool:") + n;
}

QString displayTitle(const ChatEntry *firstEntry)
{
    if (!firstEntry)
        return kToolActivity;
    const QString k = key(*firstEntry);
    if (k == QStringLiteral("web-search"))
        return QStringLiteral("Web searches");
    if (k == QStringLiteral("file-edit"))
        return QStringLiteral("File edits");
    if (k == QStringLiteral("image-view"))
        return QStringLiteral("Images viewed");
    if (k == QStringLiteral("command"))
        return QStringLiteral("Terminal commands");
    return firstEntry->title.value_or(kToolActivity);
}

QString summary(const ChatEntry &entry)
{
    if (const auto object = jsonObject(entry.text)) {
        for (const char *member : {"query", "command", "path", "url", "file"}) {
            const QJsonValue value = object->value(QLatin1StringView(member));
            if (value.isString() && !value.toString().isEmpty())
                return value.toString();
        }
    }
    qsizetype start = 0;
    const QString &text = entry.text;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (end || (text.at(i).unicode() >= 0x0A && text.at(i).unicode() <= 0x0D)
            || text.at(i).unicode() == 0x85 || text.at(i).unicode() == 0x2028
            || text.at(i).unicode() == 0x2029) {
            if (i > start)
                return text.mid(start, i - start);
            start = i + 1;
        }
    }
    return entry.title.value_or(kToolActivity);
}

} // namespace kestrove::model::ToolGrouping
