/*
 * Loads and saves orchestration records as JSON and gathers guidance files from project folders. A
 * load passes through readDocument() for parsing and then a record decoder; a failure in either
 * ends in keepAside(), and the caller gets an empty value. A save encodes the whole value and
 * passes the bytes to writeFile(), which makes the folders before the atomic write. Guidance files
 * are only read: discoverContextSources() lists candidates, readGuidanceFile() filters them, and
 * loadProjectContext() puts the result into the stored profile.
 */
#include "model/OrchestrationStore.h"

#include "model/Graphemes.h"
#include "model/JsonCoding.h"
#include "model/StrictJson.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/KeptAside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringDecoder>

#include <cerrno>
#include <sys/stat.h>

namespace kestrove::model {

Q_LOGGING_CATEGORY(lcOrchestration, "kestrove.orchestration")

namespace {

// Creates `dir` and every missing parent with mode 0700. Folders that exist keep their mode.
bool ensurePrivateFolders(const QString &dir)
{
    // mkdir() makes one level at a time, so the walk upwards prepends each folder to put the
    // outermost first. For /a/b/c with only /a present, the list is /a/b, then /a/b/c.
    QStringList missing;
    QString current = QDir::cleanPath(dir);
    while (!current.isEmpty() && !QFileInfo(current).exists()) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        // The root is its own parent; without this stop the walk could go on forever.
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &folder : missing) {
        const QByteArray native = QFile::encodeName(folder);
        // Another thread or process may create the folder after the exists() check, so EEXIST does
        // not count as a failure.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        // The umask may have taken bits away; 0700 is what the folder must have.
        ::chmod(native.constData(), 0700);
    }
    // EEXIST is also the answer when a plain file holds the name, so the outcome is checked once
    // more.
    return QFileInfo(dir).isDir();
}

// Shared by the list files. A file that does not parse was already set aside by readDocument(), so
// only JSON that parses but is refused by `decode` is set aside here.
template <typename T, typename Decode> QList<T> loadList(const QString &name, Decode decode)
{
    const QString path = OrchestrationStore::url(name);
    const std::optional<QJsonValue> document = OrchestrationStore::readDocument(path);
    if (!document)
        return {};
    QString error;
    std::optional<QList<T>> records = decode(*document, &error);
    if (!records) {
        OrchestrationStore::keepAside(path, error);
        return {};
    }
    return *records;
}

// The last extension of a file name, the way a leading dot does not start one
// (".cursorrules" has none, "notes.md" has "md").
qsizetype extensionDot(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? dot : -1;
}

QString withoutExtension(const QString &fileName)
{
    const qsizetype dot = extensionDot(fileName);
    return dot < 0 ? fileName : fileName.left(dot);
}

QString extensionOf(const QString &fileName)
{
    const qsizetype dot = extensionDot(fileName);
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

// Compares text only, so both paths must already be canonical. The added slash keeps /work/app2
// from counting as inside /work/app.
bool isInside(const QString &canonicalPath, const QString &canonicalRoot)
{
    // The root already ends in a slash; adding another would give "//", which no canonical path
    // starts with.
    if (canonicalRoot == QLatin1String("/"))
        return canonicalPath.startsWith(QLatin1Char('/'));
    return canonicalPath == canonicalRoot
        || canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
}

// Turns one candidate into a source; nullopt from any check means the caller skips it. The source
// keeps relativePath as its path even when that is a link to a file of another name.
std::optional<ProjectContextSource> readGuidanceFile(
    const QString &root, const QString &canonicalRoot, const QString &relativePath)
{
    const QString fullPath = root + QLatin1Char('/') + relativePath;
    // Follow links only as far as the project goes: a guidance file must really live in it.
    const QString realPath = QFileInfo(fullPath).canonicalFilePath();
    // The canonical path is empty when the file does not exist, which includes a link whose target
    // is gone.
    if (realPath.isEmpty())
        return std::nullopt;
    if (!isInside(realPath, canonicalRoot)) {
        qCDebug(lcOrchestration) << "guidance candidate points outside the project:" << fullPath;
        return std::nullopt;
    }
    // The resolved path is used from here on, so type, size and modification time are those of a
    // link's target.
    const QFileInfo info(realPath);
    if (!info.isFile() || info.size() > OrchestrationStore::kMaxGuidanceFileBytes)
        return std::nullopt;
    QFile file(realPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file may have grown since its size was taken. Asking for one byte over the limit shows
    // this without reading the rest: 1000001 bytes back means it is too large.
    const QByteArray bytes = file.read(OrchestrationStore::kMaxGuidanceFileBytes + 1);
    if (bytes.size() > OrchestrationStore::kMaxGuidanceFileBytes || file.error() != QFile::NoError)
        return std::nullopt;

    // Stateless makes a multi-byte sequence cut off at the end of the file an error instead of
    // something held back for a next call. The decoding itself runs when the result is converted
    // to QString, so hasError() has to come after that assignment.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // NULs go before the trim because they are not whitespace: one at either end would shield the
    // blanks next to it, and a file of only NULs and blanks would not count as empty.
    text.remove(QChar(u'\0'));
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;

    ProjectContextSource source;
    source.path = relativePath;
    // Gives "copilot-instructions" for .github/copilot-instructions.md, while .cursorrules keeps
    // its full name.
    source.title = withoutExtension(QFileInfo(relativePath).fileName());
    source.summary = graphemePrefix(text, OrchestrationStore::kGuidanceSummaryCharacters);
    const QDateTime modified = info.lastModified();
    // Without a valid time modifiedAt stays absent, and ProjectContextSource::toJson() then leaves
    // the key out.
    if (modified.isValid())
        source.modifiedAt = modified.toUTC();
    return source;
}

} // namespace

QString OrchestrationStore::folder()
{
    return platform::AppPaths::dataPath(QStringLiteral("Orchestration"));
}

QString OrchestrationStore::url(const QString &name)
{
    return folder() + QLatin1Char('/') + name;
}

QString OrchestrationStore::contextFileName(const QUuid &workspaceID)
{
    return QStringLiteral("contexts/") + workspaceID.toString(QUuid::WithoutBraces).toLower()
        + QStringLiteral(".json");
}

QByteArray OrchestrationStore::encode(const QJsonValue &value)
{
    return encodeOrchestrationDocument(value);
}

bool OrchestrationStore::writeFile(const QString &path, const QByteArray &bytes)
{
    if (!ensurePrivateFolders(QFileInfo(path).absolutePath())) {
        qCDebug(lcOrchestration) << "cannot create the folder of" << path;
        return false;
    }
    QString error;
    // The folder exists by now; it keeps the mode it has.
    if (!platform::AtomicFile::write(
            path, bytes, &error, platform::AtomicFile::kPrivateFileMode, -1)) {
        qCDebug(lcOrchestration) << "cannot save" << path << error;
        return false;
    }
    return true;
}

bool OrchestrationStore::save(const QJsonValue &value, const QString &path)
{
    return writeFile(path, encode(value));
}

std::optional<QJsonValue> OrchestrationStore::readDocument(const QString &path)
{
    bool readable = false;
    const QByteArray bytes = platform::AtomicFile::read(path, &readable);
    // A file that could not be read may still hold good data, so only a parse failure moves it.
    if (!readable)
        return std::nullopt;
    QString error;
    std::optional<QJsonValue> document = parseDocument(bytes, &error);
    if (!document)
        keepAside(path, error);
    return document;
}

void OrchestrationStore::keepAside(const QString &path, const QString &why)
{
    // The move comes first because both the log line and the report to the user name the place
    // where the file was kept.
    const QString kept = platform::AtomicFile::moveAside(path);
    qCDebug(lcOrchestration) << "cannot decode" << path << why << "- kept as" << kept;
    // The user is told in the words of what the file held.
    const QString name = QFileInfo(path).fileName();
    // Any name not listed is taken for a workspace context, so a new list file needs its own case
    // here.
    const QString what = name == kFleetFile ? QStringLiteral("Your fleet hosts")
        : name == kAutomationsFile          ? QStringLiteral("Your automations")
        : name == kUsageLedgerFile          ? QStringLiteral("Your usage history")
        : name == kReviewAnnotationsFile
        ? QStringLiteral("Your review notes")
        : QStringLiteral("A project's instructions, decisions and hooks");
    platform::KeptAside::report(what, kept, why);
}

QList<FleetHost> OrchestrationStore::loadFleet()
{
    return loadList<FleetHost>(kFleetFile,
        [](const QJsonValue &v, QString *e) { return decodeRecordList<FleetHost>(v, e); });
}

bool OrchestrationStore::saveFleet(const QList<FleetHost> &hosts)
{
    return save(encodeRecordList(hosts), url(kFleetFile));
}

QList<AutomationRecipe> OrchestrationStore::loadAutomations()
{
    return loadList<AutomationRecipe>(kAutomationsFile,
        [](const QJsonValue &v, QString *e) { return decodeRecordList<AutomationRecipe>(v, e); });
}

bool OrchestrationStore::saveAutomations(const QList<AutomationRecipe> &recipes)
{
    return save(encodeRecordList(recipes), url(kAutomationsFile));
}

QList<UsageLedgerEvent> OrchestrationStore::loadUsageLedger()
{
    return loadList<UsageLedgerEvent>(kUsageLedgerFile, [](const QJsonValue &v, QString *e) {
        // Uses the same date form as saveUsageLedger(); the two have to change together.
        return listFromJson<UsageLedgerEvent>(v, e, DateForm::iso8601);
    });
}

bool OrchestrationStore::saveUsageLedger(const QList<UsageLedgerEvent> &events)
{
    // Nothing is sorted here: the caller's list must already run oldest first, since the excess is
    // cut from the front. With 1003 events mid(3) drops the first three and keeps 1000.
    const QList<UsageLedgerEvent> kept = events.size() > kUsageLedgerLimit
        ? events.mid(events.size() - kUsageLedgerLimit)
        : events;
    return save(toJsonArray(kept, DateForm::iso8601), url(kUsageLedgerFile));
}

QList<ReviewAnnotation> OrchestrationStore::loadReviewAnnotations()
{
    return loadList<ReviewAnnotation>(kReviewAnnotationsFile, [](const QJsonValue &v, QString *e) {
        return listFromJson<ReviewAnnotation>(v, e, DateForm::iso8601);
    });
}

bool OrchestrationStore::saveReviewAnnotations(const QList<ReviewAnnotation> &annotations)
{
    return save(toJsonArray(annotations, DateForm::iso8601), url(kReviewAnnotationsFile));
}

ProjectContextProfile OrchestrationStore::loadStoredProjectContext(const QUuid &workspaceID)
{
    const QString path = url(contextFileName(workspaceID));
    const std::optional<QJsonValue> document = readDocument(path);
    if (document) {
        QString error;
        std::optional<ProjectContextProfile> profile
            = ProjectContextProfile::fromJson(*document, &error);
        if (profile)
            return *profile;
        keepAside(path, error);
    }
    // Reached when the file is missing, unreadable or undecodable. Nothing is written here, so the
    // file appears only with the next save.
    return ProjectContextProfile::createEmpty(platform::Clock::shared()->now());
}

bool OrchestrationStore::saveProjectContext(
    const ProjectContextProfile &profile, const QUuid &workspaceID)
{
    return save(profile.toJson(), url(contextFileName(workspaceID)));
}

ProjectContextProfile OrchestrationStore::loadProjectContext(
    const QUuid &workspaceID, const QString &workspacePath)
{
    ProjectContextProfile profile = loadStoredProjectContext(workspaceID);
    // Replaces the list the file held. With an empty or missing workspace path the list becomes
    // empty; the stored one is not used as a fallback.
    profile.discoveredSources = discoverContextSources(workspacePath);
    return profile;
}

QList<ProjectContextSource> OrchestrationStore::discoverContextSources(const QString &projectPath)
{
    QList<ProjectContextSource> sources;
    if (projectPath.isEmpty())
        return sources;
    const QString root = QDir::cleanPath(projectPath);
    // Candidates are compared by canonical path, so the root must be canonical too; otherwise a
    // project opened through a symbolic link would have its own files judged outside it.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return sources;

    // This order carries through to promptContext(), which cuts from the end, so later candidates
    // are the first to be lost under a tight limit.
    QStringList candidates { QStringLiteral("AGENTS.md"), QStringLiteral("CLAUDE.md"),
        QStringLiteral("README.md"), QStringLiteral(".cursorrules"),
        QStringLiteral(".github/copilot-instructions.md") };
    const QString rulesFolder = QStringLiteral(".cursor/rules");
    // The listing's own order, not sorted.
    const QStringList entries
        = QDir(root + QLatin1Char('/') + rulesFolder)
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDir::Unsorted);
    // Only direct entries are seen, and a folder named like a rules file can be among them;
    // readGuidanceFile() drops it because it is not a regular file.
    for (const QString &entry : entries) {
        // Lower case lets RULES.MD through. A file named just ".md" has no extension by
        // extensionOf() and is left out.
        const QString extension = extensionOf(entry).toLower();
        if (extension == QLatin1String("md") || extension == QLatin1String("mdc")
            || extension == QLatin1String("txt"))
            candidates << rulesFolder + QLatin1Char('/') + entry;
    }

    // Candidates are not merged: if CLAUDE.md links to AGENTS.md, both are listed, each under its
    // own path.
    for (const QString &candidate : candidates) {
        if (std::optional<ProjectContextSource> source
            = readGuidanceFile(root, canonicalRoot, candidate))
            sources.append(std::move(*source));
    }
    return sources;
}

} // namespace kestrove::model
