#include "imagine/ImagineMediaExtractor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace kestrove::imagine {

namespace {

const QRegularExpression &mediaPattern()
{
    static const QRegularExpression expression(
        QStringLiteral(R"re(/(?:[^\n\r\"']+?)\.(?:jpe?g|png|webp|gif|mp4|mov|m4v|webm))re"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'"' || c == u'\'';
}

// The length of the media extension that follows the dot at `dot` ("jpeg" before "jpg",
// as the pattern tries them), or 0 when none does.
qsizetype extensionAfter(QStringView text, qsizetype dot)
{
    static const char *const extensions[]
        = { "jpeg", "jpg", "png", "webp", "gif", "mp4", "mov", "m4v", "webm" };
    const QStringView rest = text.mid(dot + 1, 4);
    for (const char *extension : extensions) {
        const QLatin1StringView candidate(extension);
        if (rest.startsWith(candidate, Qt::CaseInsensitive))
            return candidate.size();
    }
    return 0;
}

} // namespace

QString ImagineMediaExtractor::pattern()
{
    return mediaPattern().pattern();
}

// The lazy pattern rescans the rest of a line from every slash that does not lead to a
// media extension, which is quadratic on the long slash-rich texts agents send (base64
// images, logs). A match never crosses a line break or a quote and always ends at the first
// media extension after its slash, so the pattern only runs over the stretch of each line
// from its first slash to the end of its last media extension; every slash before that
// stretch's end finds its extension, so the work stays linear and the matches are the
// pattern's own.
QStringList ImagineMediaExtractor::extract(const QString &text)
{
    QStringList results;
    const QStringView view(text);
    const qsizetype size = view.size();
    qsizetype segmentStart = 0;
    while (segmentStart < size) {
        qsizetype segmentEnd = segmentStart;
        qsizetype firstSlash = -1;
        qsizetype lastExtensionEnd = -1;
        for (; segmentEnd < size; ++segmentEnd) {
            const QChar c = view[segmentEnd];
            if (isBreak(c))
                break;
            if (c == u'/') {
                if (firstSlash < 0)
                    firstSlash = segmentEnd;
            } else if (c == u'.' && firstSlash >= 0) {
                if (const qsizetype length = extensionAfter(view, segmentEnd))
                    lastExtensionEnd = segmentEnd + 1 + length;
            }
        }
        if (firstSlash >= 0 && lastExtensionEnd > firstSlash) {
            const QString stretch = text.mid(firstSlash, lastExtensionEnd - firstSlash);
            auto matches = mediaPattern().globalMatch(stretch);
            while (matches.hasNext())
                results.append(matches.next().captured(0).trimmed());
        }
        segmentStart = segmentEnd + 1;
    }
    return results;
}

void ImagineMediaExtractor::collect(const QJsonValue &value, QSet<QString> &into)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            collect(it.value(), into);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array)
            collect(element, into);
    } else if (value.isString()) {
        const QString text = value.toString();
        for (const QString &path : extract(text))
            into.insert(path);
        // Only an object or an array is parsed further; looking at the first character
        // first keeps long plain texts from going through the parser at all.
        qsizetype first = 0;
        while (first < text.size() && text.at(first).isSpace())
            ++first;
        if (first == text.size() || (text.at(first) != u'{' && text.at(first) != u'['))
            return;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            return;
        if (document.isObject())
            collect(document.object(), into);
        else if (document.isArray())
            collect(document.array(), into);
    }
}

QStringList ImagineMediaExtractor::mediaPaths(const QJsonObject &update)
{
    QSet<QString> found;
    collect(update, found);
    QStringList paths(found.begin(), found.end());
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace kestrove::imagine
