#include "model/ToolGrouping.h"

#include <QHash>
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
    if (!text.contains(u'\\') && !text.contains(QStringLiteral("\"command\"")))
        return false;
    const auto object = jsonObject(text);
    return object && object->contains(QStringLiteral("command"));
}

// What a title alone decides of a key: the key itself for the named sorts, otherwise the
// fallback that applies unless the input has a "command" member.
struct TitleKey
{
    QString key;
    bool decided = false;
};

TitleKey titleKey(const std::optional<QString> &title)
{
    const QString n = normalized(title.value_or(QStringLiteral("tool")));
    if (n.contains(QStringLiteral("web search")) || n.contains(QStringLiteral("search the web"))
        || n == QStringLiteral("websearch"))
        return { QStringLiteral("web-search"), true };
    if (n.contains(QStringLiteral("edit file")) || n.contains(QStringLiteral("file change")))
        return { QStringLiteral("file-edit"), true };
    if (n.contains(QStringLiteral("view image")))
        return { QStringLiteral("image-view"), true };
    return { QStringLiteral("tool:") + n, false };
}

// Keys for one grouping pass. Titles repeat throughout a conversation, so what a title
// decides is worked out once per distinct title.
class KeyCache
{
public:
    QString key(const ChatEntry &entry)
    {
        const TitleKey *known = nullptr;
        if (!entry.title) {
            if (!m_untitled)
                m_untitled = titleKey(std::nullopt);
            known = &*m_untitled;
        } else {
            auto found = m_titles.constFind(*entry.title);
            if (found == m_titles.cend())
                found = m_titles.insert(*entry.title, titleKey(entry.title));
            known = &found.value();
        }
        if (known->decided || !hasCommandMember(entry.text))
            return known->key;
        return QStringLiteral("command");
    }

private:
    QHash<QString, TitleKey> m_titles;
    std::optional<TitleKey> m_untitled;
};

// Appends the rows of `entries` from `index` on. The tool entries from `runStart` up to
// `index`, all with key `runKey`, form a run that may go on at `index`.
void appendItems(QList<TranscriptItem> &out, const QList<ChatEntry> &entries, qsizetype index,
    qsizetype runStart, QString runKey)
{
    KeyCache keys;
    auto closeRun = [&] {
        const qsizetype length = index - runStart;
        if (length == 1)
            out.emplaceBack(entries.at(runStart));
        else if (length > 1)
            out.emplaceBack(ToolEntryGroup { runKey, entries.mid(runStart, length) });
        runStart = index;
    };
    for (; index < entries.size(); ++index) {
        const ChatEntry &entry = entries.at(index);
        if (entry.kind != ChatEntryKind::tool) {
            closeRun();
            out.emplaceBack(entry);
            runStart = index + 1;
            continue;
        }
        QString entryKey = keys.key(entry);
        if (runStart < index && entryKey != runKey)
            closeRun();
        if (runStart == index)
            runKey = std::move(entryKey);
    }
    closeRun();
}

} // namespace

QList<TranscriptItem> transcriptItems(const QList<ChatEntry> &entries)
{
    QList<TranscriptItem> items;
    items.reserve(entries.size());
    appendItems(items, entries, 0, 0, {});
    return items;
}

ItemsChange changedItems(const QList<TranscriptItem> &items, qsizetype itemsEntryCount,
    const QList<ChatEntry> &entries, qsizetype firstChanged)
{
    firstChanged
        = std::clamp<qsizetype>(firstChanged, 0, std::min(itemsEntryCount, entries.size()));
    // Walk back over the rows that hold changed entries, to the row that holds the last
    // unchanged one: a tool run there may grow or shrink, anything before it stays.
    qsizetype item = items.size();
    qsizetype covered = itemsEntryCount;
    while (item > 0 && covered > firstChanged) {
        covered -= items.at(item - 1).entryCount();
        --item;
    }
    ItemsChange change;
    // The open run: entries from `runStart` up to `covered`, all with `runKey`.
    qsizetype runStart = covered;
    QString runKey;
    if (covered < 0) {
        // The counts do not describe these rows: group everything again.
        item = 0;
        covered = 0;
        runStart = 0;
    } else if (covered < firstChanged) {
        // The row at `item` is a group that also holds changed entries; its unchanged
        // first part goes on as an open run.
        if (const ToolEntryGroup *group = items.at(item).group()) {
            runKey = group->key;
            covered = firstChanged;
        }
    } else if (item > 0) {
        // The last unchanged row: a tool run there may go on into the changed entries.
        const TranscriptItem &previous = items.at(item - 1);
        if (const ToolEntryGroup *group = previous.group()) {
            runKey = group->key;
            runStart = covered - group->entries.size();
            --item;
        } else if (previous.entry()->kind == ChatEntryKind::tool) {
            runKey = key(*previous.entry());
            runStart = covered - 1;
            --item;
        }
    }
    change.firstItem = item;
    appendItems(change.items, entries, covered, runStart, std::move(runKey));
    return change;
}

void apply(QList<TranscriptItem> &items, ItemsChange change)
{
    items.erase(
        items.begin() + std::clamp<qsizetype>(change.firstItem, 0, items.size()), items.end());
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
    const TitleKey known = titleKey(entry.title);
    if (known.decided || !hasCommandMember(entry.text))
        return known.key;
    return QStringLiteral("command");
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
    // One line in a group's list: a tool input of megabytes (a host can send one) is not
    // parsed, and what is shown is cut, so that it costs what an ordinary one does.
    const auto cut = [](QStringView line) {
        return line.left(kSummaryLength - (line.size() > kSummaryLength ? 1 : 0)).toString()
            + (line.size() > kSummaryLength ? QStringLiteral("…") : QString());
    };
    if (entry.text.size() <= kLongestParsedInput) {
        if (const auto object = jsonObject(entry.text)) {
            for (const char *member : { "query", "command", "path", "url", "file" }) {
                const QJsonValue value = object->value(QLatin1StringView(member));
                if (value.isString() && !value.toString().isEmpty())
                    return cut(value.toString());
            }
        }
    }
    qsizetype start = 0;
    const QString &text = entry.text;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i - start > kSummaryLength)
            return cut(QStringView(text).sliced(start, i - start));
        const bool end = i == text.size();
        if (end || (text.at(i).unicode() >= 0x0A && text.at(i).unicode() <= 0x0D)
            || text.at(i).unicode() == 0x85 || text.at(i).unicode() == 0x2028
            || text.at(i).unicode() == 0x2029) {
            if (i > start)
                return cut(QStringView(text).sliced(start, i - start));
            start = i + 1;
        }
    }
    return entry.title.value_or(kToolActivity);
}

} // namespace kestrove::model::ToolGrouping
