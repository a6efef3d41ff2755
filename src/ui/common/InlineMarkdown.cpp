#include "ui/common/InlineMarkdown.h"

namespace kestrove::ui::InlineMarkdown {

namespace {

using model::ResponseRun;

// Links in the theme's soft acid, underlined.
const QString kLinkStyle = QStringLiteral("color: #cae378; text-decoration: underline");

void appendEscaped(QString &out, QStringView text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\n':
            out += QStringLiteral("<br/>");
            break;
        default:
            out += c;
        }
    }
}

QString wrapped(const QString &body)
{
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + body
        + QStringLiteral("</span>");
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
    QString out;
    qsizetype i = 0;
    while (i < runs.size()) {
        // Neighbouring runs in one link make one anchor.
        const QString &link = runs.at(i).link;
        qsizetype end = i + 1;
        while (end < runs.size() && runs.at(end).link == link)
            ++end;
        const QUrl url(link, QUrl::StrictMode);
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
    return wrapped(out);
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
