#pragma once

// The Markdown answer the answer and window benchmarks stream: headings, paragraphs with
// inline markup, steps with code under them, nested bullets, a table and a quote, over
// and over.
#include <QString>

namespace kestrove::bench {

// A realistic answer of `bytes` characters.
inline QString markdownAnswer(qsizetype bytes)
{
    QString text;
    for (int i = 0; text.size() < bytes; ++i) {
        text += QStringLiteral(
            "## Step %1: page the results\n\n"
            "Use an **opaque cursor** and `take: 50`, see https://example.com/docs/%1 and "
            "[the guide](https://example.com/guide) for *why* the order &amp; size matter.\n"
            "Keep the handler small.\n\n"
            "1. Install the client:\n\n   ```sh\n   npm install @acme/client\n   ```\n"
            "2. Call it:\n\n   ```ts\n   const page = await db.items.findMany({ take: 50 });\n"
            "   return { items: page, next: page.at(-1)?.id };\n   ```\n\n"
            "- keep the order stable\n  - by `id`\n- return `next`\n\n"
            "| Option | Default | Meaning |\n|:--|:--|:--|\n| `take` | 50 | page size |\n"
            "| `cursor` | none | where to start |\n\n"
            "> Note: a cursor is **not** an offset.\n\n")
                    .arg(i);
    }
    text.truncate(bytes);
    return text;
}

} // namespace kestrove::bench
