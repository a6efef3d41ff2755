#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::engine {
class AppModel;
} // namespace kestrove::engine

namespace kestrove::ui::settings {

// What the About box says: the version, the build it was made from, the licence, the agent
// runtimes the model's detections found, and the folder of the program's log, which it
// opens through the desktop. Main thread only.
class AboutPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application.")
    Q_PROPERTY(QString versionText READ versionText CONSTANT FINAL)
    Q_PROPERTY(QString buildText READ buildText CONSTANT FINAL)
    Q_PROPERTY(QString licenceText READ licenceText CONSTANT FINAL)
    Q_PROPERTY(QString runtimesTitle READ runtimesTitle CONSTANT FINAL)
    Q_PROPERTY(QString runtimesText READ runtimesText NOTIFY runtimesChanged FINAL)
    Q_PROPERTY(QString logsLinkText READ logsLinkText CONSTANT FINAL)
    Q_PROPERTY(QString logsFolder READ logsFolder CONSTANT FINAL)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged FINAL)

public:
    // What the build system knew when it was configured; empty parts are left out.
    struct Build
    {
        QString version;
        QString number;
        QString commit;
        QString date;
        QString licence;
    };

    AboutPresenter(engine::AppModel &model, Build build, QObject *parent = nullptr);

    // This program's build, as CMake passed it.
    static Build thisBuild();

    // "Version 0.10.1", with " (build)" when a build number is set.
    QString versionText() const;
    // "Build 4231e36 of 2026-12-15"; empty when the build knew no commit.
    QString buildText() const;
    // "Licence: <id>" (or that none was set) and the toolkit's licence.
    QString licenceText() const;
    QString runtimesTitle() const { return QStringLiteral("Agent runtimes"); }
    // One line per runtime found, "Codex: codex-cli 0.50.0"; "Looking for runtimes…" while
    // a detection runs and none is found yet; else "None found; see Settings → Providers."
    QString runtimesText() const;
    QString logsLinkText() const { return QStringLiteral("Open Logs Folder"); }
    QString logsFolder() const;
    // Why the logs folder did not open; empty while nothing failed.
    QString errorText() const { return m_errorText; }

    // Creates the folder when it is missing and hands it to the desktop.
    Q_INVOKABLE void openLogsFolder();

Q_SIGNALS:
    void runtimesChanged();
    void errorTextChanged();

private:
    engine::AppModel &m_model;
    Build m_build;
    QString m_errorText;
};

} // namespace kestrove::ui::settings
