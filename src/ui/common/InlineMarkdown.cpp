#include "ui/common/InlineMarkdown.h"

namespace kestrove::ui::InlineMarkdown {

namespace {

using model::ResponseRun;

// Links in the theme's soft acid, underlined.
const QString kLinkStyle = QStringLiteral("color: #cae378; text-decoration: underline");

// The text between the characters that need escaping is copied a run at a time: a streamed
// paragraph is escaped again with every chunk.
void appendEscaped(QString &out, QStringView text)
{
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QLatin1StringView entity;
        switch (text.at(i).unicode()) {
        case u'&':
            entity = QLatin1StringView("&amp;");
            break;
        case u'<':
            entity = QLatin1StringView("&lt;");
            break;
        case u'>':
            entity = QLatin1StringView("&gt;");
            break;
        case u'"':
            entity = QLatin1StringView("&quot;");
            break;
        case u'\n':
            entity = QLatin1StringView("<br/>");
            break;
        default:
            continue;
        }
        out += text.sliced(copied, i - copied);
        out += entity;
        copied = i + 1;
    }
    out += text.sliced(copied);
}

// The span that keeps white space and line breaks, around every rich text.
const QLatin1StringView kOpen("<span style=\"white-space: pre-wrap\">");
const QLatin1StringView kClose("</span>");

QString wrapped(const QString &body)
{
    return kOpen + body + kClose;
}

// The tags of a run's styles, outermost first.
constexpr std::pair<int, const char *> kTags[] = {
    { ResponseRun::strong, "b" },
    { ResponseRun::emphasis, "i" },
    { ResponseRun::strikethrough, "s" },
    { ResponseRun::code, "code" },
};

} // namespace

QString toRichText(const model::ResponseRuns &runs)
{
    // Made in place, in room for the text and its span.
    qsizetype length = kOpen.size() + kClose.size();
    for (const ResponseRun &run : runs)
        length += run.text.size();
    QString out;
    out.reserve(length + 16);
    out += kOpen;
    qsizetype i = 0;
    while (i < runs.size()) {
        // Neighbouring runs in one link make one anchor.
        const QString &link = runs.at(i).link;
        qsizetype end = i + 1;
        while (end < runs.size() && runs.at(end).link == link)
            ++end;
        const QUrl url = link.isEmpty() ? QUrl() : QUrl(link, QUrl::StrictMode);
        const bool anchor = !link.isEmpty() && isOpenableLink(url);
        if (anchor) {
            out += QStringLiteral("<a href=\"");
            appendEscaped(out, url.toString(QUrl::FullyEncoded));
            out += QStringLiteral("\" style=\"") + kLinkStyle + QStringLiteral("\">");
        }
        for (; i < end; ++i) {
            const ResponseRun &run = runs.at(i);
            for (const auto &[style, tag] : kTags) {
                if (run.styles & style)
                    out += u'<' + QLatin1String(tag) + u'>';
            }
            appendEscaped(out, run.text);
            for (auto it = std::rbegin(kTags); it != std::rend(kTags); ++it) {
                if (run.styles & it->first)
                    out += QStringLiteral("</") + QLatin1String(it->second) + u'>';
            }
        }
        if (anchor)
            out += QStringLiteral("</a>");
    }
    out += kClose;
    return out;
}

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    appendEscaped(out, text);
    return wrapped(out);
}

bool isOpenableLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

} // namespace kestrove::ui::InlineMarkdown
