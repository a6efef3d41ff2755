#pragma once

#include "ui/shell/ShellRules.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::engine {
class AppModel;
} // namespace kestrove::engine
namespace kestrove::platform {
class UserDefaults;
} // namespace kestrove::platform

namespace kestrove::ui::shell {

// The window's layout: its content's zoom, whether it is compact, and where the sidebar is
// (kept beside the content, hidden, or sliding over it in the compact layout). The regular
// sidebar's visibility is a stored setting; the sliding one's is not. Main thread only.
class WindowLayout : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell.")
    Q_PROPERTY(bool compactLayout READ compactLayout NOTIFY compactLayoutChanged FINAL)
    Q_PROPERTY(bool sidebarVisible READ sidebarVisible NOTIFY sidebarVisibleChanged FINAL)
    Q_PROPERTY(bool compactSidebarVisible READ compactSidebarVisible NOTIFY
            compactSidebarVisibleChanged FINAL)
    Q_PROPERTY(
        bool sidebarIsPresented READ sidebarIsPresented NOTIFY sidebarIsPresentedChanged FINAL)
    Q_PROPERTY(QString sidebarHelp READ sidebarHelp NOTIFY sidebarIsPresentedChanged FINAL)
    Q_PROPERTY(double sidebarWidth READ sidebarWidth CONSTANT FINAL)
    Q_PROPERTY(double interfaceScale READ interfaceScale NOTIFY interfaceScaleChanged FINAL)
public:
    WindowLayout(
        engine::AppModel &model, platform::UserDefaults &defaults, QObject *parent = nullptr);

    double interfaceScale() const;
    bool compactLayout() const { return m_compactLayout; }
    bool sidebarVisible() const { return m_sidebarVisible; }
    bool compactSidebarVisible() const { return m_compactSidebarVisible; }
    bool sidebarIsPresented() const { return m_sidebarIsPresented; }
    QString sidebarHelp() const;
    double sidebarWidth() const { return kSidebarWidth; }

    Q_INVOKABLE void updateLayout(double width);
    Q_INVOKABLE void toggleSidebar();
    Q_INVOKABLE void closeCompactSidebar();

Q_SIGNALS:
    void compactLayoutChanged();
    void sidebarVisibleChanged();
    void compactSidebarVisibleChanged();
    void sidebarIsPresentedChanged();
    void interfaceScaleChanged();

private:
    void setCompact(bool compact, bool sidebarShown);
    void refresh();

    engine::AppModel &m_model;
    platform::UserDefaults &m_defaults;
    bool m_compactLayout = false;
    bool m_compactSidebarVisible = false;
    bool m_sidebarVisible = true;
    bool m_sidebarIsPresented = true;
};

} // namespace kestrove::ui::shell
