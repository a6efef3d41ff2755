#include "agents/ProjectFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace kestrove::agents {

namespace {

constexpr int kMaxLinkDepth = 40;

std::optional<QString> realPath(const QString &absolute, int depth)
{
    QString existing = absolute;
    QStringList rest;
    while (true) {
        const QFileInfo info(existing);
        if (info.exists()) {
            QString real = info.canonicalFilePath();
            if (real.isEmpty())
                return std::nullopt;
            for (const QString &part : std::as_const(rest)) {
                if (!real.endsWith(QLatin1Char('/')))
                    real += QLatin1Char('/');
                real += part;
            }
            return real;
        }
        if (info.isSymLink()) {
            // A dangling link still decides where a write would land.
            if (depth >= kMaxLinkDepth)
                return std::nullopt;
            QString target = info.symLinkTarget();
            if (target.isEmpty())
                return std::nullopt;
            if (!rest.isEmpty())
                target += QLatin1Char('/') + rest.join(QLatin1Char('/'));
            return realPath(QDir::cleanPath(target), depth + 1);
        }
        const QString parent = info.path();
        if (parent == existing)
            return std::nullopt;
        rest.prepend(info.fileName());
        existing = parent;
    }
}

bool isInside(const QString &realProject, const QString &real)
{
    if (real == realProject)
        return true;
    const QString prefix
        = realProject.endsWith(QLatin1Char('/')) ? realProject : realProject + QLatin1Char('/');
    return real.startsWith(prefix);
}

std::optional<qint64> integerParam(const QJsonObject &params, const QString &key)
{
    const QJsonValue value = params.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

std::optional<QString> ProjectFileAccess::resolveInside(
    const QString &projectPath, const QString &path)
{
    if (projectPath.isEmpty() || path.isEmpty())
        return std::nullopt;
    const QString realProject = QFileInfo(projectPath).canonicalFilePath();
    if (realProject.isEmpty())
        return std::nullopt;
    const QString absolute = QDir::cleanPath(QDir(projectPath).absoluteFilePath(path));
    const auto real = realPath(absolute, 0);
    if (!real || !isInside(realProject, *real))
        return std::nullopt;
    return real;
}

QString ProjectFileAccess::lineWindow(
    const QString &text, std::optional<qint64> line, std::optional<qint64> limit)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isLineBreak(c))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));

    const qint64 first = qMax<qint64>(line.value_or(1), 1);
    if (first > lines.size())
        return QString();
    qint64 count = lines.size() - (first - 1);
    if (limit)
        count = qMin(count, qMax<qint64>(*limit, 0));
    return lines.mid(qsizetype(first - 1), qsizetype(count)).join(QLatin1Char('\n'));
}

ACPResult<QJsonObject> ProjectFileAccess::readTextFile(
    const QString &projectPath, const QJsonObject &params)
{
    const QJsonValue pathValue = params.value(QStringLiteral("path"));
    if (!pathValue.isString())
        return ACPClientError::invalidRequest(QStringLiteral("fs/read_text_file is missing path"));
    const auto real = resolveInside(projectPath, pathValue.toString());
    if (!real) {
        return ACPClientError::invalidRequest(
            QStringLiteral("kestrove only allows file reads inside the selected project."));
    }
    if (QFileInfo(*real).isDir())
        return ACPClientError::invalidRequest(QStringLiteral("Is a directory"));
    QFile file(*real);
    if (!file.open(QIODevice::ReadOnly))
        return ACPClientError::invalidRequest(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return ACPClientError::invalidRequest(file.errorString());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return ACPClientError::invalidRequest(QStringLiteral("The file is not valid UTF-8 text."));

    const auto line = integerParam(params, QStringLiteral("line"));
    const auto limit = integerParam(params, QStringLiteral("limit"));
    const QString content = (!line && !limit) ? text : lineWindow(text, line, limit);
    return QJsonObject { { QStringLiteral("content"), content } };
}

ACPResult<QJsonObject> ProjectFileAccess::writeTextFile(
    const QString &projectPath, const QJsonObject &params)
{
    const QJsonValue pathValue = params.value(QStringLiteral("path"));
    const QJsonValue contentValue = params.value(QStringLiteral("content"));
    if (!pathValue.isString() || !contentValue.isString()) {
        return ACPClientError::invalidRequest(
            QStringLiteral("fs/write_text_file is missing path or content"));
    }
    const auto real = resolveInside(projectPath, pathValue.toString());
    if (!real) {
        return ACPClientError::invalidRequest(
            QStringLiteral("kestrove only allows file writes inside the selected project."));
    }
    const QString folder = QFileInfo(*real).path();
    if (!QDir().mkpath(folder)) {
        return ACPClientError::invalidRequest(
            QStringLiteral("Could not create the folder ") + folder);
    }
    QSaveFile file(*real);
    if (!file.open(QIODevice::WriteOnly))
        return ACPClientError::invalidRequest(file.errorString());
    const QByteArray bytes = contentValue.toString().toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return ACPClientError::invalidRequest(file.errorString());
    return QJsonObject {};
}

} // namespace kestrove::agents
